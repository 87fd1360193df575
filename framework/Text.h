#pragma once
// Strings of the tool and the framework are UTF-16, because registry names are
// compared unit by unit. Conversion happens only at an edge (terminal, file).
#include <string>
#include <string_view>

using String16 = std::u16string;

namespace fw {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);

// The code point at `index`: a surrogate pair taken whole (`index` is moved
// to its second unit), a lone surrogate as it is.
char32_t CodePointAt(std::u16string_view text, std::size_t& index);

// UTF-16 as the bytes of UTF-16LE, the units as they are.
std::string ToUtf16Le(std::u16string_view text);

// One code point (not a surrogate) as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

// What an invalid byte of UTF-8 becomes: U+FFFD, or the lone surrogate
// U+DC80..U+DCFF that keeps the byte (the convention of Python's
// surrogateescape, which os.fsencode reads back), for names that must stay
// told apart and recoverable.
enum class InvalidBytes { Replace, Keep };

// UTF-8 to UTF-16.
String16 FromUtf8(std::string_view text, InvalidBytes invalid = InvalidBytes::Replace);

// 8-bit text as .reg files hold it: UTF-8 where it is valid UTF-8, else
// Windows-1252 (whose five unassigned bytes become U+FFFD).
String16 FromEightBit(std::string_view text);
// Windows-1252 alone.
String16 FromWindows1252(std::string_view text);

// Text as Windows-1252 into `out`; false when a character has no byte there.
bool ToWindows1252(std::u16string_view text, std::string& out);

} // namespace fw
