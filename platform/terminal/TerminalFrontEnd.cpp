/*
 * Runs the dialog and its message boxes on a terminal, one input at a time. Each round paints
 * first and then reads, so that a mouse event is matched against the layout the painter has just
 * drawn. Keys go through a table to the dialog's own methods; mouse events are tried on the list
 * boxes, then the caption boxes, then the buttons. The place of the last press is kept across
 * rounds for its release, and the dialog and the message box share it.
 */
#include "TerminalFrontEnd.h"

#include "Keys.h"
#include "Mouse.h"

#include <algorithm>
#include <ncursesw/curses.h>

namespace terminal {
namespace {

constexpr int kWheelLines = 3;

// What the dialog does for each key action: `page` is the focused list's
// page, and `followsSelection` whether its view then shows the selection.
struct DialogKey {
    KeyAction action;
    void (*act)(model::DialogWindow& dialog, int page);
    bool followsSelection;
};

// First and Last are sent as a move of 1,048,576 rows, so they rely on MoveSelection to stop at
// the ends of the list.
constexpr int kAllTheWay = 1 << 20;

constexpr DialogKey kDialogKeys[] = {
    {KeyAction::Enter, [](model::DialogWindow& dialog, int) { dialog.PressEnter(); }, false},
    {KeyAction::Space, [](model::DialogWindow& dialog, int) { dialog.PressSpace(); }, false},
    {KeyAction::Escape, [](model::DialogWindow& dialog, int) { dialog.PressEscape(); }, false},
    {KeyAction::NextControl, [](model::DialogWindow& dialog, int) { dialog.MoveFocus(true); }, false},
    {KeyAction::PreviousControl, [](model::DialogWindow& dialog, int) { dialog.MoveFocus(false); }, true},
    {KeyAction::LineUp, [](model::DialogWindow& dialog, int) { dialog.MoveSelection(-1); }, true},
    {KeyAction::LineDown, [](model::DialogWindow& dialog, int) { dialog.MoveSelection(1); }, true},
    {KeyAction::PageUp, [](model::DialogWindow& dialog, int page) { dialog.MoveSelection(-page); }, true},
    {KeyAction::PageDown, [](model::DialogWindow& dialog, int page) { dialog.MoveSelection(page); }, true},
    {KeyAction::First, [](model::DialogWindow& dialog, int) { dialog.MoveSelection(-kAllTheWay); }, true},
    {KeyAction::Last, [](model::DialogWindow& dialog, int) { dialog.MoveSelection(kAllTheWay); }, true},
};

} // namespace

void TerminalFrontEnd::ScreenSize(int& width, int& height) const
{
    // Counts a character cell as 4 units wide and 8 high: 80 by 24 cells give 320 by 192.
    width = COLS * 4;
    height = LINES * 8;
}

// The last dialog in the list counts as the top one. Null before Attach or with no dialog open,
// which Paint accepts.
const model::DialogWindow* TerminalFrontEnd::TopDialog() const
{
    if (m_windowing == nullptr || m_windowing->Dialogs().empty()) {
        return nullptr;
    }
    return m_windowing->Dialogs().back();
}

void TerminalFrontEnd::Paint(const MessageBoxView* box)
{
    m_painter.Paint(TopDialog(), box);
}

Input TerminalFrontEnd::Read()
{
    const Input input = m_keys.Next();
    if (input.key && ActionOf(input.function, input.code) == KeyAction::Repaint) {
        // Whatever else was written to the terminal goes at the next paint.
        ::clearok(curscr, TRUE);
        // An empty Input goes back in place of the key, so callers need no case for Repaint and
        // simply paint again.
        return Input{};
    }
    return input;
}

void TerminalFrontEnd::WaitForInput(model::DialogWindow& dialog)
{
    Paint(nullptr);
    const Input input = Read();
    if (!input.key) {
        return;
    }
    if (m_painter.TooSmall()) {
        // Nothing to aim at but the way out.
        if (ActionOf(input.function, input.code) == KeyAction::Escape) {
            dialog.PressEscape();
        }
        return;
    }
    OnKey(dialog, input);
}

void TerminalFrontEnd::OnKey(model::DialogWindow& dialog, const Input& input)
{
    const KeyAction action = ActionOf(input.function, input.code);
    if (action == KeyAction::Mouse) {
        OnMouse(dialog); // the wheel moves the view, not the selection
        return;
    }
    for (const DialogKey& key : kDialogKeys) {
        if (key.action != action) {
            continue;
        }
        const model::Control* focused = dialog.Focused();
        // A page is one row less than the list shows, so that a line of the old view stays: 10
        // rows move by 9. It is at least 1, so a very low list still moves.
        const int page = focused != nullptr && focused->kind == model::Control::Kind::ListBox
                             ? std::max(1, Painter::ListRows(m_painter.LastDialog().controls[static_cast<std::size_t>(
                                               dialog.IndexOf(focused))]) - 1)
                             : 1;
        key.act(dialog, page);
        if (key.followsSelection) {
            KeepSelectionInView(dialog);
        }
        return;
    }
}

// Scrolls no further than needed: with 5 rows, topIndex 0 and item 7 selected, topIndex becomes 3
// and item 7 is the last row shown. OnKey calls it after the action, so it looks up the focus and
// selection anew.
void TerminalFrontEnd::KeepSelectionInView(model::DialogWindow& dialog)
{
    model::Control* list = dialog.Focused();
    if (list == nullptr || list->kind != model::Control::Kind::ListBox || list->selected < 0) {
        return;
    }
    const int rows = Painter::ListRows(m_painter.LastDialog().controls[static_cast<std::size_t>(dialog.IndexOf(list))]);
    if (list->selected < list->topIndex) {
        list->topIndex = list->selected;
    } else if (rows > 0 && list->selected >= list->topIndex + rows) {
        list->topIndex = list->selected - rows + 1;
    }
}

void TerminalFrontEnd::OnMouse(model::DialogWindow& dialog)
{
    MEVENT event{};
    if (getmouse(&event) != OK) {
        return;
    }
    const DialogLayout& layout = m_painter.LastDialog();
    // Must come before the calls of Clicked: one event may hold both the press and the release,
    // and Clicked compares with the stored press.
    NotePress(event);
    for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
        const Rect& rect = layout.controls[i];
        model::Control& control = *dialog.controls[i];
        if (!rect.Contains(event.x, event.y) || control.kind != model::Control::Kind::ListBox) {
            continue;
        }
        const int rows = Painter::ListRows(rect);
        if (event.bstate & (kWheelUp | kWheelDown)) {
            dialog.ScrollList(control.source.id, event.bstate & kWheelUp ? -kWheelLines : kWheelLines, rows);
        } else if (event.bstate & kLeftDown) {
            // The frame takes the first row of rect: a press at top + 3 is row 2, which with
            // topIndex 10 is item 12. The frame's own rows come out as -1 and `rows`, and select
            // nothing.
            const int row = event.y - rect.top - 1;
            if (row >= 0 && row < rows) {
                dialog.SelectItem(control.source.id, control.topIndex + row);
            }
        }
        // A list box takes every mouse event that falls inside it, used or not, so nothing further
        // down is tried.
        return;
    }
    if (Clicked(event, layout.okBox)) {
        dialog.CaptionOk();
    } else if (Clicked(event, layout.closeBox)) {
        dialog.CloseBox();
    } else {
        for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
            if (dialog.controls[i]->kind == model::Control::Kind::Button && Clicked(event, layout.controls[i])) {
                dialog.Click(dialog.controls[i]->source.id);
                break;
            }
        }
    }
}

