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
// SymbolicLinkValue). Empty on success, and when the key is gone (there is
// nothing to keep); else why the subtree cannot be exported whole ("cannot
// export NAME: ..."), and `text` is as it was.
std::string ExportSubtree(HKEY parent, const String16& parentPath, const String16& name, String16& text);

// Writes the undo file of the exported `text` whole, its header first, to
// `path` or, where that is taken, the next free name after it; an undo file
// is never replaced. `written` is where it went. Empty on success, else what
// went wrong.
std::string WriteNewUndoFile(const String16& path, std::u16string_view text, String16& written);
// Writes it over `path`, the undo file of this batch written before.
std::string RewriteUndoFile(const String16& path, std::u16string_view text);

} // namespace win32
