#pragma once
// The one rule, for every place a name is shown (the terminal's lists, the
// batch output), of which characters are shown by their code point and never
// drawn as they are: those that act on a terminal or reorder what follows
// (controls, bidirectional controls), and those that draw nothing or look
// like another character, so that two different names could look the same
// (default-ignorable characters, every space but U+0020, line and paragraph
// separators, private-use characters, noncharacters, unpaired surrogates, a
// combining mark that would join onto what stands before the name, and
// spaces at either end of it).
#include <cstddef>
#include <string_view>

namespace model {

// Whether the code point at [begin, end) of `name` (a surrogate pair, or one
// unit) is shown by its code point.
bool ShownByCodePoint(std::u16string_view name, std::size_t begin, std::size_t end, char32_t codePoint);

} // namespace model
