#include "RegText.h"

#include <bit>
#include <cstring>

namespace regfile {
namespace {

// ASCII bytes as UTF-16 units, four at a time: each byte spread to a lane of
// its own (assigning the bytes to a string would build a string of them first).
void WidenAscii(const unsigned char* from, std::size_t count, char16_t* to)
{
    std::size_t at = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; at + 4 <= count; at += 4) {
            std::uint32_t four = 0;
            std::memcpy(&four, from + at, sizeof four);
            const std::uint64_t wide = (four & 0xFFu) | (std::uint64_t{four & 0xFF00u} << 8) |
                                       (std::uint64_t{four & 0xFF0000u} << 16) | (std::uint64_t{four & 0xFF000000u} << 24);
            std::memcpy(to + at, &wide, sizeof wide);
        }
    }
    for (; at < count; ++at) {
        to[at] = from[at];
    }
}

} // namespace

NameProblem DecodeName(const char* data, std::size_t bytes, Encoding encoding, String16& out)
{
    out.clear();
    if (encoding == Encoding::Utf16Le && !BeyondAscii<2>(reinterpret_cast<const unsigned char*>(data), bytes / 2)) {
        out.resize(bytes / 2);
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = static_cast<char16_t>(UnitIn<2>(reinterpret_cast<const unsigned char*>(data), i));
        }
        return NameProblem::None;
    }
    if (encoding == Encoding::Utf16Le) {
        NameProblem problem = NameProblem::None;
        const Utf16Units text{reinterpret_cast<const unsigned char*>(data), bytes / 2};
        for (std::size_t i = 0; i < text.size; ++i) {
            const auto unit = static_cast<char16_t>(text[i]);
            const bool high = unit >= 0xD800 && unit <= 0xDBFF;
            const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
            const bool paired = high && i + 1 < text.size && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
            if (low || (high && !paired)) {
                problem = NameProblem::BadUtf16; // the lone unit is kept as it is
            }
            out += unit;
            if (paired) {
                out += static_cast<char16_t>(text[++i]);
            }
        }
        return problem;
    }
    const std::string_view raw(data, bytes);
    if (!BeyondAscii<1>(reinterpret_cast<const unsigned char*>(data), bytes)) {
        out.resize(bytes);
        WidenAscii(reinterpret_cast<const unsigned char*>(data), bytes, out.data());
        return NameProblem::None;
    }
    if (encoding == Encoding::Utf8Bom) {
        out = fw::FromUtf8(raw);
        return fw::ToUtf8(out) == raw ? NameProblem::None : NameProblem::BadUtf8;
    }
    out = fw::FromEightBit(raw);
    return NameProblem::None;
}

} // namespace regfile
