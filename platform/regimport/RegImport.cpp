#include "RegImport.h"

#include "platform/regformat/NameRules.h"
#include "framework/KeyName.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace regimport {
namespace {

constexpr std::u16string_view kRoot = u"HKEY_LOCAL_MACHINE";
constexpr std::u16string_view kPrinters = u"Printers";

// One line of the file: where its text lies in the decoded text, and its bytes in the file.
struct Line {
    std::size_t textStart;  // into the decoded text
    std::size_t textEnd;    // its line break excluded
    std::size_t breakEnd;   // included
    std::size_t byteStart;  // of the line, in the file
};

// A file's text decoded once, in one piece, and its lines.
struct Lines {
    std::shared_ptr<String16> text = std::make_shared<String16>();
    std::vector<Line> lines;

    std::size_t size() const { return lines.size(); }
    std::u16string_view Text(std::size_t index) const
    {
        return std::u16string_view(*text).substr(lines[index].textStart, lines[index].textEnd - lines[index].textStart);
    }
    // Lines [first, last], their line breaks included.
    std::u16string_view Span(std::size_t first, std::size_t last) const
    {
        return std::u16string_view(*text).substr(lines[first].textStart, lines[last].breakEnd - lines[first].textStart);
    }
    bool Broken(std::size_t index) const { return lines[index].breakEnd != lines[index].textEnd; }
};

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

std::u16string_view Trimmed(std::u16string_view text)
{
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool SameName(std::u16string_view a, std::u16string_view b)
{
    return fw::CompareKeyNames(a, b) == 0;
}

// Bytes widened to as many UTF-16 units; whether any is beyond ASCII (0x80
// set in what is returned).
char16_t WidenBytes(const unsigned char* from, std::size_t count, char16_t* to)
{
    unsigned all = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i seen = zero;
    for (; i + 16 <= count; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        seen = _mm_or_si128(seen, bytes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
    all = _mm_movemask_epi8(seen) != 0 ? 0x80 : 0;
#endif
    for (; i < count; ++i) {
        all |= from[i];
        to[i] = from[i];
    }
    return static_cast<char16_t>(all);
}

// Bit i set where unit i of the 16 bytes from `data` is a CR or an LF (for
// UTF-16, bit 2i of each pair).
template <std::size_t UnitSize>
unsigned BreaksIn16Bytes(const unsigned char* data)
{
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
    if constexpr (UnitSize == 1) {
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')))));
    } else {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(bytes, _mm_set1_epi16('\n')),
                                                                    _mm_cmpeq_epi16(bytes, _mm_set1_epi16('\r'))))) &
               0x5555u;
    }
#else
    unsigned mask = 0;
    for (std::size_t i = 0; i < 16; i += UnitSize) {
        const unsigned unit = UnitSize == 2 ? data[i] | (data[i + 1] << 8) : data[i];
        mask |= static_cast<unsigned>(unit == '\n' || unit == '\r') << i;
    }
    return mask;
#endif
}

// The lines of text that decodes to itself unit for unit (UTF-16LE, or
// 8-bit text all ASCII), already in `lines.text`: found from the marks of
// their breaks, sixteen bytes at a time.
template <std::size_t UnitSize>
void SplitDecoded(std::string_view bytes, std::size_t offset, Lines& lines)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const String16& text = *lines.text;
    const std::size_t units = text.size();
    lines.lines.reserve(units / 32 + 1);
    const auto add = [&](std::size_t start, std::size_t lineBreak) {
        std::size_t next = lineBreak;
        if (next < units && text[next] == u'\r') {
            ++next;
        }
        if (next < units && text[next] == u'\n') {
            ++next;
        }
        lines.lines.push_back(Line{start, lineBreak, next, offset + start * UnitSize});
        return next;
    };
    std::size_t start = 0;
    std::size_t at = 0; // units whose breaks are passed
    for (; at + 16 / UnitSize <= units; at += 16 / UnitSize) {
        for (unsigned breaks = BreaksIn16Bytes<UnitSize>(data + at * UnitSize); breaks != 0; breaks &= breaks - 1) {
            const std::size_t lineBreak = at + static_cast<std::size_t>(std::countr_zero(breaks)) / UnitSize;
            if (lineBreak >= start) { // else the LF of a CR LF already taken
                start = add(start, lineBreak);
            }
        }
    }
    for (; at < units; ++at) {
        if (at >= start && (text[at] == u'\n' || text[at] == u'\r')) {
            start = add(start, at);
        }
    }
    if (start < units || lines.lines.empty()) {
        lines.lines.push_back(Line{start, units, units, offset + start * UnitSize});
    }
}

