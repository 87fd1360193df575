#include "Win32Registry.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace win32 {
namespace {

// Windows CE ignores the access mask, which the tool passes as 0; desktop
// Windows enforces it. Each key is opened for what is done with it: listed,
// given new subkeys, and (the printers key) rid of subkeys with their subtrees.
constexpr REGSAM kKeyAccess = KEY_READ | KEY_CREATE_SUB_KEY | DELETE;

HKEY ToHkey(fw::RegistryKey key)
{
    return key == fw::kLocalMachine ? HKEY_LOCAL_MACHINE : reinterpret_cast<HKEY>(key);
}

const wchar_t* Wide(const char16_t* text)
{
    return reinterpret_cast<const wchar_t*>(text);
}

// Deletes `name` below `parent` with everything below it, depth first: on
// Windows CE the key has no children left to find by then, or RegDeleteKeyW
// takes them itself; on desktop Windows it deletes only a key without any.
LONG DeleteTree(HKEY parent, const wchar_t* name)
{
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(parent, name, 0, kKeyAccess, &key);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    wchar_t child[fw::kMaxKeyName + 1];
    while (true) {
        DWORD length = fw::kMaxKeyName + 1;
        status = RegEnumKeyExW(key, 0, child, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status == ERROR_SUCCESS) {
            status = DeleteTree(key, child);
        }
        if (status != ERROR_SUCCESS) {
            RegCloseKey(key);
            return status; // a child that stays would be met again
        }
    }
    RegCloseKey(key);
    return RegDeleteKeyW(parent, name);
}

} // namespace

fw::RegistryStatus Win32Registry::OpenKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                                          std::uint32_t, fw::RegistryKey* result)
{
    HKEY opened = nullptr;
    const LONG status = RegOpenKeyExW(ToHkey(parent), Wide(subKey), options, kKeyAccess, &opened);
    *result = reinterpret_cast<fw::RegistryKey>(opened);
    return status;
}

fw::RegistryStatus Win32Registry::CreateKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                                            std::uint32_t, fw::RegistryKey* result, bool* created)
{
    HKEY opened = nullptr;
    DWORD disposition = 0;
    const LONG status = RegCreateKeyExW(ToHkey(parent), Wide(subKey), 0, nullptr, options, kKeyAccess, nullptr,
                                        &opened, &disposition);
    *result = reinterpret_cast<fw::RegistryKey>(opened);
    if (created != nullptr) {
        *created = disposition == REG_CREATED_NEW_KEY;
    }
    return status;
}

fw::RegistryStatus Win32Registry::EnumKey(fw::RegistryKey key, std::uint32_t index, char16_t* name,
                                          std::uint32_t* capacity)
{
    DWORD length = *capacity;
    const LONG status =
        RegEnumKeyExW(ToHkey(key), index, reinterpret_cast<wchar_t*>(name), &length, nullptr, nullptr, nullptr, nullptr);
    *capacity = length;
    return status;
}

fw::RegistryStatus Win32Registry::DeleteKey(fw::RegistryKey key, const char16_t* subKey)
{
    // With its subtree; a refused deletion fails.
    return DeleteTree(ToHkey(key), Wide(subKey));
}

fw::RegistryStatus Win32Registry::CloseKey(fw::RegistryKey key)
{
    return RegCloseKey(ToHkey(key));
}

} // namespace win32
