#pragma once
// The POSIX file helpers that the .reg store and the batch mode share: an
// owned descriptor, the error they throw, writing all of a buffer, and the
// parts of a path.
#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>

namespace posix {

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

struct IoError {
    std::string what; // "cannot <verb> <path>: <reason>"
};

IoError Failure(const char* verb, const std::string& path, int error);

// Throws IoError.
void WriteAll(int fd, const char* data, std::size_t size, const std::string& path);

// A file's identity: its device and inode, links followed; nothing when the
// path leads to no file.
using Identity = std::pair<dev_t, ino_t>;
std::optional<Identity> IdentityOf(const std::string& path);

std::string DirectoryOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

} // namespace posix
