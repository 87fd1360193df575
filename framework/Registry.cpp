/*
 * Passes the registry calls on to whichever platform port is linked in and returns its answer
 * unchanged. OwnedKey ties a handle to a scope and gives it back through CloseRegistryKey.
 */
#include "Registry.h"

#include "Port.h"

namespace fw {

RegistryStatus OpenRegistryKey(RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                               std::uint32_t access, RegistryKey* result)
{
    return port::Registry().OpenKey(parent, subKey, options, access, result);
}

RegistryStatus CreateRegistryKey(RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                                 std::uint32_t access, RegistryKey* result, bool* created)
{
    return port::Registry().CreateKey(parent, subKey, options, access, result, created);
}

RegistryStatus EnumRegistryKey(RegistryKey key, std::uint32_t index, char16_t* name, std::uint32_t* capacity)
{
    return port::Registry().EnumKey(key, index, name, capacity);
}

RegistryStatus DeleteRegistryKey(RegistryKey key, const char16_t* subKey)
{
    return port::Registry().DeleteKey(key, subKey);
}

RegistryStatus CloseRegistryKey(RegistryKey key)
{
    return port::Registry().CloseKey(key);
}

RegistryStatus FlushRegistryKey(RegistryKey key)
{
    return port::Registry().FlushKey(key);
}

bool RegistryChangedSinceFlush()
{
    return port::Registry().ChangedSinceFlush();
}

void OwnedKey::Close()
{
    // An explicit Close may be followed by the destructor's. Clearing the pointer makes the second
    // call do nothing and lets Receive take a new handle. The status of the close itself is
    // dropped.
    if (m_key != nullptr) {
        CloseRegistryKey(m_key);
        m_key = nullptr;
    }
}

} // namespace fw
