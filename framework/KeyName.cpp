/*
 * Compares and folds registry key names one UTF-16 unit at a time, both through FoldCase, so two
 * names compare equal exactly when their folded forms match.
 */
#include "KeyName.h"

namespace fw {

int CompareKeyNames(std::u16string_view a, std::u16string_view b)
{
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] == b[i]) {
            continue; // names compared are mostly alike: only units that differ are folded
        }
        const char16_t fa = FoldCase(a[i]);
        const char16_t fb = FoldCase(b[i]);
        if (fa != fb) {
            return fa < fb ? -1 : 1;
        }
    }
    // One name is a prefix of the other here, and the shorter sorts first: "Print" comes before
    // "PRINTER".
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

std::u16string FoldKeyName(std::u16string_view name)
{
    std::u16string folded(name);
    for (char16_t& unit : folded) {
        unit = FoldCase(unit);
    }
    return folded;
}

} // namespace fw