// Decodes the lines of 8-bit text that hold bytes beyond ASCII, as its
// readers decode them (UTF-8 where a line is valid UTF-8, or behind a UTF-8
// mark, where invalid bytes stay told apart as U+DC80..U+DCFF so that a name
// holding them is refused rather than changed; else Windows-1252). The text,
// widened byte for byte, is rewritten in place: a line never decodes to more
// units than it has bytes.
void DecodeBeyondAscii(std::string_view bytes, std::size_t offset, Encoding encoding, Lines& lines)
{
    char16_t* const out = lines.text->data();
    std::size_t written = 0;
    for (Line& line : lines.lines) {
        const std::size_t start = line.textStart;
        const std::size_t breakSize = line.breakEnd - line.textEnd;
        const std::string_view raw = bytes.substr(line.byteStart - offset, line.textEnd - start);
        line.textStart = written;
        if (std::any_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            const String16 decoded =
                encoding == Encoding::Utf8Bom ? fw::FromUtf8(raw, fw::InvalidBytes::Keep) : fw::FromEightBit(raw);
            std::copy(decoded.begin(), decoded.end(), out + written);
            written += decoded.size();
            std::memmove(out + written, out + line.textEnd, breakSize * sizeof(char16_t));
        } else {
            std::memmove(out + written, out + start, (line.breakEnd - start) * sizeof(char16_t));
            written += raw.size();
        }
        line.textEnd = written;
        written += breakSize;
        line.breakEnd = written;
    }
    lines.text->resize(written);
}

Lines LinesOf(std::string_view bytes, std::size_t offset, Encoding encoding)
{
    Lines lines;
    String16& text = *lines.text;
    if (encoding == Encoding::Utf16Le) {
        text.resize(bytes.size() / 2);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(text.data(), bytes.data(), 2 * text.size());
        } else {
            for (std::size_t i = 0; i < text.size(); ++i) {
                text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                                static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
            }
        }
        SplitDecoded<2>(bytes, offset, lines);
        return lines;
    }
    // 8-bit text: its line breaks are the same bytes in every encoding it
    // may be in (UTF-8 or Windows-1252), and found before it is decoded.
    text.resize(bytes.size());
    const bool ascii =
        (WidenBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text.data()) & 0x80) == 0;
    SplitDecoded<1>(bytes, offset, lines);
    if (!ascii) {
        DecodeBeyondAscii(bytes, offset, encoding, lines);
    }
    return lines;
}

Lines LinesOfFile(std::string_view bytes, Encoding& encoding)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        encoding = Encoding::Utf16Le;
        Lines lines = LinesOf(bytes.substr(2), 2, encoding);
        if (bytes.size() % 2 != 0) {
            // The stray byte is on the last line, or past its break on one of its own.
            throw ImportError(static_cast<int>(lines.size() + (lines.Broken(lines.size() - 1) ? 1 : 0)), kOddUtf16);
        }
        return lines;
    }
    if ((bytes.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF) ||
        (bytes.size() >= 2 && (data[0] == 0) != (data[1] == 0))) {
        throw ImportError(1, "UTF-16 without a byte-order mark (or big-endian): regedit's files are UTF-16LE "
                             "beginning with FF FE");
    }
    const bool utf8Mark = bytes.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
    encoding = utf8Mark ? Encoding::Utf8Bom : Encoding::EightBit;
    const std::size_t offset = utf8Mark ? 3 : 0;
    return LinesOf(bytes.substr(offset), offset, encoding);
}

// Reads a quoted string from `text` at `at` (just past its opening quote):
// \\ and \" stand for themselves, \n for a line feed, as regedit writes
// them. Leaves `at` past the closing quote; the string goes to `out`, when
// given.
void Quoted(std::u16string_view text, std::size_t& at, int line, String16* out)
{
    while (true) {
        // Most strings hold no escape: taken a run at a time.
        std::size_t stop = std::min(at, text.size());
        while (stop < text.size() && text[stop] != u'"' && text[stop] != u'\\') {
            ++stop;
        }
        if (out != nullptr) {
            out->append(text.substr(std::min(at, text.size()), stop - std::min(at, text.size())));
        }
        at = stop;
        if (at >= text.size() || text[at] == u'"') {
            break;
        }
        if (at + 1 >= text.size()) {
            at = text.size(); // a backslash that ends the line escapes no quote: the string is open
            break;
        }
        const char16_t escaped = text[at + 1];
        if (escaped != u'\\' && escaped != u'"' && escaped != u'n') {
            throw ImportError(line, "an unknown escape in a string: a backslash is written \\\\");
        }
        if (out != nullptr) {
            *out += escaped == u'n' ? u'\n' : escaped;
        }
        at += 2;
    }
    if (at >= text.size()) {
        throw ImportError(line, "a string without its closing quote");
    }
    ++at;
}

