#pragma once
// The registry kept in a .reg file. Reads take the file as it is on disk at
// that moment; changes are applied under an exclusive lock to the file as it
// is then, and reach it by a complete new file renamed over the old one.
// Deletions wait until the last open key is closed, so one restore writes
// the file once.
#include "KeyListing.h"
#include "RegDocument.h"
#include "framework/Registry.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace regfile {

class RegFileStore : public fw::RegistryPort {
public:
    explicit RegFileStore(std::string path);
    ~RegFileStore() override;

    // One line per problem met, naming the file (and the line, for a bad file).
    const std::vector<std::string>& Diagnostics() const { return m_diagnostics; }
    int FilesWritten() const { return m_filesWritten; }

    fw::RegistryStatus OpenKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                               std::uint32_t access, fw::RegistryKey* result) override;
    fw::RegistryStatus CreateKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t options,
                                 std::uint32_t access, fw::RegistryKey* result, bool* created) override;
    fw::RegistryStatus EnumKey(fw::RegistryKey key, std::uint32_t index, char16_t* name,
                               std::uint32_t* capacity) override;
    fw::RegistryStatus DeleteKey(fw::RegistryKey key, const char16_t* subKey) override;
    fw::RegistryStatus CloseKey(fw::RegistryKey key) override;

private:
    // Reads the file as it is now, under a shared lock.
    bool Load();
    // Reads the file again when it changed on disk, and reapplies the
    // deletions not yet written.
    bool Refresh();
    void Adopt(RegDocument document, const FileStamp& stamp);
    std::optional<RegDocument> ReadCurrent(FileStamp& stamp, bool holdingLock);
    KeyListing& ListingOf(const KeyPath& key);
    // The listing of an open key's subkeys, kept with the handle.
    KeyListing* ListingOf(fw::RegistryKey key);
    void ForgetListings();
    // Under the exclusive lock, onto the file as it is then: creates the key
    // `creating` (when given and missing) and writes the document with the
    // deletions not yet written. False, with a diagnostic, on failure.
    bool Commit(const KeyPath* creating);
    void WriteFile();
    bool CheckWritable();
    std::optional<KeyPath> PathOf(fw::RegistryKey key) const;
    fw::RegistryKey NewHandle(KeyPath path);
    void Diagnose(std::string line);

    std::string m_path;
    std::optional<RegDocument> m_document;
    FileStamp m_stamp;
    std::map<String16, std::unique_ptr<KeyListing>> m_listings; // by folded path
    std::uint64_t m_listingsGeneration = 0; // grows whenever listings are dropped
    // Deletions made but not written yet; the listings know which.
    bool m_unwritten = false;
    struct Handle {
        KeyPath path;
        KeyListing* listing = nullptr;
        std::uint64_t generation = 0;
    };
    std::map<fw::RegistryKey, Handle> m_handles;
    std::uintptr_t m_nextHandle = 0x1000;
    std::vector<std::string> m_diagnostics;
    int m_filesWritten = 0;
};

} // namespace regfile
