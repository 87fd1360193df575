#pragma once
// Draws the window model with curses: the dialog, a message box over it, or,
// on a terminal too small for them, one line asking for a larger one.
#include "Layout.h"
#include "platform/common/WindowModel.h"

#include <string>

namespace terminal {

struct MessageBoxView {
    String16 text;
    String16 caption;
};

struct MessageBoxLayout {
    Rect window;
    Rect ok;
};

class Painter {
public:
    explicit Painter(bool colour);

    // Draws everything and shows it. Either may be null.
    void Paint(const model::DialogWindow* dialog, const MessageBoxView* box);
    // One line alone on the screen, while there is nothing else to show.
    void PaintStatus(const String16& text);

    // Where things were drawn last, for the mouse.
    const DialogLayout& LastDialog() const { return m_dialog; }
    const MessageBoxLayout& LastMessageBox() const { return m_box; }
    bool TooSmall() const { return m_tooSmall; }
    // The item rows of a list box drawn in `rect`.
    static int ListRows(const Rect& rect) { return rect.height - 2; }

private:
    void PaintDialog(const model::DialogWindow& dialog);
    void PaintCaption(const Rect& window, const String16& caption, bool boxes);
    void PaintButton(const model::Control& control, const Rect& rect, bool focused);
    void PaintList(const model::Control& control, const Rect& rect, bool focused);
    void PaintMessageBox(const MessageBoxView& box);
    void Frame(const Rect& rect, unsigned long attributes);
    void Fill(const Rect& rect, unsigned long attributes);
    void Text(int x, int y, const std::wstring& text, unsigned long attributes);

    DialogLayout m_dialog;
    MessageBoxLayout m_box;
    bool m_tooSmall = false;
};

} // namespace terminal
