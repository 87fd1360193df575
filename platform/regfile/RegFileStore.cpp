/*
 * Answers registry calls from a .reg file and writes the changes back to it. Opening or creating a
 * key hands out a handle that holds a path; enumerating and deleting go through listings built on
 * demand from one document in memory. Deletions gather there until the last handle closes or a
 * flush asks for them, while a created key is written at once. Commit replaces the file: under a
 * lock it takes in what changed on disk, puts the pending changes on top and installs a new file.
 * A generation count tells handles when the listing they cached is gone.
 */
#include "RegFileStore.h"

#include "ImportApply.h"
#include "platform/regimport/RegExport.h"
#include "framework/KeyName.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace regfile {
namespace {

// A null `subKey` counts as an empty one, so both name the parent itself.
KeyPath Join(const KeyPath& parent, const char16_t* subKey)
{
    KeyPath path = parent;
    for (String16& name : SplitKeyPath(subKey != nullptr ? subKey : u"")) {
        path.push_back(std::move(name));
    }
    return path;
}

// An empty path passes, since it stands for the root; CreateKey, which cannot make the root, turns
// it down separately.
bool IsValidPath(const KeyPath& path)
{
    return std::all_of(path.begin(), path.end(),
                       [](const String16& name) { return !name.empty() && name.size() <= fw::kMaxKeyName; });
}

// The '\\' after each name, the last one too, lets DeleteKey find a subtree by prefix: the key
// string of A ends in "\\" and so does not begin that of its sibling AB. The root gives an empty
// string.
String16 FoldedKey(const KeyPath& path)
{
    String16 key;
    for (const String16& name : path) {
        key += fw::FoldKeyName(name);
        key += u'\\';
    }
    return key;
}

} // namespace

RegFileStore::RegFileStore(std::string path, Missing missing) : m_path(std::move(path)), m_missing(missing) {}

// Deletions already answered with success still reach the file when their keys were never closed.
RegFileStore::~RegFileStore()
{
    EndBatch();
}

void RegFileStore::Diagnose(std::string line)
{
    m_diagnostics.push_back(std::move(line));
}

const std::string& RegFileStore::Target()
{
    // Links are followed once, and the file they led to is the one read,
    // written and read again: /dev/stdin is the file it stood for then.
    if (m_target.empty()) {
        m_target = ResolveLinks(m_path);
    }
    return m_target;
}

