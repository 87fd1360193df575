#pragma once
// The text of a .reg file as its reader meets it: code units read where they
// lie (bytes, or UTF-16LE pairs of bytes), key names decoded, and the small
// scans the parser makes over a line.
#include "RegDocument.h"
#include "UnitScan.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace regfile {

// Code unit `index` of text stored one or two (little-endian) bytes a unit.
inline char16_t UnitAt(const unsigned char* data, std::size_t index, std::size_t unitSize)
{
    return static_cast<char16_t>(unitSize == 2 ? UnitIn<2>(data, index) : UnitIn<1>(data, index));
}

// Code units read in place: bytes, or UTF-16LE pairs of bytes.
template <std::size_t UnitSize>
struct UnitsOf {
    const unsigned char* data;
    std::size_t size;
    static constexpr std::size_t kUnitSize = UnitSize;
    std::uint32_t operator[](std::size_t i) const { return UnitIn<UnitSize>(data, i); }
    std::size_t Find(std::uint32_t unit, std::size_t from, std::size_t to) const
    {
        return FindEither<UnitSize>(data, from, to, unit, unit);
    }
};

using ByteUnits = UnitsOf<1>;
using Utf16Units = UnitsOf<2>;

enum class NameProblem { None, BadUtf8, BadUtf16 };

// A raw key name as UTF-16. 8-bit text is UTF-8 where that is valid and
// Windows-1252 otherwise; behind a UTF-8 mark it must be UTF-8. A lone
// surrogate of UTF-16 is told, and kept in `out` as it is.
NameProblem DecodeName(const char* data, std::size_t bytes, Encoding encoding, String16& out);
// A raw key name of ASCII alone as UTF-16 units into `to`, which has room
// for as many units as the name has; false, with `to` partly written, if
// any unit is beyond ASCII.
bool WidenAsciiName(const char* data, std::size_t bytes, Encoding encoding, char16_t* to);
// The same, folded as fw::FoldCase folds.
bool FoldAsciiName(const char* data, std::size_t bytes, Encoding encoding, char16_t* to);

// The root the tool works under, as key lines name it (in any case).
constexpr std::string_view kLocalMachineRoot = "hkey_local_machine";

template <class Units>
std::size_t SkipBlanks(const Units& text, std::size_t at)
{
    // Most lines have none: one comparison tells.
    while (at < text.size && text[at] <= ' ' && (text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
    return at;
}

constexpr std::size_t kNoQuote = static_cast<std::size_t>(-1);

// The unit after the quote that closes a string, searching from `at` and
// honouring \\ and \" escapes; kNoQuote when the line holds none.
template <class Units>
std::size_t AfterClosingQuote(const Units& text, std::size_t at)
{
    const std::size_t from = at;
    while (true) {
        const std::size_t quote = text.Find('"', at, text.size);
        if (quote == text.size) {
            return kNoQuote;
        }
        std::size_t backslashes = 0;
        while (quote - backslashes > from && text[quote - backslashes - 1] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 0) {
            return quote + 1;
        }
        at = quote + 1;
    }
}

template <class Units>
bool EndsWithBackslash(const Units& text)
{
    std::size_t end = text.size;
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    return end > 0 && text[end - 1] == '\\';
}

} // namespace regfile
