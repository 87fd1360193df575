#include "Win32Registry.h"

#include "SubtreeDeletion.h"

namespace win32 {
namespace {

HKEY ToHkey(fw::RegistryKey key)
{
    return key == fw::kLocalMachine ? HKEY_LOCAL_MACHINE : reinterpret_cast<HKEY>(key);
}

const wchar_t* Wide(const char16_t* text)
{
    return reinterpret_cast<const wchar_t*>(text);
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
    return DeleteSubtree(ToHkey(key), Wide(subKey));
}

fw::RegistryStatus Win32Registry::CloseKey(fw::RegistryKey key)
{
    return RegCloseKey(ToHkey(key));
}

} // namespace win32
