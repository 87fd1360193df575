#pragma once
// The framework's registry calls on advapi32: the real Windows registry.
// Where undo is kept, every deletion's subtree is exported to an undo file
// before it goes.
#include "framework/Registry.h"
#include "framework/Text.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace win32 {

// How undo is kept: a file for each batch of deletions (from the first key
// opened to the last closed), and which subkeys of a key a restore deletes,
// all of which are exported, and the file written and flushed, before the
// first of them goes.
struct UndoKeeping {
    // The undo file's path for a new batch; empty, with the problem said,
    // when there is none to be had.
    std::function<String16(std::string& problem)> nextPath;
    std::function<bool(std::u16string_view name)> deletes;
    // Told once an undo file is written.
    std::function<void()> kept;
};

class Win32Registry : public fw::RegistryPort {
public:
    // Nothing is deleted without a way back. A key whose subtree cannot be
    // exported whole (a subkey that denies reading, a name no .reg line
    // carries) is refused alone; where the undo file itself cannot be
    // written, that deletion and every later one of its batch are refused.
    void KeepUndo(UndoKeeping keeping) { m_keeping = std::move(keeping); }
    // Why deletions were refused for their undo, one line each; none when
    // every undo was kept.
    const std::vector<std::string>& UndoProblems() const { return m_undoProblems; }
    // Where the last undo file was written; empty while none was.
    const String16& UndoKeptAt() const { return m_undoKeptAt; }
    // From now on a key asked to be created is only opened: a missing one
    // is an empty key for the run, and the registry is left as it is.
    void CreateNothing() { m_createNothing = true; }
    // Why changes could not be written to storage; empty while they could.
    const std::string& FlushProblem() const { return m_flushProblem; }

    fw::RegistryStatus OpenKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                               std::uint32_t access, fw::RegistryKey* result) override;
    fw::RegistryStatus CreateKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                                 std::uint32_t access, fw::RegistryKey* result, bool* created) override;
    fw::RegistryStatus EnumKey(fw::RegistryKey key, std::uint32_t index, char16_t* name,
                               std::uint32_t* capacity) override;
    fw::RegistryStatus DeleteKey(fw::RegistryKey key, const char16_t* subKey) override;
    fw::RegistryStatus CloseKey(fw::RegistryKey key) override;
    fw::RegistryStatus FlushKey(fw::RegistryKey key) override;
    bool ChangedSinceFlush() const override { return m_changedSinceFlush; }
    // The keys whose deletion was this run's: not those already gone.
    const std::set<String16>& DeletedHere() const { return m_deletedHere; }

private:
    // Notes the path of a key just opened below `parent`.
    void Opened(fw::RegistryKey parent, const char16_t* subKey, fw::RegistryKey key);
    // Exports `name` below `key` to this batch's undo file first; false when
    // the undo cannot be kept.
    bool KeepUndoOf(fw::RegistryKey key, const String16& name);
    // Exports one subkey into the batch's text, or keeps why it cannot be
    // exported whole.
    void Export(fw::RegistryKey key, const String16& parentPath, const String16& name);
    bool WriteBatch();
    bool Refuse(const std::string& problem);

    struct KeyInUse {
        String16 path; // below HKEY_LOCAL_MACHINE
        int handles = 0;
    };
    std::map<fw::RegistryKey, KeyInUse> m_open;
    UndoKeeping m_keeping;
    struct Batch {
        bool started = false;
        bool refused = false;
        String16 path; // its undo file, once written
        String16 text;
        std::set<String16> kept;                  // folded names
        std::map<String16, std::string> unkept;   // folded names, and why
    } m_batch;
    std::vector<std::string> m_undoProblems;
    String16 m_undoKeptAt;
    bool m_createNothing = false;
    // What a key that is missing, and not created, is for the run: its own
    // address, which no registry handle can be.
    char m_missingKey = 0;
    fw::RegistryKey MissingKey() { return reinterpret_cast<fw::RegistryKey>(&m_missingKey); }
    std::string m_flushProblem;
    bool m_changedSinceFlush = false; // a key or link went since the last flush
    std::set<String16> m_deletedHere;
};

} // namespace win32
