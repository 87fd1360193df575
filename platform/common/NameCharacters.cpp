#include "NameCharacters.h"

#include <algorithm>
#include <iterator>

namespace model {
namespace {

using Range = char32_t[2];

// Bidirectional controls and default-ignorable characters: they draw nothing
// but reorder what follows or hide a difference (zero-width characters,
// variation selectors, tags, fillers).
constexpr Range kInvisible[] = {
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
    {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFB}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF}};

// Spaces other than U+0020, the line and paragraph separators, private use.
constexpr Range kLookAlike[] = {
    {0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F},
    {0x205F, 0x205F}, {0x3000, 0x3000}, {0xE000, 0xF8FF}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD}};

constexpr Range kCombiningMarks[] = {
#include "CombiningMarks.inc"
};

template <std::size_t N>
bool In(const Range (&ranges)[N], char32_t codePoint)
{
    // Sorted and apart: the last range that starts at or before it.
    const auto after = std::upper_bound(std::begin(ranges), std::end(ranges), codePoint,
                                        [](char32_t value, const Range& range) { return value < range[0]; });
    return after != std::begin(ranges) && codePoint <= (*std::prev(after))[1];
}

bool IsControl(char32_t codePoint)
{
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0);
}

bool IsNoncharacter(char32_t codePoint)
{
    return (codePoint >= 0xFDD0 && codePoint <= 0xFDEF) || (codePoint & 0xFFFE) == 0xFFFE;
}

bool IsSurrogate(char32_t codePoint)
{
    return codePoint >= 0xD800 && codePoint <= 0xDFFF;
}

} // namespace

bool ShownByCodePoint(std::u16string_view name, std::size_t begin, std::size_t end, char32_t codePoint)
{
    if (codePoint > 0x20 && codePoint < 0x7F) {
        return false; // most names are plain ASCII
    }
    if (codePoint == 0x20) {
        const std::size_t first = name.find_first_not_of(u' ');
        const std::size_t last = name.find_last_not_of(u' ');
        return first == std::u16string_view::npos || begin < first || end > last + 1;
    }
    return IsControl(codePoint) || IsSurrogate(codePoint) || IsNoncharacter(codePoint) || In(kInvisible, codePoint) ||
           In(kLookAlike, codePoint) || (begin == 0 && In(kCombiningMarks, codePoint));
}

} // namespace model
