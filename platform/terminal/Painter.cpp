/*
 * Draws the whole screen afresh at each paint and remembers where things went. Paint lays the
 * dialog out for the present terminal size, then draws it and any message box over it, or a
 * request for a larger terminal; curses collects the output until refresh sends the changes. The
 * drawing methods and the mouse code both take the dialog's places from m_dialog, so it must be
 * set first. Curses must be running before a paint, and its colours started before the constructor
 * is told to use them.
 */
#include "Painter.h"

#include "TerminalText.h"

#include <algorithm>
#include <ncursesw/curses.h>

namespace terminal {
namespace {

enum Pair : short { kBody = 1, kCaption, kButton, kButtonFocus, kButtonDisabled, kSelected, kSign };

// Colours where the terminal has them; attributes alone otherwise.
struct Style {
    // Both results of MakeStyle fill these by position, so a field added or moved here must be
    // added or moved in both lists.
    attr_t body, caption, button, buttonFocus, buttonDisabled, list, selected, selectedInactive, focusFrame, sign;
};

Style MakeStyle(bool colour)
{
    if (!colour) {
        return Style{A_NORMAL, A_REVERSE, A_BOLD, A_REVERSE, A_DIM, A_NORMAL, A_REVERSE, A_UNDERLINE,
                     A_REVERSE | A_BOLD, A_REVERSE | A_BOLD};
    }
    init_pair(kBody, COLOR_BLACK, COLOR_WHITE);
    init_pair(kCaption, COLOR_WHITE, COLOR_BLUE);
    init_pair(kButton, COLOR_BLACK, COLOR_CYAN);
    init_pair(kButtonFocus, COLOR_WHITE, COLOR_BLUE);
    init_pair(kButtonDisabled, COLOR_WHITE, COLOR_CYAN);
    init_pair(kSelected, COLOR_WHITE, COLOR_BLUE);
    init_pair(kSign, COLOR_BLACK, COLOR_YELLOW);
    return Style{COLOR_PAIR(kBody),
                 COLOR_PAIR(kCaption) | A_BOLD,
                 COLOR_PAIR(kButton),
                 COLOR_PAIR(kButtonFocus) | A_BOLD,
                 COLOR_PAIR(kButtonDisabled),
                 COLOR_PAIR(kBody),
                 COLOR_PAIR(kSelected),
                 COLOR_PAIR(kButton),
                 COLOR_PAIR(kCaption) | A_BOLD, // the focused list's frame stands out as the caption does
                 COLOR_PAIR(kSign) | A_BOLD};
}

Style g_style;

} // namespace

Painter::Painter(bool colour)
{
    g_style = MakeStyle(colour);
}

// The attributes travel in the blank itself, so no attrset is needed. Curses would still mix in
// whatever an earlier attrset left on, which is why the other methods go back to A_NORMAL.
void Painter::Fill(const Rect& rect, unsigned long attributes)
{
    for (int y = rect.top; y < rect.Bottom(); ++y) {
        mvhline(y, rect.left, ' ' | static_cast<chtype>(attributes), rect.width);
    }
}

void Painter::Frame(const Rect& rect, unsigned long attributes)
{
    attrset(static_cast<attr_t>(attributes));
    // The lines leave out the corners: at width 10 this one takes 8 columns from left + 1.
    mvhline(rect.top, rect.left + 1, ACS_HLINE, rect.width - 2);
    mvhline(rect.Bottom() - 1, rect.left + 1, ACS_HLINE, rect.width - 2);
    mvvline(rect.top + 1, rect.left, ACS_VLINE, rect.height - 2);
    mvvline(rect.top + 1, rect.Right() - 1, ACS_VLINE, rect.height - 2);
    mvaddch(rect.top, rect.left, ACS_ULCORNER);
    mvaddch(rect.top, rect.Right() - 1, ACS_URCORNER);
    mvaddch(rect.Bottom() - 1, rect.left, ACS_LLCORNER);
    mvaddch(rect.Bottom() - 1, rect.Right() - 1, ACS_LRCORNER);
    attrset(A_NORMAL);
}

void Painter::Text(int x, int y, const std::wstring& text, unsigned long attributes)
{
    attrset(static_cast<attr_t>(attributes));
    mvaddnwstr(y, x, text.c_str(), static_cast<int>(text.size()));
    attrset(A_NORMAL);
}

void Painter::PaintCaption(const Rect& window, const String16& caption, bool boxes)
{
    Fill(Rect{window.left, window.top, window.width, 1}, g_style.caption);
    // Keeps 10 columns free for [OK] and [X], and one at each end. At width 40 with boxes that
    // leaves 28: a caption of up to 26 columns with a blank on either side. When room - 2 is zero
    // or less, Fit returns an empty string.
    const int room = window.width - 2 - (boxes ? 10 : 0);
    Text(window.left + 1, window.top, L" " + Fit(Sanitize(caption), room - 2) + L" ", g_style.caption);
    if (boxes) {
        // These places come from m_dialog, not from `window`, so `boxes` may be true only for the
        // dialog's own caption.
        Text(m_dialog.okBox.left, window.top, L"[OK]", g_style.caption);
        Text(m_dialog.closeBox.left, window.top, L"[X]", g_style.caption);
    }
}

void Painter::PaintButton(const model::Control& control, const Rect& rect, bool focused)
{
    const attr_t style = !control.enabled ? g_style.buttonDisabled : focused ? g_style.buttonFocus : g_style.button;
    Fill(rect, style);
    const std::wstring label = Fit(Sanitize(control.text), rect.width);
    // An odd column goes to the right: a label of 6 in a width of 11 starts at column 2.
    Text(rect.left + (rect.width - Columns(label)) / 2, rect.top + (rect.height - 1) / 2, label, style);
}

void Painter::PaintList(const model::Control& list, const Rect& rect, bool focused)
{
    Fill(rect, g_style.list);
    Frame(rect, focused ? g_style.focusFrame : g_style.list);
    const int rows = ListRows(rect);
    const int width = rect.width - 2;
    const int count = static_cast<int>(list.items.size());
    for (int row = 0; row < rows && list.topIndex + row < count; ++row) {
        const int index = list.topIndex + row;
        const attr_t style = index != list.selected ? g_style.list : focused ? g_style.selected : g_style.selectedInactive;
        std::wstring text = Fit(Sanitize(list.items[static_cast<std::size_t>(index)]), width);
        // Pads by columns, not characters, so that the selection's bar spans the list even when a
        // wide character did not fit in the last column.
        text.append(static_cast<std::size_t>(std::max(0, width - Columns(text))), L' ');
        Text(rect.left + 1, rect.top + 1 + row, text, style);
    }
    // Drawn only when some items are out of view. With 30 items, 10 rows and topIndex 10, 10 * 9 /
    // 20 gives 4, the fifth row; topIndex 20, the end of the list, gives 9, the last row.
    if (count > rows && rows > 0) {
        // A thumb on the right edge tells where the view is in the list.
        const int thumb = rect.top + 1 + list.topIndex * (rows - 1) / std::max(1, count - rows);
        attrset(g_style.list | A_BOLD);
        mvaddch(thumb, rect.Right() - 1, ACS_CKBOARD);
        attrset(A_NORMAL);
    }
}

void Painter::PaintDialog(const model::DialogWindow& dialog)
{
    Fill(m_dialog.window, g_style.body);
    Frame(m_dialog.window, g_style.body);
    PaintCaption(m_dialog.window, dialog.source.caption, true);
    for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
        const model::Control& control = *dialog.controls[i];
        // The layout's controls run parallel to the dialog's, so one index serves both.
        const Rect& rect = m_dialog.controls[i];
        if (!control.visible || rect.width <= 0 || rect.height <= 0) {
            continue;
        }
        const bool focused = dialog.Focused() == &control;
        switch (control.kind) {
        case model::Control::Kind::Button:
            PaintButton(control, rect, focused);
            break;
        case model::Control::Kind::ListBox:
            PaintList(control, rect, focused);
            break;
        case model::Control::Kind::Label:
        case model::Control::Kind::Other:
            Text(rect.left, rect.top, Fit(Sanitize(control.text), LabelColumns(m_dialog, i)), g_style.body);
            break;
        }
    }
}