std::optional<RegDocument> RegFileStore::ReadCurrent(FileStamp& stamp)
{
    try {
        // Not blocking on a FIFO or a device; only a regular file is read.
        if (m_path.empty()) {
            throw IoError{"cannot read a file of no name"};
        }
        UniqueFd file(::open(Target().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!file) {
            // A pipe behind /dev/stdin can be reached by its path, yet the link resolves to a name
            // that is no file. Without this case ENOENT would pass for a missing file, and a new
            // document would be started in its place.
            if (errno == ENOENT && m_target != m_path && ::access(m_path.c_str(), F_OK) == 0) {
                throw IoError{"cannot read " + m_path + ": it leads to no file by a name (a pipe, or a file deleted)"};
            }
            if (errno != ENOENT || m_missing == Missing::LeaveAlone) {
                throw Failure("read", m_path, errno);
            }
            stamp = FileStamp{};
            return RegDocument::NewFile();
        }
        // Taken from the open descriptor, so it belongs to the very file that is read, and before
        // the reading, so that a write made meanwhile can show as a difference at the next
        // comparison.
        stamp = StampOf(file.Get());
        return RegDocument::Read(std::move(file), m_path);
    } catch (const ParseError& error) {
        Diagnose(m_path + ":" + std::to_string(error.line) + ": " + error.reason);
    } catch (const IoError& error) {
        Diagnose(error.what);
    }
    return std::nullopt;
}

// Handles cache bare pointers to these listings. Raising the generation makes each of them look
// its listing up again instead of following a pointer to a freed one.
void RegFileStore::ForgetListings()
{
    m_listings.clear();
    ++m_listingsGeneration;
}

void RegFileStore::Adopt(RegDocument document, const FileStamp& stamp)
{
    // The deletions not yet written go onto the new version of the file.
    std::vector<std::pair<KeyPath, std::vector<String16>>> unwritten;
    // Copied out first, because ForgetListings below destroys the listings that hold these names.
    // They are removed again only after the new document is in place, since ListingOf builds from
    // m_document.
    if (m_unwritten) {
        for (const auto& [folded, listing] : m_listings) {
            unwritten.emplace_back(listing->Key(), listing->Removed());
        }
    }
    m_document = std::move(document);
    m_stamp = stamp;
    ForgetListings();
    for (const auto& [key, names] : unwritten) {
        for (const String16& name : names) {
            ListingOf(key).Remove(name, *m_document);
        }
    }
}

// When reading fails the old document is dropped too, so that open handles answer with
// kRegistryCorrupt rather than from a file that no longer reads.
bool RegFileStore::Load()
{
    FileStamp stamp;
    std::optional<RegDocument> document = ReadCurrent(stamp);
    if (!document) {
        m_document.reset();
        ForgetListings();
        return false;
    }
    Adopt(std::move(*document), stamp);
    return true;
}

bool RegFileStore::Refresh()
{
    try {
        if (m_document && StampOfPath(m_path) == m_stamp) {
            return true;
        }
    } catch (const IoError& error) {
        Diagnose(error.what);
        return false;
    }
    return Load();
}

// While a key is open the file is not compared with the disk, so its handles go on seeing one
// version, index by index; a change made by another program is taken in by Commit. With no key
// open, each use checks the stamp first.
bool RegFileStore::View()
{
    return m_handles.empty() ? Refresh() : m_document.has_value();
}

// Needs a document. The reference holds until ForgetListings, or until DeleteKey erases the
// listing as part of a deleted subtree.
KeyListing& RegFileStore::ListingOf(const KeyPath& key)
{
    std::unique_ptr<KeyListing>& listing = m_listings[FoldedKey(key)];
    if (!listing) {
        listing = std::make_unique<KeyListing>(*m_document, key);
    }
    return *listing;
}

// Null for a handle that is not in m_handles, which includes the predefined root: EnumKey and
// DeleteKey check for that before they dereference the result.
KeyListing* RegFileStore::ListingOf(fw::RegistryKey key)
{
    const auto found = m_handles.find(key);
    if (found == m_handles.end()) {
        return nullptr;
    }
    Handle& handle = found->second;
    if (handle.listing == nullptr || handle.generation != m_listingsGeneration) {
        handle.listing = &ListingOf(handle.path);
        handle.generation = m_listingsGeneration;
    }
    return handle.listing;
}

// The root gives an empty path, an unknown handle no path at all; callers must keep the two apart.
std::optional<KeyPath> RegFileStore::PathOf(fw::RegistryKey key) const
{
    if (key == fw::kLocalMachine) {
        return KeyPath{};
    }
    const auto found = m_handles.find(key);
    return found == m_handles.end() ? std::nullopt : std::optional<KeyPath>(found->second.path);
}

// Numbers count up and are not taken again after a close, so a stale handle does not come to name
// another key.
fw::RegistryKey RegFileStore::NewHandle(KeyPath path)
{
    auto handle = reinterpret_cast<fw::RegistryKey>(m_nextHandle++);
    m_handles.emplace(handle, Handle{std::move(path)});
    return handle;
}

// Makes the new file before anything is promised, so that a directory, permission or space problem
// shows at the first deletion. A replacement already made serves the whole batch; after a failure
// m_refused turns down the rest of it without a second message, until EndBatch.
bool RegFileStore::PrepareWrite()
{
    if (m_replacement) {
        return true;
    }
    if (m_refused) {
        return false; // said once already
    }
    try {
        // Target() has to come first: it fills m_target, which the lines below use directly.
        MakeDirectories(DirectoryOf(Target()));
        ReplacementFile::CheckReplaceable(m_target);
        // Deletions only shrink the file; a created key is reserved for when
        // it is written.
        const std::uint64_t room =
            std::max<std::uint64_t>(m_document ? m_document->Size() : 0, static_cast<std::uint64_t>(m_stamp.size));
        const UniqueFd lock = LockBeside(m_target);
        m_replacement.emplace(m_target, room);
        return true;
    } catch (const IoError& error) {
        Diagnose(error.what);
    }
    m_refused = true;
    return false;
}

// Succeeds without doing anything when no undo is wanted or one is already prepared. InstallUndo
// gives the file up, so deletions that follow a flush get an undo file of their own.
bool RegFileStore::PrepareUndo()
{
    if (m_undoPlace == nullptr || m_undoFile) {
        return true;
    }
    if (m_refused) {
        return false;
    }
    try {
        m_undoPath = m_undoPlace->NextPath();
        ReplacementFile::RemoveLeftovers(m_undoPath);
        // The undo never outgrows the file it is cut from, but for a line
        // break given to a last section without one. It holds the registry's
        // keys, so it is no more readable than the registry file.
        struct stat registry {};
        const mode_t mode = ::stat(Target().c_str(), &registry) == 0 ? registry.st_mode : 0644;
        m_undoFile.emplace(m_undoPath, (m_document ? m_document->Size() : 0) + 2, ReplacementFile::Fresh{mode});
        return true;
    } catch (const IoError& error) {
        Diagnose(error.what + regimport::kNothingDeletedWithoutUndo);
    }
    m_refused = true;
    return false;
}

void RegFileStore::InstallUndo()
{
    if (!m_document->HasRemoved()) {
        m_undoFile.reset(); // another program removed them first: nothing to take back
        return;
    }
    const RegDocument::Plan plan = m_document->PlanUndo();
    const std::string warning = m_undoFile->WriteAndInstall(
        plan.size, [this, &plan](int fd) { m_document->WriteRemovedTo(fd, m_undoPath, plan); });
    // Told only after the file is installed, and with the path it was really given.
    m_undoPlace->Kept(m_undoFile->InstalledPath());
    m_undoFile.reset();
    if (!warning.empty()) {
        Diagnose(warning);
    }
}

// Refused while a key is open, because the document is dropped at the end and such a handle would
// find none.
RegFileStore::ImportResult RegFileStore::Import(const regimport::ImportText& file, const std::string& source)
{
    if (!m_handles.empty() || !Refresh()) {
        return ImportResult::Failed;
    }
    Importing import{file, source};
    const bool done = Commit(nullptr, &import);
    EndBatch();
    // The next use reads the file as written, its merged sections among it.
    m_document.reset();
    ForgetListings();
    if (!done) {
        return ImportResult::Failed;
    }
    return import.changed ? ImportResult::Imported : ImportResult::Unchanged;
}

// Returns false after reporting the reason, with the pending changes forgotten and the file read
// anew. The lock is held from the stamp comparison to the installation, so programs that take the
// same lock cannot write in between.
bool RegFileStore::Commit(const KeyPath* creating, Importing* import)
{
    try {
        if (!PrepareWrite()) {
            // Carries no text: PrepareWrite has already reported why, now or earlier in the batch,
            // and the handler below prints only a message that is not empty.
            throw IoError{};
        }
        const UniqueFd lock = LockBeside(m_target);
        ReplacementFile::RemoveLeftovers(m_target);
        if (StampOfPath(m_target) != m_stamp) {
            // Another program wrote meanwhile: our changes go onto its file.
            FileStamp stamp;
            std::optional<RegDocument> current = ReadCurrent(stamp);
            if (!current) {
                throw IoError{"cannot write " + m_path + ": it changed on disk and can no longer be read"};
            }
            Adopt(std::move(*current), stamp);
        }
        // Looked up again after the file may have been adopted anew: another program may have
        // created the key meanwhile, and appending it would give the file a second section for it.
        if (creating != nullptr && !ListingOf(*creating).KeyExists()) {
            m_document->AppendKey(*creating);
            ForgetListings();
        }
        if (import != nullptr) {
            // Turned into an IoError so that a bad import ends in the common failure path, where
            // Load discards whatever was already changed in the document.
            try {
                import->changed = ApplyImport(*m_document, import->file);
            } catch (const regformat::ImportError& error) {
                throw IoError{import->source + ":" + std::to_string(error.line) + ": " + error.reason +
                              " (nothing is imported into " + m_path + ")"};
            }
            ForgetListings();
            if (!import->changed) {
                m_replacement.reset(); // nothing to write: the file stays as it is, byte for byte
                return true;
            }
        }
        if (m_unwritten && m_undoFile) {
            InstallUndo(); // the way back is on disk before anything goes
        }
        // Planned after the last change to the document, since WriteTo must produce just the bytes
        // announced here.
        const RegDocument::Plan plan = m_document->PlanWrite();
        const std::string warning = m_replacement->WriteAndInstall(
            plan.size, [this, &plan](int fd) { m_document->WriteTo(fd, m_target, plan); });
        if (m_recordRemovals) {
            // What this write removed: the deletions that were still there to
            // be made on the file as it was now.
            for (const auto& [folded, listing] : m_listings) {
                for (String16& name : listing->TakeRemovedUnwritten()) {
                    m_removedByWrites[folded].push_back(std::move(name));
                }
            }
        }
        // Read from the descriptor while it is still open, so our own write is not taken for a
        // foreign one, and a file that someone else puts at the path afterwards still is.
        m_stamp = StampOf(m_replacement->Fd());
        m_replacement.reset();
        if (!warning.empty()) {
            Diagnose(warning);
        }
        ++m_filesWritten;
        m_unwritten = false;
        return true;
    } catch (const IoError& error) {
        if (!error.what.empty()) {
            Diagnose(error.what);
        }
    }
    // Nothing of it was written: forget it and see the file as it is.
    m_replacement.reset();
    m_undoFile.reset();
    // Must be cleared before Load, or Adopt would carry the failed deletions over to the document
    // just read.
    m_unwritten = false;
    Load();
    return false;
}

// Empty as well when removals are not being recorded.
std::vector<String16> RegFileStore::RemovedByWrites(const KeyPath& key) const
{
    const auto found = m_removedByWrites.find(FoldedKey(key));
    return found != m_removedByWrites.end() ? found->second : std::vector<String16>{};
}

// A failed write shows here in the diagnostics only; FlushKey is the call that returns it as a
// status. Files prepared but not used are given up, as when every deletion was refused, and the
// next batch may try again.
void RegFileStore::EndBatch()
{
    if (m_unwritten) {
        Commit(nullptr);
    }
    m_replacement.reset();
    m_undoFile.reset();
    m_refused = false;
}

fw::RegistryStatus RegFileStore::OpenKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t,
                                         std::uint32_t, fw::RegistryKey* result)
{
    return Reading([&] {
        const std::optional<KeyPath> base = PathOf(parent);
        if (!base) {
            return fw::kRegistryBadHandle;
        }
        const KeyPath path = Join(*base, subKey);
        if (!View()) {
            return fw::kRegistryCorrupt;
        }
        // The root always exists: no need to list what lies below it.
        if (!IsValidPath(path) || (!path.empty() && !ListingOf(path).KeyExists())) {
            return fw::kRegistryNotFound;
        }
        *result = NewHandle(path);
        return fw::kRegistryOk;
    });
}

