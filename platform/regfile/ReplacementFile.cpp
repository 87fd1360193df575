/*
 * Makes a new version of a file beside the old one and puts it in place in one step. A constructor
 * checks access, creates a uniquely named file, locks it, sets its mode and reserves its blocks;
 * WriteAndInstall then has the caller fill it, cuts and flushes it and renames it. A replacement
 * goes over its target, while a fresh file takes the first free numbered name. Until the rename
 * succeeds, a failure removes the new file and leaves the target as it was. The lock held
 * meanwhile lets RemoveLeftovers tell a living writer's file from an abandoned one.
 */
#include "ReplacementFile.h"

#include "platform/posix/Interruption.h"
#include "platform/regimport/UndoName.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace regfile {
namespace {

constexpr std::size_t kUniqueLength = 6; // the XXXXXX of mkostemp

// The new file's name beside `target`, its unique part still XXXXXX.
std::string NewFileTemplate(const std::string& target)
{
    return SideFile(target, "ostrevane-new." + std::string(kUniqueLength, 'X'));
}

IoError CannotWrite(const std::string& path, const std::string& why)
{
    return IoError{"cannot write " + path + ": " + why};
}

// Access is checked before anything is made, so that the cause is named
// right: a read-only file system is not a missing permission.
void CheckAccess(const std::string& target, bool exists)
{
    const std::string directory = DirectoryOf(target);
    // AT_EACCESS asks for the effective user, the one mkostemp and rename will act as; without it
    // the real user would be checked.
    if (::faccessat(AT_FDCWD, directory.c_str(), W_OK, AT_EACCESS) != 0) {
        if (errno != EACCES && errno != EPERM) {
            throw Failure("write", target, errno); // a read-only file system, and the like
        }
        // The file may be writable; its new version is made beside it.
        throw CannotWrite(target, "no new file can be made in its directory " + directory + ": " +
                                      std::strerror(errno));
    }
    // Renaming over a file needs write access to its directory only, so this test is what keeps a
    // read-only file from being replaced.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        throw Failure("write", target, errno);
    }
}

void CheckSizeLimit(const std::string& target, std::uint64_t size)
{
    // Growing a file past the limit would raise SIGXFSZ rather than fail.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < size) {
        throw Failure("write", target, EFBIG);
    }
}

// Returns the names as listxattr packs them, each ended by a null byte; empty when there are none
// or the file system has no attributes. The list can grow between the call that measures it and
// the one that reads it: that gives ERANGE, and both are made again.
std::vector<char> AttributeNames(const std::string& path)
{
    std::vector<char> names;
    while (true) {
        const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
        if (size <= 0) {
            if (size < 0 && errno != ENOTSUP) {
                throw Failure("read", path, errno);
            }
            return {};
        }
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::listxattr(path.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return names;
        }
        if (errno != ERANGE) {
            throw Failure("read", path, errno);
        }
    }
}

// Extended attributes, ACLs among them, go onto the new file unchanged.
void CopyAttributes(const std::string& from, int to, const std::string& target)
{
    const std::vector<char> names = AttributeNames(from);
    // Steps over each name and its null byte: for "user.a" and "user.bc", packed in 15 bytes, `at`
    // goes 0, 7, 15 and the loop ends.
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        const ssize_t size = ::getxattr(from.c_str(), name, nullptr, 0);
        std::vector<char> value(size > 0 ? static_cast<std::size_t>(size) : 0);
        const ssize_t got = size < 0 ? size : ::getxattr(from.c_str(), name, value.data(), value.size());
        if (got < 0 || ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0) {
            throw CannotWrite(target, std::string("cannot keep its extended attribute ") + name + ": " +
                                          std::strerror(errno));
        }
    }
}

