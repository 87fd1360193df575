#include "RegFileStore.h"

#include "platform/common/ListCollation.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace regfile {
namespace {

KeyPath Join(const KeyPath& parent, const char16_t* subKey)
{
    KeyPath path = parent;
    const String16 text = subKey != nullptr ? subKey : u"";
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(u'\\', start), text.size());
        path.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return path;
}

bool IsValidPath(const KeyPath& path)
{
    return std::all_of(path.begin(), path.end(),
                       [](const String16& name) { return !name.empty() && name.size() <= fw::kMaxKeyName; });
}

String16 FoldedKey(const KeyPath& path)
{
    String16 key;
    for (const String16& name : path) {
        for (const char16_t unit : name) {
            key += model::FoldCase(unit);
        }
        key += u'\\';
    }
    return key;
}

// Files named "<base>.tmp.*" beside the registry are writes that a crash cut
// short; only the holder of the exclusive lock ever writes one.
void RemoveLeftovers(const std::string& path)
{
    const std::string directory = DirectoryOf(path);
    const std::string prefix = BaseNameOf(path) + ".tmp.";
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) {
            ::unlink((directory + "/" + entry->d_name).c_str());
        }
    }
    ::closedir(listing);
}

} // namespace

RegFileStore::RegFileStore(std::string path) : m_path(std::move(path)) {}

RegFileStore::~RegFileStore()
{
    if (m_unwritten) {
        Commit(nullptr);
    }
}

void RegFileStore::Diagnose(std::string line)
{
    m_diagnostics.push_back(std::move(line));
}

std::optional<RegDocument> RegFileStore::ReadCurrent(FileStamp& stamp, bool holdingLock)
{
    try {
        if (!StampOfPath(DirectoryOf(m_path)).exists) {
            stamp = FileStamp{};
            return RegDocument::NewFile();
        }
        // flock counts each open of the lock file apart: a second lock taken
        // while this process holds the exclusive one would wait for itself.
        const UniqueFd lock = holdingLock ? UniqueFd() : LockBeside(m_path, false);
        UniqueFd file(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file) {
            if (errno != ENOENT) {
                throw IoError{"cannot read " + m_path + ": " + std::strerror(errno)};
            }
            stamp = FileStamp{};
            return RegDocument::NewFile();
        }
        stamp = StampOf(file.Get());
        return RegDocument::Read(std::move(file), m_path);
    } catch (const ParseError& error) {
        Diagnose(m_path + ":" + std::to_string(error.line) + ": " + error.reason);
    } catch (const IoError& error) {
        Diagnose(error.what);
    }
    return std::nullopt;
}

void RegFileStore::ForgetListings()
{
    m_listings.clear();
    ++m_listingsGeneration;
}

