#pragma once
// What a registry key name is, the same for every platform's registry: at
// most 255 UTF-16 units, compared without regard to letter case.
#include <string>
#include <string_view>

namespace fw {

// The longest key name a registry accepts, in UTF-16 units.
inline constexpr unsigned kMaxKeyName = 255;

// A unit with the capital letters of ASCII, Latin-1, Greek and Cyrillic made
// small: the folding by which key names compare.
inline char16_t FoldCase(char16_t unit)
{
    if (unit < 0x80) {
        return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 0x20) : unit;
    }
    const bool latin1Capital = unit >= 0x00C0 && unit <= 0x00DE && unit != 0x00D7;
    const bool greekCapital = unit >= 0x0391 && unit <= 0x03A9 && unit != 0x03A2;
    const bool cyrillicCapital = unit >= 0x0410 && unit <= 0x042F;
    if (latin1Capital || greekCapital || cyrillicCapital) {
        return static_cast<char16_t>(unit + 0x20);
    }
    if (unit >= 0x0400 && unit <= 0x040F) { // Cyrillic capitals with marks: Ѐ..Џ
        return static_cast<char16_t>(unit + 0x50);
    }
    return unit;
}

// Negative, zero or positive, as a < b, a == b, a > b, letter case aside:
// the order and the equality of registry key names.
int CompareKeyNames(std::u16string_view a, std::u16string_view b);

// A name (or a path of names) folded: equal for names that are one key.
std::u16string FoldKeyName(std::u16string_view name);

} // namespace fw
