/*
 * Imitates the system registry with a tree of named nodes in memory. Opening or creating a key
 * walks the tree from a parent handle and records a new handle for the node found; later calls
 * turn that handle back into the node with Resolve. Deleting marks the whole subtree, so handles
 * still open on it are refused from then on. Public fields make chosen calls fail or run a hook
 * first, and the outcomes are logged in call order. AddKey, KeyExists, Subkeys and RemoveKey reach
 * the tree by path, without handles, log entries or those faults.
 */
#include "MemoryRegistry.h"

#include "framework/KeyName.h"

#include <algorithm>

namespace headless {
namespace {

bool SameName(const String16& a, const String16& b)
{
    return fw::CompareKeyNames(a, b) == 0;
}

std::vector<String16> SplitPath(const String16& path)
{
    std::vector<String16> parts;
    size_t start = 0;
    // An empty path gives no parts, so Walk stays on its starting node. A trailing backslash gives
    // an empty last part, which Walk rejects: "A\" splits into "A" and "".
    while (start <= path.size() && !path.empty()) {
        const size_t end = std::min(path.find(u'\\', start), path.size());
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace

MemoryRegistry::MemoryRegistry(std::function<void(const std::string&)> log) : m_log(std::move(log))
{
    Clear();
}

void MemoryRegistry::Log(const std::string& event) const
{
    if (m_log) {
        m_log(event);
    }
}

void MemoryRegistry::Clear()
{
    m_root = std::make_shared<Node>();
    m_root->name = u"HKEY_LOCAL_MACHINE";
    // The handle counter is not reset, so a handle from before the call is unknown afterwards and
    // cannot name a new key by chance.
    m_handles.clear();
}

std::shared_ptr<MemoryRegistry::Node> MemoryRegistry::Walk(std::shared_ptr<Node> node, const String16& path,
                                                           bool create, bool* created)
{
    for (const String16& part : SplitPath(path)) {
        // An empty or overlong name fails the walk whether or not keys may be created, which is
        // how CreateKey comes to report a bad parameter.
        if (part.empty() || part.size() > fw::kMaxKeyName) {
            return nullptr;
        }
        auto& children = node->children;
        auto at = std::find_if(children.begin(), children.end(), [&](const auto& c) { return SameName(c->name, part); });
        if (at == children.end()) {
            if (!create) {
                return nullptr;
            }
            auto child = std::make_shared<Node>();
            child->name = part;
            // New keys go last, so enumeration follows the order of creation, not the alphabet.
            at = children.insert(children.end(), child);
            // Set only when a key is made and never cleared, so the caller must start it at false.
            if (created != nullptr) {
                *created = true;
            }
        }
        node = *at;
    }
    return node;
}

void MemoryRegistry::AddKey(const String16& path)
{
    Walk(m_root, path, true, nullptr);
}

bool MemoryRegistry::KeyExists(const String16& path) const
{
    return Walk(m_root, path, false, nullptr) != nullptr;
}

std::vector<String16> MemoryRegistry::Subkeys(const String16& path) const
{
    std::vector<String16> names;
    if (auto node = Walk(m_root, path, false, nullptr)) {
        for (const auto& child : node->children) {
            names.push_back(child->name);
        }
    }
    return names;
}

void MemoryRegistry::RemoveKey(const String16& path)
{
    // Splits off the last name: "A\B\C" removes C from "A\B". Without a backslash the parent is
    // the root.
    const size_t slash = path.rfind(u'\\');
    const auto parent = Walk(m_root, slash == String16::npos ? String16() : path.substr(0, slash), false, nullptr);
    if (parent != nullptr) {
        Detach(*parent, slash == String16::npos ? path : path.substr(slash + 1));
    }
}

bool MemoryRegistry::Detach(Node& parent, const String16& name)
{
    auto& children = parent.children;
    const auto at = std::find_if(children.begin(), children.end(), [&](const auto& c) { return SameName(c->name, name); });
    if (at == children.end()) {
        return false;
    }
    // Handles into the subtree stay valid objects but stop working.
    std::vector<std::shared_ptr<Node>> pending{*at};
    // An explicit stack visits every descendant. The local copy of the pointer is needed because
    // the stack changes while the node is still in use.
    while (!pending.empty()) {
        const auto gone = pending.back();
        pending.pop_back();
        gone->deleted = true;
        pending.insert(pending.end(), gone->children.begin(), gone->children.end());
    }
    children.erase(at);
    return true;
}

std::shared_ptr<MemoryRegistry::Node> MemoryRegistry::Resolve(fw::RegistryKey key) const
{
    // The predefined root key works without being opened and has no entry in the handle table.
    if (key == fw::kLocalMachine) {
        return m_root;
    }
    const auto found = m_handles.find(key);
    // Unknown handles and handles to deleted keys look the same to callers, which report a bad
    // handle for both.
    return found == m_handles.end() || found->second.first->deleted ? nullptr : found->second.first;
}

fw::RegistryKey MemoryRegistry::NewHandle(std::shared_ptr<Node> node, const String16& name)
{
    auto handle = reinterpret_cast<fw::RegistryKey>(m_nextHandle++);
    // The name is kept only as a label for the log lines of CloseKey and FlushKey.
    m_handles[handle] = {std::move(node), name};
    return handle;
}

fw::RegistryStatus MemoryRegistry::OpenKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t,
                                           std::uint32_t, fw::RegistryKey* result)
{
    const String16 path = subKey != nullptr ? subKey : u"";
    // The label only names the key in the log; an empty path reopens the parent itself and has no
    // name to show.
    const String16 label = path.empty() ? (parent == fw::kLocalMachine ? u"root" : u"key") : path;
    // Affects only opening the root itself; opening a path below it still works.
    if (parent == fw::kLocalMachine && path.empty() && failRoot) {
        Log("open root failed");
        return fw::kRegistryAccessDenied;
    }
    std::shared_ptr<Node> node = Resolve(parent);
    if (node == nullptr) {
        return fw::kRegistryBadHandle;
    }
    node = Walk(node, path, false, nullptr);
    if (node == nullptr) {
        Log("open " + fw::ToUtf8(label) + " failed");
        return fw::kRegistryNotFound;
    }
    *result = NewHandle(node, label);
    Log("open " + fw::ToUtf8(label));
    return fw::kRegistryOk;
}

fw::RegistryStatus MemoryRegistry::CreateKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t,
                                             std::uint32_t, fw::RegistryKey* result, bool* created)
{
    const String16 path = subKey != nullptr ? subKey : u"";
    std::shared_ptr<Node> node = Resolve(parent);
    if (node == nullptr) {
        return fw::kRegistryBadHandle;
    }
    // Compares the whole path, so only a direct "Printers" is refused, in whatever parent it is
    // asked for.
    if (failPrinters && SameName(path, u"Printers")) {
        Log("create " + fw::ToUtf8(path) + " failed");
        return fw::kRegistryAccessDenied;
    }
    // A local flag, because the log line needs the answer even when the caller passes null for
    // created.
    bool made = false;
    node = Walk(node, path, true, &made);
    if (node == nullptr) {
        Log("create " + fw::ToUtf8(path) + " failed");
        return fw::kRegistryBadParameter;
    }
    if (created != nullptr) {
        *created = made;
    }
    *result = NewHandle(node, path);
    Log((made ? "create " : "open ") + fw::ToUtf8(path));
    return fw::kRegistryOk;
}

fw::RegistryStatus MemoryRegistry::EnumKey(fw::RegistryKey key, std::uint32_t index, char16_t* name,
                                           std::uint32_t* capacity)
{
    // Runs before the handle is resolved, so a hook that removes the key makes this same call
    // report a bad handle, and one that adds or removes subkeys changes what the index finds.
    if (beforeEnumStep) {
        beforeEnumStep(*this, index);
    }
    const std::shared_ptr<Node> node = Resolve(key);
    if (node == nullptr) {
        return fw::kRegistryBadHandle;
    }
    if (failEnumAt && *failEnumAt == index) {
        Log("enum " + std::to_string(index) + " failed");
        return fw::kRegistryCorrupt;
    }
    // The index is a position in the current children: after child 0 is deleted, the former child
    // 1 answers to index 0.
    if (index >= node->children.size()) {
        Log("enum " + std::to_string(index) + " past the end");
        return fw::kRegistryNoMoreItems;
    }
    const String16& found = node->children[index]->name;
    // On entry the capacity counts the terminator, on success it is set to the length without it:
    // "ABC" needs 4 and reports 3. When the name does not fit, buffer and capacity are left alone.
    if (found.size() + 1 > *capacity) {
        Log("enum " + std::to_string(index) + " too long");
        return fw::kRegistryMoreData;
    }
    std::copy(found.begin(), found.end(), name);
    name[found.size()] = u'\0';
    *capacity = static_cast<std::uint32_t>(found.size());
    Log("enum " + std::to_string(index) + ": " + fw::ToUtf8(found));
    return fw::kRegistryOk;
}

fw::RegistryStatus MemoryRegistry::DeleteKey(fw::RegistryKey key, const char16_t* subKey)
{
    const std::shared_ptr<Node> node = Resolve(key);
    const String16 name = subKey != nullptr ? subKey : u"";
    if (node == nullptr) {
        return fw::kRegistryBadHandle;
    }
    // The node is resolved already and held by the shared pointer, so it survives a hook that
    // removes it. A hook that removes the subkey makes the deletion end as not found.
    if (beforeDeletion) {
        beforeDeletion(*this, name);
    }
    if (refusedDeletions.count(name) != 0) {
        Log("delete " + fw::ToUtf8(name) + " refused");
        return fw::kRegistryAccessDenied;
    }
    // Plays a deletion that fails halfway: the first child goes with its subtree, yet the call
    // reports denied access. Each repeat removes one more child, and once none is left it only
    // refuses.
    if (partlyDeleted.count(name) != 0) {
        const std::shared_ptr<Node> child = Walk(node, name, false, nullptr);
        if (child != nullptr && !child->children.empty()) {
            // A copy, since Detach takes the child out of the tree and the log line still needs
            // its name.
            const String16 first = child->children.front()->name;
            Detach(*child, first);
            m_changed = true;
            Log("delete " + fw::ToUtf8(name) + " failed after removing " + fw::ToUtf8(first));
        }
        return fw::kRegistryAccessDenied;
    }
    // Matches direct children only and removes the key together with everything below it.
    if (!Detach(*node, name)) {
        Log("delete " + fw::ToUtf8(name) + " not found");
        return fw::kRegistryNotFound;
    }
    m_changed = true;
    Log("delete " + fw::ToUtf8(name));
    return fw::kRegistryOk;
}

fw::RegistryStatus MemoryRegistry::CloseKey(fw::RegistryKey key)
{
    // Looks in the handle table instead of using Resolve, so a handle to a deleted key can still
    // be closed.
    const auto found = m_handles.find(key);
    if (found == m_handles.end()) {
        return fw::kRegistryBadHandle;
    }
    // Logged before the erase, which destroys the label.
    Log("close " + fw::ToUtf8(found->second.second));
    m_handles.erase(found);
    return fw::kRegistryOk;
}

fw::RegistryStatus MemoryRegistry::FlushKey(fw::RegistryKey key)
{
    const auto found = m_handles.find(key);
    if (found == m_handles.end()) {
        return fw::kRegistryBadHandle;
    }
    // A failed flush leaves the change mark set, as nothing counts as written; a successful one on
    // any open handle clears it for the whole registry.
    if (failFlush) {
        Log("flush " + fw::ToUtf8(found->second.second) + " failed");
        return fw::kRegistryWriteFault;
    }
    Log("flush " + fw::ToUtf8(found->second.second));
    m_changed = false;
    return fw::kRegistryOk;
}

} // namespace headless
