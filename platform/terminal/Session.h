#pragma once
// The terminal while the tool runs: curses set up, and the screen, modes and
// cursor given back on every way out, a signal or a crash included.
#include <optional>
#include <string>

namespace terminal {

// Why the terminal cannot be used, or nothing when it can.
std::optional<std::string> TerminalProblem();

// Thrown out of the input loop when SIGINT, SIGTERM, SIGHUP or SIGQUIT arrived.
struct Interrupted {
    int signal;
};

class Session {
public:
    Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    bool Colour() const { return m_colour; }
    // Throws Interrupted when a signal asked the tool to end.
    static void CheckSignals();

private:
    bool m_colour = false;
};

} // namespace terminal
