/*
 * Reads a descriptor in chunks of 64 KiB and splits the bytes on one terminator, newline or NUL,
 * carrying an unfinished name over from one chunk to the next.
 */
#include "FileList.h"

#include "platform/posix/PosixFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace batch {

void ReadFileList(const std::string& list, bool nullSeparated, std::vector<std::string>& files)
{
    const bool standardInput = list == "-";
    const std::string shown = standardInput ? "the file list on standard input" : "the file list " + list;
    // Holds only a descriptor opened here: for "-" it stays at -1, so standard input is not closed
    // on return.
    posix::UniqueFd owned(standardInput ? -1 : ::open(list.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!standardInput && !owned) {
        throw posix::Failure("read", shown, errno);
    }
    const int fd = standardInput ? STDIN_FILENO : owned.Get();
    const char end = nullSeparated ? '\0' : '\n';
    std::string name;
    char buffer[1 << 16];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw posix::Failure("read", shown, errno);
        }
        if (got == 0) {
            break;
        }
        const char* at = buffer;
        const char* const stop = buffer + got;
        while (const char* ending = static_cast<const char*>(std::memchr(at, end, static_cast<std::size_t>(stop - at)))) {
            // With "ab" left from the last chunk and "c\n" in this one, the name is "abc". Nothing
            // is trimmed: a carriage return before the newline stays in the name.
            name.append(at, ending);
            if (!name.empty()) {
                files.push_back(std::move(name));
                // A moved-from string has unspecified contents, so it is emptied before the next
                // name is gathered.
                name.clear();
            }
            at = ending + 1;
        }
        name.append(at, stop);
    }
    if (!name.empty()) {
        files.push_back(std::move(name));
    }
}

} // namespace batch
