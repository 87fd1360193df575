#pragma once
// The escapes of a .reg file's quoted strings and value names, both ways in
// one place: what a writer escapes, a reader takes back.
#include "framework/Text.h"

#include <cstddef>
#include <string_view>

namespace regformat {

// Text as it stands between quotes: a backslash and a quote each behind a
// backslash, a line feed as \n, as regedit writes them.
String16 Escaped(std::u16string_view text);

enum class QuotedEnd { Closed, Open, UnknownEscape };

// Reads a quoted string from `text` at `at` (just past its opening quote),
// taking \\, \" and \n back; to `out` when given. Closed: `at` is past its
// closing quote. Open: the text ends first (a backslash that ends it escapes
// no quote). UnknownEscape: a backslash before any other character.
QuotedEnd ReadQuoted(std::u16string_view text, std::size_t& at, String16* out);

} // namespace regformat
