#pragma once
// ostrevane --list|--restore [--json] [FILE…]: the tool's model over any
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
bool Wanted(int argc, char** argv);

// Runs it; returns the exit status: 0 when every file was read (and, when
// restoring, every invalid entry deleted), 1 when any was not, 2 for a wrong
// command line.
int Run(int argc, char** argv, Ports& ports);

} // namespace batch