void RegFileStore::Adopt(RegDocument document, const FileStamp& stamp)
{
    // The deletions not yet written go onto the new version of the file.
    std::vector<std::pair<KeyPath, std::vector<String16>>> unwritten;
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

bool RegFileStore::Load()
{
    FileStamp stamp;
    std::optional<RegDocument> document = ReadCurrent(stamp, false);
    if (!document) {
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

KeyListing& RegFileStore::ListingOf(const KeyPath& key)
{
    std::unique_ptr<KeyListing>& listing = m_listings[FoldedKey(key)];
    if (!listing) {
        listing = std::make_unique<KeyListing>(*m_document, key);
    }
    return *listing;
}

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

std::optional<KeyPath> RegFileStore::PathOf(fw::RegistryKey key) const
{
    if (key == fw::kLocalMachine) {
        return KeyPath{};
    }
    const auto found = m_handles.find(key);
    return found == m_handles.end() ? std::nullopt : std::optional<KeyPath>(found->second.path);
}

fw::RegistryKey RegFileStore::NewHandle(KeyPath path)
{
    auto handle = reinterpret_cast<fw::RegistryKey>(m_nextHandle++);
    m_handles.emplace(handle, Handle{std::move(path)});
    return handle;
}

bool RegFileStore::CheckWritable()
{
    const std::string directory = DirectoryOf(m_path);
    const FileStamp file = StampOfPath(m_path);
    const bool directoryExists = StampOfPath(directory).exists;
    const bool fileWritable = !file.exists || ::access(m_path.c_str(), W_OK) == 0;
    const bool directoryWritable = !directoryExists || ::access(directory.c_str(), W_OK) == 0;
    if (!fileWritable || !directoryWritable) {
        Diagnose("cannot write " + m_path + ": " + std::strerror(EACCES));
        return false;
    }
    // The new file is about as large as the old one, and is written beside it
    // while the old one stays: a file system without that room, or a limit on
    // file sizes below it, would refuse the write only after the fact.
    const auto needed = static_cast<std::uint64_t>(file.size) + 4096;
    rlimit limit{};
    struct statvfs space {};
    const bool sizeAllowed =
        ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed;
    const bool roomLeft = ::statvfs(directoryExists ? directory.c_str() : "/", &space) != 0 ||
                          static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize >= needed;
    if (!sizeAllowed || !roomLeft) {
        Diagnose("cannot write " + m_path + ": " + std::strerror(sizeAllowed ? ENOSPC : EFBIG));
        return false;
    }
    return true;
}

void RegFileStore::WriteFile()
{
    const std::string directory = DirectoryOf(m_path);
    std::string temporary = m_path + ".tmp.XXXXXX";
    UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file) {
        throw IoError{"cannot write " + m_path + ": " + std::strerror(errno)};
    }
    try {
        // The new file keeps the old one's permissions.
        struct stat old {};
        const mode_t mode = ::stat(m_path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
        if (::fchmod(file.Get(), mode) != 0) {
            throw IoError{"cannot write " + m_path + ": " + std::strerror(errno)};
        }
        m_document->WriteTo(file.Get(), m_path);
        if (::fsync(file.Get()) != 0) {
            throw IoError{"cannot write " + m_path + ": " + std::strerror(errno)};
        }
        if (::rename(temporary.c_str(), m_path.c_str()) != 0) {
            throw IoError{"cannot write " + m_path + ": " + std::strerror(errno)};
        }
    } catch (const IoError&) {
        ::unlink(temporary.c_str());
        throw;
    }
    SyncDirectory(directory);
    m_stamp = StampOf(file.Get());
    ++m_filesWritten;
}

bool RegFileStore::Commit(const KeyPath* creating)
{
    try {
        MakeDirectories(DirectoryOf(m_path));
        const UniqueFd lock = LockBeside(m_path, true);
        RemoveLeftovers(m_path);
        if (StampOfPath(m_path) != m_stamp) {
            // Another program wrote meanwhile: our changes go onto its file.
            FileStamp stamp;
            std::optional<RegDocument> current = ReadCurrent(stamp, true);
            if (!current) {
                throw IoError{"cannot write " + m_path + ": it changed on disk and can no longer be read"};
            }
            Adopt(std::move(*current), stamp);
        }
        if (!CheckWritable()) {
            throw IoError{};
        }
        if (creating != nullptr && !ListingOf(*creating).KeyExists()) {
            m_document->AppendKey(*creating);
            ForgetListings();
        }
        WriteFile();
        m_unwritten = false;
        return true;
    } catch (const IoError& error) {
        if (!error.what.empty()) {
            Diagnose(error.what);
        }
    }
    // Nothing of it was written: forget it and see the file as it is.
    m_unwritten = false;
    m_document.reset();
    ForgetListings();
    return false;
}

fw::RegistryStatus RegFileStore::OpenKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t,
                                         std::uint32_t, fw::RegistryKey* result)
{
    const std::optional<KeyPath> base = PathOf(parent);
    if (!base) {
        return fw::kRegistryBadHandle;
    }
    const KeyPath path = Join(*base, subKey);
    if (!Refresh()) {
        return fw::kRegistryCorrupt;
    }
    // The root always exists: no need to list what lies below it.
    if (!IsValidPath(path) || (!path.empty() && !ListingOf(path).KeyExists())) {
        return fw::kRegistryNotFound;
    }
    *result = NewHandle(path);
    return fw::kRegistryOk;
}

fw::RegistryStatus RegFileStore::CreateKey(fw::RegistryKey parent, const char16_t* subKey, std::uint32_t,
                                           std::uint32_t, fw::RegistryKey* result, bool* created)
{
    const std::optional<KeyPath> base = PathOf(parent);
    if (!base) {
        return fw::kRegistryBadHandle;
    }
    const KeyPath path = Join(*base, subKey);
    if (!IsValidPath(path) || path.empty()) {
        return fw::kRegistryBadParameter;
    }
    if (!Refresh()) {
        return fw::kRegistryCorrupt;
    }
    bool made = false;
    if (!ListingOf(path).KeyExists()) {
        // Written at once, so that a file that cannot be written fails here.
        if (!Commit(&path) || !Refresh()) {
            return fw::kRegistryWriteFault;
        }
        made = true;
    }
    if (created != nullptr) {
        *created = made;
    }
    *result = NewHandle(path);
    return fw::kRegistryOk;
}

fw::RegistryStatus RegFileStore::EnumKey(fw::RegistryKey key, std::uint32_t index, char16_t* name,
                                         std::uint32_t* capacity)
{
    if (m_handles.count(key) == 0) {
        return fw::kRegistryBadHandle;
    }
    if (!Refresh()) {
        return fw::kRegistryCorrupt;
    }
    KeyListing& listing = *ListingOf(key);
    if (!listing.KeyExists()) {
        return fw::kRegistryNotFound;
    }
    const String16* found = listing.At(index);
    if (found == nullptr) {
        return fw::kRegistryNoMoreItems;
    }
    if (found->size() + 1 > *capacity) {
        return fw::kRegistryMoreData;
    }
    std::copy(found->begin(), found->end(), name);
    name[found->size()] = u'\0';
    *capacity = static_cast<std::uint32_t>(found->size());
    return fw::kRegistryOk;
}

fw::RegistryStatus RegFileStore::DeleteKey(fw::RegistryKey key, const char16_t* subKey)
{
    if (m_handles.count(key) == 0 || subKey == nullptr) {
        return fw::kRegistryBadHandle;
    }
    const String16 name = subKey;
    if (!IsValidPath({name}) || name.find(u'\\') != String16::npos) {
        return fw::kRegistryBadParameter;
    }
    // No fresh look at the file here: a deletion reaches the file only when it
    // is written, under the lock, onto the file as it is then. The walk that
    // named this subkey has just looked.
    if (!m_document) {
        return fw::kRegistryCorrupt;
    }
    // Checked once for the deletions that will be written together.
    if (!m_unwritten && !CheckWritable()) {
        return fw::kRegistryAccessDenied;
    }
    KeyListing& listing = *ListingOf(key);
    if (!listing.Remove(name, *m_document)) {
        return fw::kRegistryNotFound;
    }
    if (m_listings.size() > 1) {
        // Listings inside the deleted subtree are gone with it.
        KeyPath target = listing.Key();
        target.push_back(name);
        const String16 prefix = FoldedKey(target);
        auto end = m_listings.lower_bound(prefix);
        const auto inside = end;
        while (end != m_listings.end() && end->first.starts_with(prefix)) {
            ++end;
        }
        if (inside != end) {
            m_listings.erase(inside, end);
            ++m_listingsGeneration;
        }
    }
    m_unwritten = true;
    return fw::kRegistryOk;
}

fw::RegistryStatus RegFileStore::CloseKey(fw::RegistryKey key)
{
    if (m_handles.erase(key) == 0) {
        return fw::kRegistryBadHandle;
    }
    if (m_handles.empty() && m_unwritten) {
        Commit(nullptr);
    }
    return fw::kRegistryOk;
}

} // namespace regfile
