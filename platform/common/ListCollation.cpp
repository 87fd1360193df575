/*
 * Falls back to raw code units only on a folded tie, so 0 means identical text.
 */
#include "ListCollation.h"

#include "framework/KeyName.h"

namespace model {

int CompareListItems(std::u16string_view a, std::u16string_view b)
{
    if (const int folded = fw::CompareKeyNames(a, b); folded != 0) {
        return folded;
    }
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

} // namespace model
