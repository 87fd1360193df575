#pragma once
// A window as the tool sees it: a handle and the few things done to it.
#include "CObject.h"
#include "Windowing.h"

class CWnd : public CObject {
public:
    CWnd() = default;
    explicit CWnd(fw::WindowHandle handle) : m_hWnd(handle) {}

    fw::WindowHandle GetSafeHwnd() const { return m_hWnd; }

    // Handled by the time the call returns.
    fw::MessageResult Send(unsigned message, fw::WParam wParam = 0, fw::LParam lParam = 0) const;
    // Returns whether the window was disabled before.
    bool EnableWindow(bool enable = true) const;
    // Marks the whole client area for repainting.
    void Invalidate(bool erase = true) const;
    // The dialog's control with `id`; its handle is null when there is none.
    CWnd GetDlgItem(int id) const;
    // Over `alternateOwner`, or over the screen when that is null.
    void CenterWindow(const CWnd* alternateOwner = nullptr) const;

protected:
    friend class CDialog;
    fw::WindowHandle m_hWnd = nullptr;
};
