#include "RegImport.h"

#include "NameRules.h"
#include "framework/KeyName.h"

#include <algorithm>

namespace regimport {
namespace {

constexpr std::u16string_view kRoot = u"HKEY_LOCAL_MACHINE";
constexpr std::u16string_view kPrinters = u"Printers";

// One line of the file: its text and where its bytes are.
struct Line {
    String16 text;          // without its line break
    String16 lineEnd;       // "\r\n", "\n", "\r" or none (the last line)
    std::size_t byteStart;  // of the line, in the file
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

// Splits `units` (code units, read by `unitAt`) into lines, keeping each
// line's break; `decode` turns a line's bytes into text.
template <class UnitAt, class Decode>
std::vector<Line> SplitLines(std::size_t count, std::size_t unitSize, std::size_t offset, UnitAt unitAt, Decode decode)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < count || (start == count && lines.empty())) {
        std::size_t end = start;
        while (end < count && unitAt(end) != u'\n' && unitAt(end) != u'\r') {
            ++end;
        }
        Line line{decode(start, end), {}, offset + start * unitSize};
        std::size_t next = end;
        if (next < count && unitAt(next) == u'\r') {
            line.lineEnd += u'\r';
            ++next;
        }
        if (next < count && unitAt(next) == u'\n') {
            line.lineEnd += u'\n';
            ++next;
        }
        lines.push_back(std::move(line));
        if (next == count) {
            break;
        }
        start = next;
    }
    return lines;
}

// The lines of text in `encoding` (its mark left out), which begins at
// `offset` in the file.
std::vector<Line> LinesOf(std::string_view bytes, std::size_t offset, Encoding encoding)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (encoding == Encoding::Utf16Le) {
        const auto unitAt = [data](std::size_t i) {
            return static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        };
        return SplitLines(bytes.size() / 2, 2, offset, unitAt, [&unitAt](std::size_t from, std::size_t to) {
            String16 text;
            for (std::size_t i = from; i < to; ++i) {
                text += unitAt(i);
            }
            return text;
        });
    }
    return SplitLines(
        bytes.size(), 1, offset, [bytes](std::size_t i) { return static_cast<char16_t>(bytes[i]); },
        [bytes, encoding](std::size_t from, std::size_t to) {
            const std::string_view raw = bytes.substr(from, to - from);
            // Behind a UTF-8 mark, invalid bytes stay told apart (U+DC80..U+DCFF),
            // so that a name holding them is refused rather than changed.
            return encoding == Encoding::Utf8Bom ? fw::FromUtf8(raw, fw::InvalidBytes::Keep) : fw::FromEightBit(raw);
        });
}

