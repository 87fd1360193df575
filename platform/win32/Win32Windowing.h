/*
 * Declares the windowing port that wWinMain creates and installs when the program starts without
 * arguments, so the framework's dialog calls arrive here. Handles cross that boundary as
 * fw::WindowHandle, and the two inline functions below convert them to and from HWND.
 */
#pragma once
// The framework's windowing on user32: real dialogs from the resources.
#include "framework/Windowing.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace win32 {

class Win32Windowing : public fw::WindowingPort {
public:
    explicit Win32Windowing(HINSTANCE instance) : m_instance(instance) {}

    std::intptr_t RunModal(int templateId, CDialog& dialog, fw::WindowHandle owner) override;
    void EndModal(fw::WindowHandle dialog, std::intptr_t result) override;
    fw::WindowHandle FindControl(fw::WindowHandle dialog, int id) override;
    fw::MessageResult Send(fw::WindowHandle window, unsigned message, fw::WParam wParam, fw::LParam lParam) override;
    bool Enable(fw::WindowHandle window, bool enable) override;
    void Invalidate(fw::WindowHandle window, bool erase) override;
    void Center(fw::WindowHandle window, fw::WindowHandle over) override;
    fw::IconHandle LoadIconResource(int id) override;
    void ShowMessageBox(fw::WindowHandle owner, const char16_t* text, const char16_t* caption,
                        unsigned style) override;

private:
    // Set once by the constructor from the instance wWinMain received.
    HINSTANCE m_instance;
};

// Changes only the type, with no check that the window still exists; FromHwnd reverses it.
inline HWND ToHwnd(fw::WindowHandle window)
{
    return reinterpret_cast<HWND>(window);
}

inline fw::WindowHandle FromHwnd(HWND window)
{
    return reinterpret_cast<fw::WindowHandle>(window);
}

} // namespace win32
