#pragma once
// An undo file is never replaced: where its name is taken (a run repeated,
// two runs at once, a job with a fixed path), the new one takes the next free
// of NAME.1.reg, NAME.2.reg ... (NAME.1, NAME.2 ... for a name that does not
// end in .reg). One rule for every form of the tool.
#include <string>
#include <string_view>

namespace regimport {

// How many numbered names are tried before the place counts as full.
inline constexpr unsigned kMostUndoNumbers = 99999;

// The name an undo file tries at its `number`th attempt (0: the name asked for).
template <class Char>
std::basic_string<Char> NumberedUndoName(std::basic_string_view<Char> path, unsigned number)
{
    std::basic_string<Char> name(path);
    if (number == 0) {
        return name;
    }
    std::basic_string<Char> suffix(1, Char('.'));
    for (const char digit : std::to_string(number)) {
        suffix += Char(digit);
    }
    const auto lower = [](Char c) { return c >= Char('A') && c <= Char('Z') ? Char(c - 'A' + 'a') : c; };
    const bool dotReg = name.size() > 4 && name[name.size() - 4] == Char('.') && lower(name[name.size() - 3]) == Char('r') &&
                        lower(name[name.size() - 2]) == Char('e') && lower(name[name.size() - 1]) == Char('g');
    name.insert(dotReg ? name.size() - 4 : name.size(), suffix);
    return name;
}

} // namespace regimport
