#pragma once
// The window model on a terminal: it draws the dialog and turns keys and
// mouse clicks into what the user does to it.
#include "Painter.h"
#include "platform/common/ModelWindowing.h"

#include <ncursesw/curses.h>

namespace terminal {

class TerminalFrontEnd : public model::FrontEnd {
public:
    explicit TerminalFrontEnd(bool colour) : m_painter(colour) {}
    void Attach(const model::ModelWindowing& windowing) { m_windowing = &windowing; }

    void ScreenSize(int& width, int& height) const override;
    void WaitForInput(model::DialogWindow& dialog) override;
    void ShowMessageBox(const model::MessageBoxRequest& request) override;

private:
    struct Input {
        bool key = false;      // false: nothing arrived in time
        bool function = false; // a KEY_ code rather than a character
        wint_t code = 0;
    };
    Input Read();
    void Paint(const MessageBoxView* box);
    void OnKey(model::DialogWindow& dialog, const Input& input);
    void OnMouse(model::DialogWindow& dialog);
    void KeepSelectionInView(model::DialogWindow& dialog);
    void NotePress(const MEVENT& event);
    bool Clicked(const MEVENT& event, const Rect& rect) const;
    const model::DialogWindow* TopDialog() const;

    Painter m_painter;
    const model::ModelWindowing* m_windowing = nullptr;
    // Where the last press of the left button fell, for the release to match.
    int m_pressX = -1;
    int m_pressY = -1;
};

} // namespace terminal
