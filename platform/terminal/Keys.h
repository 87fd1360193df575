#pragma once
// What a key does, in one table for every place the terminal reads keys:
// the dialog, its lists and the message box. Each of them acts on the
// actions it knows and passes over the rest.
#include <cwchar>

namespace terminal {

enum class KeyAction {
    None,
    Enter,           // presses the focused button; command 1 elsewhere
    Space,           // presses the focused button
    Escape,          // command 2
    NextControl,     // Tab
    PreviousControl, // Shift-Tab
    LineUp,
    LineDown,
    PageUp,
    PageDown,
    First,
    Last,
    Mouse,           // a mouse event is waiting
    Repaint,         // Ctrl-L: draw the whole screen again
};

// `function`: the code is one of curses' KEY_ codes rather than a character.
KeyAction ActionOf(bool function, wint_t code);

} // namespace terminal
