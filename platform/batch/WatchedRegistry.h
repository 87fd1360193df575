#pragma once
// The registry as the model sees it in a command line, watched for a walk
// cut short. The dialog's walk ends silently at the first step that fails;
// a script must never read "clean" from a walk that did not finish, so here
// a step that failed for any reason but "no more items" fails the run.
#include "framework/Registry.h"
#include "framework/Text.h"

#include <optional>

namespace batch {

class WatchedRegistry : public fw::RegistryPort {
public:
    explicit WatchedRegistry(fw::RegistryPort& inner) : m_inner(inner) {}

    // The status of the first enumeration step that failed for another
    // reason than the end of the subkeys; none when every walk finished.
    std::optional<fw::RegistryStatus> CutShort() const { return m_cutShort; }

    fw::RegistryStatus OpenKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                               std::uint32_t access, fw::RegistryKey* result) override;
    fw::RegistryStatus CreateKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                                 std::uint32_t access, fw::RegistryKey* result, bool* created) override;
    fw::RegistryStatus EnumKey(fw::RegistryKey key, std::uint32_t index, char16_t* name,
                               std::uint32_t* capacity) override;
    fw::RegistryStatus DeleteKey(fw::RegistryKey key, const char16_t* subKey) override;
    fw::RegistryStatus CloseKey(fw::RegistryKey key) override;
    fw::RegistryStatus FlushKey(fw::RegistryKey key) override;
    bool ChangedSinceFlush() const override { return m_inner.ChangedSinceFlush(); }

private:
    fw::RegistryPort& m_inner;
    std::optional<fw::RegistryStatus> m_cutShort;
};

// What a run says when a walk was cut short with `status`.
String16 CutShortMessage(fw::RegistryStatus status);

} // namespace batch
