/*
 * Copies byte ranges, makes and flushes directories, follows symbolic links, takes locks and
 * stamps files for comparison. Both stamp functions fill their result through FromStat, so a
 * descriptor and a path leading to the same unchanged file give equal stamps. LockBeside locks the
 * path that SideFile builds from text alone. Except in StampOf, a system error that ends an
 * operation is thrown as IoError.
 */
#include "FileIo.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace regfile {
namespace {

FileStamp FromStat(const struct stat& info)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    // Widened to 64 bits before multiplying, as time_t may be narrower; 2 s and 5 ns become
    // 2000000005.
    stamp.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

} // namespace

FileStamp StampOf(int fd)
{
    struct stat info {};
    // A failed fstat yields the stamp of a missing file, where StampOfPath throws for anything but
    // ENOENT.
    return ::fstat(fd, &info) == 0 ? FromStat(info) : FileStamp{};
}

FileStamp StampOfPath(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return FileStamp{};
        }
        throw Failure("read", path, errno);
    }
    return FromStat(info);
}

void CopyRange(int from, std::uint64_t offset, std::uint64_t size, int to, const std::string& path)
{
    auto position = static_cast<off_t>(offset);
    // The kernel copies without the data passing through this process.
    while (size > 0) {
        // At most 1 GiB a call: a size_t holds no more on a 32-bit system.
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(size, std::uint64_t{1} << 30));
        // The call advances `position` and leaves the file offset of `from` alone, so after a
        // partial copy the buffer loop below carries on at the right byte.
        const ssize_t copied = ::copy_file_range(from, &position, to, nullptr, step, 0);
        if (copied > 0) {
            size -= static_cast<std::uint64_t>(copied);
            continue;
        }
        if (copied < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 means the source gave nothing more; the loop below then tries pread for
        // what is left.
        if (copied == 0 || errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
            break; // not offered here: copy through a buffer
        }
        throw Failure("write", path, errno);
    }
    std::vector<char> buffer(size > 0 ? 1 << 20 : 0);
    while (size > 0) {
        const std::size_t chunk = size < buffer.size() ? static_cast<std::size_t>(size) : buffer.size();
        const ssize_t got = ::pread(from, buffer.data(), chunk, position);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // The source ended before `size` bytes were copied; pread sets no errno for that,
            // hence EIO.
            throw Failure("read", path, got < 0 ? errno : EIO);
        }
        WriteAll(to, buffer.data(), static_cast<std::size_t>(got), path);
        position += got;
        size -= static_cast<std::uint64_t>(got);
    }
}

void MakeDirectories(const std::string& directory)
{
    struct stat info {};
    if (directory.empty() || ::stat(directory.c_str(), &info) == 0) {
        return;
    }
    // Parents come first: for "a/b" this tries "a", then ".", which exists and ends the recursion.
    MakeDirectories(DirectoryOf(directory));
    // EEXIST is accepted because another process may create the directory between the stat and
    // this call.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        throw Failure("create directory", directory, errno);
    }
}

void SyncDirectory(const std::string& directory)
{
    const UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.Get()) != 0) {
        throw Failure("flush directory", directory, errno);
    }
}

std::string ResolveLinks(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        std::vector<char> target(4097);
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            if (errno == EINVAL || errno == ENOENT || errno == ENOTDIR) {
                return path; // not a link, or nothing there: opening it tells why
            }
            throw Failure("open", path, errno);
        }
        // readlink cuts a long target without an error, so a completely filled buffer may hold
        // only part of it.
        if (static_cast<std::size_t>(length) == target.size()) {
            throw Failure("open", path, ENAMETOOLONG);
        }
        const std::string next(target.data(), static_cast<std::size_t>(length));
        // A relative target counts from the link's own directory: "/a/link" pointing to "b" leads
        // to "/a/b".
        path = next[0] == '/' ? next : DirectoryOf(path) + "/" + next;
    }
    throw Failure("open", path, ELOOP);
}

std::string SideFile(const std::string& file, const std::string& role)
{
    constexpr std::size_t kNameMax = 255; // bytes in a directory entry, NAME_MAX
    std::string name = BaseNameOf(file);
    // The 2 stands for the two dots; with the role "lock", names of up to 249 bytes stay whole.
    if (2 + name.size() + role.size() > kNameMax) {
        // FNV-1a of the whole name: two long names that share a beginning
        // still part here.
        std::uint64_t hash = 0xCBF29CE484222325u;
        for (const char byte : name) {
            hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001B3u;
        }
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
        // The 17 bytes are "~" and 16 hex digits. For "lock" 232 bytes of the name are kept, and
        // 232 + 17 + 2 + 4 makes exactly 255.
        std::size_t keep = kNameMax - 2 - role.size() - 17;
        // name[keep] is the first byte dropped; if it continues a UTF-8 sequence, the cut moves
        // back to that sequence's start.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
            --keep; // a whole UTF-8 sequence or none of it
        }
        name = name.substr(0, keep) + "~" + digits;
    }
    // Beside the file: its directory as the path gives it, if any.
    return file.substr(0, file.rfind('/') + 1) + "." + name + "." + role;
}

UniqueFd LockBeside(const std::string& file)
{
    const std::string lockPath = SideFile(file, "lock");
    UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd && errno == EACCES) {
        fd = UniqueFd(::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC)); // flock needs no write access
    }
    if (!fd) {
        throw Failure("lock", file, errno);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Asking without blocking and sleeping between tries is what allows a time limit; a blocking
    // flock could wait forever.
    while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            throw Failure("lock", file, errno);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw IoError{"cannot lock " + file + ": another program holds it"};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The lock lasts while this descriptor is open, so the caller must keep the returned object
    // until its work on the file is done.
    return fd;
}

} // namespace regfile