fw::RegistryStatus RegFileStore::CreateKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t,
                                           std::uint32_t, fw::RegistryKey* result, bool* created)
{
    return Reading([&] {
        const std::optional<KeyPath> base = PathOf(parent);
        if (!base) {
            return fw::kRegistryBadHandle;
        }
        const KeyPath path = Join(*base, subKey);
        if (!IsValidPath(path) || path.empty()) {
            return fw::kRegistryBadParameter;
        }
        if (!View()) {
            return fw::kRegistryCorrupt;
        }
        bool made = false;
        // Kept as a value, because Commit may destroy the listing it came from.
        const bool exists = ListingOf(path).KeyExists();
        if (!exists && m_missing == Missing::Create) {
            // Written at once, so that a file that cannot be written fails here.
            const bool written = Commit(&path);
            // The new key has no handle yet, so an empty table means that no close will come to
            // end this batch.
            if (m_handles.empty()) {
                EndBatch(); // with no key open, this write was a batch of its own
            }
            if (!written) {
                // After a failed Commit the document tells the two cases apart: present, the file
                // could be read again but not written; absent, it cannot be read either.
                return m_document ? fw::kRegistryWriteFault : fw::kRegistryCorrupt;
            }
            made = true;
        }
        if (created != nullptr) {
            *created = made;
        }
        *result = NewHandle(path);
        // Where the store may not create keys, the caller still gets a handle and success, with
        // `created` false and nothing written; EnumKey then shows the key as empty instead of
        // missing.
        m_handles[*result].forTheRun = !exists && !made;
        return fw::kRegistryOk;
    });
}

