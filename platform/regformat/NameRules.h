#pragma once
// What a name in a .reg file may hold, and the other refusals the store's
// reader and the import share: one set of rules for the reader of a registry
// file and for the import that writes into one (or into the live registry),
// so that whatever an import writes, the store reads.
#include <cstddef>
#include <string_view>

namespace regformat {

inline constexpr const char* kOddUtf16 = "invalid UTF-16: the file has an odd number of bytes";
// A value's data carried on by a backslash to a blank line or a key line.
inline constexpr const char* kBrokenContinuation = "broken continuation: a line ends in '\\' but no data follows";
inline constexpr const char* kNulInKeyName = "NUL character in a key name";
inline constexpr const char* kBadUtf8InKeyName = "invalid UTF-8 in a key name";
inline constexpr const char* kEmptyKeyName = "empty key name in a key path";

// What a key path below HKEY_LOCAL_MACHINE holds, name by name.
struct PathFacts {
    bool nul = false;         // a NUL anywhere in it
    bool badUtf8 = false;     // bytes that are not UTF-8 behind a UTF-8 mark
    std::size_t shortest = 0; // units of its shortest name
    std::size_t longest = 0;  // and of its longest
};

// Why a key path of these facts cannot stand under the printers key (it
// could be listed but never acted on by its name); nullptr when it can.
// A lone surrogate of UTF-16 can: it is listed escaped and deleted by name.
const char* KeyPathProblem(const PathFacts& facts);

// The facts of a decoded path, names parted by '\\'; `utf8` when its text
// came from UTF-8, whose invalid bytes decode to U+DC80..U+DCFF.
PathFacts FactsOf(std::u16string_view path, bool utf8);

// Why a value's name cannot be written: a NUL would cut it short, and
// invalid UTF-8 would change it. nullptr when it can.
const char* ValueNameProblem(std::u16string_view name, bool utf8);

// Whether text holds a surrogate that is not half of a pair: UTF-16 can hold
// it, a UTF-8 or 8-bit file cannot.
bool HasLoneSurrogate(std::u16string_view text);

} // namespace regformat
