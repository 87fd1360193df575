#include "LiveImport.h"

#include "OutputFile.h"
#include "RegistryLinks.h"
#include "SubtreeDeletion.h"
#include "WideText.h"

#include <algorithm>

namespace win32 {
namespace {

std::string Failed(const char* what, const regimport::Key& key, LONG status)
{
    return "cannot " + std::string(what) + " HKEY_LOCAL_MACHINE\\" + fw::ToUtf8(key.path) + " (line " +
           std::to_string(key.line) + "): " + ErrorText(static_cast<DWORD>(status));
}

// A key handle that closes itself, HKEY_LOCAL_MACHINE aside.
class Level {
public:
    Level() = default;
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    ~Level() { Close(); }
    HKEY Get() const { return m_key; }
    void Take(HKEY key)
    {
        Close();
        m_key = key;
    }

private:
    void Close()
    {
        if (m_key != HKEY_LOCAL_MACHINE) {
            RegCloseKey(m_key);
        }
    }
    HKEY m_key = HKEY_LOCAL_MACHINE;
};

// Goes down the first `depth` names of `path` one level at a time, each
// opened as itself, never through a link: a link met is
// ERROR_ACCESS_DENIED, with `link` set to its path. With `created`, a level
// that is missing is made (and `*created` set); without, ERROR_FILE_NOT_FOUND.
LONG Descend(const regimport::Key& key, std::size_t depth, REGSAM access, bool* created, Level& level, String16& link)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < depth; ++i) {
        const std::size_t end = std::min(key.path.find(u'\\', start), key.path.size());
        const String16 name = key.path.substr(start, end - start);
        HKEY next = nullptr;
        LONG status = RegOpenKeyExW(level.Get(), Wide(name), REG_OPTION_OPEN_LINK, access, &next);
        if (status == ERROR_SUCCESS && IsRegistryLink(next)) {
            RegCloseKey(next);
            link = key.path.substr(0, end);
            return ERROR_ACCESS_DENIED;
        }
        if (status == ERROR_FILE_NOT_FOUND && created != nullptr) {
            status = RegCreateKeyExW(level.Get(), Wide(name), 0, nullptr, 0, access, nullptr, &next, nullptr);
            *created = *created || status == ERROR_SUCCESS;
        }
        if (status != ERROR_SUCCESS) {
            return status;
        }
        level.Take(next);
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

std::size_t Depth(const String16& path)
{
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), u'\\')) + 1;
}

// The levels a key's change goes through: all of them for a key to write,
// those above it for a key to remove (a link there is removed as itself).
std::size_t LevelsCrossed(const regimport::Key& key)
{
    return key.remove ? Depth(key.path) - 1 : Depth(key.path);
}

// Why the import would go through a registry link, checked before anything
// is written; empty when it would not.
std::string LinkOnTheWay(const regimport::ImportFile& file)
{
    for (const regimport::Key& key : file.keys) {
        Level level;
        String16 link;
        if (Descend(key, LevelsCrossed(key), KEY_READ, nullptr, level, link) == ERROR_ACCESS_DENIED && !link.empty()) {
            return "HKEY_LOCAL_MACHINE\\" + fw::ToUtf8(link) + " is a registry link, which line " +
                   std::to_string(key.line) + " would change what it leads to through (nothing is imported)";
        }
    }
    return {};
}

// Whether the value already holds this type and data: setting it would
// write what is there.
bool HoldsAlready(HKEY key, LPCWSTR name, const regformat::Value& value)
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != value.type ||
        size != value.data.size()) {
        return false;
    }
    std::string held(size, '\0');
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(held.data()), &size) == ERROR_SUCCESS &&
           type == value.type && held == value.data;
}

// Sets and removes the key's values, `changed` once anything was; a value
// that already holds its data is not written again.
LONG SetValues(const regimport::Key& key, bool& changed)
{
    Level level;
    String16 link;
    LONG status = Descend(key, LevelsCrossed(key), kKeyAccess | KEY_SET_VALUE, &changed, level, link);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    for (const regformat::Value& value : key.values) {
        const LPCWSTR name = value.isDefault ? nullptr : Wide(value.name);
        if (value.remove) {
            status = RegDeleteValueW(level.Get(), name);
            changed = changed || status == ERROR_SUCCESS;
            status = status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
        } else if (!HoldsAlready(level.Get(), name, value)) {
            status = RegSetValueExW(level.Get(), name, 0, value.type, reinterpret_cast<const BYTE*>(value.data.data()),
                                    static_cast<DWORD>(value.data.size()));
            changed = changed || status == ERROR_SUCCESS;
        }
        if (status != ERROR_SUCCESS) {
            break;
        }
    }
    return status;
}

// Removes the key with its subtree, `changed` once any of it went.
LONG RemoveKey(const regimport::Key& key, bool& changed)
{
    Level parent;
    String16 link;
    const LONG status = Descend(key, LevelsCrossed(key), kKeyAccess, nullptr, parent, link);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    const String16 name = key.path.substr(key.path.rfind(u'\\') + 1);
    return DeleteSubtree(parent.Get(), Wide(name), changed);
}

// Applies the keys in order, `changed` once anything was; the first failure.
std::string Apply(const regimport::ImportFile& file, bool& changed)
{
    for (const regimport::Key& key : file.keys) {
        if (key.remove) {
            const LONG status = RemoveKey(key, changed);
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
                return Failed("remove", key, status);
            }
        } else if (const LONG status = SetValues(key, changed); status != ERROR_SUCCESS) {
            return Failed("import", key, status);
        }
    }
    return {};
}

} // namespace

std::string ApplyToLiveRegistry(const regimport::ImportFile& file, bool& changed)
{
    changed = false;
    if (std::string link = LinkOnTheWay(file); !link.empty()) {
        return link;
    }
    std::string problem = Apply(file, changed);
    // What changed is kept past a reset, also where the import stopped short.
    if (const LONG flushed = changed ? RegFlushKey(HKEY_LOCAL_MACHINE) : ERROR_SUCCESS; flushed != ERROR_SUCCESS) {
        problem += (problem.empty() ? "" : "; ") + FlushFailure(static_cast<DWORD>(flushed));
    }
    return problem;
}

std::string ReadWholeFile(const String16& path, std::string& problem)
{
    const HANDLE file = CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        problem = "cannot read " + fw::ToUtf8(path) + ": " + ErrorText(GetLastError());
        return {};
    }
    std::string bytes;
    char buffer[1 << 16];
    while (true) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            problem = "cannot read " + fw::ToUtf8(path) + ": " + ErrorText(GetLastError());
            bytes.clear();
            break;
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, got);
    }
    CloseHandle(file);
    return bytes;
}

} // namespace win32
