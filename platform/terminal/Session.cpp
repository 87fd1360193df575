#include "Session.h"

#include "Mouse.h"
#include "TerminalText.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <termios.h>
#include <unistd.h>

namespace terminal {
namespace {

volatile std::sig_atomic_t g_signal = 0;
SCREEN* g_screen = nullptr;
termios g_savedModes{};
bool g_haveSavedModes = false;
// What puts the terminal back, ready before it is needed: a crash handler
// may only write it. Sized from what goes in: terminfo strings are the
// user's to set and may be long.
std::string g_restore;
volatile std::sig_atomic_t g_restoreReady = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void OnEndingSignal(int signal)
{
    g_signal = signal;
}

void OnFatalSignal(int signal)
{
    if (g_restoreReady != 0) {
        [[maybe_unused]] const ssize_t ignored = ::write(STDOUT_FILENO, g_restore.data(), g_restore.size());
    }
    if (g_haveSavedModes) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedModes);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A string capability of the terminal, or nullptr when it has none.
const char* Capability(const char* name)
{
    const char* value = ::tigetstr(const_cast<char*>(name));
    return value != nullptr && value != reinterpret_cast<char*>(-1) ? value : nullptr;
}

void AppendCapability(const char* name)
{
    if (const char* value = Capability(name)) {
        g_restore += value;
    }
}

// Bracketed paste, where the description says how: pasted text then
// arrives between marks, and the input passes over it.
void BracketedPaste(bool on)
{
    if (const char* mode = Capability(on ? "BE" : "BD")) {
        ::putp(mode);
        std::fflush(stdout); // putp writes through stdio, curses does not
    }
}

void Install(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

} // namespace

std::optional<std::string> TerminalProblem()
{
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        return "needs a terminal: standard input and output must be a terminal";
    }
    const char* type = std::getenv("TERM");
    if (type == nullptr || type[0] == '\0') {
        return "needs a terminal: TERM is not set";
    }
    int error = 0;
    if (::setupterm(type, STDOUT_FILENO, &error) != OK) {
        return std::string("needs a terminal: the terminal type \"") + type + "\" is unknown";
    }
    // A dialog needs the cursor placed and the screen cleared; "dumb" and
    // the consoles of editors can do neither.
    const bool addressable = Capability("cup") != nullptr && Capability("clear") != nullptr;
    ::del_curterm(cur_term);
    if (!addressable) {
        return std::string("needs a terminal: the terminal type \"") + type + "\" cannot place the cursor";
    }
    return std::nullopt;
}

Session::Session()
{
    if (::tcgetattr(STDIN_FILENO, &g_savedModes) == 0) {
        g_haveSavedModes = true;
    }
    g_screen = ::newterm(nullptr, stdout, stdin);
    ::set_term(g_screen);
    UseUnicode(std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0);
    const char* noColour = std::getenv("NO_COLOR");
    m_colour = ::has_colors() && (noColour == nullptr || noColour[0] == '\0');
    if (m_colour) {
        ::start_color();
        ::use_default_colors();
    }
    ::cbreak();
    ::noecho();
    ::nonl();
    ::keypad(stdscr, TRUE);
    ::curs_set(0);
    if (std::getenv("ESCDELAY") == nullptr) {
        ::set_escdelay(25); // Escape is a key here, not the start of a sequence
    }
    ::mouseinterval(0);
    ::mousemask(kLeftDown | kLeftUp | kWheelUp | kWheelDown, nullptr);

    BracketedPaste(true);

    g_restore.clear();
    for (const char* capability : {"sgr0", "cnorm", "rmkx", "BD", "rmcup"}) {
        AppendCapability(capability);
    }
    g_restore += "\033[?1000l\033[?1002l\033[?1006l"; // mouse reporting off
    g_restoreReady = 1;

    for (const int signal : kEndingSignals) {
        Install(signal, OnEndingSignal);
    }
    for (const int signal : kFatalSignals) {
        Install(signal, OnFatalSignal);
    }
}

Session::~Session()
{
    ::mousemask(0, nullptr);
    BracketedPaste(false);
    ::curs_set(1);
    ::endwin();
    ::delscreen(g_screen);
    g_screen = nullptr;
    g_restoreReady = 0;
    if (g_haveSavedModes) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedModes);
    }
    for (const int signal : kFatalSignals) {
        Install(signal, SIG_DFL);
    }
}

void Session::CheckSignals()
{
    if (g_signal != 0) {
        throw Interrupted{g_signal};
    }
}

} // namespace terminal