void TerminalFrontEnd::NotePress(const MEVENT& event)
{
    if (event.bstate & kLeftDown) {
        m_pressX = event.x;
        m_pressY = event.y;
    }
}

// Sliding off a button before letting go cancels the click, because the release then falls outside
// rect. The reverse, a press elsewhere and a release here, does nothing either.
bool TerminalFrontEnd::Clicked(const MEVENT& event, const Rect& rect) const
{
    // Buttons act when released where they were pressed, as a window system's do.
    return (event.bstate & kLeftUp) && rect.Contains(event.x, event.y) && rect.Contains(m_pressX, m_pressY);
}

// Holds the caller until Enter, Space, Escape or a click on OK. Other input only leads to another
// paint, which also picks up a changed terminal size.
void TerminalFrontEnd::ShowMessageBox(const model::MessageBoxRequest& request)
{
    const MessageBoxView box{request.text, request.caption};
    while (true) {
        Paint(&box);
        const Input input = Read();
        if (!input.key) {
            continue;
        }
        const KeyAction action = ActionOf(input.function, input.code);
        if (action == KeyAction::Mouse) {
            MEVENT event{};
            if (getmouse(&event) == OK) {
                NotePress(event);
                if (Clicked(event, m_painter.LastMessageBox().ok)) {
                    return;
                }
            }
            continue;
        }
        if (action == KeyAction::Enter || action == KeyAction::Space || action == KeyAction::Escape) {
            return;
        }
    }
}

} // namespace terminal
