#pragma once
// The framework's registry calls on advapi32: the real Windows registry.
#include "framework/Registry.h"

namespace win32 {

class Win32Registry : public fw::RegistryPort {
public:
    fw::RegistryStatus OpenKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                               std::uint32_t access, fw::RegistryKey* result) override;
    fw::RegistryStatus CreateKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                                 std::uint32_t access, fw::RegistryKey* result, bool* created) override;
    fw::RegistryStatus EnumKey(fw::RegistryKey key, std::uint32_t index, char16_t* name,
                               std::uint32_t* capacity) override;
    fw::RegistryStatus DeleteKey(fw::RegistryKey key, const char16_t* subKey) override;
    fw::RegistryStatus CloseKey(fw::RegistryKey key) override;
};

} // namespace win32
