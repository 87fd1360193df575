/*
 * Turns a dialog template into controls and applies a user's actions to them. Clicks and selection
 * changes update focus and selection first and then reach the dialog's code through Command, so a
 * handler sees the new state. Keys mostly resolve to a click or to the OK or Cancel command. The
 * window and its controls keep references to the template, which must outlive them.
 */
#include "WindowModel.h"


#include <algorithm>

namespace model {
namespace {

Control::Kind KindOf(const String16& className)
{
    if (className == u"Button") {
        return Control::Kind::Button;
    }
    if (className == u"ListBox") {
        return Control::Kind::ListBox;
    }
    if (className == u"Static") {
        return Control::Kind::Label;
    }
    return Control::Kind::Other;
}

} // namespace

// Text is copied and can change freely, while id and tab stop are still read from the template
// through source.
Control::Control(const ControlTemplate& templ) : source(templ), kind(KindOf(templ.className)), text(templ.text)
{
    enabled = (templ.style & kDisabledStyle) == 0;
    visible = (templ.style & kVisibleStyle) != 0;
}

int Control::AddItem(String16 item)
{
    const int index = items.Add(std::move(item));
    // An item placed at or before the selected one pushes it down, so the selection follows its
    // item: with 2 selected, an insert at 1 makes it 3. With no selection, -1 is below every index
    // and stays.
    if (selected >= index) {
        ++selected;
    }
    return index;
}

void Control::ResetItems()
{
    items.Clear();
    selected = -1;
    topIndex = 0;
}

DialogWindow::DialogWindow(const DialogTemplate& templ, CDialog& owner, std::function<void(const std::string&)> log)
    : source(templ), dialog(owner), m_log(std::move(log))
{
    for (const ControlTemplate& control : templ.controls) {
        controls.push_back(std::make_unique<Control>(control));
    }
}

Control* DialogWindow::Find(int id) const
{
    // With duplicate ids the first in template order wins.
    for (const auto& control : controls) {
        if (control->source.id == id) {
            return control.get();
        }
    }
    return nullptr;
}

int DialogWindow::IndexOf(const Control* control) const
{
    for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].get() == control) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void DialogWindow::Log(const std::string& event) const
{
    if (m_log) {
        m_log(event);
    }
}

void DialogWindow::Command(int id, int notification)
{
    fw::DialogEvents::Command(dialog, id, notification);
}

void DialogWindow::Click(int id)
{
    Control* control = Find(id);
    if (!TakesInput() || control == nullptr || control->kind != Control::Kind::Button || !control->enabled ||
        !control->visible) {
        return;
    }
    // Focus moves before the command goes out, so the handler finds the clicked button focused.
    Focus(control);
    Command(id, fw::kButtonClicked);
}

void DialogWindow::PressEnter()
{
    if (!TakesInput()) {
        return;
    }
    // A focused button takes Enter even if it is disabled: Click then does nothing, and OK is not
    // sent in its place.
    if (m_focus != nullptr && m_focus->kind == Control::Kind::Button) {
        Click(m_focus->source.id);
    } else {
        Command(fw::kCommandOk, fw::kButtonClicked);
    }
}

void DialogWindow::PressSpace()
{
    // No input check is needed here because Click makes it.
    if (m_focus != nullptr && m_focus->kind == Control::Kind::Button) {
        Click(m_focus->source.id);
    }
}

void DialogWindow::PressEscape()
{
    if (TakesInput()) {
        Command(fw::kCommandCancel, fw::kButtonClicked);
    }
}

void DialogWindow::CaptionOk()
{
    if (TakesInput()) {
        Command(fw::kCommandOk, fw::kButtonClicked);
    }
}

void DialogWindow::CloseBox()
{
    if (TakesInput()) {
        Command(fw::kCommandCancel, fw::kButtonClicked);
    }
}

void DialogWindow::MoveFocus(bool forward)
{
    if (!TakesInput() || controls.empty()) {
        return;
    }
    const int count = static_cast<int>(controls.size());
    // With no focus the start lies just outside the list, so the first step reaches control 0
    // going forward or the last one going back.
    const int start = m_focus != nullptr ? IndexOf(m_focus) : (forward ? -1 : count);
    for (int step = 1; step <= count; ++step) {
        // The remainder of a negative number is negative in C++, hence the added count: among 4
        // controls, one step back from 0 gives -1, then 3. The last step returns to the start, so
        // a lone tab stop keeps the focus.
        const int index = ((start + (forward ? step : -step)) % count + count) % count;
        if (controls[static_cast<size_t>(index)]->TakesFocus()) {
            Focus(controls[static_cast<size_t>(index)].get());
            return;
        }
    }
}

void DialogWindow::FocusFirstTabStop()
{
    const auto first = std::find_if(controls.begin(), controls.end(), [](const auto& c) { return c->TakesFocus(); });
    Focus(first != controls.end() ? first->get() : nullptr);
}

void DialogWindow::Focus(Control* control)
{
    m_focus = control;
}

void DialogWindow::SelectItem(int id, int index)
{
    Control* list = Find(id);
    if (!TakesInput() || list == nullptr || list->kind != Control::Kind::ListBox || !list->enabled || index < 0 ||
        index >= static_cast<int>(list->items.size())) {
        return;
    }
    Focus(list);
    // Choosing the item already selected moves the focus but sends no notification.
    if (list->selected != index) {
        list->selected = index;
        Command(id, kListSelectionChanged);
    }
}

void DialogWindow::MoveSelection(int delta)
{
    if (m_focus == nullptr || m_focus->kind != Control::Kind::ListBox || m_focus->items.empty()) {
        return;
    }
    const int last = static_cast<int>(m_focus->items.size()) - 1;
    // With nothing selected, the start is one place outside the list, so a delta of 1 selects the
    // first item and -1 the last. In a list of 5, a delta of 10 from item 3 is clamped to 4.
    const int from = m_focus->selected < 0 ? (delta > 0 ? -1 : last + 1) : m_focus->selected;
    SelectItem(m_focus->source.id, std::clamp(from + delta, 0, last));
}

void DialogWindow::ScrollList(int id, int lines, int rowsInView)
{
    Control* list = Find(id);
    if (!TakesInput() || list == nullptr || list->kind != Control::Kind::ListBox) {
        return;
    }
    // The last top item still fills the view: 10 items with 4 rows stop at 6. The floor of 0
    // covers lists shorter than the view and keeps the clamp's bounds in order.
    const int maxTop = std::max(0, static_cast<int>(list->items.size()) - rowsInView);
    list->topIndex = std::clamp(list->topIndex + lines, 0, maxTop);
}

} // namespace model
