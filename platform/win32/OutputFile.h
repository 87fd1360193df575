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

// What a Windows error means, in words.
std::string ErrorText(DWORD error);
// Why the registry's changes were not written to storage (RegFlushKey).
std::string FlushFailure(DWORD error);

// The new file written beside `path` before it replaces it:
// `<name>.ostrevane-new`, the name cut and marked with a hash of the whole
// name where that would pass the 255 units a file name may have.
String16 NewFileBeside(const String16& path);

// Writes `bytes` to `path`: into the new file beside it first, flushed, then
// moved over `path` (Windows CE cannot replace a file by a rename, so the old
// one is deleted just before). A device (NUL, CON, COM1 ...) is written
// directly. Empty on success, else what went wrong.
std::string WriteWholeFile(const String16& path, const std::string& bytes);

// Writes `bytes` to a new file that replaces none: under `path`, or the next
// free name after it (regimport::NumberedUndoName), the move into place
// failing where the name is taken, also when two writers move at once.
// `written` is where it went. Empty on success, else what went wrong.
std::string WriteNewFile(const String16& path, const std::string& bytes, String16& written);

} // namespace win32
