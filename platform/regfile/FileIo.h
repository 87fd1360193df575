#pragma once
// The few POSIX file operations the store is built from.
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace regfile {

// An open file descriptor, closed with its owner.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int Release();

private:
    int m_fd = -1;
};

// What tells one version of a file from another.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(int fd);
// exists == false when there is no such file; throws on any other failure.
FileStamp StampOfPath(const std::string& path);

struct IoError {
    std::string what; // "cannot <verb> <path>: <reason>"
};

IoError Failure(const char* verb, const std::string& path, int error);

// Throws IoError.
void WriteAll(int fd, const char* data, std::size_t size, const std::string& path);
// Copies [offset, offset + size) of `from` to the end of `to`.
void CopyRange(int from, std::uint64_t offset, std::uint64_t size, int to, const std::string& path);

std::string DirectoryOf(const std::string& path);
std::string BaseNameOf(const std::string& path);
// Creates the directory and its parents; throws IoError.
void MakeDirectories(const std::string& directory);
void SyncDirectory(const std::string& directory);

// The file a path names at last: symbolic links followed, also a dangling
// one (its target does not exist yet). Throws IoError on a loop.
std::string ResolveLinks(std::string path);

// The path of a file the store keeps beside `file` for a `role` ("lock", or
// "ostrevane-new." and a unique part): `.<name>.<role>`, hidden, so that a
// pattern like `fleet/*` matches the same names before and after. A name too
// long for that is shortened, with a hash of the whole name in its place, so
// every name made fits the 255 bytes a directory entry has.
std::string SideFile(const std::string& file, const std::string& role);

// Holds an exclusive flock on SideFile(file, "lock"): a file beside the
// registry that is never renamed or removed, so every writer locks the same
// inode. Waits a while for another holder; throws IoError when the lock
// cannot be had.
UniqueFd LockBeside(const std::string& file);

} // namespace regfile
