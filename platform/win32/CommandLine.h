#pragma once
// The arguments of a Windows command line, split as the C runtime splits
// them: blanks separate, double quotes group, and backslashes escape a quote
// only when they come right before one. Windows CE hands the program the
// line and nothing else, so the platform splits it itself.
#include "framework/Text.h"

#include <vector>

namespace win32 {

std::vector<String16> SplitCommandLine(std::u16string_view line);

} // namespace win32
