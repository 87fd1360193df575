#pragma once
// Where the store keeps the undo of its deletions: a .reg file that puts
// back every key a batch of deletions removed. The store makes it, with its
// room, before it promises the first deletion of a batch, and installs it
// before the registry file is replaced.
#include <cstddef>
#include <string>

namespace regfile {

class UndoPlace {
public:
    virtual ~UndoPlace() = default;
    // The undo file's path for a batch of deletions about to begin; throws
    // IoError when there is none to be had.
    virtual std::string NextPath() = 0;
    // Told once an undo file is in place at `path`: the path asked for, or
    // the next free name after it.
    virtual void Kept(const std::string& path) = 0;
};

// One file, named by the caller (the batch mode's --undo-reg).
class UndoFile : public UndoPlace {
public:
    explicit UndoFile(std::string path) : m_path(std::move(path)) {}
    std::string NextPath() override { return m_path; }
    void Kept(const std::string& path) override { m_kept = path; }
    // Where the undo file was written; empty while none was.
    const std::string& KeptAt() const { return m_kept; }

private:
    std::string m_path;
    std::string m_kept;
};

// A directory of undo files, one a batch (the dialog's: one a press of
// "Restore Deafult"), named by the time in UTC so that their names sort by
// time; the latest `keep` are kept.
class UndoDirectory : public UndoPlace {
public:
    static constexpr std::size_t kKept = 20;

    // An empty directory is one that cannot be told: every batch is refused.
    explicit UndoDirectory(std::string directory, std::size_t keep = kKept)
        : m_directory(std::move(directory)), m_keep(keep)
    {
    }
    std::string NextPath() override;
    void Kept(const std::string& path) override;

private:
    std::string m_directory;
    std::size_t m_keep;
};

} // namespace regfile
