#pragma once
// The tool's one window: invalid and valid printer entries in two lists, and
// the buttons "Scan Printer Registry", "Restore Deafult" and "Exit".
#include "framework/CDialog.h"
#include "framework/CListBox.h"
#include "framework/CommandMap.h"
#include "registry/Registry.h"
#include "res/resource.h"

class CMainDlg : public CDialog {
public:
    enum { IDD = IDD_MAIN };

    explicit CMainDlg(CWnd* parent = nullptr);

    void OnExit();
    void OnScan();
    void OnRestore();
    // Shows the model's lists; enables "Restore Deafult" when invalid names are among them.
    void RefreshLists();

    CListBox m_lbValid;
    CListBox m_lbInvalid;
    CRegistry m_registry;
    fw::IconHandle m_hIcon;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(DataExchange& exchange) override;
    bool OnCommand(int id, int notification) override;

private:
    static const fw::CommandEntry<CMainDlg> kCommands[];
};