void ExpectEnd(std::u16string_view rest, int line)
{
    if (!Trimmed(rest).empty()) {
        throw ImportError(line, "more after the value's data: " + fw::ToUtf8(Trimmed(rest)));
    }
}

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

// The bytes of a hex list ("0a,00,ff"), over its continuation lines, to
// `bytes` when given.
void HexBytes(const Lines& lines, std::size_t& index, std::u16string_view first, int lineBase, std::string* bytes)
{
    std::u16string_view text = first;
    while (true) {
        const int line = lineBase + static_cast<int>(index);
        std::u16string_view part = Trimmed(text.substr(0, text.find(u';'))); // a comment may follow
        const bool continues = !part.empty() && part.back() == u'\\';
        if (continues) {
            part.remove_suffix(1);
        }
        std::size_t at = 0;
        while (at < part.size()) {
            while (at < part.size() && IsBlank(part[at])) {
                ++at;
            }
            if (at == part.size()) {
                break;
            }
            if (at + 1 >= part.size() || HexDigit(part[at]) < 0 || HexDigit(part[at + 1]) < 0) {
                throw ImportError(line, "a byte is two hex digits, bytes are parted by commas");
            }
            if (bytes != nullptr) {
                *bytes += static_cast<char>(HexDigit(part[at]) * 16 + HexDigit(part[at + 1]));
            }
            at += 2;
            while (at < part.size() && IsBlank(part[at])) {
                ++at;
            }
            if (at < part.size()) {
                if (part[at] != u',') {
                    throw ImportError(line, "a byte is two hex digits, bytes are parted by commas");
                }
                ++at;
            }
        }
        if (!continues) {
            return;
        }
        if (++index >= lines.size()) {
            throw ImportError(line, "a value's data goes on past the end of the file");
        }
        text = lines.Text(index);
        if (Trimmed(text).empty() || Trimmed(text).front() == u'[') {
            throw ImportError(line + 1, kBrokenContinuation);
        }
    }
}

