// Feeds arbitrary bytes to the .reg reader. Whatever it accepts must come
// back byte for byte when written unchanged, and must still read after a key
// has been deleted from it.
#include "platform/regfile/KeyListing.h"
#include "platform/regfile/RegDocument.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

regfile::UniqueFd MemoryFile(const std::string& bytes)
{
    regfile::UniqueFd fd(::memfd_create("registry", MFD_CLOEXEC));
    regfile::WriteAll(fd.Get(), bytes.data(), bytes.size(), "memory");
    ::lseek(fd.Get(), 0, SEEK_SET);
    return fd;
}

std::string Contents(int fd)
{
    std::string bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
    if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::abort();
    }
    return bytes;
}

std::string Written(const regfile::RegDocument& document)
{
    const regfile::UniqueFd out(::memfd_create("written", MFD_CLOEXEC));
    document.WriteTo(out.Get(), "memory");
    return Contents(out.Get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    try {
        regfile::RegDocument document = regfile::RegDocument::Read(MemoryFile(input), "fuzz");
        if (Written(document) != input) {
            std::abort();
        }
        regfile::KeyListing root(document, {});
        if (const String16* first = root.At(0)) {
            const String16 name = *first;
            root.Remove(name, document);
            document.AppendKey({u"Printers"});
            regfile::RegDocument::Read(MemoryFile(Written(document)), "fuzz");
        }
    } catch (const regfile::ParseError&) {
    } catch (const regfile::IoError&) {
    }
    return 0;
}
