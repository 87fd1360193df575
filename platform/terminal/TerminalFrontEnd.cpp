#include "TerminalFrontEnd.h"

#include "Mouse.h"
#include "Session.h"

#include <ncursesw/curses.h>

namespace terminal {
namespace {

constexpr wint_t kEscape = 27;
constexpr int kWheelLines = 3;

bool IsEnter(const wint_t code, bool function)
{
    return function ? code == KEY_ENTER : code == L'\r' || code == L'\n';
}

} // namespace

void TerminalFrontEnd::ScreenSize(int& width, int& height) const
{
    width = COLS * 4;
    height = LINES * 8;
}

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

TerminalFrontEnd::Input TerminalFrontEnd::Read()
{
    Input input;
    const int result = wget_wch(stdscr, &input.code);
    Session::CheckSignals();
    input.key = result != ERR;
    input.function = result == KEY_CODE_YES;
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
        if (!input.function && input.code == kEscape) {
            dialog.PressEscape();
        }
        return;
    }
    OnKey(dialog, input);
}

void TerminalFrontEnd::OnKey(model::DialogWindow& dialog, const Input& input)
{
    if (IsEnter(input.code, input.function)) {
        dialog.PressEnter();
        return;
    }
    if (!input.function) {
        switch (input.code) {
        case L'\t':
            dialog.MoveFocus(true);
            break;
        case L' ':
            dialog.PressSpace();
            break;
        case kEscape:
            dialog.PressEscape();
            break;
        default:
            break;
        }
        return;
    }
    const model::Control* focused = dialog.Focused();
    const int page = focused != nullptr && focused->kind == model::Control::Kind::ListBox
                         ? std::max(1, Painter::ListRows(m_painter.LastDialog().controls[static_cast<std::size_t>(dialog.IndexOf(focused))]) - 1)
                         : 1;
    switch (input.code) {
    case KEY_BTAB:
        dialog.MoveFocus(false);
        break;
    case KEY_UP:
        dialog.MoveSelection(-1);
        break;
    case KEY_DOWN:
        dialog.MoveSelection(1);
        break;
    case KEY_PPAGE:
        dialog.MoveSelection(-page);
        break;
    case KEY_NPAGE:
        dialog.MoveSelection(page);
        break;
    case KEY_HOME:
        dialog.MoveSelection(-1 << 20);
        break;
    case KEY_END:
        dialog.MoveSelection(1 << 20);
        break;
    case KEY_MOUSE:
        OnMouse(dialog);
        return; // the wheel moves the view, not the selection
    default:
        break;
    }
    KeepSelectionInView(dialog);
}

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
            const int row = event.y - rect.top - 1;
            if (row >= 0 && row < rows) {
                dialog.SelectItem(control.source.id, control.topIndex + row);
            }
        }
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

bool TerminalFrontEnd::Clicked(const MEVENT& event, const Rect& rect) const
{
    // Buttons act when released where they were pressed, as a window system's do.
    return (event.bstate & kLeftUp) && rect.Contains(event.x, event.y) && rect.Contains(m_pressX, m_pressY);
}

void TerminalFrontEnd::ShowMessageBox(const model::MessageBoxRequest& request)
{
    const MessageBoxView box{request.text, request.caption};
    while (true) {
        Paint(&box);
        const Input input = Read();
        if (!input.key) {
            continue;
        }
        if (input.function && input.code == KEY_MOUSE) {
            MEVENT event{};
            if (getmouse(&event) == OK) {
                NotePress(event);
                if (Clicked(event, m_painter.LastMessageBox().ok)) {
                    return;
                }
            }
            continue;
        }
        if (IsEnter(input.code, input.function) ||
            (!input.function && (input.code == L' ' || input.code == kEscape))) {
            return;
        }
    }
}

} // namespace terminal
