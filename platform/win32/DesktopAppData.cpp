// The per-user application-data folder, asked of the desktop's shell
// (SHGetFolderPathW, desktop-only-calls.txt); Windows CE's own is
// \Application Data, which a build for it returns instead.
#include "UndoFolder.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shlobj.h>

namespace win32 {

String16 ApplicationDataFolder()
{
    wchar_t folder[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) {
        return String16(reinterpret_cast<const char16_t*>(folder));
    }
    return u"\\Application Data";
}

} // namespace win32
