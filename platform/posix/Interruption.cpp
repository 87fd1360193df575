#include "Interruption.h"

#include "PosixFile.h"

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

namespace posix {
namespace {

volatile std::sig_atomic_t g_signal = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void Note(int signal)
{
    g_signal = signal;
}

} // namespace

void CatchEndingSignals()
{
    for (const int signal : kEndingSignals) {
        struct sigaction action {};
        action.sa_handler = Note;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART; // reads and writes go on; the run looks at the flag
        ::sigaction(signal, &action, nullptr);
    }
}

int EndingSignal()
{
    return g_signal;
}

void StopIfInterrupted(const std::string& file)
{
    if (g_signal != 0) {
        throw IoError{"not done: the run was interrupted, and " + file + " is as it was"};
    }
}

void EndBySignal(int signal)
{
    if (signal == SIGQUIT) {
        const rlimit noCore{0, 0}; // Ctrl-\ asked to quit, not for a core file
        ::setrlimit(RLIMIT_CORE, &noCore);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal); // the signal was blocked
}

} // namespace posix
