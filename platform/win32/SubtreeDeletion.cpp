#include "SubtreeDeletion.h"

#include "OpenLevels.h"
#include "RegistryLinks.h"

#include <string>
#include <vector>

namespace win32 {
namespace {

// One key on the way down, open as itself.
struct Level {
    HKEY key;
    std::wstring name;
};

// Opens `name` below `parent` as itself: a key joins `levels`; a link is
// deleted at once, as the link (`removed` set).
LONG Enter(HKEY parent, const std::wstring& name, std::vector<Level>& levels, bool& removed)
{
    HKEY key = nullptr;
    const LONG status = RegOpenKeyExW(parent, name.c_str(), REG_OPTION_OPEN_LINK, kKeyAccess, &key);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    if (IsRegistryLink(key)) {
        const LONG deleted = DeleteRegistryLink(key);
        RegCloseKey(key);
        removed = removed || deleted == ERROR_SUCCESS;
        return deleted;
    }
    levels.push_back(Level{key, name});
    return ERROR_SUCCESS;
}

bool Gone(LONG status)
{
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_KEY_DELETED;
}

} // namespace

LONG DeleteSubtree(HKEY parent, const wchar_t* name, bool& removed)
{
    OpenLevels<Level> open;
    std::vector<Level>& levels = *open;
    LONG status = Enter(parent, name, levels, removed);
    if (status != ERROR_SUCCESS) {
        return Gone(status) ? ERROR_FILE_NOT_FOUND : status;
    }
    while (!levels.empty()) {
        wchar_t child[kKeyNameBuffer];
        DWORD length = kKeyNameBuffer;
        status = RegEnumKeyExW(levels.back().key, 0, child, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_SUCCESS) {
            status = Enter(levels.back().key, std::wstring(child, length), levels, removed);
            if (status != ERROR_SUCCESS && !Gone(status)) {
                return status; // a child that stays would be met again
            }
            continue;
        }
        if (status != ERROR_NO_MORE_ITEMS && !Gone(status)) {
            return status;
        }
        // Nothing is left below the deepest key: it goes, from its parent.
        const std::wstring done = std::move(levels.back().name);
        RegCloseKey(levels.back().key);
        levels.pop_back();
        status = RegDeleteKeyW(levels.empty() ? parent : levels.back().key, done.c_str());
        removed = removed || status == ERROR_SUCCESS;
        if (levels.empty()) {
            return Gone(status) ? ERROR_FILE_NOT_FOUND : status;
        }
        if (status != ERROR_SUCCESS && !Gone(status)) {
            return status;
        }
    }
    return ERROR_SUCCESS;
}

} // namespace win32
