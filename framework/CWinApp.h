#pragma once
// The application object and the framework's main routine.
#include "CObject.h"
#include "CWnd.h"
#include "Text.h"

struct AppStartInfo {
    void* instance = nullptr;       // the platform's handle of this program instance
    String16 commandLine;
    int showCommand = 0;
    String16 modulePath;            // the executable's own file, as it was started
    // What ends a directory in modulePath: both slashes on Windows; on POSIX
    // '\\' is an ordinary file-name character.
    String16 pathSeparators = u"\\/";
};

class CWinApp : public CObject {
public:
    // Registers the object as the process's one application. A null name
    // lets the main routine derive it from the executable's file name.
    explicit CWinApp(const char16_t* appName = nullptr);
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    ~CWinApp() override;

    // The start-up hook: true would ask for a message loop. This framework has
    // no modeless windows, so there is none to run: every window is a modal
    // dialog that runs its own loop inside the hook.
    virtual bool InitInstance() = 0;

    fw::IconHandle LoadIconResource(int id) const;
    const String16& AppName() const { return m_appName; }
    // Clears the main-window reference when it names `window`, whose window
    // or whose object is gone.
    void WindowDestroyed(const CWnd& window);

    CWnd* m_pMainWnd = nullptr;
    void* m_hInstance = nullptr;
    String16 m_commandLine;
    int m_showCommand = 0;

private:
    friend int RunApplication(const AppStartInfo& start);
    String16 m_givenName;
    String16 m_appName;
};

// The main routine: stores the start data, sets the application name, runs
// the start-up hook once and ends. Returns the process's exit status.
int RunApplication(const AppStartInfo& start);

namespace fw {

CWinApp* CurrentApp();

// The file name without its directory and without everything from its last dot.
String16 AppNameFromPath(const String16& modulePath, const String16& separators = u"\\/");

// The framework's message box: the text, an OK button, the exclamation icon
// and the application name as caption, owned by the main window. Returns once
// the user has dismissed it.
void ShowMessage(const char16_t* text);

} // namespace fw
