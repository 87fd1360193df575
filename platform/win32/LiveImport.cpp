#include "LiveImport.h"

#include "OutputFile.h"
#include "SubtreeDeletion.h"
#include "WideText.h"

namespace win32 {
namespace {

std::string Failed(const char* what, const regimport::Key& key, LONG status)
{
    return "cannot " + std::string(what) + " HKEY_LOCAL_MACHINE\\" + fw::ToUtf8(key.path) + " (line " +
           std::to_string(key.line) + "): " + ErrorText(static_cast<DWORD>(status));
}

LONG SetValues(const regimport::Key& key)
{
    HKEY opened = nullptr;
    LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(key.path), 0, nullptr, 0, kKeyAccess | KEY_SET_VALUE,
                                  nullptr, &opened, nullptr);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    for (const regimport::Value& value : key.values) {
        const LPCWSTR name = value.isDefault ? nullptr : Wide(value.name);
        if (value.remove) {
            status = RegDeleteValueW(opened, name);
            status = status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
        } else {
            status = RegSetValueExW(opened, name, 0, value.type, reinterpret_cast<const BYTE*>(value.data.data()),
                                    static_cast<DWORD>(value.data.size()));
        }
        if (status != ERROR_SUCCESS) {
            break;
        }
    }
    RegCloseKey(opened);
    return status;
}

} // namespace

std::string ApplyToLiveRegistry(const regimport::ImportFile& file)
{
    for (const regimport::Key& key : file.keys) {
        if (key.remove) {
            const LONG status = DeleteSubtree(HKEY_LOCAL_MACHINE, Wide(key.path));
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
                return Failed("remove", key, status);
            }
        } else if (const LONG status = SetValues(key); status != ERROR_SUCCESS) {
            return Failed("import", key, status);
        }
    }
    return {};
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
