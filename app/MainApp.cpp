/*
 * Defines the global application object, whose start-up hook blocks in DoModal.
 */
#include "MainApp.h"

#include "dialog/MainDlg.h"

CMainApp theApp;

bool CMainApp::InitInstance()
{
    CMainDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    return false;
}
