#pragma once
// The batch output's file on the device, written with the calls Windows CE
// has: complete or not at all.
#include "framework/Text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace win32 {

// Writes all of `bytes` to an open file or pipe; 0, or the Windows error.
DWORD WriteAllBytes(HANDLE handle, const std::string& bytes);

// Writes `bytes` to `path`: into `<path>.ostrevane-new` first, flushed, then
// moved over `path` (Windows CE cannot replace a file by a rename, so the old
// one is deleted just before). Empty on success, else what went wrong.
std::string WriteWholeFile(const String16& path, const std::string& bytes);

} // namespace win32
