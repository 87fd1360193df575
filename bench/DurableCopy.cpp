// The floor for a restore: copies each FILE into DIR under its own name and
// makes it durable as the store makes a new file, the file flushed and then
// its directory, one file after the other.
// usage: durable_copy DIR FILE...
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool Fail(const std::string& what)
{
    std::fprintf(stderr, "durable_copy: %s: %s\n", what.c_str(), std::strerror(errno));
    return false;
}

bool Copy(const std::string& from, const std::string& to, int directory, std::vector<char>& buffer)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return Fail(from);
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return Fail(to);
    }
    bool ok = true;
    for (ssize_t got; ok && (got = ::read(in, buffer.data(), buffer.size())) != 0;) {
        ok = got > 0 && ::write(out, buffer.data(), static_cast<std::size_t>(got)) == got;
    }
    ok = ok && ::fsync(out) == 0 && ::fsync(directory) == 0;
    ::close(in);
    ::close(out);
    return ok || Fail(to);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DIR FILE...\n", argv[0]);
        return 2;
    }
    const int directory = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        Fail(argv[1]);
        return 1;
    }
    std::vector<char> buffer(1 << 20);
    for (int i = 2; i < argc; ++i) {
        const char* slash = std::strrchr(argv[i], '/');
        if (!Copy(argv[i], std::string(argv[1]) + "/" + (slash != nullptr ? slash + 1 : argv[i]), directory, buffer)) {
            return 1;
        }
    }
    return 0;
}
