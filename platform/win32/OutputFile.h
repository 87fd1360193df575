#pragma once
// The batch output's file on the device, written with the calls Windows CE
// has: complete or not at all.
#include "framework/Text.h"

#include <string>

namespace win32 {

// Writes `bytes` to `path`: into `<path>.ostrevane-new` first, flushed, then
// moved over `path` (Windows CE cannot replace a file by a rename, so the old
// one is deleted just before). Empty on success, else what went wrong.
std::string WriteWholeFile(const String16& path, const std::string& bytes);

} // namespace win32
