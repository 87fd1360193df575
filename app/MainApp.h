#pragma once
// The application object: runs the main dialog once, then ends the process.
#include "framework/CWinApp.h"

class CMainApp : public CWinApp {
public:
    CMainApp() : CWinApp(nullptr) {}
    bool InitInstance() override;
};

extern CMainApp theApp;
