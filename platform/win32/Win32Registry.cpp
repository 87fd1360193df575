/*
 * Carries the framework's registry calls to advapi32 and remembers the path of each key it opens,
 * because an export needs the full path and a handle does not give it. Where undo is kept,
 * DeleteKey first has the subtree exported into the current batch and the batch written to its
 * file, and only then deletes. The batch lasts as long as some key opened here is still open, so a
 * caller that wants one undo file for several deletions holds a key open across them.
 */
#include "Win32Registry.h"

#include "OutputFile.h"
#include "SubtreeDeletion.h"
#include "UndoExport.h"
#include "WideText.h"
#include "framework/KeyName.h"
#include "platform/regimport/RegExport.h"

namespace win32 {
namespace {

HKEY ToHkey(fw::RegistryKey key)
{
    return key == fw::kLocalMachine ? HKEY_LOCAL_MACHINE : reinterpret_cast<HKEY>(key);
}

} // namespace

void Win32Registry::Opened(fw::RegistryKey parent, const char16_t* subKey, fw::RegistryKey key)
{
    const auto found = m_open.find(parent);
    String16 path = found != m_open.end() ? found->second.path : String16();
    // A parent that is not in m_open, such as the root, counts as an empty path: "A" below it is
    // "A", and "B" below that is "A\B". A null or empty subKey keeps the parent's path.
    if (subKey != nullptr && subKey[0] != 0) {
        if (!path.empty()) {
            path += u'\\';
        }
        path += subKey;
    }
    // Handles are counted, so a value that is handed out twice keeps its path until the second
    // close.
    KeyInUse& open = m_open[key];
    open.path = path;
    ++open.handles;
}

fw::RegistryStatus Win32Registry::OpenKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                                          std::uint32_t, fw::RegistryKey* result)
{
    HKEY opened = nullptr;
    // kKeyAccess stands in for the access the caller asked for, since the same handle later serves
    // to list, export and delete.
    const LONG status = RegOpenKeyExW(ToHkey(parent), Wide(subKey), options, kKeyAccess, &opened);
    *result = reinterpret_cast<fw::RegistryKey>(opened);
    if (status == ERROR_SUCCESS) {
        Opened(parent, subKey, *result);
    }
    return status;
}

fw::RegistryStatus Win32Registry::CreateKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                                            std::uint32_t, fw::RegistryKey* result, bool* created)
{
    if (m_createNothing) {
        const fw::RegistryStatus status = OpenKey(parent, subKey, options, 0, result);
        // Only a missing key turns into the empty one, which is never entered in m_open; any other
        // error reaches the caller.
        if (status == ERROR_FILE_NOT_FOUND) {
            *result = MissingKey();
            if (created != nullptr) {
                *created = false;
            }
            return ERROR_SUCCESS;
        }
        return status;
    }
    HKEY opened = nullptr;
    DWORD disposition = 0;
    const LONG status = RegCreateKeyExW(ToHkey(parent), Wide(subKey), 0, nullptr, options, kKeyAccess, nullptr,
                                        &opened, &disposition);
    *result = reinterpret_cast<fw::RegistryKey>(opened);
    if (created != nullptr) {
        *created = disposition == REG_CREATED_NEW_KEY;
    }
    if (status == ERROR_SUCCESS) {
        Opened(parent, subKey, *result);
    }
    return status;
}

fw::RegistryStatus Win32Registry::EnumKey(fw::RegistryKey key, std::uint32_t index, char16_t* name,
                                          std::uint32_t* capacity)
{
    if (key == MissingKey()) {
        return ERROR_NO_MORE_ITEMS;
    }
    DWORD length = *capacity;
    const LONG status =
        RegEnumKeyExW(ToHkey(key), index, reinterpret_cast<wchar_t*>(name), &length, nullptr, nullptr, nullptr, nullptr);
    *capacity = length;
    return status;
}

bool Win32Registry::Refuse(const std::string& problem)
{
    // One line for each batch: KeepUndoOf turns later deletions away without another.
    if (!m_batch.refused) {
        m_undoProblems.push_back(problem + regimport::kNothingDeletedWithoutUndo);
    }
    m_batch.refused = true;
    return false;
}

void Win32Registry::Export(fw::RegistryKey key, const String16& parentPath, const String16& name)
{
    // A failed export leaves the text as it was, so the batch holds whole subtrees only. A key
    // already gone counts as kept.
    if (std::string problem = ExportSubtree(ToHkey(key), parentPath, name, m_batch.text); !problem.empty()) {
        m_batch.unkept[fw::FoldKeyName(name)] = std::move(problem);
    } else {
        m_batch.kept.insert(fw::FoldKeyName(name));
    }
}

