// Drives ostrevane.exe under Wine as a user would: finds its dialog, reads
// what is on it, clicks, presses keys, answers message boxes. It runs in the
// same Wine prefix, because only a Win32 program sees the windows.
//   driver wait-dialog | state | click ID | key escape|enter ID | close
//          message-box | dismiss | make-link PATH TARGET | add-key HEX-PATH
//          run-watching EXE ARGUMENTS: runs EXE, without standard handles,
//            and prints the class of every top-level window of its process
//            seen while it ran; exits with its exit status
// Names are printed as hex UTF-16LE, so any text survives the console.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

constexpr wchar_t kCaption[] = L"Ostrevane";
constexpr int kIds[] = {1000, 1003, 1004};
constexpr int kLists[] = {1001, 1002};

// Retries `find` for up to ten seconds.
template <class Find>
HWND WaitFor(Find find)
{
    for (int i = 0; i < 200; ++i) {
        if (const HWND window = find()) {
            return window;
        }
        Sleep(50);
    }
    return nullptr;
}

HWND Dialog()
{
    return FindWindowW(L"#32770", kCaption);
}

struct BoxSearch {
    HWND found = nullptr;
};

BOOL CALLBACK FindBox(HWND window, LPARAM data)
{
    wchar_t className[64] = {};
    wchar_t caption[256] = {};
    GetClassNameW(window, className, 64);
    GetWindowTextW(window, caption, 256);
    if (std::wcscmp(className, L"#32770") == 0 && std::wcscmp(caption, kCaption) != 0 && IsWindowVisible(window)) {
        reinterpret_cast<BoxSearch*>(data)->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND MessageBoxWindow()
{
    BoxSearch search;
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void PrintHex(const wchar_t* text, int length)
{
    for (int i = 0; i < length; ++i) {
        std::printf("%02x%02x", text[i] & 0xFF, (text[i] >> 8) & 0xFF);
    }
}

// Waits until the dialog's thread has handled what was posted to it.
void Settle(HWND dialog)
{
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
}

int State(HWND dialog)
{
    std::printf("visible %d\nenabled dialog %d\n", IsWindowVisible(dialog) ? 1 : 0, IsWindowEnabled(dialog) ? 1 : 0);
    for (const int id : kIds) {
        std::printf("enabled %d %d\n", id, IsWindowEnabled(GetDlgItem(dialog, id)) ? 1 : 0);
    }
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
    std::printf("focus %d\n", info.hwndFocus != nullptr ? GetDlgCtrlID(info.hwndFocus) : 0);
    for (const int id : kLists) {
        const HWND list = GetDlgItem(dialog, id);
        const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            std::wstring text(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
            const LRESULT length = SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
            std::printf("item %d ", id);
            PrintHex(text.c_str(), static_cast<int>(length));
            std::printf("\n");
        }
    }
    RECT rect{};
    GetWindowRect(dialog, &rect);
    std::printf("rect %ld %ld %ld %ld\nscreen %d %d\n", rect.left, rect.top, rect.right, rect.bottom,
                GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    return 0;
}

// A registry link: a key whose opening leads to TARGET (an NT path such as
// \Registry\Machine\Nowhere). Deleting through it fails when TARGET is missing.
int MakeLink(const wchar_t* path, const wchar_t* target)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS | KEY_CREATE_LINK,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return 1;
    }
    const LONG status = RegSetValueExW(key, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target),
                                       static_cast<DWORD>(std::wcslen(target) * sizeof(wchar_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? 0 : 1;
}

// Text that comes as hex UTF-16LE, so that any name, control characters
// included, reaches the registry intact.
std::wstring FromHex(const wchar_t* hex)
{
    std::wstring text;
    for (const wchar_t* at = hex; at[0] != 0 && at[1] != 0 && at[2] != 0 && at[3] != 0; at += 4) {
        const std::wstring unit(at, 4);
        const unsigned long value = std::wcstoul(unit.c_str(), nullptr, 16);
        text += static_cast<wchar_t>(((value & 0xFF) << 8) | (value >> 8));
    }
    return text;
}

// A string value NAME (hex) on the key PATH (hex) below HKEY_LOCAL_MACHINE.
int AddValue(const wchar_t* pathHex, const wchar_t* nameHex)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, FromHex(pathHex).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return 1;
    }
    const std::wstring name = FromHex(nameHex);
    const LONG status = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L"x"), 4);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? 0 : 1;
}

// Makes PATH below HKEY_LOCAL_MACHINE deny every access to everyone.
int LockKey(const wchar_t* path)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return 1;
    }
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    char aclBuffer[256];
    ACL* acl = reinterpret_cast<ACL*>(aclBuffer);
    SECURITY_DESCRIPTOR descriptor;
    const bool made = InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION) &&
                      AddAccessDeniedAce(acl, ACL_REVISION, KEY_ALL_ACCESS | GENERIC_ALL, everyone) &&
                      InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                      SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
                      RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor) == ERROR_SUCCESS;
    FreeSid(everyone);
    RegCloseKey(key);
    return made ? 0 : 1;
}

