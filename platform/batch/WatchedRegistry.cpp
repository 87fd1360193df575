/*
 * Hands each registry call to an inner port and returns its status unchanged, while EnumKey also
 * notes a status that is neither success nor the normal end of a walk. RunModel puts this port in
 * place of the real one for a run, then reads the noted status. If there is one, CutShortMessage
 * words it for the user and the run counts as failed, even if the model itself reported success.
 */
#include "WatchedRegistry.h"

#include <string>

namespace batch {

fw::RegistryStatus WatchedRegistry::OpenKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                                            std::uint32_t access, fw::RegistryKey* result)
{
    return m_inner.OpenKey(parent, subKey, options, access, result);
}

fw::RegistryStatus WatchedRegistry::CreateKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                                              std::uint32_t access, fw::RegistryKey* result, bool* created)
{
    return m_inner.CreateKey(parent, subKey, options, access, result, created);
}

fw::RegistryStatus WatchedRegistry::EnumKey(fw::RegistryKey key, std::uint32_t index, char16_t* name,
                                            std::uint32_t* capacity)
{
    const fw::RegistryStatus status = m_inner.EnumKey(key, index, name, capacity);
    // The first such status is kept: neither a later failure nor a later walk that ends well
    // replaces it, so a cut in the first scan of a restore is still known after the second.
    if (status != fw::kRegistryOk && status != fw::kRegistryNoMoreItems && !m_cutShort) {
        m_cutShort = status;
    }
    return status;
}

fw::RegistryStatus WatchedRegistry::DeleteKey(fw::RegistryKey key, const char16_t* subKey)
{
    return m_inner.DeleteKey(key, subKey);
}

fw::RegistryStatus WatchedRegistry::CloseKey(fw::RegistryKey key)
{
    return m_inner.CloseKey(key);
}

fw::RegistryStatus WatchedRegistry::FlushKey(fw::RegistryKey key)
{
    return m_inner.FlushKey(key);
}

String16 CutShortMessage(fw::RegistryStatus status)
{
    std::string cause;
    switch (status) {
    case fw::kRegistryMoreData:
        cause = "a subkey's name is longer than 255 characters";
        break;
    case fw::kRegistryNotFound:
    // Both statuses mean that the key went away during the walk, so they share one wording.
    case fw::kKeyDeleted:
        cause = "the key was deleted meanwhile";
        break;
    case fw::kRegistryAccessDenied:
        cause = "access denied";
        break;
    case fw::kRegistryCorrupt:
        cause = "the registry cannot be read";
        break;
    // A status with no wording of its own is shown by its number, so the message does not end
    // without a cause.
    default:
        cause = "error " + std::to_string(status);
        break;
    }
    return fw::FromUtf8("the printers key could not be read to its end: " + cause);
}

} // namespace batch
