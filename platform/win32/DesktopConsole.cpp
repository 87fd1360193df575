#include "DesktopConsole.h"

#include "OutputFile.h"
#include "framework/Text.h"

namespace win32 {
namespace {

// A windowed program has no standard handles of its own unless it was given
// them (redirected): it borrows the console it was started from, if any.
HANDLE ParentConsole()
{
    static const HANDLE console = [] {
        if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
            return HANDLE{nullptr};
        }
        const HANDLE handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        return handle == INVALID_HANDLE_VALUE ? HANDLE{nullptr} : handle;
    }();
    return console;
}

HANDLE HandleOf(Stream stream)
{
    const HANDLE handle = GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        return handle;
    }
    return ParentConsole();
}

} // namespace

unsigned long WriteStandard(Stream stream, const std::string& text)
{
    const HANDLE handle = HandleOf(stream);
    if (handle == nullptr || text.empty()) {
        return 0;
    }
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const String16 wide = fw::FromUtf8(text);
        DWORD done = 0;
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr) != 0
                   ? 0
                   : GetLastError();
    }
    return WriteAllBytes(handle, text);
}

} // namespace win32
