#pragma once
// The order of a sorted list box. Like the Win32 list box it ignores letter
// case: code units are compared after folding the capital letters of ASCII,
// Latin-1, Greek and Cyrillic to small ones. Names equal under folding are
// ordered by their raw code units, so the order never depends on the order in
// which the items were added.
#include <string_view>

namespace model {

char16_t FoldCase(char16_t unit);
// Negative, zero or positive, as a < b, a == b, a > b.
int CompareListItems(std::u16string_view a, std::u16string_view b);

} // namespace model
