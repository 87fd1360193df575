#include "RegText.h"

#include <bit>
#include <cstring>

namespace regfile {
namespace {

// Units of `UnitSize` bytes as UTF-16 units, eight bytes at a time, each
// byte of ASCII spread to a lane of its own, and with `Folded` its capitals
// made small (fw::FoldCase); false, with `to` partly written, if any unit is
// beyond ASCII.
template <std::size_t UnitSize, bool Folded>
bool WidenAscii(const unsigned char* from, std::size_t units, char16_t* to)
{
    constexpr std::uint64_t kLanes = UnitSize == 1 ? 0x0101010101010101u : 0x0001000100010001u;
    constexpr std::uint64_t kBeyond = UnitSize == 1 ? 0x8080808080808080u : 0xFF80FF80FF80FF80u;
    // Of lanes holding ASCII, each capital made small: a lane's bit 7 is set
    // by the sums where it is at least 'A', and where it is beyond 'Z'.
    const auto fold = [](std::uint64_t word) {
        if constexpr (Folded) {
            const std::uint64_t capitals = (word + kLanes * (0x80 - 'A')) & ~(word + kLanes * (0x80 - 'Z' - 1)) & (kLanes * 0x80);
            return word + (capitals >> 2);
        }
        return word;
    };
    std::uint64_t all = 0;
    std::size_t at = 0;
    if constexpr (std::endian::native == std::endian::little) {
        const auto widen = [&from, &to, &all, &fold]<std::size_t kBytes>(std::size_t index) {
            std::uint64_t word = 0;
            std::memcpy(&word, from + index * UnitSize, kBytes);
            all |= word;
            word = fold(word);
            if constexpr (UnitSize == 1) {
                const auto spread = [](std::uint64_t four) {
                    four = (four | (four << 16)) & 0x0000FFFF0000FFFFu;
                    return (four | (four << 8)) & 0x00FF00FF00FF00FFu;
                };
                const std::uint64_t wide[2] = {spread(word & 0xFFFFFFFFu), spread(word >> 32)};
                std::memcpy(to + index, wide, kBytes * 2);
            } else {
                std::memcpy(to + index, &word, kBytes);
            }
        };
        // Whole words, the last of them ending with the name, over units
        // already written if need be.
        constexpr std::size_t kPerWord = 8 / UnitSize;
        if (units >= kPerWord) {
            for (; at + kPerWord <= units; at += kPerWord) {
                widen.template operator()<8>(at);
            }
            if (at < units) {
                widen.template operator()<8>(units - kPerWord);
            }
            return (all & kBeyond) == 0;
        }
        if (units >= kPerWord / 2) {
            widen.template operator()<4>(0);
            widen.template operator()<4>(units - kPerWord / 2);
            return (all & kBeyond) == 0;
        }
    }
    for (; at < units; ++at) {
        const std::uint32_t unit = regformat::UnitIn<UnitSize>(from, at);
        all |= unit;
        to[at] = static_cast<char16_t>(fold(unit));
    }
    return (all & kBeyond) == 0;
}

} // namespace

NameProblem DecodeName(const char* data, std::size_t bytes, Encoding encoding, String16& out)
{
    out.resize(encoding == Encoding::Utf16Le ? bytes / 2 : bytes);
    if (WidenAsciiName(data, bytes, encoding, out.data())) {
        return NameProblem::None;
    }
    if (encoding == Encoding::Utf16Le) {
        out.clear();
        NameProblem problem = NameProblem::None;
        const regformat::Utf16Units text{reinterpret_cast<const unsigned char*>(data), bytes / 2};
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
    switch (encoding) {
    case Encoding::Utf8Bom:
        out = fw::FromUtf8(raw);
        return fw::ToUtf8(out) == raw ? NameProblem::None : NameProblem::BadUtf8;
    case Encoding::Windows1252:
        out = fw::FromWindows1252(raw);
        return NameProblem::None;
    case Encoding::Ascii: // beyond ASCII only where a file is read: as it may turn out
    case Encoding::Utf8:
    case Encoding::Utf16Le:
        break;
    }
    out = fw::FromUtf8(raw);
    return NameProblem::None;
}

bool WidenAsciiName(const char* data, std::size_t bytes, Encoding encoding, char16_t* to)
{
    const auto* units = reinterpret_cast<const unsigned char*>(data);
    return encoding == Encoding::Utf16Le ? WidenAscii<2, false>(units, bytes / 2, to)
                                         : WidenAscii<1, false>(units, bytes, to);
}

bool FoldAsciiName(const char* data, std::size_t bytes, Encoding encoding, char16_t* to)
{
    const auto* units = reinterpret_cast<const unsigned char*>(data);
    return encoding == Encoding::Utf16Le ? WidenAscii<2, true>(units, bytes / 2, to)
                                         : WidenAscii<1, true>(units, bytes, to);
}

} // namespace regfile
