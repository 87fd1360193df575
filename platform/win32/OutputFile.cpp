#include "OutputFile.h"

#include <algorithm>

namespace win32 {
namespace {

std::string Reason(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "no such folder";
    case ERROR_ACCESS_DENIED:
        return "access denied";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "the disk is full";
    case ERROR_WRITE_PROTECT:
        return "the medium is write-protected";
    default:
        return "Windows error " + std::to_string(error);
    }
}

std::string Failure(const String16& path, const char* what, DWORD error)
{
    return "cannot " + std::string(what) + " " + fw::ToUtf8(path) + ": " + Reason(error);
}

LPCWSTR Wide(const String16& text)
{
    return reinterpret_cast<LPCWSTR>(text.c_str());
}

} // namespace

DWORD WriteAllBytes(HANDLE handle, const std::string& bytes)
{
    for (std::size_t written = 0; written < bytes.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
        DWORD done = 0;
        if (!WriteFile(handle, bytes.data() + written, chunk, &done, nullptr) || done == 0) {
            return GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
        }
        written += done;
    }
    return 0;
}

std::string WriteWholeFile(const String16& path, const std::string& bytes)
{
    const String16 temporary = path + u".ostrevane-new";
    const HANDLE file = CreateFileW(Wide(temporary), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return Failure(path, "write", GetLastError());
    }
    DWORD error = WriteAllBytes(file, bytes);
    if (error == 0 && !FlushFileBuffers(file)) {
        error = GetLastError();
    }
    CloseHandle(file);
    if (error != 0) {
        DeleteFileW(Wide(temporary));
        return Failure(path, "write", error);
    }
    if (!DeleteFileW(Wide(path)) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        error = GetLastError();
        DeleteFileW(Wide(temporary));
        return Failure(path, "replace", error);
    }
    if (!MoveFileW(Wide(temporary), Wide(path))) {
        return Failure(path, "write", GetLastError()) + " (the output is in " + fw::ToUtf8(temporary) + ")";
    }
    return {};
}

} // namespace win32
