#pragma once
// The few POSIX file operations the store is built from, beside those it
// shares with the batch mode.
#include "platform/posix/PosixFile.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace regfile {

using posix::BaseNameOf;
using posix::DirectoryOf;
using posix::Failure;
using posix::IoError;
using posix::UniqueFd;
using posix::WriteAll;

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

// Copies [offset, offset + size) of `from` to the end of `to`.
void CopyRange(int from, std::uint64_t offset, std::uint64_t size, int to, const std::string& path);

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
