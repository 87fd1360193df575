/*
 * Tells why a key path or value name is refused, as fixed text, or nullptr. A key path takes two
 * steps: FactsOf gathers facts in one pass, and KeyPathProblem judges them without seeing the
 * path. Value names are searched directly; both routes share HasLoneSurrogate.
 */
#include "NameRules.h"

#include <algorithm>

namespace regformat {

const char* KeyPathProblem(const PathFacts& facts)
{
    if (facts.nul) {
        return kNulInKeyName;
    }
    if (facts.badUtf8) {
        return kBadUtf8InKeyName;
    }
    if (facts.shortest == 0) {
        return kEmptyKeyName;
    }
    return nullptr;
}

PathFacts FactsOf(std::u16string_view path, bool utf8)
{
    // One pass over the path: its names' lengths, a NUL, a surrogate.
    std::size_t shortest = path.size();
    std::size_t longest = 0;
    std::size_t nameStart = 0;
    unsigned nul = 0;
    unsigned surrogate = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned unit = path[i];
        if (unit == u'\\') {
            shortest = std::min(shortest, i - nameStart);
            longest = std::max(longest, i - nameStart);
            nameStart = i + 1;
        }
        nul |= unit == 0 ? 1 : 0;
        // True for either half of a pair, so a valid pair sets it too and HasLoneSurrogate must
        // still decide.
        surrogate |= (unit & 0xF800) == 0xD800 ? 1 : 0;
    }
    PathFacts facts;
    // The last name has no backslash after it. For "ab\" this gives 3 - 3 = 0, so a trailing
    // backslash counts as an empty name.
    facts.shortest = std::min(shortest, path.size() - nameStart);
    facts.longest = std::max(longest, path.size() - nameStart);
    facts.nul = nul != 0;
    facts.badUtf8 = utf8 && surrogate != 0 && HasLoneSurrogate(path);
    return facts;
}

const char* ValueNameProblem(std::u16string_view name, bool utf8)
{
    if (name.find(u'\0') != std::u16string_view::npos) {
        return "NUL character in a value name";
    }
    if (utf8 && HasLoneSurrogate(name)) {
        return "invalid UTF-8 in a value name";
    }
    return nullptr;
}

bool HasLoneSurrogate(std::u16string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Skips the low half, which the next turn would otherwise report as lone.
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

} // namespace regformat
