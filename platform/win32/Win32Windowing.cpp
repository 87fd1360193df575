#include "Win32Windowing.h"

#include "framework/CDialog.h"

#include <algorithm>
#include <map>

namespace win32 {
namespace {

// The framework's own map from a dialog's window to its object: filled when
// the window is created, emptied when it goes. (Window longs would do, but
// Windows CE has only the 32-bit ones.)
std::map<HWND, CDialog*>& Dialogs()
{
    static std::map<HWND, CDialog*> dialogs;
    return dialogs;
}

// Routes the dialog manager's messages into the framework. The CDialog
// arrives with WM_INITDIALOG.
INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<CDialog*>(lParam);
        Dialogs()[window] = dialog;
        return fw::DialogEvents::Initialise(*dialog, FromHwnd(window)) ? TRUE : FALSE;
    }
    const auto found = Dialogs().find(window);
    if (found == Dialogs().end()) {
        return FALSE; // before WM_INITDIALOG: nothing of ours to tell
    }
    CDialog& dialog = *found->second;
    switch (message) {
    case WM_COMMAND:
        fw::DialogEvents::Command(dialog, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_NCDESTROY:
        Dialogs().erase(found);
        fw::DialogEvents::Destroyed(dialog);
        return FALSE;
    default:
        // WM_CLOSE falls to the dialog manager, which turns it into IDCANCEL.
        return FALSE;
    }
}

} // namespace

std::intptr_t Win32Windowing::RunModal(int templateId, CDialog& dialog, fw::WindowHandle owner)
{
    // -1 at once, with nothing shown, when the template is not in the resources.
    return DialogBoxParamW(m_instance, MAKEINTRESOURCEW(templateId), ToHwnd(owner), DialogProcedure,
                           reinterpret_cast<LPARAM>(&dialog));
}

void Win32Windowing::EndModal(fw::WindowHandle dialog, std::intptr_t result)
{
    EndDialog(ToHwnd(dialog), result);
}

fw::WindowHandle Win32Windowing::FindControl(fw::WindowHandle dialog, int id)
{
    return FromHwnd(GetDlgItem(ToHwnd(dialog), id));
}

fw::MessageResult Win32Windowing::Send(fw::WindowHandle window, unsigned message, fw::WParam wParam,
                                       fw::LParam lParam)
{
    // Strings travel as they are: char16_t and wchar_t are the same UTF-16 units here.
    return SendMessageW(ToHwnd(window), message, wParam, lParam);
}

bool Win32Windowing::Enable(fw::WindowHandle window, bool enable)
{
    return EnableWindow(ToHwnd(window), enable ? TRUE : FALSE) != FALSE;
}

void Win32Windowing::Invalidate(fw::WindowHandle window, bool erase)
{
    InvalidateRect(ToHwnd(window), nullptr, erase ? TRUE : FALSE);
}

void Win32Windowing::Center(fw::WindowHandle window, fw::WindowHandle over)
{
    const HWND dialog = ToHwnd(window);
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    RECT area = screen;
    const HWND owner = over != nullptr ? ToHwnd(over) : GetWindow(dialog, GW_OWNER);
    if (owner != nullptr && IsWindowVisible(owner)) {
        GetWindowRect(owner, &area);
    }
    RECT rect{};
    GetWindowRect(dialog, &rect);
    const LONG width = rect.right - rect.left;
    const LONG height = rect.bottom - rect.top;
    // Centred on the area, then kept on the screen: against its left or top
    // edge when the dialog is larger than the screen.
    LONG left = area.left + (area.right - area.left - width) / 2;
    LONG top = area.top + (area.bottom - area.top - height) / 2;
    left = std::max(screen.left, std::min(left, screen.right - width));
    top = std::max(screen.top, std::min(top, screen.bottom - height));
    SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

fw::IconHandle Win32Windowing::LoadIconResource(int id)
{
    return reinterpret_cast<fw::IconHandle>(LoadIconW(m_instance, MAKEINTRESOURCEW(id)));
}

void Win32Windowing::ShowMessageBox(fw::WindowHandle owner, const char16_t* text, const char16_t* caption,
                                    unsigned style)
{
    static_assert(fw::kMessageBoxIconExclamation == MB_ICONEXCLAMATION && fw::kMessageBoxOk == MB_OK &&
                  fw::kMessageBoxSetForeground == MB_SETFOREGROUND);
    MessageBoxW(ToHwnd(owner), reinterpret_cast<const wchar_t*>(text), reinterpret_cast<const wchar_t*>(caption),
                style);
}

} // namespace win32
