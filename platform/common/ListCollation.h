#pragma once
// The order of a sorted list box. Like the Win32 list box it ignores letter
// case, as key names compare (fw::CompareKeyNames). Names equal under folding
// are ordered by their raw code units, so the order never depends on the
// order in which the items were added.
#include <string_view>

namespace model {

// Negative, zero or positive, as a < b, a == b, a > b in the list.
int CompareListItems(std::u16string_view a, std::u16string_view b);

} // namespace model
