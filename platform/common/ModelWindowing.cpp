/*
 * Carries out the framework's windowing calls on model windows held in memory. RunModal builds a
 * dialog on its own stack, lists it as the innermost one and lets the front end feed it input
 * until EndModal marks it ended. Handles are plain window addresses, so the other calls cast them
 * back and test the window's kind before they act. Nested dialogs and message boxes disable their
 * owner while they run.
 */
#include "ModelWindowing.h"

#include <algorithm>

namespace model {

// Neither the front end nor the resources are copied, so both must outlive this object or, for the
// resources, the next SetResources.
ModelWindowing::ModelWindowing(FrontEnd& frontEnd, const ResourceSet& resources)
    : m_frontEnd(frontEnd), m_resources(&resources)
{
}

void ModelWindowing::Log(const std::string& event) const
{
    if (m_log) {
        m_log(event);
    }
}

// Searches the running dialogs and their controls by address alone, so a window that is in none of
// them is named as unknown without being read.
std::string ModelWindowing::Describe(const Window* window) const
{
    for (const DialogWindow* dialog : m_dialogs) {
        if (dialog == window) {
            return "dialog " + std::to_string(dialog->source.id);
        }
        for (const auto& control : dialog->controls) {
            if (control.get() == window) {
                return "control " + std::to_string(control->source.id);
            }
        }
    }
    return "unknown window";
}

std::intptr_t ModelWindowing::RunModal(int templateId, CDialog& dialog, fw::WindowHandle owner)
{
    const DialogTemplate* templ = m_resources->FindDialog(templateId);
    if (templ == nullptr) {
        Log("dialog " + std::to_string(templateId) + " has no template");
        return fw::kModalFailed;
    }
    // The window lives only for this call, and a handle to it or its controls is good no longer
    // than that.
    DialogWindow window(*templ, dialog, m_log);
    Window* ownerWindow = FromHandle(owner);
    if (ownerWindow != nullptr) {
        ownerWindow->enabled = false;
    }
    // Listed before Initialise runs, so that calls made from there already find the dialog among
    // the running ones.
    m_dialogs.push_back(&window);
    // The run may also end by an exception (a signal, in the terminal).
    struct Unwind {
        std::vector<DialogWindow*>& dialogs;
        Window* owner;
        ~Unwind()
        {
            // Runs nest, so the last entry is this run's own.
            dialogs.pop_back();
            if (owner != nullptr) {
                owner->enabled = true;
            }
        }
    } unwind{m_dialogs, ownerWindow};
    Log("dialog " + std::to_string(templateId) + " created");
    // A true result leaves the first focus to the model; false keeps the focus as the dialog set
    // it.
    if (fw::DialogEvents::Initialise(dialog, Handle(&window))) {
        window.FocusFirstTabStop();
    }
    // EndModal may already have been called during Initialise; such a dialog is never shown and
    // waits for no input.
    if (!window.ended) {
        window.visible = (templ->style & kVisibleStyle) != 0;
        Log("dialog " + std::to_string(templateId) + " shown");
        while (!window.ended) {
            m_frontEnd.WaitForInput(window);
        }
    }
    window.visible = false;
    Log("dialog " + std::to_string(templateId) + " destroyed");
    // The dialog is still listed and its owner still disabled here; the unwinding at the return
    // changes both.
    fw::DialogEvents::Destroyed(dialog);
    return window.result;
}

void ModelWindowing::EndModal(fw::WindowHandle dialog, std::intptr_t result)
{
    auto* window = dynamic_cast<DialogWindow*>(FromHandle(dialog));
    // The first result stands: a second EndModal for the same dialog changes nothing. RunModal
    // sees the mark once WaitForInput returns.
    if (window != nullptr && !window->ended) {
        window->ended = true;
        window->result = result;
        Log("dialog " + std::to_string(window->source.id) + " ends with " + std::to_string(result));
    }
}

fw::WindowHandle ModelWindowing::FindControl(fw::WindowHandle dialog, int id)
{
    auto* window = dynamic_cast<DialogWindow*>(FromHandle(dialog));
    return window != nullptr ? Handle(window->Find(id)) : nullptr;
}

fw::MessageResult ModelWindowing::Send(fw::WindowHandle target, unsigned message, fw::WParam wParam,
                                       fw::LParam lParam)
{
    Window* window = FromHandle(target);
    // Both casts give null for a null target, which therefore ends in kListError, as does a
    // message the model does not handle or one sent to the wrong kind of window.
    auto* dialog = dynamic_cast<DialogWindow*>(window);
    auto* control = dynamic_cast<Control*>(window);
    fw::MessageResult result = 0;
    if (message == fw::kSetIcon && dialog != nullptr) {
        auto icon = reinterpret_cast<fw::IconHandle>(lParam);
        (wParam == fw::kIconBig ? dialog->bigIcon : dialog->smallIcon) = icon;
    } else if (message == fw::kListResetContent && control != nullptr && control->kind == Control::Kind::ListBox) {
        control->ResetItems();
    } else if (message == fw::kListAddString && control != nullptr && control->kind == Control::Kind::ListBox) {
        result = control->AddItem(reinterpret_cast<const char16_t*>(lParam));
    } else {
        result = kListError;
    }
    return result;
}

bool ModelWindowing::Enable(fw::WindowHandle target, bool enable)
{
    Window* window = FromHandle(target);
    if (window == nullptr) {
        return false;
    }
    // The return value tells whether the window was disabled before, not whether the call worked;
    // a null target gives false.
    const bool wasDisabled = !window->enabled;
    window->enabled = enable;
    Log(Describe(window) + (enable ? " enabled" : " disabled"));
    return wasDisabled;
}

void ModelWindowing::Invalidate(fw::WindowHandle, bool)
{
    // Nothing to mark: the front end draws the whole dialog anew before it
    // waits for the next input.
}

void ModelWindowing::Center(fw::WindowHandle target, fw::WindowHandle over)
{
    auto* window = dynamic_cast<DialogWindow*>(FromHandle(target));
    if (window == nullptr) {
        return;
    }
    int screenWidth = 0;
    int screenHeight = 0;
    m_frontEnd.ScreenSize(screenWidth, screenHeight);
    auto* overDialog = dynamic_cast<DialogWindow*>(FromHandle(over));
    // An owner that is not visible yet is passed over, and the whole screen serves as the area.
    const bool onOwner = overDialog != nullptr && overDialog->visible;
    const int areaX = onOwner ? overDialog->x : 0;
    const int areaY = onOwner ? overDialog->y : 0;
    const int areaWidth = onOwner ? overDialog->source.width : screenWidth;
    const int areaHeight = onOwner ? overDialog->source.height : screenHeight;
    // Centred on the area, then pushed back on the screen: against the right
    // or bottom edge when it sticks out there, against the left or top edge
    // when it is larger than the screen.
    const int x = std::min(areaX + (areaWidth - window->source.width) / 2, screenWidth - window->source.width);
    const int y = std::min(areaY + (areaHeight - window->source.height) / 2, screenHeight - window->source.height);
    // On a screen 400 wide, with an owner at 300 that is 100 wide, a dialog of 150 would start at
    // 275 and is pulled back to 250. One of 500 would come out at -100 and starts at 0.
    window->x = std::max(0, x);
    window->y = std::max(0, y);
    window->centred = !onOwner;
}

fw::IconHandle ModelWindowing::LoadIconResource(int id)
{
    // Any non-null value names the icon: the model has no pictures to hold.
    return m_resources->HasIcon(id) ? reinterpret_cast<fw::IconHandle>(static_cast<std::uintptr_t>(id)) : nullptr;
}

void ModelWindowing::ShowMessageBox(fw::WindowHandle owner, const char16_t* text, const char16_t* caption,
                                    unsigned style)
{
    auto* ownerDialog = dynamic_cast<DialogWindow*>(FromHandle(owner));
    // An owner that was disabled before the box, say by a dialog above it, must stay so
    // afterwards.
    const bool wasEnabled = ownerDialog != nullptr && ownerDialog->enabled;
    if (ownerDialog != nullptr) {
        ownerDialog->enabled = false;
    }
    Log("message box: " + fw::ToUtf8(text));
    m_frontEnd.ShowMessageBox(MessageBoxRequest{text, caption, ownerDialog, style});
    Log("message box dismissed");
    if (ownerDialog != nullptr && wasEnabled) {
        ownerDialog->enabled = true;
    }
}

} // namespace model