// A key below HKEY_LOCAL_MACHINE whose path comes as hex UTF-16LE.
int AddKey(const wchar_t* hex)
{
    const std::wstring path = FromHex(hex);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return 1;
    }
    RegCloseKey(key);
    return 0;
}

struct WindowWatch {
    DWORD process = 0;
    std::wstring seen; // class names, a line each
};

BOOL CALLBACK NoteWindow(HWND window, LPARAM data)
{
    WindowWatch& watch = *reinterpret_cast<WindowWatch*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == watch.process) {
        wchar_t className[64] = {};
        GetClassNameW(window, className, 64);
        const std::wstring line = std::wstring(className) + L"\n";
        if (watch.seen.find(line) == std::wstring::npos) {
            watch.seen += line;
        }
    }
    return TRUE;
}

int RunWatching(int argc, wchar_t** argv)
{
    std::wstring line = L"\"" + std::wstring(argv[2]) + L"\"";
    for (int i = 3; i < argc; ++i) {
        line += L" \"" + std::wstring(argv[i]) + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                        &child)) {
        std::printf("cannot start: %lu\n", GetLastError());
        return 125;
    }
    WindowWatch watch;
    watch.process = child.dwProcessId;
    do {
        EnumWindows(NoteWindow, reinterpret_cast<LPARAM>(&watch));
    } while (WaitForSingleObject(child.hProcess, 2) == WAIT_TIMEOUT);
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    std::printf("%ls", watch.seen.c_str());
    return static_cast<int>(status);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        return 2;
    }
    const std::wstring command = argv[1];
    if (command == L"make-link" && argc == 4) {
        return MakeLink(argv[2], argv[3]);
    }
    if (command == L"add-key" && argc == 3) {
        return AddKey(argv[2]);
    }
    if (command == L"add-value" && argc == 4) {
        return AddValue(argv[2], argv[3]);
    }
    if (command == L"lock-key" && argc == 3) {
        return LockKey(argv[2]);
    }
    if (command == L"run-watching" && argc >= 3) {
        return RunWatching(argc, argv);
    }
    if (command == L"message-box" || command == L"dismiss") {
        const HWND box = WaitFor(MessageBoxWindow);
        if (box == nullptr) {
            std::printf("no message box\n");
            return 1;
        }
        if (command == L"dismiss") {
            PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
            return WaitFor([box] { return IsWindow(box) ? nullptr : box; }) != nullptr ? 0 : 1;
        }
        wchar_t caption[256] = {};
        wchar_t text[256] = {};
        const int captionLength = GetWindowTextW(box, caption, 256);
        const int textLength = GetWindowTextW(GetDlgItem(box, 0xFFFF), text, 256);
        const HWND owner = GetWindow(box, GW_OWNER);
        std::printf("caption ");
        PrintHex(caption, captionLength);
        std::printf("\ntext ");
        PrintHex(text, textLength);
        std::printf("\nbuttons %d\nowner %d enabled %d visible %d\n", GetDlgItem(box, IDCANCEL) == nullptr ? 1 : 2,
                    owner != nullptr ? 1 : 0, owner != nullptr && IsWindowEnabled(owner) ? 1 : 0,
                    owner != nullptr && IsWindowVisible(owner) ? 1 : 0);
        return 0;
    }
    const HWND dialog = WaitFor([] {
        const HWND found = Dialog();
        return found != nullptr && IsWindowVisible(found) ? found : nullptr;
    });
    if (dialog == nullptr) {
        std::printf("no dialog\n");
        return 1;
    }
    if (command == L"wait-dialog") {
        return 0;
    }
    if (command == L"state") {
        return State(dialog);
    }
    if (command == L"click" && argc == 3) {
        const HWND button = GetDlgItem(dialog, _wtoi(argv[2]));
        if (!IsWindowEnabled(button) || !IsWindowEnabled(dialog)) {
            std::printf("disabled\n");
            return 3; // a user's click would do nothing
        }
        // Posted: the click may open a message box, which would block a send.
        PostMessageW(button, BM_CLICK, 0, 0);
        Settle(dialog);
        return 0;
    }
    if (command == L"key" && argc >= 3) {
        if (argc == 4) { // first put the focus on a control, as a click would
            PostMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, _wtoi(argv[3]))), TRUE);
            Settle(dialog);
        }
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
        const WPARAM key = std::wstring(argv[2]) == L"escape" ? VK_ESCAPE : VK_RETURN;
        const HWND target = info.hwndFocus != nullptr ? info.hwndFocus : dialog;
        PostMessageW(target, WM_KEYDOWN, key, 1);
        PostMessageW(target, WM_KEYUP, key, 0xC0000001);
        return 0;
    }
    if (command == L"close") {
        PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); // the caption's close box
        return 0;
    }
    return 2;
}
