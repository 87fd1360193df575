#pragma once
// A registry value as a .reg file holds it, and where a file's text is
// wrong: what every reader of the format reads values into.
#include "framework/Text.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace regformat {

// Where an import file is wrong: its line (from 1) and what is wrong there.
struct ImportError : std::runtime_error {
    ImportError(int lineNumber, const std::string& what)
        : std::runtime_error("line " + std::to_string(lineNumber) + ": " + what), line(lineNumber), reason(what)
    {
    }
    int line;
    std::string reason;
    std::size_t byte = 0; // where that line begins in the file (told by CheckImport)
};

// How a file's text is encoded: UTF-16LE behind its mark, UTF-8 behind its
// mark, or 8-bit text without one, read as one encoding throughout: ASCII
// alone (which reads alike either way), else UTF-8 where all of it is,
// else Windows-1252.
enum class Encoding { Utf16Le, Utf8Bom, Ascii, Utf8, Windows1252 };

// The encoding of 8-bit text without a mark, from what all of it holds.
inline Encoding EightBitEncoding(bool beyondAscii, bool utf8)
{
    return !beyondAscii ? Encoding::Ascii : utf8 ? Encoding::Utf8 : Encoding::Windows1252;
}

// Whether text is 8-bit without a mark.
inline bool IsEightBit(Encoding encoding)
{
    return encoding == Encoding::Ascii || encoding == Encoding::Utf8 || encoding == Encoding::Windows1252;
}

// Registry value types, numbered as the registry numbers them.
inline constexpr std::uint32_t kString = 1;     // REG_SZ
inline constexpr std::uint32_t kDword = 4;      // REG_DWORD

struct Value {
    int line = 0;           // where it begins
    String16 name;          // empty for the default value (@)
    bool isDefault = false;
    bool remove = false;    // "name"=-
    std::uint32_t type = 0;
    std::string data;       // the bytes the registry holds
    std::string_view bytes; // its lines as the file holds them, line breaks included
    // Why its name or data cannot be read, where they cannot: a registry
    // file carries such a value as its lines stand; the live registry,
    // which holds values rather than lines, refuses it.
    std::string problem;
    int problemLine = 0; // the line it is found on
    bool nameAsWritten = false; // its name could not be read: `name` is as the file spells it
};

} // namespace regformat
