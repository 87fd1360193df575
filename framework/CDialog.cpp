/*
 * Runs a modal dialog on the platform's windowing port. DoModal blocks in RunModal, and the port
 * reports back through DialogEvents: Initialise stores the window handle before OnInitDialog needs
 * it, Command routes commands, and Destroyed drops the handles again.
 */
#include "CDialog.h"

#include "CWinApp.h"
#include "Port.h"

CDialog::CDialog(int templateId, CWnd* parent) : m_templateId(templateId), m_parent(parent) {}

CDialog::~CDialog()
{
    // The application object may already be gone, so it is looked up and tested first.
    if (CWinApp* app = fw::CurrentApp(); app != nullptr) {
        app->WindowDestroyed(*this);
    }
}

std::intptr_t CDialog::DoModal()
{
    const fw::WindowHandle owner = m_parent != nullptr ? m_parent->GetSafeHwnd() : nullptr;
    return fw::port::Windowing().RunModal(m_templateId, *this, owner);
}

void CDialog::EndDialog(std::intptr_t result) const
{
    fw::port::Windowing().EndModal(m_hWnd, result);
}

bool CDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CDialog::DoDataExchange(DataExchange&) {}

void CDialog::UpdateData(bool saving)
{
    DataExchange exchange{saving};
    DoDataExchange(exchange);
}

void CDialog::BindControl(DataExchange&, int id, CWnd& control)
{
    // The exchange runs on every UpdateData, so a control that already has a handle is skipped.
    if (control.m_hWnd == nullptr) {
        control.m_hWnd = fw::port::Windowing().FindControl(m_hWnd, id);
        m_bound.push_back(&control);
    }
}

void CDialog::UnbindControls()
{
    // A later run of the same object binds the controls of its own window.
    for (CWnd* control : m_bound) {
        control->m_hWnd = nullptr;
    }
    m_bound.clear();
}

bool CDialog::OnCommand(int id, int)
{
    switch (id) {
    case fw::kCommandOk:
        OnOK();
        return true;
    case fw::kCommandCancel:
        OnCancel();
        return true;
    default:
        return false;
    }
}

void CDialog::OnOK()
{
    UpdateData(true); // binds nothing new and cannot fail
    EndDialog(fw::kCommandOk);
}

void CDialog::OnCancel()
{
    EndDialog(fw::kCommandCancel);
}

namespace fw {

bool DialogEvents::Initialise(CDialog& dialog, WindowHandle window)
{
    dialog.m_hWnd = window;
    return dialog.OnInitDialog();
}

void DialogEvents::Command(CDialog& dialog, int id, int notification)
{
    dialog.OnCommand(id, notification);
}

void DialogEvents::Destroyed(CDialog& dialog)
{
    dialog.UnbindControls();
    dialog.m_hWnd = nullptr;
    // Reported here as well as in the destructor, because the dialog object can outlive its window
    // once DoModal returns.
    if (CWinApp* app = CurrentApp(); app != nullptr) {
        app->WindowDestroyed(dialog);
    }
}

} // namespace fw
