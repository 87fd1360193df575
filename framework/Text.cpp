/*
 * Converts text between UTF-16, UTF-8 and Windows-1252, and to little-endian UTF-16 bytes. ToUtf8
 * reads code points with CodePointAt and writes them with AppendUtf8, while FromUtf8 decodes each
 * sequence itself and writes it with AppendUtf16. FromEightBit tries UTF-8 first and falls back to
 * Windows-1252. Malformed input does not stop the UTF-8 conversions, whereas ToWindows1252 returns
 * false at the first unit it cannot map.
 */
#include "Text.h"

#include <algorithm>

namespace fw {

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC takes this branch and becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

void AppendUtf16(String16& out, char32_t cp)
{
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // Splits the remaining 20 bits into two halves of ten: U+1F600 leaves 0xF600, which gives
        // D83D DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

} // namespace

// Leaves `index` on the last unit it used, so the caller's own increment steps past a pair. An
// unpaired surrogate is returned as it is. `index` must be inside the text.
char32_t CodePointAt(std::u16string_view text, std::size_t& index)
{
    const char32_t unit = text[index];
    if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < text.size() && text[index + 1] >= 0xDC00 &&
        text[index + 1] <= 0xDFFF) {
        return 0x10000 + ((unit - 0xD800) << 10) + (text[++index] - 0xDC00);
    }
    return unit;
}

std::string ToUtf16Le(std::u16string_view text)
{
    std::string bytes;
    bytes.reserve(2 * text.size());
    for (const char16_t unit : text) {
        // The low byte goes first, whatever the machine's own byte order: 0x20AC becomes AC 20.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

std::string ToUtf8(std::u16string_view text)
{
    // Most text is ASCII at least at its start: a unit a byte, written in place.
    std::string out(text.size(), '\0');
    char* const to = out.data();
    size_t ascii = 0;
    for (; ascii < text.size() && text[ascii] < 0x80; ++ascii) {
        to[ascii] = static_cast<char>(text[ascii]);
    }
    if (ascii == text.size()) {
        return out;
    }
    out.resize(ascii);
    // A unit needs at most three bytes, and a surrogate pair four for its two units. With 4 ASCII
    // units out of 10 this reserves 10 + 12 = 22, which is 4 + 6 * 3.
    out.reserve(text.size() + (text.size() - ascii) * 2);
    for (size_t i = ascii; i < text.size(); ++i) {
        const char32_t cp = CodePointAt(text, i);
        // UTF-8 has no form for a lone surrogate, so U+FFFD stands in for it.
        AppendUtf8(out, cp >= 0xD800 && cp <= 0xDFFF ? kReplacement : cp);
    }
    return out;
}

String16 FromUtf8(std::string_view text, InvalidBytes invalid)
{
    String16 out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the sequence length; 0 marks a byte that cannot start one,
        // such as a continuation byte.
        int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 80 has the right shape but decodes to 0, below the two-byte minimum of 0x80, so it is
        // refused.
        valid = valid && cp >= kMinimum[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (valid) {
            AppendUtf16(out, cp);
            i += length;
        } else {
            // One bad byte yields one unit and decoding resumes at the very next byte. Outside
            // Replace mode the byte stays readable in the unit: 0xE9 becomes 0xDCE9, a lone low
            // surrogate that valid input cannot produce.
            out += invalid == InvalidBytes::Replace ? static_cast<char16_t>(kReplacement)
                                                    : static_cast<char16_t>(0xDC00 | static_cast<unsigned char>(text[i]));
            ++i;
        }
    }
    return out;
}

// Windows-1252's 0x80..0x9F; the rest of the high half is Latin-1. The
// five bytes it leaves unassigned are the C1 controls of their own value,
// as Windows maps them, so that no two bytes read as one character.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool ToWindows1252(std::u16string_view text, std::string& out)
{
    out.clear();
    for (const char16_t unit : text) {
        if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
            out += static_cast<char>(unit);
            continue;
        }
        // The position in the table gives the byte: U+2019 is at index 18, so it becomes 0x92. On
        // failure `out` keeps what was converted so far.
        const auto* high = std::find(std::begin(kWindows1252High), std::end(kWindows1252High), unit);
        if (high == std::end(kWindows1252High)) {
            return false;
        }
        out += static_cast<char>(0x80 + (high - std::begin(kWindows1252High)));
    }
    return true;
}

String16 FromEightBit(std::string_view text)
{
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
        return String16(text.begin(), text.end());
    }
    // A lone E9 decodes to an invalid-byte unit that encodes back as EF BF BD; the mismatch sends
    // the whole text to Windows-1252, where it reads as U+00E9.
    String16 out = FromUtf8(text);
    if (ToUtf8(out) == text) { // valid UTF-8 comes back unchanged
        return out;
    }
    return FromWindows1252(text);
}

String16 FromWindows1252(std::string_view text)
{
    String16 out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : static_cast<char16_t>(byte);
    }
    return out;
}

} // namespace fw
