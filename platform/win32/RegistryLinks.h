#pragma once
// Registry links (keys made with REG_OPTION_CREATE_LINK, whose
// SymbolicLinkValue names another key). Desktop Windows has them and Windows
// CE does not; the tool never goes through one.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace win32 {

// Whether a key opened with REG_OPTION_OPEN_LINK is a link itself.
bool IsRegistryLink(HKEY key);

// Deletes the link that `link` (opened with REG_OPTION_OPEN_LINK and DELETE
// access) is, never the key it names: RegDeleteKeyW would open the name
// again and follow it. 0, or the Windows error.
LONG DeleteRegistryLink(HKEY link);

} // namespace win32
