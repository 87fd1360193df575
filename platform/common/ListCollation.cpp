#include "ListCollation.h"

namespace model {

char16_t FoldCase(char16_t unit)
{
    const bool asciiCapital = unit >= u'A' && unit <= u'Z';
    const bool latin1Capital = unit >= 0x00C0 && unit <= 0x00DE && unit != 0x00D7;
    const bool greekCapital = unit >= 0x0391 && unit <= 0x03A9 && unit != 0x03A2;
    const bool cyrillicCapital = unit >= 0x0410 && unit <= 0x042F;
    if (asciiCapital || latin1Capital || greekCapital || cyrillicCapital) {
        return static_cast<char16_t>(unit + 0x20);
    }
    if (unit >= 0x0400 && unit <= 0x040F) { // Cyrillic capitals with marks: Ѐ..Џ
        return static_cast<char16_t>(unit + 0x50);
    }
    return unit;
}

int CompareListItems(std::u16string_view a, std::u16string_view b)
{
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i) {
        const char16_t fa = FoldCase(a[i]);
        const char16_t fb = FoldCase(b[i]);
        if (fa != fb) {
            return fa < fb ? -1 : 1;
        }
    }
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

} // namespace model
