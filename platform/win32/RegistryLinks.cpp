/*
 * Tells a link by its value's type alone; no data is read.
 */
#include "RegistryLinks.h"

namespace win32 {

bool IsRegistryLink(HKEY key)
{
    DWORD type = REG_NONE;
    return RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
           type == REG_LINK;
}

} // namespace win32
