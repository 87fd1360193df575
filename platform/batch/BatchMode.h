#pragma once
// ostrevane --list|--check|--restore [--json] [FILE…]: the tool's model over any
// number of registry files, for scripts. No terminal is touched; the message
// boxes become lines on standard error naming the file.
#include "framework/Registry.h"
#include "framework/Windowing.h"

namespace batch {

// The framework's ports, which the batch mode sets for each file in turn.
struct Ports {
    fw::WindowingPort* windowing = nullptr;
    fw::RegistryPort* registry = nullptr;
};

// Whether the command line asks for the batch mode (any argument does).
bool Wanted(int argc);

// The exit statuses, here and in the device's own command line.
constexpr int kExitDone = 0;          // every file read (and every invalid entry deleted)
constexpr int kExitFailure = 1;       // any file not read, any deletion refused
constexpr int kExitUsage = 2;         // a wrong command line
constexpr int kExitInvalidFound = 3;  // --check: an invalid entry is there to delete

// Runs it; returns one of the exit statuses above.
int Run(int argc, char** argv, Ports& ports);

} // namespace batch