// Owner and group first: changing them clears set-id bits of the mode.
void CopyIdentity(const std::string& target, const struct stat& old, int to)
{
    // A refused change does not matter if the new file already has the right owner and group, so
    // only a real difference throws. The error is saved first because fstat may overwrite errno.
    if (::fchown(to, old.st_uid, old.st_gid) != 0) {
        const int error = errno;
        struct stat now {};
        if (::fstat(to, &now) != 0 || now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
            throw CannotWrite(target, std::string("cannot keep its owner and group: ") + std::strerror(error));
        }
    }
    if (::fchmod(to, old.st_mode & 07777) != 0) {
        throw Failure("write", target, errno);
    }
    // Comes after the change of owner, since Linux drops a file's capabilities, which are stored
    // as an attribute, when its owner changes.
    CopyAttributes(target, to, target);
}

// The process's umask, read once (reading it sets it for a moment).
mode_t Umask()
{
    static const mode_t mask = [] {
        // The umask can only be read by setting it. 077 is the strict choice for that moment: a
        // file another thread creates meanwhile comes out too private rather than too open.
        const mode_t old = ::umask(077);
        ::umask(old);
        return old;
    }();
    return mask;
}

// Renames `from` to `to` where `to` does not exist, atomically; where the
// file system cannot rename so (NFS), links it there and removes `from`.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // These errors say that the flag is not supported here. Any other, EEXIST among them, goes
    // back to the caller in errno; link also fails with EEXIST on a taken name, so both ways
    // report it alike.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return -1;
    }
    if (::link(from.c_str(), to.c_str()) != 0) {
        return -1;
    }
    ::unlink(from.c_str());
    return 0;
}

} // namespace

std::optional<struct stat> ReplacementFile::CheckReplaceable(const std::string& target)
{
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
        throw Failure("write", target, errno);
    }
    if (exists && !S_ISREG(old.st_mode)) {
        throw CannotWrite(target, "not a regular file");
    }
    if (exists && old.st_nlink > 1) {
        throw CannotWrite(target, "it has " + std::to_string(old.st_nlink) +
                                      " hard links, and a new file in its place would part it from the others");
    }
    CheckAccess(target, exists);
    return exists ? std::optional<struct stat>(old) : std::nullopt;
}

