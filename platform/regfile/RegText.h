#pragma once
// The text of a .reg file as its reader meets it: code units read where they
// lie (bytes, or UTF-16LE pairs of bytes), and key names decoded.
#include "RegDocument.h"
#include "platform/regformat/KeyNames.h"
#include "platform/regformat/UnitScan.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace regfile {

// Code unit `index` of text stored one or two (little-endian) bytes a unit.
inline char16_t UnitAt(const unsigned char* data, std::size_t index, std::size_t unitSize)
{
    return static_cast<char16_t>(unitSize == 2 ? regformat::UnitIn<2>(data, index) : regformat::UnitIn<1>(data, index));
}

enum class NameProblem { None, BadUtf8, BadUtf16 };

// A raw key name as UTF-16, in its file's encoding (8-bit text is UTF-8
// or Windows-1252 as the whole file is); behind a UTF-8 mark it must be
// UTF-8. A lone surrogate of UTF-16 is told, and kept in `out` as it is.
NameProblem DecodeName(const char* data, std::size_t bytes, Encoding encoding, String16& out);
// A raw key name of ASCII alone as UTF-16 units into `to`, which has room
// for as many units as the name has; false, with `to` partly written, if
// any unit is beyond ASCII.
bool WidenAsciiName(const char* data, std::size_t bytes, Encoding encoding, char16_t* to);
// The same, folded as fw::FoldCase folds.
bool FoldAsciiName(const char* data, std::size_t bytes, Encoding encoding, char16_t* to);

} // namespace regfile
