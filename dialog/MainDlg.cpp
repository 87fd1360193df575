/*
 * Connects the registry model to the dialog's two list boxes and its buttons. Opening the dialog
 * binds the controls and scans once, but the lists stay empty until a button handler calls
 * RefreshLists. Commands are looked up in kCommands first and fall back to CDialog.
 */
#include "MainDlg.h"

#include "framework/CWinApp.h"

const fw::CommandEntry<CMainDlg> CMainDlg::kCommands[] = {
    {IDC_EXIT, fw::kButtonClicked, &CMainDlg::OnExit},
    {IDC_SCAN, fw::kButtonClicked, &CMainDlg::OnScan},
    {IDC_RESTORE, fw::kButtonClicked, &CMainDlg::OnRestore},
};

// The application object must exist before a dialog is constructed, because the icon is loaded
// through it.
CMainDlg::CMainDlg(CWnd* parent) : CDialog(IDD, parent), m_hIcon(fw::CurrentApp()->LoadIconResource(IDI_MAIN)) {}

bool CMainDlg::OnCommand(int id, int notification)
{
    return fw::DispatchCommand<CMainDlg>(*this, kCommands, id, notification) || CDialog::OnCommand(id, notification);
}

void CMainDlg::DoDataExchange(DataExchange& exchange)
{
    CDialog::DoDataExchange(exchange);
    BindControl(exchange, IDC_LIST_VALID, m_lbValid);
    BindControl(exchange, IDC_LIST_INVALID, m_lbInvalid);
}

bool CMainDlg::OnInitDialog()
{
    // The base call binds the list boxes through DoDataExchange, so it comes before anything that
    // uses them.
    CDialog::OnInitDialog();
    Send(fw::kSetIcon, fw::kIconBig, reinterpret_cast<fw::LParam>(m_hIcon));
    Send(fw::kSetIcon, fw::kIconSmall, reinterpret_cast<fw::LParam>(m_hIcon));
    CenterWindow();
    m_registry.ScanPrinters();
    GetDlgItem(IDC_RESTORE).EnableWindow(false);
    return true;
}

void CMainDlg::RefreshLists()
{
    // Emptying both lists first keeps repeated refreshes from showing names twice.
    m_lbInvalid.ResetContent();
    m_lbValid.ResetContent();
    m_lbInvalid.Invalidate(true);
    m_lbValid.Invalidate(true);
    if (m_registry.HasInvalidPrinters()) {
        for (const String16& name : m_registry.m_listInvalid) {
            m_lbInvalid.AddString(name);
        }
        GetDlgItem(IDC_RESTORE).EnableWindow(true);
    }
    if (m_registry.HasValidPrinters()) {
        for (const String16& name : m_registry.m_listValid) {
            m_lbValid.AddString(name);
        }
    }
}

void CMainDlg::OnScan()
{
    RefreshLists();
}

void CMainDlg::OnExit()
{
    EndDialog(0);
}

void CMainDlg::OnRestore()
{
    if (m_registry.HasInvalidPrinters()) {
        m_registry.RestoreDefaults();
    }
    m_registry.ScanPrinters();
    RefreshLists();
}
