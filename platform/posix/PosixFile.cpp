/*
 * Wraps descriptors, writes and path handling for callers that report errors by throwing IoError.
 * The directory and base name are cut from the path's text alone, without asking the file system.
 */
#include "PosixFile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace posix {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // Without this test, assigning an object to itself would close the very descriptor it is meant
    // to keep.
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = other.Release();
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int UniqueFd::Release()
{
    const int fd = m_fd;
    // With -1 here the destructor closes nothing, so closing falls to the caller.
    m_fd = -1;
    return fd;
}

IoError Failure(const char* verb, const std::string& path, int error)
{
    return IoError{std::string("cannot ") + verb + " " + path + ": " + std::strerror(error)};
}

void WriteAll(int fd, const char* data, std::size_t size, const std::string& path)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw Failure("write", path, errno);
        }
        // A write may take only part: if 4 of 10 bytes went out, the next pass starts at byte 4
        // with 6 left.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

std::optional<Identity> IdentityOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return Identity{info.st_dev, info.st_ino};
}

std::string DirectoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // "a.reg" gives ".", "/a.reg" gives "/", and "d/a.reg" gives "d".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace posix
