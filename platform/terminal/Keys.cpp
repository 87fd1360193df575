/*
 * Turns a key into an action by searching one constant table, with no state kept between calls.
 */
#include "Keys.h"

#include <ncursesw/curses.h>

namespace terminal {
namespace {

struct KeyBinding {
    bool function;
    wint_t code;
    KeyAction action;
};

constexpr wint_t kEscapeCharacter = 27;
// Control characters are the letter's code less 64: 'L' is 76, so 12.
constexpr wint_t kControlL = 12;

// No pair of flag and code occurs twice, so the order of rows does not matter.
constexpr KeyBinding kKeys[] = {
    {false, L'\r', KeyAction::Enter},
    {false, L'\n', KeyAction::Enter},
    {true, KEY_ENTER, KeyAction::Enter},
    {false, L' ', KeyAction::Space},
    {false, kEscapeCharacter, KeyAction::Escape},
    {false, L'\t', KeyAction::NextControl},
    {true, KEY_BTAB, KeyAction::PreviousControl},
    {true, KEY_UP, KeyAction::LineUp},
    {true, KEY_DOWN, KeyAction::LineDown},
    {true, KEY_PPAGE, KeyAction::PageUp},
    {true, KEY_NPAGE, KeyAction::PageDown},
    {true, KEY_HOME, KeyAction::First},
    {true, KEY_END, KeyAction::Last},
    {true, KEY_MOUSE, KeyAction::Mouse},
    {false, kControlL, KeyAction::Repaint},
};

} // namespace

KeyAction ActionOf(bool function, wint_t code)
{
    for (const KeyBinding& key : kKeys) {
        // The flag must match too, as the numbers overlap: 258 is KEY_DOWN as a curses code but
        // the letter U+0102 as a character.
        if (key.function == function && key.code == code) {
            return key.action;
        }
    }
    // KEY_RESIZE ends here as well, so a caller must test for it by its code.
    return KeyAction::None;
}

} // namespace terminal
