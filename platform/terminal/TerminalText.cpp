/*
 * Turns UTF-16 text into wide characters for the screen, and measures, cuts and wraps them by
 * columns. Text goes through Sanitize first, since the other functions measure what it returns;
 * Wrap cuts long words with Fit, and both count with Columns. Widths and conversions follow the C
 * locale, and g_unicode, set by UseUnicode, chooses the replacements and the ellipsis.
 */
#include "TerminalText.h"

#include "framework/Text.h"
#include "platform/common/NameCharacters.h"

#include <climits>
#include <cwchar>

namespace terminal {
namespace {

bool g_unicode = true;

// Whether the locale's character set has the character: Latin-1 has é,
// ASCII does not.
bool InCharacterSet(char32_t cp)
{
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    return std::wcrtomb(bytes, static_cast<wchar_t>(cp), &state) != static_cast<std::size_t>(-1) &&
           ::wcwidth(static_cast<wchar_t>(cp)) >= 0;
}

// Shown by its code point, as <U+202E>: seen, never obeyed.
void AppendCodePoint(std::wstring& out, char32_t cp)
{
    static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
    out += L"<U+";
    // U+202E takes 4 digits, with shifts 12, 8, 4 and 0; U+1F600 takes 5 and starts at shift 16.
    const int digits = cp > 0xFFFFF ? 6 : cp > 0xFFFF ? 5 : 4;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        out += kHex[(cp >> shift) & 0xF];
    }
    out += L'>';
}

int CharColumns(wchar_t c)
{
    const int width = ::wcwidth(c);
    return width < 0 ? 1 : width; // only sanitised text gets here
}

} // namespace

void UseUnicode(bool unicode)
{
    g_unicode = unicode;
}

std::wstring Sanitize(std::u16string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t begin = i;
        const char32_t cp = fw::CodePointAt(text, i);
        // Asked first, because the next branch passes everything left below 0x7F without a further
        // check. The units from begin up to i + 1 are those that made cp, two for a surrogate
        // pair.
        if (model::ShownByCodePoint(text, begin, i + 1, cp)) {
            AppendCodePoint(out, cp);
        } else if (cp < 0x7F) {
            out += static_cast<wchar_t>(cp);
        } else if (!g_unicode) {
            // Outside UTF-8 a character the locale cannot show is shown by
            // its code point too, so that two names never look the same.
            if (InCharacterSet(cp)) {
                out += static_cast<wchar_t>(cp);
            } else {
                AppendCodePoint(out, cp);
            }
        } else if (::wcwidth(static_cast<wchar_t>(cp)) < 0) {
            out += L'\uFFFD';
        } else {
            out += static_cast<wchar_t>(cp);
        }
    }
    return out;
}

int Columns(std::wstring_view text)
{
    int columns = 0;
    for (const wchar_t c : text) {
        columns += CharColumns(c);
    }
    return columns;
}

std::wstring Fit(std::wstring_view text, int columns)
{
    if (Columns(text) <= columns) {
        return std::wstring(text);
    }
    const std::wstring ellipsis = g_unicode ? L"\u2026" : L"...";
    // In 10 columns, a longer text keeps 9 columns before the one-column ellipsis, or 7 before
    // "...". In 2 columns "..." itself is cut to "..". A wide character that would pass the limit
    // is dropped whole, so the result may be a column short.
    const int room = columns - Columns(ellipsis);
    if (room < 0) {
        return ellipsis.substr(0, static_cast<std::size_t>(columns > 0 ? columns : 0));
    }
    std::wstring out;
    int used = 0;
    for (const wchar_t c : text) {
        const int width = CharColumns(c);
        if (used + width > room) {
            break;
        }
        out += c;
        used += width;
    }
    // Marks that combine with the last character kept stay with it.
    for (std::size_t i = out.size(); i < text.size() && CharColumns(text[i]) == 0; ++i) {
        out += text[i];
    }
    return out + ellipsis;
}

std::vector<std::wstring> Wrap(std::wstring_view text, int columns)
{
    std::vector<std::wstring> lines;
    std::wstring line;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t space = text.find(L' ', start);
        const std::size_t end = space == std::wstring_view::npos ? text.size() : space;
        const std::wstring word = Fit(text.substr(start, end - start), columns);
        // The 1 is the blank that would join the word on. In 10 columns, "aaaa bbbb" takes 9, and
        // a further "cccc" would make 14, so it starts a new line.
        if (!line.empty() && Columns(line) + 1 + Columns(word) > columns) {
            lines.push_back(std::move(line));
            // A moved-from string has no certain content, so it is cleared before reuse.
            line.clear();
        }
        line += (line.empty() ? L"" : L" ") + word;
        start = end + 1;
    }
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace terminal