std::vector<Line> Lines(std::string_view bytes, Encoding& encoding)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        encoding = Encoding::Utf16Le;
        std::vector<Line> lines = LinesOf(bytes.substr(2), 2, encoding);
        if (bytes.size() % 2 != 0) {
            // The stray byte is on the last line, or past its break on one of its own.
            throw ImportError(static_cast<int>(lines.size() + (lines.back().lineEnd.empty() ? 0 : 1)), kOddUtf16);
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
// them. Leaves `at` past the closing quote.
String16 Quoted(std::u16string_view text, std::size_t& at, int line)
{
    String16 out;
    while (at < text.size() && text[at] != u'"') {
        if (text[at] == u'\\') {
            if (at + 1 >= text.size()) {
                at = text.size(); // a backslash that ends the line escapes no quote: the string is open
                break;
            }
            const char16_t escaped = text[at + 1];
            if (escaped != u'\\' && escaped != u'"' && escaped != u'n') {
                throw ImportError(line, "an unknown escape in a string: a backslash is written \\\\");
            }
            out += escaped == u'n' ? u'\n' : escaped;
            at += 2;
            continue;
        }
        out += text[at++];
    }
    if (at >= text.size()) {
        throw ImportError(line, "a string without its closing quote");
    }
    ++at;
    return out;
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

// The bytes of a hex list ("0a,00,ff"), over its continuation lines.
std::string HexBytes(const std::vector<Line>& lines, std::size_t& index, std::u16string_view first, int lineBase)
{
    std::string bytes;
    std::u16string_view text = first;
    while (true) {
        const int line = lineBase + static_cast<int>(index);
        std::u16string_view part = Trimmed(text);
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
            bytes += static_cast<char>(HexDigit(part[at]) * 16 + HexDigit(part[at + 1]));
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
            return bytes;
        }
        if (++index >= lines.size()) {
            throw ImportError(line, "a value's data goes on past the end of the file");
        }
        text = lines[index].text;
        if (Trimmed(text).empty() || Trimmed(text).front() == u'[') {
            throw ImportError(line + 1, kBrokenContinuation);
        }
    }
}

std::string Utf16LeWithNul(std::u16string_view text)
{
    return fw::ToUtf16Le(text) + std::string(2, '\0');
}

// Reads the value that begins on lines[index], moving `index` to its last
// line. `lineBase` is the number of lines[0]; `utf8`, whether the text came
// from UTF-8.
Value ParseValue(const std::vector<Line>& lines, std::size_t& index, int lineBase, bool utf8)
{
    const std::size_t first = index;
    const int line = lineBase + static_cast<int>(index);
    const std::u16string_view text = lines[index].text;
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) {
        ++at;
    }
    Value value;
    value.line = line;
    if (text[at] == u'@') {
        value.isDefault = true;
        ++at;
    } else {
        ++at;
        value.name = Quoted(text, at, line);
        if (const char* problem = ValueNameProblem(value.name, utf8)) {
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
        value.remove = true;
    } else if (data.starts_with(u"\"")) {
        std::size_t end = 1;
        value.type = kString;
        value.data = Utf16LeWithNul(Quoted(data, end, line));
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
        value.type = kDword;
        for (int shift = 0; shift < 32; shift += 8) {
            value.data += static_cast<char>((number >> shift) & 0xFF);
        }
    } else if (data.size() >= 3 && SameName(data.substr(0, 3), u"hex")) {
        std::size_t colon = 3;
        value.type = 3; // REG_BINARY
        if (colon < data.size() && data[colon] == u'(') {
            const std::size_t close = data.find(u')', colon);
            const std::u16string_view digits = close == std::u16string_view::npos
                                                   ? std::u16string_view()
                                                   : data.substr(colon + 1, close - colon - 1);
            if (digits.empty() || digits.size() > 8 ||
                !std::all_of(digits.begin(), digits.end(), [](char16_t c) { return HexDigit(c) >= 0; })) {
                throw ImportError(line, "a type is hex(N), N up to eight hex digits");
            }
            value.type = 0;
            for (const char16_t c : digits) {
                value.type = value.type * 16 + static_cast<std::uint32_t>(HexDigit(c));
            }
            colon = close + 1;
        }
        if (colon >= data.size() || data[colon] != u':') {
            throw ImportError(line, "hex data begins hex: or hex(N):");
        }
        value.data = HexBytes(lines, index, data.substr(colon + 1), lineBase);
    } else {
        throw ImportError(line, "a value's data is a \"string\", dword:, hex:, hex(N): or - to remove it");
    }
    for (std::size_t i = first; i <= index; ++i) {
        value.text += lines[i].text + lines[i].lineEnd;
    }
    return value;
}

bool IsValueLine(std::u16string_view text)
{
    const std::u16string_view trimmed = Trimmed(text);
    return !trimmed.empty() && (trimmed.front() == u'"' || trimmed.front() == u'@');
}

bool IsSkipped(std::u16string_view text)
{
    const std::u16string_view trimmed = Trimmed(text);
    return trimmed.empty() || trimmed.front() == u';';
}

// The key a key line names, checked: below HKEY_LOCAL_MACHINE, at or below
// its printers key, every name one the store reads back and of a length the
// registry holds.
Key KeyOf(std::u16string_view text, int line, bool utf8)
{
    std::u16string_view trimmed = Trimmed(text);
    if (trimmed.back() != u']') {
        throw ImportError(line, "a key line ends with ']'");
    }
    trimmed = trimmed.substr(1, trimmed.size() - 2);
    Key key;
    key.line = line;
    if (trimmed.starts_with(u"-")) {
        key.remove = true;
        trimmed.remove_prefix(1);
    }
    const std::size_t slash = trimmed.find(u'\\');
    if (!SameName(trimmed.substr(0, slash), kRoot)) {
        throw ImportError(line, "only keys under HKEY_LOCAL_MACHINE\\Printers are imported");
    }
    key.path = String16(slash == std::u16string_view::npos ? u"" : trimmed.substr(slash + 1));
    if (const char* problem = KeyPathProblem(FactsOf(key.path, utf8))) {
        throw ImportError(line, problem);
    }
    for (std::size_t start = 0; start <= key.path.size();) {
        const std::size_t end = std::min(key.path.find(u'\\', start), key.path.size());
        if (end == start || end - start > fw::kMaxKeyName) {
            throw ImportError(line, "a key's names are 1 to 255 characters, parted by one '\\'");
        }
        start = end + 1;
    }
    if (key.remove ? !BelowPrinters(key.path) : !AtOrBelowPrinters(key.path)) {
        throw ImportError(line, key.remove ? "only keys below HKEY_LOCAL_MACHINE\\Printers are removed"
                                           : "only keys under HKEY_LOCAL_MACHINE\\Printers are imported");
    }
    return key;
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
    const std::vector<Line> lines = Lines(bytes, file.encoding);
    const std::u16string_view header = Trimmed(lines[0].text);
    if (header != u"Windows Registry Editor Version 5.00" && header != u"REGEDIT4") {
        throw ImportError(1, "not a .reg file: it begins with neither \"Windows Registry Editor Version 5.00\" "
                             "nor \"REGEDIT4\"");
    }
    const bool utf8 = file.encoding == Encoding::Utf8Bom;
    std::vector<std::size_t> sectionLines;
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const int line = static_cast<int>(index) + 1;
        const std::u16string_view text = lines[index].text;
        if (IsSkipped(text)) {
            continue;
        }
        if (Trimmed(text).front() == u'[') {
            file.keys.push_back(KeyOf(text, line, utf8));
            sectionLines.push_back(index);
        } else if (IsValueLine(text)) {
            if (file.keys.empty() || file.keys.back().remove) {
                throw ImportError(line, file.keys.empty() ? "a value before any key" : "a value of a key to remove");
            }
            file.keys.back().values.push_back(ParseValue(lines, index, 1, utf8));
        } else {
            throw ImportError(line, "neither a key, a value nor a comment");
        }
    }
    for (std::size_t i = 0; i < file.keys.size(); ++i) {
        const std::size_t start = lines[sectionLines[i]].byteStart;
        const std::size_t end = i + 1 < file.keys.size() ? lines[sectionLines[i + 1]].byteStart : bytes.size();
        file.keys[i].bytes = std::string(bytes.substr(start, end - start));
        const std::size_t endLine = i + 1 < file.keys.size() ? sectionLines[i + 1] : lines.size();
        for (std::size_t line = sectionLines[i]; line < endLine; ++line) {
            file.keys[i].text += lines[line].text + lines[line].lineEnd;
        }
    }
    return file;
}

SectionValues ValuesInSection(std::string_view section, Encoding encoding)
{
    const std::vector<Line> lines = LinesOf(section, 0, encoding);
    SectionValues found;
    found.bodyEnd = section.size();
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const std::size_t start = lines[index].byteStart;
        if (Trimmed(lines[index].text).empty()) {
            found.bodyEnd = std::min(found.bodyEnd, start);
            continue;
        }
        found.bodyEnd = section.size();
        if (IsValueLine(lines[index].text)) {
            Value value = ParseValue(lines, index, 1, false);
            const std::size_t end = index + 1 < lines.size() ? lines[index + 1].byteStart : section.size();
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
