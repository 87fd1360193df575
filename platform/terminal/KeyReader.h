#pragma once
// Keys as terminals really send them. curses names the sequences its
// terminal description lists and hands back the leading Escape of any other
// (Home as PuTTY and the Linux console send it, Alt with a key), so that
// the rest would arrive as keys of their own. Here a sequence that begins
// with Escape is read whole and either named or passed over, and what is
// pasted between the bracketed-paste marks is passed over: text a user
// pastes never presses a button.
#include <cwchar>
#include <optional>

namespace terminal {

struct Input {
    bool key = false;      // false: nothing arrived in time, or nothing that means anything
    bool function = false; // a curses KEY_ code rather than a character
    wint_t code = 0;
};

class KeyReader {
public:
    // Waits up to the input timeout for one key. Escape alone counts once
    // nothing has followed it for the escape delay (ESCDELAY, 25 ms unless
    // set) after curses' own wait of the same length.
    Input Next();

private:
    Input AfterEscape();
    // The sequence a unit read after Escape begins ('[' or 'O'), read whole;
    // nothing when it begins none.
    std::optional<Input> SequenceAfter(const Input& introducer);
    Input ControlSequence();
    Input ShiftSequence();

    bool m_pasting = false;
};

} // namespace terminal
