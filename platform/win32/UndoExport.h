#pragma once
// The undo of a deletion on the live registry: the subtree as it is before
// it goes, exported as regedit writes version 5, so that regedit or the
// tool's own --import puts every key back with every value, its type and its
// bytes.
#include "framework/Text.h"

#include <string>
#include <string_view>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace win32 {

// Appends the export of `name` below `parent`, whose path below
// HKEY_LOCAL_MACHINE is `parentPath`, and of everything below it to `text`:
// each key, then its values, then its subkeys, without recursion and
// without following a link (a link is kept as the key it is, with its
// SymbolicLinkValue). 0, ERROR_FILE_NOT_FOUND when the key is gone, or the
// Windows error that stopped it.
LONG ExportSubtree(HKEY parent, const String16& parentPath, const String16& name, String16& text);

// Writes the undo file of the exported `text` whole, its header first.
// Empty on success, else what went wrong.
std::string WriteUndoFile(const String16& path, std::u16string_view text);

} // namespace win32
