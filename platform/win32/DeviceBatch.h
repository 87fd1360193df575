#pragma once
// ostrevane.exe --list|--check|--restore [--json] [--output FILE]
// [--undo-reg FILE], and --import FILE.reg: the batch mode on the device's
// own registry, for device management and detection and remediation scripts. No window is made: the message boxes become lines of
// the output. The results go to FILE (UTF-8) when given, and to the standard
// output where the process has one.
#include "Win32Registry.h"
#include "framework/Registry.h"
#include "framework/Text.h"
#include "framework/Windowing.h"

#include <vector>

namespace win32 {

// Runs it with the framework's windowing port pointed at a window-less one
// for the run, and its registry port watched. Returns the batch mode's exit
// status.
int RunDeviceBatch(const std::vector<String16>& arguments, fw::WindowingPort*& windowing,
                   fw::RegistryPort*& registry, Win32Registry& live);

} // namespace win32
