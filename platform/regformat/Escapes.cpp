/*
 * Writes text in its quoted form and reads it back, copying whole runs between escapes on the way
 * in.
 */
#include "Escapes.h"

#include <algorithm>

namespace regformat {

String16 Escaped(std::u16string_view text)
{
    String16 out;
    for (const char16_t c : text) {
        if (c == u'\\' || c == u'"') {
            out += u'\\';
        }
        out += c == u'\n' ? String16(u"\\n") : String16(1, c);
    }
    return out;
}

QuotedEnd ReadQuoted(std::u16string_view text, std::size_t& at, String16* out)
{
    while (true) {
        // Most strings hold no escape: taken a run at a time.
        std::size_t stop = std::min(at, text.size());
        while (stop < text.size() && text[stop] != u'"' && text[stop] != u'\\') {
            ++stop;
        }
        if (out != nullptr) {
            // A position past the text's end is clamped, so this appends nothing where substr
            // would throw.
            out->append(text.substr(std::min(at, text.size()), stop - std::min(at, text.size())));
        }
        at = stop;
        if (at >= text.size()) {
            return QuotedEnd::Open;
        }
        if (text[at] == u'"') {
            ++at;
            return QuotedEnd::Closed;
        }
        // This last backslash is not put in the output.
        if (at + 1 >= text.size()) {
            at = text.size();
            return QuotedEnd::Open;
        }
        const char16_t escaped = text[at + 1];
        if (escaped != u'\\' && escaped != u'"' && escaped != u'n') {
            // The position stays on the backslash; the units before it are already in the output.
            return QuotedEnd::UnknownEscape;
        }
        if (out != nullptr) {
            *out += escaped == u'n' ? u'\n' : escaped;
        }
        // Steps over both units, so the next run does not take an escaped quote for the closing
        // one.
        at += 2;
    }
}

} // namespace regformat
