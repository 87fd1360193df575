#pragma once
// The window model on a terminal: it draws the dialog and turns keys and
// mouse clicks into what the user does to it.
#include "KeyReader.h"
#include "Painter.h"
#include "platform/common/ModelWindowing.h"

#include <ncursesw/curses.h>

namespace terminal {

class TerminalFrontEnd : public model::FrontEnd {
public:
    explicit TerminalFrontEnd(bool colour) : m_painter(colour) {}
    void Attach(const model::ModelWindowing& windowing) { m_windowing = &windowing; }

    // What the tool is doing before its dialog can appear.
    void ShowStatus(const String16& text) { m_painter.PaintStatus(text); }

    void ScreenSize(int& width, int& height) const override;
    void WaitForInput(model::DialogWindow& dialog) override;
    void ShowMessageBox(const model::MessageBoxRequest& request) override;

private:
    Input Read();
    void Paint(const MessageBoxView* box);
    void OnKey(model::DialogWindow& dialog, const Input& input);
    void OnMouse(model::DialogWindow& dialog);
    void KeepSelectionInView(model::DialogWindow& dialog);
    void NotePress(const MEVENT& event);
    bool Clicked(const MEVENT& event, const Rect& rect) const;
    const model::DialogWindow* TopDialog() const;

    Painter m_painter;
    KeyReader m_keys;
    const model::ModelWindowing* m_windowing = nullptr;
    // Where the last press of the left button fell, for the release to match.
    int m_pressX = -1;
    int m_pressY = -1;
};

} // namespace terminal
