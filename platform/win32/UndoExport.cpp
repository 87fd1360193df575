#include "UndoExport.h"

#include "OpenLevels.h"
#include "OutputFile.h"
#include "RegistryLinks.h"
#include "SubtreeDeletion.h"
#include "WideText.h"
#include "platform/regimport/RegExport.h"

#include <string>
#include <vector>

namespace win32 {
namespace {

// The longest value name the registry allows, and its NUL.
constexpr DWORD kValueNameBuffer = 16384;

// One key on the way down, open, and the next subkey to visit.
struct Level {
    HKEY key;
    String16 path;
    DWORD nextSubkey = 0;
};

// The key line and every value of an open key; a value name no .reg line
// carries is ERROR_INVALID_DATA, with `problem` said.
LONG ExportValues(HKEY key, const String16& path, String16& text, const char*& problem)
{
    text += regimport::ExportKeyLine(path);
    std::wstring name(kValueNameBuffer, L'\0');
    std::string data(4096, '\0');
    for (DWORD index = 0;;) {
        DWORD nameLength = kValueNameBuffer;
        DWORD type = 0;
        auto dataSize = static_cast<DWORD>(data.size());
        const LONG status = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data.data()), &dataSize);
        if (status == ERROR_MORE_DATA && dataSize > data.size()) {
            data.resize(dataSize); // the same value again, with room for its data
            continue;
        }
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS) {
            return status;
        }
        const std::u16string_view valueName(reinterpret_cast<const char16_t*>(name.data()), nameLength);
        if ((problem = regimport::UncarriedName(valueName, false)) != nullptr) {
            return ERROR_INVALID_DATA;
        }
        text += regimport::ExportValue(valueName, nameLength == 0, type, std::string_view(data.data(), dataSize));
        ++index;
    }
    text += u"\r\n";
    return ERROR_SUCCESS;
}

// Opens `name` below `parent` as itself and exports its values; a key
// joins `levels`, a link (which has no subkeys) does not.
LONG Enter(HKEY parent, const String16& path, const String16& name, std::vector<Level>& levels, String16& text,
           const char*& problem)
{
    if ((problem = regimport::UncarriedName(name, true)) != nullptr) {
        return ERROR_INVALID_DATA;
    }
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(parent, Wide(name), REG_OPTION_OPEN_LINK, KEY_READ, &key);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    status = ExportValues(key, path, text, problem);
    if (status != ERROR_SUCCESS || IsRegistryLink(key)) {
        RegCloseKey(key);
        return status;
    }
    levels.push_back(Level{key, path});
    return ERROR_SUCCESS;
}

} // namespace

std::string WriteNewUndoFile(const String16& path, std::u16string_view text, String16& written)
{
    return WriteNewFile(path, regimport::ExportBytes(String16(regimport::kExportHeader) + String16(text)), written);
}

std::string RewriteUndoFile(const String16& path, std::u16string_view text)
{
    return WriteWholeFile(path, regimport::ExportBytes(String16(regimport::kExportHeader) + String16(text)));
}

std::string ExportSubtree(HKEY parent, const String16& parentPath, const String16& name, String16& text)
{
    const std::size_t before = text.size();
    const char* problem = nullptr;
    OpenLevels<Level> open;
    std::vector<Level>& levels = *open;
    LONG status = Enter(parent, parentPath + u"\\" + name, name, levels, text, problem);
    while (status == ERROR_SUCCESS && !levels.empty()) {
        Level& level = levels.back();
        wchar_t child[kKeyNameBuffer];
        DWORD length = kKeyNameBuffer;
        status = RegEnumKeyExW(level.key, level.nextSubkey, child, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) {
            RegCloseKey(level.key);
            levels.pop_back();
            status = ERROR_SUCCESS;
            continue;
        }
        if (status == ERROR_SUCCESS) {
            ++level.nextSubkey;
            const String16 childName(reinterpret_cast<const char16_t*>(child), length);
            const String16 childPath = level.path + u"\\" + childName;
            status = Enter(level.key, childPath, childName, levels, text, problem);
        }
    }
    if (status == ERROR_SUCCESS) {
        return {};
    }
    text.resize(before); // a part of it would be no way back
    if (status == ERROR_FILE_NOT_FOUND) {
        return {};
    }
    return "cannot export " + fw::ToUtf8(name) + ": " + (problem != nullptr ? problem : ErrorText(static_cast<DWORD>(status)));
}

} // namespace win32
