// Deleting a registry link as itself takes NtDeleteKey on the link's own
// handle: a desktop-only call (desktop-only-calls.txt), as links are
// desktop-only. A build for Windows CE, which has no links, leaves this file
// out.
#include "RegistryLinks.h"

extern "C" {
__declspec(dllimport) LONG NTAPI NtDeleteKey(HANDLE key);
__declspec(dllimport) ULONG NTAPI RtlNtStatusToDosError(LONG status);
}

namespace win32 {

LONG DeleteRegistryLink(HKEY link)
{
    return static_cast<LONG>(RtlNtStatusToDosError(NtDeleteKey(link)));
}

} // namespace win32