// A REG_SZ's bytes: the text as UTF-16LE, and its NUL.
std::string Utf16LeWithNul(std::u16string_view text)
{
    std::string bytes(2 * text.size() + 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
}

// Reads the value that begins on lines[index], moving `index` to its last
// line, into `value` when given. `lineBase` is the number of lines[0];
// `utf8`, whether the text came from UTF-8.
void ParseValue(const Lines& lines, std::size_t& index, int lineBase, bool utf8, Value* value)
{
    const std::size_t first = index;
    const int line = lineBase + static_cast<int>(index);
    const std::u16string_view text = lines.Text(index);
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) {
        ++at;
    }
    Value read;
    Value& out = value != nullptr ? *value : read;
    out.line = line;
    if (text[at] == u'@') {
        out.isDefault = true;
        ++at;
    } else {
        const std::size_t nameStart = ++at;
        Quoted(text, at, line, value != nullptr ? &out.name : nullptr);
        // Told from the name as written: its escapes make neither a NUL nor a surrogate.
        if (const char* problem = ValueNameProblem(text.substr(nameStart, at - 1 - nameStart), utf8)) {
            throw ImportError(line, problem);
        }
    }
    while (at < text.size() && IsBlank(text[at])) {
        ++at;
    }
    if (at >= text.size() || text[at] != u'=') {
        throw ImportError(line, "a value's name is followed by '='");
    }
    ++at;
    while (at < text.size() && IsBlank(text[at])) {
        ++at;
    }
    const std::u16string_view data = text.substr(at);
    if (data.starts_with(u"-")) {
        ExpectEnd(data.substr(1), line);
        out.remove = true;
    } else if (data.starts_with(u"\"")) {
        std::size_t end = 1;
        out.type = kString;
        String16 string;
        Quoted(data, end, line, value != nullptr ? &string : nullptr);
        if (value != nullptr) {
            out.data = Utf16LeWithNul(string);
        }
        ExpectEnd(data.substr(end), line);
    } else if (data.size() >= 6 && SameName(data.substr(0, 6), u"dword:")) {
        const std::u16string_view digits = Trimmed(data.substr(6));
        if (digits.empty() || digits.size() > 8 ||
            !std::all_of(digits.begin(), digits.end(), [](char16_t c) { return HexDigit(c) >= 0; })) {
            throw ImportError(line, "a dword is up to eight hex digits");
        }
        std::uint32_t number = 0;
        for (const char16_t c : digits) {
            number = number * 16 + static_cast<std::uint32_t>(HexDigit(c));
        }
        out.type = kDword;
        for (int shift = 0; value != nullptr && shift < 32; shift += 8) {
            out.data += static_cast<char>((number >> shift) & 0xFF);
        }
    } else if (data.size() >= 3 && SameName(data.substr(0, 3), u"hex")) {
        std::size_t colon = 3;
        out.type = 3; // REG_BINARY
        if (colon < data.size() && data[colon] == u'(') {
            const std::size_t close = data.find(u')', colon);
            const std::u16string_view digits = close == std::u16string_view::npos
                                                   ? std::u16string_view()
                                                   : data.substr(colon + 1, close - colon - 1);
            if (digits.empty() || digits.size() > 8 ||
                !std::all_of(digits.begin(), digits.end(), [](char16_t c) { return HexDigit(c) >= 0; })) {
                throw ImportError(line, "a type is hex(N), N up to eight hex digits");
            }
            out.type = 0;
            for (const char16_t c : digits) {
                out.type = out.type * 16 + static_cast<std::uint32_t>(HexDigit(c));
            }
            colon = close + 1;
        }
        if (colon >= data.size() || data[colon] != u':') {
            throw ImportError(line, "hex data begins hex: or hex(N):");
        }
        HexBytes(lines, index, data.substr(colon + 1), lineBase, value != nullptr ? &out.data : nullptr);
    } else {
        throw ImportError(line, "a value's data is a \"string\", dword:, hex:, hex(N): or - to remove it");
    }
    out.text = lines.Span(first, index);
}

// Whether a line, its blanks trimmed, begins a value.
bool OpensAValue(std::u16string_view trimmed)
{
    return !trimmed.empty() && (trimmed.front() == u'"' || trimmed.front() == u'@');
}

// The key a key line names, checked: below HKEY_LOCAL_MACHINE, at or below
// its printers key, every name one the store reads back and of a length the
// registry holds. Into `key` when given; whether it is a key to remove.
bool KeyOf(std::u16string_view text, int line, bool utf8, Key* key)
{
    std::u16string_view trimmed = Trimmed(text);
    if (trimmed.back() != u']') {
        throw ImportError(line, "a key line ends with ']'");
    }
    trimmed = trimmed.substr(1, trimmed.size() - 2);
    const bool remove = trimmed.starts_with(u"-");
    if (remove) {
        trimmed.remove_prefix(1);
    }
    const std::size_t slash = trimmed.find(u'\\');
    if (!SameName(trimmed.substr(0, slash), kRoot)) {
        throw ImportError(line, "only keys under HKEY_LOCAL_MACHINE\\Printers are imported");
    }
    const std::u16string_view path = slash == std::u16string_view::npos ? u"" : trimmed.substr(slash + 1);
    const PathFacts facts = FactsOf(path, utf8);
    if (const char* problem = KeyPathProblem(facts)) {
        throw ImportError(line, problem);
    }
    if (facts.longest > fw::kMaxKeyName) {
        throw ImportError(line, "a key's names are 1 to 255 characters, parted by one '\\'");
    }
    if (remove ? !BelowPrinters(path) : !AtOrBelowPrinters(path)) {
        throw ImportError(line, remove ? "only keys below HKEY_LOCAL_MACHINE\\Printers are removed"
                                       : "only keys under HKEY_LOCAL_MACHINE\\Printers are imported");
    }
    if (key != nullptr) {
        key->line = line;
        key->remove = remove;
        key->path = String16(path);
    }
    return remove;
}

