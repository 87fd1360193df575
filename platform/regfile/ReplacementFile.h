#pragma once
// The next version of a file, made beside it before any change is promised:
// it already has the old file's owner, group, mode and extended attributes,
// and the room it needs, so that once it exists only the hardware can keep a
// change from being saved. Installing it renames it over the old file.
#include "FileIo.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace regfile {

class ReplacementFile {
public:
    // Throws IoError, naming the cause, when `target` (a path that is no
    // symbolic link) cannot be replaced: no write access, a read-only file
    // system, hard links that a new file would part, an owner or attribute
    // that cannot be kept, no room or no inode left. Create it holding the
    // writers' lock: until the file is locked, RemoveLeftovers could take it.
    ReplacementFile(const std::string& target, std::uint64_t room);
    // A file that replaces none (an undo file): installed under `target`, or
    // under the next free name after it (regimport::NumberedUndoName), even
    // when two writers install at once; its mode `mode` less the umask.
    struct Fresh {
        mode_t mode;
    };
    ReplacementFile(const std::string& target, std::uint64_t room, Fresh fresh);
    ReplacementFile(ReplacementFile&&) = default;
    ReplacementFile& operator=(ReplacementFile&&) = delete;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile(); // removes the file unless it was installed

    // Makes sure the file can hold `size` bytes; throws IoError.
    void Reserve(std::uint64_t size);
    // Where the new content goes, from its start.
    int Fd() const { return m_fd.Get(); }
    // Where it was installed.
    const std::string& InstalledPath() const { return m_installedPath; }
    // Cuts the file to `size`, flushes it and renames it over the target.
    // Throws IoError when the target is unchanged; returns a warning (empty
    // when none) when the rename is done but its directory not flushed.
    std::string Install(std::uint64_t size);
    // Makes room for `size` bytes, has `write` write them from the file's
    // start to the descriptor it is given, and installs the file (Install).
    std::string WriteAndInstall(std::uint64_t size, const std::function<void(int fd)>& write);

    // Throws IoError, naming the cause, when `target` surely cannot be
    // replaced; checked before the writers' lock is taken, whose file may not
    // be makeable for the same cause. Returns the old file's status, or
    // nothing when there is none yet.
    static std::optional<struct stat> CheckReplaceable(const std::string& target);

    // Removes the files of writers that died before installing theirs: only
    // names this class makes, and only those no living writer holds.
    static void RemoveLeftovers(const std::string& target);

private:
    // Gives the flushed file its name; throws IoError.
    void Place();
    void PlaceUnderFreeName();

    std::string m_target;
    std::string m_path;
    std::string m_installedPath;
    bool m_fresh = false;
    UniqueFd m_fd;
    std::uint64_t m_room = 0;
    bool m_installed = false;
};

} // namespace regfile