bool Win32Registry::WriteBatch()
{
    std::string problem;
    // The first write takes a new file and notes where it went; later ones write the whole grown
    // text over that same file.
    if (m_batch.path.empty()) {
        const String16 path = m_keeping.nextPath(problem);
        if (path.empty()) {
            return Refuse(problem);
        }
        problem = WriteNewUndoFile(path, m_batch.text, m_batch.path);
    } else {
        problem = RewriteUndoFile(m_batch.path, m_batch.text); // this batch's own, grown
    }
    if (!problem.empty()) {
        return Refuse(problem);
    }
    m_undoKeptAt = m_batch.path;
    if (m_keeping.kept) {
        m_keeping.kept();
    }
    return true;
}

// The first call of a batch exports all the subkeys due to go; later calls mostly find their name
// already settled.
bool Win32Registry::KeepUndoOf(fw::RegistryKey key, const String16& name)
{
    if (m_batch.refused) {
        return false;
    }
    const auto open = m_open.find(key);
    if (open == m_open.end()) {
        return Refuse("cannot tell the deleted key's path");
    }
    const String16& parentPath = open->second.path;
    // Growth tells whether the file must be written: with three subkeys exported by the first
    // call, the second and third leave the size alone and write nothing.
    const std::size_t before = m_batch.text.size();
    if (!m_batch.started) {
        m_batch.started = true;
        // Every subkey the restore deletes, before the first goes; one that
        // cannot be exported whole is refused alone.
        wchar_t child[kKeyNameBuffer];
        for (DWORD index = 0;; ++index) {
            DWORD length = kKeyNameBuffer;
            const LONG status = RegEnumKeyExW(ToHkey(key), index, child, &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_MORE_DATA) {
                continue; // a name the walk cannot hand over is never deleted
            }
            if (status != ERROR_SUCCESS) {
                break; // the end, or a key that cannot be listed: what goes is kept one by one below
            }
            const String16 childName(reinterpret_cast<const char16_t*>(child), length);
            if (m_keeping.deletes(childName)) {
                Export(key, parentPath, childName);
            }
        }
    }
    const String16 folded = fw::FoldKeyName(name);
    // Names are compared folded, as the registry ignores case.
    if (m_batch.kept.count(folded) == 0 && m_batch.unkept.count(folded) == 0) {
        Export(key, parentPath, name); // a key that came after the first deletion: kept before it goes too
    }
    // This comes before the unkept check: even if this key is refused, its siblings' exports are
    // in the text, and their own calls would see no growth and write nothing.
    if (m_batch.text.size() != before && !WriteBatch()) {
        return false;
    }
    if (const auto unkept = m_batch.unkept.find(folded); unkept != m_batch.unkept.end()) {
        m_undoProblems.push_back(unkept->second + " (it is not deleted without its undo)");
        return false;
    }
    return true;
}

fw::RegistryStatus Win32Registry::DeleteKey(fw::RegistryKey key, const char16_t* subKey)
{
    if (key == MissingKey()) {
        return ERROR_FILE_NOT_FOUND;
    }
    // Without a nextPath no undo is kept and the deletion goes straight ahead.
    if (m_keeping.nextPath && !KeepUndoOf(key, subKey)) {
        return ERROR_ACCESS_DENIED;
    }
    // With its subtree; a refused deletion fails, but what it removed first
    // is gone.
    const LONG status = DeleteSubtree(ToHkey(key), Wide(subKey), m_changedSinceFlush);
    if (status == ERROR_SUCCESS) {
        m_deletedHere.insert(subKey);
    }
    return status;
}

fw::RegistryStatus Win32Registry::CloseKey(fw::RegistryKey key)
{
    if (key == MissingKey()) {
        return ERROR_SUCCESS;
    }
    const auto open = m_open.find(key);
    if (open != m_open.end() && --open->second.handles == 0) {
        m_open.erase(open);
        // The last key is closed, so the kept names, the refusal and the file's path are all
        // forgotten together.
        if (m_open.empty()) {
            m_batch = Batch{}; // the next deletion begins a new undo file
        }
    }
    return RegCloseKey(ToHkey(key));
}

fw::RegistryStatus Win32Registry::FlushKey(fw::RegistryKey key)
{
    if (key == MissingKey()) {
        return ERROR_SUCCESS;
    }
    const LONG status = RegFlushKey(ToHkey(key));
    if (status != ERROR_SUCCESS && m_flushProblem.empty()) {
        m_flushProblem = FlushFailure(static_cast<DWORD>(status));
    }
    // Only a successful flush clears the flag; after a failed one the changes still count as
    // unwritten.
    m_changedSinceFlush = m_changedSinceFlush && status != ERROR_SUCCESS;
    return status;
}

} // namespace win32
