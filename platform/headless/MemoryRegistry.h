#pragma once
// A registry in memory for tests: keys case-insensitive and case-preserving,
// subkeys enumerated in the order they were added (so a test chooses the
// order a walk meets them) and renumbered after a deletion, a deletion taking
// the subtree with it. Faults can be switched on, and every
// call is written to the log.
#include "framework/Registry.h"
#include "framework/Text.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace headless {

class MemoryRegistry : public fw::RegistryPort {
public:
    explicit MemoryRegistry(std::function<void(const std::string&)> log = {});

    // Test set-up and inspection; paths below HKEY_LOCAL_MACHINE, '\'-separated.
    void Clear();
    void AddKey(const String16& path);
    bool KeyExists(const String16& path) const;
    std::vector<String16> Subkeys(const String16& path) const; // enumeration order
    std::size_t OpenHandles() const { return m_handles.size(); }
    void RemoveKey(const String16& path);

    // Faults.
    bool failRoot = false;                       // the root cannot be opened
    bool failPrinters = false;                   // "Printers" can be neither opened nor created
    std::set<String16> refusedDeletions;         // exact names whose deletion fails
    std::set<String16> partlyDeleted;            // exact names whose deletion removes their first subkey, then fails
    std::optional<std::uint32_t> failEnumAt;     // enumeration fails at this index
    bool failFlush = false;                      // changes cannot be written to storage
    // Runs before each enumeration step: another program at work.
    std::function<void(MemoryRegistry&, std::uint32_t index)> beforeEnumStep;
    // Runs before each deletion, with the name asked for: another program
    // at work.
    std::function<void(MemoryRegistry&, const String16& name)> beforeDeletion;

    fw::RegistryStatus OpenKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                               std::uint32_t access, fw::RegistryKey* result) override;
    fw::RegistryStatus CreateKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                                 std::uint32_t access, fw::RegistryKey* result, bool* created) override;
    fw::RegistryStatus EnumKey(fw::RegistryKey key, std::uint32_t index, char16_t* name,
                               std::uint32_t* capacity) override;
    fw::RegistryStatus DeleteKey(fw::RegistryKey key, const char16_t* subKey) override;
    fw::RegistryStatus CloseKey(fw::RegistryKey key) override;
    fw::RegistryStatus FlushKey(fw::RegistryKey key) override;
    bool ChangedSinceFlush() const override { return m_changed; }

private:
    struct Node {
        String16 name;
        std::vector<std::shared_ptr<Node>> children; // in the order they were added
        bool deleted = false;
    };

    std::shared_ptr<Node> Resolve(fw::RegistryKey key) const;
    // Follows `path` from `node`; null when a key is missing and not created.
    static std::shared_ptr<Node> Walk(std::shared_ptr<Node> node, const String16& path, bool create, bool* created);
    static bool Detach(Node& parent, const String16& name);
    fw::RegistryKey NewHandle(std::shared_ptr<Node> node, const String16& name);
    void Log(const std::string& event) const;

    std::function<void(const std::string&)> m_log;
    std::shared_ptr<Node> m_root;
    std::map<fw::RegistryKey, std::pair<std::shared_ptr<Node>, String16>> m_handles;
    std::uintptr_t m_nextHandle = 0x100;
    bool m_changed = false; // a key went since the last flush
};

} // namespace headless