// Reads and checks the lines of a whole file, into `file` when given.
void ReadKeys(const Lines& lines, Encoding encoding, ImportFile* file)
{
    const std::u16string_view header = Trimmed(lines.Text(0));
    if (header != u"Windows Registry Editor Version 5.00" && header != u"REGEDIT4") {
        throw ImportError(1, "not a .reg file: it begins with neither \"Windows Registry Editor Version 5.00\" "
                             "nor \"REGEDIT4\"");
    }
    const bool utf8 = encoding == Encoding::Utf8Bom;
    bool anyKey = false;
    bool removing = false; // the last key is one to remove
    std::vector<std::size_t> sectionLines;
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const int line = static_cast<int>(index) + 1;
        const std::u16string_view text = lines.Text(index);
        const std::u16string_view trimmed = Trimmed(text);
        if (trimmed.empty() || trimmed.front() == u';') {
            continue;
        }
        if (trimmed.front() == u'[') {
            Key* key = file != nullptr ? &file->keys.emplace_back() : nullptr;
            removing = KeyOf(text, line, utf8, key);
            anyKey = true;
            sectionLines.push_back(index);
        } else if (OpensAValue(trimmed)) {
            if (!anyKey || removing) {
                throw ImportError(line, !anyKey ? "a value before any key" : "a value of a key to remove");
            }
            ParseValue(lines, index, 1, utf8, file != nullptr ? &file->keys.back().values.emplace_back() : nullptr);
        } else {
            throw ImportError(line, "neither a key, a value nor a comment");
        }
    }
    for (std::size_t i = 0; file != nullptr && i < file->keys.size(); ++i) {
        const bool last = i + 1 == file->keys.size();
        const std::size_t start = lines.lines[sectionLines[i]].byteStart;
        const std::size_t end = last ? file->raw->size() : lines.lines[sectionLines[i + 1]].byteStart;
        file->keys[i].bytes = std::string_view(*file->raw).substr(start, end - start);
        file->keys[i].text = lines.Span(sectionLines[i], last ? lines.size() - 1 : sectionLines[i + 1] - 1);
    }
}

// Whether a file is all of the plainest shape, which the reading above
// accepts whatever it holds: its header alone on its line; then only blank
// lines, keys under the printers key (never to remove, each name 1 to 255
// printable ASCII characters but \ [ ] and "), and after a key its values,
// named in printable ASCII but \ and " (or @), each a string of the same or
// a dword of up to eight hex digits; every line as it stands, with no blank
// before or after it. The undo of a restore is mostly this. False says
// nothing of the file: the whole reading tells.
template <std::size_t UnitSize>
bool OfThePlainestShape(std::string_view text)
{
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t units = text.size() / UnitSize;
    const auto unit = [data](std::size_t i) -> unsigned {
        return UnitSize == 2 ? data[2 * i] | (data[2 * i + 1] << 8) : data[i];
    };
    const auto spelled = [&](std::size_t at, std::string_view word) {
        if (at + word.size() > units) {
            return false;
        }
        if constexpr (UnitSize == 1) {
            return std::memcmp(data + at, word.data(), word.size()) == 0;
        }
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (unit(at + k) != static_cast<unsigned char>(word[k])) {
                return false;
            }
        }
        return true;
    };
    // At a line's end: past its break, if it has one.
    const auto lineEnds = [&](std::size_t& at) {
        if (at < units && unit(at) == '\r') {
            ++at;
            if (at < units && unit(at) == '\n') {
                ++at;
            }
            return true;
        }
        if (at < units && unit(at) == '\n') {
            ++at;
            return true;
        }
        return at == units;
    };
    // What may stand in a plain string or name (bit 0), and in a plain key name (bit 1).
    static constexpr auto kPlain = [] {
        std::array<unsigned char, 256> plain{};
        for (unsigned c = 0x20; c <= 0x7E; ++c) {
            const bool inText = c != '"' && c != '\\';
            plain[c] = static_cast<unsigned char>((inText ? 1 : 0) | (inText && c != '[' && c != ']' ? 2 : 0));
        }
        return plain;
    }();
    const auto plain = [](unsigned c) { return (UnitSize == 1 || c < 0x100) && (kPlain[c & 0xFF] & 1) != 0; };
    const auto plainName = [](unsigned c) { return (UnitSize == 1 || c < 0x100) && (kPlain[c & 0xFF] & 2) != 0; };
    const auto hexDigit = [](unsigned c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    // Past a plain string's text and its closing quote, if it has one.
    const auto closedPlainly = [&](std::size_t& at) {
        while (at < units && plain(unit(at))) {
            ++at;
        }
        return at < units && unit(at++) == '"';
    };
    std::size_t at = 0;
    if (spelled(0, "Windows Registry Editor Version 5.00")) {
        at = 36;
    } else if (spelled(0, "REGEDIT4")) {
        at = 8;
    } else {
        return false;
    }
    if (!lineEnds(at)) {
        return false;
    }
    constexpr std::string_view kPrintersKey = "[HKEY_LOCAL_MACHINE\\Printers";
    bool anyKey = false;
    while (at < units) {
        const unsigned first = unit(at);
        if (first == '\r' || first == '\n') {
            lineEnds(at);
            continue;
        }
        if (first == '[') {
            if (!spelled(at, kPrintersKey)) {
                return false;
            }
            at += kPrintersKey.size();
            while (at < units && unit(at) == '\\') {
                const std::size_t nameStart = ++at;
                while (at < units && plainName(unit(at))) {
                    ++at;
                }
                if (at == nameStart || at - nameStart > 255) {
                    return false;
                }
            }
            if (at == units || unit(at) != ']' || !lineEnds(++at)) {
                return false;
            }
            anyKey = true;
            continue;
        }
        if (!anyKey || (first != '"' && first != '@')) {
            return false;
        }
        ++at;
        if (first == '"' && !closedPlainly(at)) {
            return false;
        }
        if (at == units || unit(at) != '=') {
            return false;
        }
        ++at;
        if (at < units && unit(at) == '"') {
            if (!closedPlainly(++at)) {
                return false;
            }
        } else if (spelled(at, "dword:")) {
            const std::size_t digits = at += 6;
            while (at < units && at - digits < 8 && hexDigit(unit(at))) {
                ++at;
            }
            if (at == digits) {
                return false;
            }
        } else {
            return false;
        }
        if (!lineEnds(at)) {
            return false;
        }
    }
    return true;
}

