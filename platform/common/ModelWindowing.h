#pragma once
// The framework's windowing on the window model. A front end shows the model
// and feeds it the user's input; the rest is the same for every such platform.
#include "ResourceScript.h"
#include "WindowModel.h"
#include "framework/Windowing.h"

#include <functional>
#include <string>
#include <vector>

namespace model {

struct MessageBoxRequest {
    String16 text;
    String16 caption;
    DialogWindow* owner; // disabled while the box is shown; may be null
    unsigned style;      // as the framework asked for it: fw::kMessageBox values
};

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // The screen's size in dialog units, for centring.
    virtual void ScreenSize(int& width, int& height) const = 0;
    // Blocks until the user has done one thing to the top dialog.
    virtual void WaitForInput(DialogWindow& dialog) = 0;
    // Shows the box and returns once the user has dismissed it.
    virtual void ShowMessageBox(const MessageBoxRequest& request) = 0;
};

class ModelWindowing : public fw::WindowingPort {
public:
    ModelWindowing(FrontEnd& frontEnd, const ResourceSet& resources);

    void SetLog(std::function<void(const std::string&)> log) { m_log = std::move(log); }
    void SetResources(const ResourceSet& resources) { m_resources = &resources; }
    // The dialogs that run, innermost last.
    const std::vector<DialogWindow*>& Dialogs() const { return m_dialogs; }

    std::intptr_t RunModal(int templateId, CDialog& dialog, fw::WindowHandle owner) override;
    void EndModal(fw::WindowHandle dialog, std::intptr_t result) override;
    fw::WindowHandle FindControl(fw::WindowHandle dialog, int id) override;
    fw::MessageResult Send(fw::WindowHandle window, unsigned message, fw::WParam wParam, fw::LParam lParam) override;
    bool Enable(fw::WindowHandle window, bool enable) override;
    void Invalidate(fw::WindowHandle window, bool erase) override;
    void Center(fw::WindowHandle window, fw::WindowHandle over) override;
    fw::IconHandle LoadIconResource(int id) override;
    void ShowMessageBox(fw::WindowHandle owner, const char16_t* text, const char16_t* caption,
                        unsigned style) override;

    static fw::WindowHandle Handle(Window* window) { return reinterpret_cast<fw::WindowHandle>(window); }
    static Window* FromHandle(fw::WindowHandle handle) { return reinterpret_cast<Window*>(handle); }

private:
    void Log(const std::string& event) const;
    std::string Describe(const Window* window) const;

    FrontEnd& m_frontEnd;
    const ResourceSet* m_resources;
    std::function<void(const std::string&)> m_log;
    std::vector<DialogWindow*> m_dialogs;
};

} // namespace model
