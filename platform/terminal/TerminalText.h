#pragma once
// Untrusted text made safe to show on a terminal, and measured in columns.
// Registry names may hold anything; what comes out of here holds nothing
// that a terminal would take as a command.
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

// Chooses what stands in for what a terminal cannot show: UTF-8 terminals get
// U+FFFD and an ellipsis, others the code point ("<U+00E9>" in ASCII) and
// "...". Call once, after setlocale.
void UseUnicode(bool unicode);

// What model::ShownByCodePoint names is shown by its code point ("<U+202E>"),
// and so is what the locale's character set lacks; what a UTF-8 terminal
// cannot draw (no width) is U+FFFD.
std::wstring Sanitize(std::u16string_view text);

// The one width function: columns that sanitised text takes.
int Columns(std::wstring_view text);

// Sanitised text cut to `columns`, ending with an ellipsis when cut.
std::wstring Fit(std::wstring_view text, int columns);

// Sanitised text in lines of at most `columns`, broken between words; a word
// longer than a line is cut as Fit cuts it.
std::vector<std::wstring> Wrap(std::wstring_view text, int columns);

} // namespace terminal
