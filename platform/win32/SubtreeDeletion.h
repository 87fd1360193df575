#pragma once
// Deleting a key with everything below it on the live registry.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace win32 {

// The access every key of the tool is opened with. Windows CE ignores the
// mask; desktop Windows enforces it: listed, read, given new subkeys, and
// rid of subkeys with their subtrees.
constexpr REGSAM kKeyAccess = KEY_READ | KEY_CREATE_SUB_KEY | DELETE;

// Room for a subkey's name when walking below a key: longer than any name a
// registry holds (255 units; Wine stores 256), so no name stops the walk.
constexpr DWORD kKeyNameBuffer = 512;

// Deletes `name` below `parent` and its subtree, depth first and without
// recursion, so no shape of the registry can exhaust the stack. No link is
// followed: every key is opened as itself, and a link is deleted as the link.
// A key below `name` that another program deletes meanwhile is gone, as
// wanted. 0; ERROR_FILE_NOT_FOUND when `name` itself is gone already; or the
// Windows error that stopped it (what was deleted before stays deleted).
// `removed` is set once any key or link went, also where it then stopped.
LONG DeleteSubtree(HKEY parent, const wchar_t* name, bool& removed);

} // namespace win32
