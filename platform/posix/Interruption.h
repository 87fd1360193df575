#pragma once
// A run asked to end (SIGINT, SIGTERM, SIGHUP) finishes what cannot be left
// half done, leaves nothing else behind and then ends as the signal would
// have ended it. Until a program catches them, these signals end it at once.
#include <string>

namespace posix {

// From now on the ending signals are noted rather than obeyed.
void CatchEndingSignals();

// The ending signal that arrived, or 0.
int EndingSignal();

// Throws IoError, saying that `file` was left as it was, when an ending
// signal arrived: for the points after which a change can still be dropped.
void StopIfInterrupted(const std::string& file);

// Ends the program as `signal` ends it, for the shell's status (128 + its
// number); SIGQUIT without a core file.
[[noreturn]] void EndBySignal(int signal);

} // namespace posix
