#pragma once
// The text of a .reg export as regedit writes version 5: a key line, its
// values, a blank line; UTF-16LE with its mark, CRLF. Every value type comes
// back on import with its bytes as they were.
#include "RegImport.h"
#include "framework/Text.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace regimport {

inline constexpr std::u16string_view kExportHeader = u"Windows Registry Editor Version 5.00\r\n\r\n";

// Said after the cause when an undo file cannot be kept.
inline constexpr const char* kNothingDeletedWithoutUndo = " (the undo file: nothing is deleted without it)";

// "[HKEY_LOCAL_MACHINE\<path>]" and its line break.
String16 ExportKeyLine(std::u16string_view path);

// One value's line(s): a string as "text" where its bytes are one whole
// string, a REG_DWORD of four bytes as dword:, anything else as hex: or
// hex(N): in regedit's wrapped lines of at most 80 characters.
String16 ExportValue(std::u16string_view name, bool isDefault, std::uint32_t type, std::string_view data);

// Why a name cannot stand in a .reg file's line so that the file imports
// back as it was (a key name with a NUL or a line break; a value name with a
// NUL or a carriage return: its line feed is written \n); nullptr when it can.
const char* UncarriedName(std::u16string_view name, bool keyName);

// The file's bytes for its text: the mark, then UTF-16LE.
std::string ExportBytes(std::u16string_view text);

} // namespace regimport
