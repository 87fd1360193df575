#pragma once
// A modal dialog built from a dialog template.
#include "CWnd.h"

#include <cstdint>
#include <vector>

namespace fw {
struct DialogEvents;
}

class CDialog : public CWnd {
public:
    explicit CDialog(int templateId, CWnd* parent = nullptr);
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;
    // A dialog that was the main window is no longer, once it is gone.
    ~CDialog() override;

    // Creates the dialog, runs it until EndDialog and returns the result given
    // there; fw::kModalFailed at once, with nothing shown, when the template
    // cannot be loaded.
    std::intptr_t DoModal();
    void EndDialog(std::intptr_t result) const;

protected:
    struct DataExchange {
        bool saving;
    };

    // Runs while the dialog is being created, before it is first shown. True
    // gives the keyboard focus to the first tab stop.
    virtual bool OnInitDialog();
    virtual void DoDataExchange(DataExchange& exchange);
    void UpdateData(bool saving);
    // Binds `control` to the dialog's control `id`; a bound control stays bound
    // until the dialog's window goes.
    void BindControl(DataExchange& exchange, int id, CWnd& control);

    // Routes a command; false when nothing handled it.
    virtual bool OnCommand(int id, int notification);
    virtual void OnOK();
    virtual void OnCancel();

private:
    friend struct fw::DialogEvents;
    void UnbindControls();

    int m_templateId;
    CWnd* m_parent;
    std::vector<CWnd*> m_bound; // unbound when the window goes
};

namespace fw {

// What a platform tells a dialog while it runs it.
struct DialogEvents {
    // The window exists and is not shown yet; returns OnInitDialog's answer.
    static bool Initialise(CDialog& dialog, WindowHandle window);
    static void Command(CDialog& dialog, int id, int notification);
    static void Destroyed(CDialog& dialog);
};

} // namespace fw