bool OfThePlainestShape(std::string_view bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        return bytes.size() % 2 == 0 && OfThePlainestShape<2>(bytes.substr(2));
    }
    const bool utf8Mark = bytes.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
    return OfThePlainestShape<1>(bytes.substr(utf8Mark ? 3 : 0));
}

} // namespace

bool AtOrBelowPrinters(std::u16string_view path)
{
    return SameName(path.substr(0, std::min(path.size(), kPrinters.size())), kPrinters) &&
           (path.size() == kPrinters.size() || path[kPrinters.size()] == u'\\');
}

bool BelowPrinters(std::u16string_view path)
{
    return AtOrBelowPrinters(path) && path.size() > kPrinters.size() + 1;
}

ImportFile ParseImport(std::string_view bytes)
{
    ImportFile file;
    auto raw = std::make_shared<std::string>(bytes);
    file.raw = raw;
    const Lines lines = LinesOfFile(*raw, file.encoding);
    file.text = lines.text;
    ReadKeys(lines, file.encoding, &file);
    return file;
}

void CheckImport(std::string_view bytes)
{
    if (OfThePlainestShape(bytes)) {
        return;
    }
    Encoding encoding = Encoding::Utf16Le;
    Lines lines;
    try {
        lines = LinesOfFile(bytes, encoding);
        ReadKeys(lines, encoding, nullptr);
    } catch (ImportError& error) {
        const auto index = static_cast<std::size_t>(error.line - 1);
        error.byte = lines.size() == 0 ? 0 : lines.lines[std::min(index, lines.size() - 1)].byteStart;
        throw;
    }
}

SectionValues ValuesInSection(std::string_view section, Encoding encoding)
{
    const Lines lines = LinesOf(section, 0, encoding);
    SectionValues found;
    found.text = lines.text;
    found.bodyEnd = section.size();
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const std::size_t start = lines.lines[index].byteStart;
        const std::u16string_view trimmed = Trimmed(lines.Text(index));
        if (trimmed.empty()) {
            found.bodyEnd = std::min(found.bodyEnd, start);
            continue;
        }
        found.bodyEnd = section.size();
        if (OpensAValue(trimmed)) {
            Value value;
            ParseValue(lines, index, 1, false, &value);
            const std::size_t end = index + 1 < lines.size() ? lines.lines[index + 1].byteStart : section.size();
            found.values.push_back(ValueInSection{std::move(value), start, end});
        }
    }
    return found;
}

bool SameValueName(const Value& a, const Value& b)
{
    return a.isDefault == b.isDefault && SameName(a.name, b.name);
}

} // namespace regimport
