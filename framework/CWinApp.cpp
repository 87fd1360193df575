/*
 * Keeps the process's one application object in g_app and runs it. The constructor registers the
 * object, so it must exist before RunApplication, which copies the start data in, settles the name
 * and calls InitInstance. ShowMessage uses the same object for its owner window and caption.
 */
#include "CWinApp.h"

#include "Port.h"

#include <cstdio>
#include <exception>

namespace {
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp(const char16_t* appName)
{
    if (g_app != nullptr) {
        std::fputs("a process has one application object\n", stderr);
        std::terminate();
    }
    if (appName != nullptr) {
        m_givenName = appName;
    }
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this) {
        g_app = nullptr;
    }
}

fw::IconHandle CWinApp::LoadIconResource(int id) const
{
    return fw::port::Windowing().LoadIconResource(id);
}

void CWinApp::WindowDestroyed(const CWnd& window)
{
    if (m_pMainWnd == &window) {
        m_pMainWnd = nullptr;
    }
}

int RunApplication(const AppStartInfo& start)
{
    CWinApp* app = fw::CurrentApp();
    if (app == nullptr) {
        return 1;
    }
    app->m_hInstance = start.instance;
    app->m_commandLine = start.commandLine;
    app->m_showCommand = start.showCommand;
    app->m_appName = app->m_givenName.empty() ? fw::AppNameFromPath(start.modulePath, start.pathSeparators) : app->m_givenName;
    // The hook's answer is not used: the status is 0 whatever it returns.
    app->InitInstance();
    return 0;
}

namespace fw {

CWinApp* CurrentApp()
{
    return g_app;
}

String16 AppNameFromPath(const String16& modulePath, const String16& separators)
{
    const size_t slash = modulePath.find_last_of(separators);
    String16 name = slash == String16::npos ? modulePath : modulePath.substr(slash + 1);
    // Only the last dot counts: "scan.v2.exe" gives "scan.v2", and a name without a dot stays
    // whole.
    const size_t dot = name.rfind(u'.');
    if (dot != String16::npos) {
        name.erase(dot);
    }
    return name;
}

void ShowMessage(const char16_t* text)
{
    CWinApp* app = CurrentApp();
    // Before a main window is set, or after WindowDestroyed has cleared it, the box has no owner.
    const WindowHandle owner = app != nullptr && app->m_pMainWnd != nullptr ? app->m_pMainWnd->GetSafeHwnd() : nullptr;
    static const String16 kNoName;
    port::Windowing().ShowMessageBox(owner, text, app != nullptr ? app->AppName().c_str() : kNoName.c_str(),
                                     kMessageBoxOk | kMessageBoxIconExclamation | kMessageBoxSetForeground);
}

} // namespace fw