ReplacementFile::ReplacementFile(const std::string& target, std::uint64_t room) : m_target(target)
{
    const std::optional<struct stat> old = CheckReplaceable(target);
    m_path = NewFileTemplate(target);
    // mkostemp writes the characters it chose over the X's in m_path, which from here on names the
    // real file.
    m_fd = UniqueFd(::mkostemp(m_path.data(), O_CLOEXEC));
    if (!m_fd) {
        throw Failure("write", target, errno);
    }
    // The destructor does not run for an object whose constructor throws, so the handler has to
    // remove the file itself.
    try {
        // Held until the file is installed or gone: a living writer's file.
        if (::flock(m_fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            throw Failure("write", target, errno);
        }
        if (old) {
            CopyIdentity(target, *old, m_fd.Get());
        } else if (::fchmod(m_fd.Get(), 0644) != 0) {
            throw Failure("write", target, errno);
        }
        Reserve(room);
    } catch (const IoError&) {
        ::unlink(m_path.c_str());
        throw;
    }
}

ReplacementFile::ReplacementFile(const std::string& target, std::uint64_t room, Fresh fresh)
    : m_target(target), m_fresh(true)
{
    CheckAccess(target, false);
    m_path = NewFileTemplate(target);
    m_fd = UniqueFd(::mkostemp(m_path.data(), O_CLOEXEC));
    if (!m_fd) {
        throw Failure("write", target, errno);
    }
    try {
        // fchmod does not apply the umask, so it is taken off by hand; 0666 drops the file type,
        // execute and set-id bits. A mode of 0100775 with umask 022 gives 0664, then 0644.
        if (::flock(m_fd.Get(), LOCK_EX | LOCK_NB) != 0 || ::fchmod(m_fd.Get(), fresh.mode & 0666 & ~Umask()) != 0) {
            throw Failure("write", target, errno);
        }
        Reserve(room);
    } catch (const IoError&) {
        ::unlink(m_path.c_str());
        throw;
    }
}

ReplacementFile::~ReplacementFile()
{
    if (m_fd && !m_installed) {
        ::unlink(m_path.c_str());
    }
}

void ReplacementFile::Reserve(std::uint64_t size)
{
    // Room only grows. This return also covers size 0 on a new file, for which posix_fallocate
    // would fail with EINVAL.
    if (size <= m_room) {
        return;
    }
    CheckSizeLimit(m_target, size);
    // Blocks allocated now cannot run out later.
    const int error = ::posix_fallocate(m_fd.Get(), 0, static_cast<off_t>(size));
    if (error != 0) {
        throw Failure("write", m_target, error);
    }
    m_room = size;
}

std::string ReplacementFile::WriteAndInstall(std::uint64_t size, const std::function<void(int fd)>& write)
{
    Reserve(size);
    if (::lseek(m_fd.Get(), 0, SEEK_SET) != 0) {
        throw Failure("write", m_target, errno);
    }
    posix::StopIfInterrupted(m_target);
    write(m_fd.Get());
    return Install(size);
}

std::string ReplacementFile::Install(std::uint64_t size)
{
    // Asked to end, the run drops the new file (the destructor removes it)
    // up to the rename; a rename begun is completed.
    posix::StopIfInterrupted(m_target);
    // Reserving made the file as long as its room, so the unused end reads as zeros: with 5000
    // bytes reserved and 4200 written, 800 are cut. The flush comes before the rename, or a crash
    // could leave the target's name on content that never reached the disk.
    if (::ftruncate(m_fd.Get(), static_cast<off_t>(size)) != 0 || ::fsync(m_fd.Get()) != 0) {
        throw Failure("write", m_target, errno);
    }
    posix::StopIfInterrupted(m_target);
    Place();
    // The change is now in place, so a failed directory flush is returned as a warning instead of
    // thrown, and the destructor must no longer unlink m_path.
    m_installed = true;
    try {
        SyncDirectory(DirectoryOf(m_target));
    } catch (const IoError& error) {
        return "wrote " + m_installedPath + ", but its directory may not be on disk yet: " + error.what;
    }
    return {};
}

void ReplacementFile::Place()
{
    if (m_fresh) {
        PlaceUnderFreeName();
        return;
    }
    if (::rename(m_path.c_str(), m_target.c_str()) != 0) {
        throw Failure("write", m_target, errno);
    }
    m_installedPath = m_target;
}

void ReplacementFile::PlaceUnderFreeName()
{
    for (unsigned number = 0; number <= regimport::kMostUndoNumbers; ++number) {
        const std::string name = regimport::NumberedUndoName(std::string_view(m_target), number);
        if (RenameNoReplace(m_path, name) == 0) {
            m_installedPath = name;
            return;
        }
        // Only a taken name is worth another number. RenameNoReplace tests and takes a name in one
        // step, so two writers cannot both get the same one.
        if (errno != EEXIST) {
            throw Failure("write", name, errno);
        }
    }
    throw IoError{"cannot write " + m_target + ": every numbered name after it is taken"};
}

void ReplacementFile::RemoveLeftovers(const std::string& target)
{
    const std::string directory = DirectoryOf(target);
    const std::string made = BaseNameOf(NewFileTemplate(target));
    const std::string prefix = made.substr(0, made.size() - kUniqueLength);
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() != made.size() || name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string path = directory + "/" + name;
        const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat info {};
        // A lock that can be had means no writer holds the file, as the kernel releases flock
        // locks when a process ends. The lock belongs to the open file, not the process, so even a
        // file this process is still writing is spared.
        if (file && ::fstat(file.Get(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::flock(file.Get(), LOCK_EX | LOCK_NB) == 0) {
            ::unlink(path.c_str());
        }
    }
    ::closedir(listing);
}

} // namespace regfile
