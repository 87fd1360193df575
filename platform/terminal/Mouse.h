#pragma once
// The mouse events the dialog takes. A press and its release that arrive in
// one read (a slow link, a busy program) come as one click event, so each
// click kind counts as both.
#include <ncursesw/curses.h>

namespace terminal {

inline constexpr mmask_t kLeftDown = BUTTON1_PRESSED | BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED | BUTTON1_TRIPLE_CLICKED;
inline constexpr mmask_t kLeftUp = BUTTON1_RELEASED | BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED | BUTTON1_TRIPLE_CLICKED;
inline constexpr mmask_t kWheelUp = BUTTON4_PRESSED | BUTTON4_CLICKED;
inline constexpr mmask_t kWheelDown = BUTTON5_PRESSED | BUTTON5_CLICKED;

} // namespace terminal