fw::RegistryStatus RegFileStore::EnumKey(fw::RegistryKey key, std::uint32_t index, char16_t* name,
                                         std::uint32_t* capacity)
{
    return Reading([&] {
        if (m_handles.count(key) == 0) {
            return fw::kRegistryBadHandle;
        }
        if (!m_document) {
            return fw::kRegistryCorrupt;
        }
        KeyListing& listing = *ListingOf(key);
        if (!listing.KeyExists()) {
            // A key made for the run only is empty.
            return m_handles[key].forTheRun ? fw::kRegistryNoMoreItems : fw::kRegistryNotFound;
        }
        const std::optional<std::u16string_view> found = listing.At(index);
        if (!found) {
            return fw::kRegistryNoMoreItems;
        }
        // On entry the capacity counts the terminating null, on success the returned length does
        // not: a name of 4 units needs a capacity of 5 and comes back as 4. When the room is too
        // small, the capacity is left as it was.
        if (found->size() + 1 > *capacity) {
            return fw::kRegistryMoreData;
        }
        std::copy(found->begin(), found->end(), name);
        name[found->size()] = u'\0';
        *capacity = static_cast<std::uint32_t>(found->size());
        return fw::kRegistryOk;
    });
}

fw::RegistryStatus RegFileStore::DeleteKey(fw::RegistryKey key, const char16_t* subKey)
{
    return Reading([&] {
        if (m_handles.count(key) == 0 || subKey == nullptr) {
            return fw::kRegistryBadHandle;
        }
        const String16 name = subKey;
        if (!IsValidPath({name}) || name.find(u'\\') != String16::npos) {
            return fw::kRegistryBadParameter;
        }
        // A deletion reaches the file when the last key closes, under the lock,
        // onto the file as it is then; it is promised only once its new file is
        // made.
        if (!m_document) {
            return fw::kRegistryCorrupt;
        }
        KeyListing& listing = *ListingOf(key);
        if (!listing.Contains(name)) {
            return fw::kRegistryNotFound;
        }
        // Asked for after the name is found, so deleting a missing key prepares no files, and
        // before the listing changes, so a refusal leaves nothing to take back.
        if (!PrepareWrite() || !PrepareUndo()) {
            return fw::kRegistryAccessDenied;
        }
        if (m_undoPlace != nullptr) {
            // Refuses this one key only; m_refused stays unset and other keys of the batch can
            // still be deleted.
            if (const std::string& problem = listing.UndoProblemOf(name); !problem.empty()) {
                Diagnose("cannot keep the undo of " + fw::ToUtf8(name) + ": " + problem + ": it is not deleted");
                return fw::kRegistryAccessDenied;
            }
        }
        listing.Remove(name, *m_document);
        if (m_listings.size() > 1) {
            // Listings inside the deleted subtree are gone with it.
            KeyPath target = listing.Key();
            target.push_back(name);
            const String16 prefix = FoldedKey(target);
            // In the sorted map the strings that begin with the prefix stand together, starting at
            // its lower bound. The range takes in the deleted key's own listing but not its
            // parent's, whose string is shorter, so `listing` stays valid.
            auto end = m_listings.lower_bound(prefix);
            const auto inside = end;
            while (end != m_listings.end() && end->first.starts_with(prefix)) {
                ++end;
            }
            if (inside != end) {
                m_listings.erase(inside, end);
                // Handles still open on the erased keys now build a new listing from the document,
                // where the deletion has been made.
                ++m_listingsGeneration;
            }
        }
        m_unwritten = true;
        return fw::kRegistryOk;
    });
}

fw::RegistryStatus RegFileStore::CloseKey(fw::RegistryKey key)
{
    if (m_handles.erase(key) == 0) {
        return fw::kRegistryBadHandle;
    }
    if (m_handles.empty()) {
        EndBatch();
    }
    return fw::kRegistryOk;
}

// Accepts the root handle too. The keys stay open after the write, and a later deletion prepares a
// new replacement file.
fw::RegistryStatus RegFileStore::FlushKey(fw::RegistryKey key)
{
    if (!PathOf(key)) {
        return fw::kRegistryBadHandle;
    }
    if (!m_unwritten) {
        return fw::kRegistryOk;
    }
    return Commit(nullptr) ? fw::kRegistryOk : fw::kRegistryWriteFault;
}

} // namespace regfile
