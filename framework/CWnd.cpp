/*
 * Forwards each window operation to the platform's windowing port together with the stored handle,
 * which may be null.
 */
#include "CWnd.h"

#include "Port.h"

fw::MessageResult CWnd::Send(unsigned message, fw::WParam wParam, fw::LParam lParam) const
{
    return fw::port::Windowing().Send(m_hWnd, message, wParam, lParam);
}

bool CWnd::EnableWindow(bool enable) const
{
    return fw::port::Windowing().Enable(m_hWnd, enable);
}

void CWnd::Invalidate(bool erase) const
{
    fw::port::Windowing().Invalidate(m_hWnd, erase);
}

CWnd CWnd::GetDlgItem(int id) const
{
    // The returned wrapper holds just the handle; its destruction leaves the control alone.
    return CWnd(fw::port::Windowing().FindControl(m_hWnd, id));
}

void CWnd::CenterWindow(const CWnd* alternateOwner) const
{
    fw::port::Windowing().Center(m_hWnd, alternateOwner != nullptr ? alternateOwner->m_hWnd : nullptr);
}
