#pragma once
// The registry kept in a .reg file. Reading takes no lock: writers replace the
// file by rename, so every read sees a whole file. While any key is open, all
// handles share the view read when the first was opened, plus the changes
// made through this store; another program's change is seen at the next open
// after every key was closed. Changes are applied by name under the writers'
// lock onto the file as it is then, and reach it by a complete new file
// renamed over the old one. Deletions wait until the last key is closed, so
// one restore writes the file once; the new file is made, with its room, at
// the first deletion, so a deletion that succeeds will be saved.
#include "KeyListing.h"
#include "RegDocument.h"
#include "ReplacementFile.h"
#include "UndoPlace.h"
#include "framework/Registry.h"
#include "platform/regimport/RegImport.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace regfile {

// What the store does with what is missing. The dialog's registry file is
// its own: a missing file is an empty registry, and a missing key is created
// when asked. Files the batch mode is pointed at are someone else's: a
// missing one is an error, and a key asked for is made for the run only, as
// an empty key, never written. The dialog's file read by the batch mode,
// unnamed, is an empty registry where it is missing, and nothing is made.
enum class Missing { Create, LeaveAlone, Empty };

class RegFileStore : public fw::RegistryPort {
public:
    explicit RegFileStore(std::string path, Missing missing = Missing::Create);
    ~RegFileStore() override;

    // Keeps the undo of every batch of deletions where `place` says; a
    // deletion whose undo cannot be made is refused, and so is the rest of
    // its batch: nothing is deleted without a way back.
    void KeepUndo(UndoPlace* place) { m_undoPlace = place; }

    // Applies a checked import file (`source` names it) onto the registry
    // file as it is on disk, under the writers' lock, with every byte
    // outside the change kept; no key may be open. An import that changes
    // nothing writes nothing. Failed, with the cause said, when the file
    // cannot be read or written or cannot hold what the import gives: then
    // nothing is changed.
    enum class ImportResult { Failed, Unchanged, Imported };
    ImportResult Import(const regimport::ImportText& file, const std::string& source);

    // One line per problem met, naming the file (and the line, for a bad file).
    const std::vector<std::string>& Diagnostics() const { return m_diagnostics; }
    // Keeps, from now on, the names each write removes, for RemovedByWrites.
    void RecordRemovals() { m_recordRemovals = true; }
    // The subkeys of `key` that this store's own writes removed from the
    // file since RecordRemovals: one another program removed first is not
    // among them.
    std::vector<String16> RemovedByWrites(const KeyPath& key) const;
    int FilesWritten() const { return m_filesWritten; }

    fw::RegistryStatus OpenKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                               std::uint32_t access, fw::RegistryKey* result) override;
    fw::RegistryStatus CreateKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                                 std::uint32_t access, fw::RegistryKey* result, bool* created) override;
    fw::RegistryStatus EnumKey(fw::RegistryKey key, std::uint32_t index, char16_t* name,
                               std::uint32_t* capacity) override;
    fw::RegistryStatus DeleteKey(fw::RegistryKey key, const char16_t* subKey) override;
    fw::RegistryStatus CloseKey(fw::RegistryKey key) override;
    // Writes the deletions made so far now rather than when the last key
    // closes.
    fw::RegistryStatus FlushKey(fw::RegistryKey key) override;
    bool ChangedSinceFlush() const override { return m_unwritten; }

private:
    // Reads the file as it is now.
    bool Load();
    // Before the first key is opened: reads the file again when it changed.
    bool Refresh();
    // The view the open keys share; refreshed only when none is open.
    bool View();
    void Adopt(RegDocument document, const FileStamp& stamp);
    std::optional<RegDocument> ReadCurrent(FileStamp& stamp);
    // The file the path leads to, resolved at first use; throws IoError.
    const std::string& Target();
    KeyListing& ListingOf(const KeyPath& key);
    // Runs a call that may read names again from the file (those outside
    // the printers key): where that read fails, the call fails, saying why.
    template <class Body>
    fw::RegistryStatus Reading(Body&& body)
    {
        try {
            return body();
        } catch (const IoError& error) {
            Diagnose(error.what);
            return fw::kRegistryCorrupt;
        }
    }
    // The listing of an open key's subkeys, kept with the handle.
    KeyListing* ListingOf(fw::RegistryKey key);
    void ForgetListings();
    // Makes the new file for this batch of changes; false, with the cause
    // said once, when it cannot be made (later changes of the batch are
    // refused at once).
    bool PrepareWrite();
    // Makes this batch's undo file, with its room, where one is kept; false,
    // with the cause said once, when it cannot be made.
    bool PrepareUndo();
    // Writes, flushes and installs the undo of the deletions made.
    void InstallUndo();
    // Under the writers' lock, onto the file as it is then: creates the key
    // `creating` (when given and missing), applies the import (when given)
    // and the deletions not yet written, and installs the new file. False,
    // with a diagnostic, on failure.
    struct Importing {
        const regimport::ImportText& file;
        const std::string& source;
        bool changed = false;
    };
    bool Commit(const KeyPath* creating, Importing* import = nullptr);
    // The end of a batch: the last key is closed.
    void EndBatch();
    std::optional<KeyPath> PathOf(fw::RegistryKey key) const;
    fw::RegistryKey NewHandle(KeyPath path);
    void Diagnose(std::string line);

    std::string m_path;
    Missing m_missing;
    std::optional<RegDocument> m_document;
    FileStamp m_stamp;
    std::map<String16, std::unique_ptr<KeyListing>> m_listings; // by folded path
    std::uint64_t m_listingsGeneration = 0; // grows whenever listings are dropped
    // Deletions made but not written yet; the listings know which.
    bool m_unwritten = false;
    // The file the path leads to, and its next version, while a batch of
    // changes is under way; or why that batch cannot be written.
    std::string m_target;
    std::optional<ReplacementFile> m_replacement;
    bool m_refused = false;
    UndoPlace* m_undoPlace = nullptr;
    std::string m_undoPath;
    std::optional<ReplacementFile> m_undoFile;
    struct Handle {
        KeyPath path;
        KeyListing* listing = nullptr;
        std::uint64_t generation = 0;
        bool forTheRun = false; // a missing key, made for the run only: empty
    };
    std::map<fw::RegistryKey, Handle> m_handles;
    std::uintptr_t m_nextHandle = 0x1000;
    std::vector<std::string> m_diagnostics;
    bool m_recordRemovals = false;
    std::map<String16, std::vector<String16>> m_removedByWrites; // by folded key
    int m_filesWritten = 0;
};

} // namespace regfile
