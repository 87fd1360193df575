#pragma once
// What the framework needs of a windowing system. Each platform provides one
// WindowingPort; the framework's window classes speak only to it.
#include <cstdint>

class CDialog;

namespace fw {

// Opaque handles: each platform decides what they point at.
struct WindowObject;
using WindowHandle = WindowObject*;
struct IconObject;
using IconHandle = IconObject*;

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using MessageResult = std::intptr_t;

// Message numbers, as the Win32 dialog manager numbers them.
inline constexpr unsigned kSetIcon = 0x0080;       // WM_SETICON
inline constexpr unsigned kListResetContent = 0x0184; // LB_RESETCONTENT
inline constexpr unsigned kListAddString = 0x0180;    // LB_ADDSTRING, lParam: const char16_t*
// Message box styles, valued as Win32 values them.
inline constexpr unsigned kMessageBoxOk = 0x0;                // MB_OK: one OK button
inline constexpr unsigned kMessageBoxIconExclamation = 0x30;  // MB_ICONEXCLAMATION
inline constexpr unsigned kMessageBoxSetForeground = 0x10000; // MB_SETFOREGROUND
inline constexpr WParam kIconSmall = 0;            // ICON_SMALL
inline constexpr WParam kIconBig = 1;              // ICON_BIG

// Commands that every dialog knows.
inline constexpr int kCommandOk = 1;     // IDOK
inline constexpr int kCommandCancel = 2; // IDCANCEL
inline constexpr int kButtonClicked = 0; // BN_CLICKED

// Result of a modal run that could not create its dialog.
inline constexpr std::intptr_t kModalFailed = -1;

class WindowingPort {
public:
    virtual ~WindowingPort() = default;

    // Creates the dialog from its template, runs it until EndModal and destroys
    // it. Calls DialogEvents (see CDialog.h) for initialisation, commands and
    // destruction. Returns kModalFailed at once, showing nothing, when the
    // template cannot be loaded.
    virtual std::intptr_t RunModal(int templateId, CDialog& dialog, WindowHandle owner) = 0;
    virtual void EndModal(WindowHandle dialog, std::intptr_t result) = 0;

    virtual WindowHandle FindControl(WindowHandle dialog, int id) = 0;
    virtual MessageResult Send(WindowHandle window, unsigned message, WParam wParam, LParam lParam) = 0;
    // Returns whether the window was disabled before.
    virtual bool Enable(WindowHandle window, bool enable) = 0;
    virtual void Invalidate(WindowHandle window, bool erase) = 0;
    // Centres the window over `over`, or over the screen when that is null,
    // keeping it on the screen; no change of size, Z order or activation.
    virtual void Center(WindowHandle window, WindowHandle over) = 0;
    virtual IconHandle LoadIconResource(int id) = 0;

    // Modal, with the buttons, icon and placement that `style` asks for (the
    // kMessageBox values); the owner takes no input until it is dismissed.
    virtual void ShowMessageBox(WindowHandle owner, const char16_t* text, const char16_t* caption,
                                unsigned style) = 0;
};

} // namespace fw