void Painter::PaintMessageBox(const MessageBoxView& box)
{
    const std::wstring sign = L" ! ";
    const std::wstring text = Sanitize(box.text);
    // Beyond the text go 3 columns for the sign and 8 for frame and margins: 40 columns of text
    // ask for a box of 51. The terminal's width is the upper limit, and Fit then cuts the text.
    const int width = std::min(COLS, std::max({Columns(text) + Columns(sign) + 8, Columns(Sanitize(box.caption)) + 6, 24}));
    m_box.window = Centre(width, 7, COLS, LINES);
    const Rect& window = m_box.window;
    Fill(window, g_style.body);
    Frame(window, g_style.body);
    PaintCaption(window, box.caption, false);
    Text(window.left + 2, window.top + 2, sign, g_style.sign);
    Text(window.left + 3 + Columns(sign), window.top + 2, Fit(text, width - Columns(sign) - 5), g_style.body);
    m_box.ok = Rect{window.left + (width - 6) / 2, window.top + 4, 6, 1};
    Text(m_box.ok.left, m_box.ok.top, L"  OK  ", g_style.buttonFocus);
}

void Painter::PaintStatus(const String16& text)
{
    erase();
    Text(0, 0, Fit(Sanitize(text), COLS), A_NORMAL);
    refresh();
}

void Painter::Paint(const model::DialogWindow* dialog, const MessageBoxView* box)
{
    erase();
    // Laid out again at every paint, so a resized terminal is followed. Without a dialog the
    // layout is emptied, and no old rectangle is left for the mouse to hit.
    m_dialog = dialog != nullptr ? LayOut(dialog->source, COLS, LINES) : DialogLayout{};
    const bool dialogShown = dialog != nullptr && dialog->visible;
    // 24 by 7 repeats the least width and the fixed height in PaintMessageBox and must change with
    // them.
    m_tooSmall = (dialogShown && !m_dialog.fits) || (box != nullptr && (COLS < 24 || LINES < 7));
    if (m_tooSmall) {
        const int width = dialogShown ? m_dialog.neededColumns : 24;
        const int height = dialogShown ? m_dialog.neededRows : 7;
        const std::wstring request = L"Please make the terminal at least " + std::to_wstring(width) + L"x" +
                                     std::to_wstring(height) + L" (it is " + std::to_wstring(COLS) + L"x" +
                                     std::to_wstring(LINES) + L").";
        const std::vector<std::wstring> lines = Wrap(request, COLS);
        for (int row = 0; row < LINES && row < static_cast<int>(lines.size()); ++row) {
            Text(0, row, lines[static_cast<std::size_t>(row)], A_NORMAL);
        }
    } else {
        if (dialogShown) {
            PaintDialog(*dialog);
        }
        if (box != nullptr) {
            PaintMessageBox(*box);
        }
    }
    refresh();
}

} // namespace terminal
