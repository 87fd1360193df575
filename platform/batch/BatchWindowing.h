#pragma once
// The framework with no window: there is no dialog to run, and a message box
// becomes a line that the batch mode writes to standard error.
#include "framework/Windowing.h"
#include "framework/Text.h"

#include <functional>
#include <set>

namespace batch {

class BatchWindowing : public fw::WindowingPort {
public:
    explicit BatchWindowing(std::function<void(const String16&)> showMessage)
        : m_showMessage(std::move(showMessage))
    {
    }

    std::intptr_t RunModal(int, CDialog&, fw::WindowHandle) override { return fw::kModalFailed; }
    void EndModal(fw::WindowHandle, std::intptr_t) override {}
    fw::WindowHandle FindControl(fw::WindowHandle, int) override { return nullptr; }
    fw::MessageResult Send(fw::WindowHandle, unsigned, fw::WParam, fw::LParam) override { return -1; }
    bool Enable(fw::WindowHandle, bool) override { return false; }
    void Invalidate(fw::WindowHandle, bool) override {}
    void Center(fw::WindowHandle, fw::WindowHandle) override {}
    fw::IconHandle LoadIconResource(int) override { return nullptr; }
    // The model shows a box for each refused entry; the same message is
    // said once.
    void ShowMessageBox(fw::WindowHandle, const char16_t* text, const char16_t*, unsigned) override
    {
        if (m_shown.insert(text).second) {
            m_showMessage(text);
        }
    }

private:
    std::function<void(const String16&)> m_showMessage;
    std::set<String16> m_shown;
};

} // namespace batch
