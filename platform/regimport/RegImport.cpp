#include "RegImport.h"

#include "platform/regformat/Escapes.h"
#include "platform/regformat/KeyNames.h"
#include "platform/regformat/LineWalk.h"
#include "platform/regformat/NameRules.h"
#include "framework/KeyName.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>

namespace regimport {
namespace {

constexpr std::u16string_view kRoot = u"HKEY_LOCAL_MACHINE";
constexpr std::u16string_view kPrinters = u"Printers";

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

// Reads a quoted string (ReadQuoted); refuses one that does not close, or
// holds an escape regedit does not write.
void Quoted(std::u16string_view text, std::size_t& at, int line, String16* out)
{
    switch (ReadQuoted(text, at, out)) {
    case QuotedEnd::Closed:
        return;
    case QuotedEnd::UnknownEscape:
        throw ImportError(line, "an unknown escape in a string: a backslash is written \\\\");
    case QuotedEnd::Open:
        break;
    }
    throw ImportError(line, "a string without its closing quote");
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

// The bytes of the hex pairs in `part` ("0a,00,ff", a trailing '\' taken
// off), to `bytes` when given.
void HexPart(std::u16string_view part, int line, std::string* bytes)
{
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
}

// Decodes parts of one line of the file as its readers decode the line:
// 8-bit text as UTF-8 where the whole line is valid UTF-8, else as
// Windows-1252; behind a UTF-8 mark as UTF-8, its invalid bytes kept as
// U+DC80..U+DCFF so that a name holding them is refused rather than changed.
template <class Units>
class LineDecoder {
public:
    LineDecoder(const Units& line, Encoding encoding) : m_line(line), m_encoding(encoding) {}

    // Units [from, to) of the line into `out`.
    void Decode(std::size_t from, std::size_t to, String16& out)
    {
        out.clear();
        if (to <= from) {
            return;
        }
        if constexpr (Units::kUnitSize == 2) {
            out.resize(to - from);
            for (std::size_t i = from; i < to; ++i) {
                out[i - from] = static_cast<char16_t>(m_line[i]);
            }
        } else {
            const std::string_view span(reinterpret_cast<const char*>(m_line.data) + from, to - from);
            out.resize(span.size());
            unsigned seen = 0;
            for (std::size_t i = 0; i < span.size(); ++i) {
                const auto byte = static_cast<unsigned char>(span[i]);
                seen |= byte;
                out[i] = byte;
            }
            if ((seen & 0x80) == 0) {
                return; // ASCII, as most is
            }
            if (m_encoding == Encoding::Utf8Bom) {
                out = fw::FromUtf8(span, fw::InvalidBytes::Keep);
            } else {
                out = WholeLineIsUtf8() ? fw::FromUtf8(span) : fw::FromWindows1252(span);
            }
        }
    }

private:
    bool WholeLineIsUtf8()
    {
        if (m_lineUtf8 < 0) {
            const std::string_view whole(reinterpret_cast<const char*>(m_line.data), m_line.size);
            m_lineUtf8 = fw::ToUtf8(fw::FromUtf8(whole)) == whole ? 1 : 0;
        }
        return m_lineUtf8 == 1;
    }

    const Units& m_line;
    Encoding m_encoding;
    int m_lineUtf8 = -1;
};

// Reads the values of the lines walked (LineWalk): a value line, and the
// lines its hex data goes on to. Names and data are decoded where a value is
// kept; where it is only checked, they are read as far as the checks need.
template <class Units>
class ValueReader {
public:
    using Line = regfile::WalkedLine<Units>;

    ValueReader(Encoding encoding, std::string_view bytes) : m_encoding(encoding), m_bytes(bytes) {}

    // The value of a value line into `value` when given, or only checked.
    void OnValueLine(const Line& line, const regfile::ValueParts& parts, Value* value)
    {
        using regfile::ValueParts;
        const Units& text = line.text;
        LineDecoder<Units> decoder(text, m_encoding);
        const int number = line.number;
        Value read;
        Value& out = value != nullptr ? *value : read;
        out.line = number;
        if (text[line.first] == '@') {
            out.isDefault = true;
        } else if (parts.nameEnd != ValueParts::kNone && Plain(text, line.first + 1, parts.nameEnd - 1)) {
            // No escape, NUL or unit beyond ASCII: the name is its units.
            if (value != nullptr) {
                Widen(text, line.first + 1, parts.nameEnd - 1, out.name);
            }
        } else {
            // Decoded to the closing quote, or to the line's end where the
            // name does not close (Quoted names the first fault on the way).
            const std::size_t nameStart = line.first + 1;
            decoder.Decode(nameStart, parts.nameEnd == ValueParts::kNone ? text.size : parts.nameEnd, m_text);
            std::size_t at = 0;
            Quoted(m_text, at, number, value != nullptr ? &out.name : nullptr);
            // Told from the name as written: its escapes make neither a NUL nor a surrogate.
            if (const char* problem =
                    ValueNameProblem(std::u16string_view(m_text).substr(0, at - 1), m_encoding == Encoding::Utf8Bom)) {
                throw ImportError(number, problem);
            }
        }
        if (parts.dataStart == ValueParts::kNone) {
            throw ImportError(number, "a value's name is followed by '='");
        }
        m_value = value;
        if (value != nullptr) {
            value->bytes = m_bytes.substr(line.start, line.next - line.start);
        }
        const std::size_t dataStart = parts.dataStart;
        if (parts.stringEnd != ValueParts::kNone && Plain(text, dataStart + 1, parts.stringEnd - 1) &&
            Blank(text, parts.stringEnd)) {
            out.type = kString;
            if (value != nullptr) {
                out.data = PlainUtf16LeWithNul(text, dataStart + 1, parts.stringEnd - 1);
            }
            return;
        }
        if (parts.stringEnd != ValueParts::kNone || parts.dataEnd == ValueParts::kNone) {
            // A string, closed or not.
            decoder.Decode(dataStart + 1, parts.stringEnd == ValueParts::kNone ? text.size : parts.stringEnd, m_text);
            std::size_t end = 0;
            out.type = kString;
            m_string.clear();
            Quoted(m_text, end, number, value != nullptr ? &m_string : nullptr);
            if (value != nullptr) {
                out.data = Utf16LeWithNul(m_string);
            }
            decoder.Decode(parts.stringEnd, text.size, m_text);
            ExpectEnd(m_text, number);
            return;
        }
        decoder.Decode(dataStart, text.size, m_text);
        const std::u16string_view data = m_text;
        if (data.starts_with(u"-")) {
            ExpectEnd(data.substr(1), number);
            out.remove = true;
        } else if (data.size() >= 6 && SameName(data.substr(0, 6), u"dword:")) {
            const std::u16string_view digits = Trimmed(data.substr(6));
            if (digits.empty() || digits.size() > 8 ||
                !std::all_of(digits.begin(), digits.end(), [](char16_t c) { return HexDigit(c) >= 0; })) {
                throw ImportError(number, "a dword is up to eight hex digits");
            }
            std::uint32_t word = 0;
            for (const char16_t c : digits) {
                word = word * 16 + static_cast<std::uint32_t>(HexDigit(c));
            }
            out.type = kDword;
            for (int shift = 0; value != nullptr && shift < 32; shift += 8) {
                out.data += static_cast<char>((word >> shift) & 0xFF);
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
                    throw ImportError(number, "a type is hex(N), N up to eight hex digits");
                }
                out.type = 0;
                for (const char16_t c : digits) {
                    out.type = out.type * 16 + static_cast<std::uint32_t>(HexDigit(c));
                }
                colon = close + 1;
            }
            if (colon >= data.size() || data[colon] != u':') {
                throw ImportError(number, "hex data begins hex: or hex(N):");
            }
            // What comes before the pairs is ASCII, a unit each in every encoding.
            HexLine(decoder, dataStart + colon + 1, parts.dataEnd, parts.continues, number,
                    value != nullptr ? &out.data : nullptr);
        } else {
            throw ImportError(number, "a value's data is a \"string\", dword:, hex:, hex(N): or - to remove it");
        }
    }

    // A line the last value's hex data goes on to.
    void OnDataLine(const Line& line, std::size_t dataEnd, bool continues)
    {
        LineDecoder<Units> decoder(line.text, m_encoding);
        HexLine(decoder, 0, dataEnd, continues, line.number, m_value != nullptr ? &m_value->data : nullptr);
        if (m_value != nullptr) {
            const std::uint64_t start = static_cast<std::uint64_t>(m_value->bytes.data() - m_bytes.data());
            m_value->bytes = m_bytes.substr(start, line.next - start);
        }
    }

private:
    // Whether units [from, to) of the line are all ASCII but NUL and '\':
    // text that decodes and unescapes to itself in every encoding.
    static bool Plain(const Units& text, std::size_t from, std::size_t to)
    {
        for (std::size_t i = from; i < to; ++i) {
            const std::uint32_t unit = text[i];
            if (unit == 0 || unit == '\\' || unit >= 0x80) {
                return false;
            }
        }
        return true;
    }

    // Whether the line holds only blanks from `from`.
    static bool Blank(const Units& text, std::size_t from)
    {
        for (std::size_t i = from; i < text.size; ++i) {
            if (!IsBlank(static_cast<char16_t>(text[i]))) {
                return false;
            }
        }
        return true;
    }

    static void Widen(const Units& text, std::size_t from, std::size_t to, String16& out)
    {
        out.resize(to - from);
        for (std::size_t i = from; i < to; ++i) {
            out[i - from] = static_cast<char16_t>(text[i]);
        }
    }

    // Plain units as a REG_SZ's bytes: UTF-16LE, and its NUL.
    static std::string PlainUtf16LeWithNul(const Units& text, std::size_t from, std::size_t to)
    {
        std::string bytes(2 * (to - from) + 2, '\0');
        for (std::size_t i = from; i < to; ++i) {
            bytes[2 * (i - from)] = static_cast<char>(text[i]);
        }
        return bytes;
    }

    void HexLine(LineDecoder<Units>& decoder, std::size_t from, std::size_t dataEnd, bool continues, int number,
                 std::string* bytes)
    {
        decoder.Decode(from, continues ? dataEnd - 1 : dataEnd, m_text);
        HexPart(m_text, number, bytes);
    }

    Encoding m_encoding;
    std::string_view m_bytes; // the text the lines' offsets are into
    Value* m_value = nullptr; // kept, being read
    String16 m_text;   // decoded parts of a line
    String16 m_string; // a string's text
};

// Reads a whole file's lines into `file` when given, or checks them.
template <class Units>
class FileReader {
public:
    using Line = regfile::WalkedLine<Units>;

    FileReader(Encoding encoding, std::string_view bytes, ImportFile* file, const KeyReceiver* onKey)
        : m_encoding(encoding), m_bytes(bytes), m_file(file), m_onKey(onKey), m_values(encoding, bytes)
    {
    }

    void Header(const Units& text, const Units&)
    {
        if (!regfile::IsHeaderLine(text)) {
            throw ImportError(1, "not a .reg file: it begins with neither \"Windows Registry Editor Version 5.00\" "
                                 "nor \"REGEDIT4\"");
        }
    }

    void KeyLine(const Line& line)
    {
        Seen(line);
        if (m_file != nullptr) {
            EndLastKey(static_cast<std::size_t>(line.start));
        }
        Key* key = m_file != nullptr ? &NewKey() : nullptr;
        NoteLineEnd(line);
        if (!PlainKeyLine(line, key)) {
            LineDecoder<Units> decoder(line.text, m_encoding);
            decoder.Decode(0, line.text.size, m_text);
            m_removing = KeyOf(m_text, line.number, m_encoding == Encoding::Utf8Bom, key);
        }
        if (key != nullptr) {
            key->bytes = m_bytes.substr(line.start, 0); // grown to the next key line
        }
        m_anyKey = true;
    }

    void ValueLine(const Line& line, const regfile::ValueParts& parts)
    {
        Seen(line);
        NoteLineEnd(line);
        if (!m_anyKey || m_removing) {
            throw ImportError(line.number, !m_anyKey ? "a value before any key" : "a value of a key to remove");
        }
        m_values.OnValueLine(line, parts, m_file != nullptr ? &m_file->keys.back().values.emplace_back() : nullptr);
    }

    void DataLine(const Line& line, std::size_t dataEnd, bool continues)
    {
        Seen(line);
        NoteLineEnd(line);
        m_values.OnDataLine(line, dataEnd, continues);
    }

    void OtherLine(const Line& line)
    {
        Seen(line);
        NoteLineEnd(line);
        if (line.first < line.text.size && line.text[line.first] != ';') {
            throw ImportError(line.number, "neither a key, a value nor a comment");
        }
    }

    [[noreturn]] void BrokenContinuation(const Line& line)
    {
        Seen(line);
        throw ImportError(line.number, kBrokenContinuation);
    }

    [[noreturn]] void ContinuesPastEnd(int, int lastLine)
    {
        throw ImportError(lastLine, "a value's data goes on past the end of the file");
    }

    // The file's end: the last key's section goes to it.
    void End()
    {
        if (m_file != nullptr) {
            EndLastKey(m_bytes.size());
        }
    }

    // Where the last line met begins (the header's start before any).
    std::size_t LastLineStart() const { return m_lineStart; }
    void StartAt(std::size_t start) { m_lineStart = start; }

private:
    void Seen(const Line& line) { m_lineStart = static_cast<std::size_t>(line.start); }

    // A line of the last key's section: its line end, as the section's
    // first, or one that differs from it.
    void NoteLineEnd(const Line& line)
    {
        if (m_file == nullptr || m_file->keys.empty()) {
            return;
        }
        const auto breakStart = static_cast<std::size_t>(line.start) + line.text.size * Units::kUnitSize;
        const std::string_view lineEnd = m_bytes.substr(breakStart, static_cast<std::size_t>(line.next) - breakStart);
        Key& key = m_file->keys.back();
        if (key.lineEnd.empty()) {
            key.lineEnd = lineEnd;
        } else if (!lineEnd.empty() && lineEnd != key.lineEnd) {
            key.lineEndsDiffer = true;
        }
    }

    // A key line the import takes as it stands, read where it lies: a key at
    // or below the printers key (below it, to remove), every name of ASCII
    // alone, 1 to 255 units, no NUL. Into `key` when given; false for any
    // other line, which KeyOf reads decoded and refuses naming why.
    bool PlainKeyLine(const Line& line, Key* key)
    {
        constexpr std::size_t kUnit = Units::kUnitSize;
        const Units& text = line.text;
        std::size_t end = text.size;
        while (end > line.first && IsBlank(static_cast<char16_t>(text[end - 1]))) {
            --end;
        }
        if (end < line.first + 2 || text[end - 1] != ']') {
            return false;
        }
        std::size_t from = line.first + 1;
        const bool remove = text[from] == '-';
        from += remove ? 1 : 0;
        const unsigned char* const raw = text.data + from * kUnit;
        const std::size_t units = end - 1 - from;
        if (regfile::ScopeOfKey<kUnit>(raw, units) != regfile::KeyScope::Printers) {
            return false;
        }
        const regfile::NameLengths names = regfile::MeasureNames<kUnit>(raw, units);
        const std::size_t pathStart = regfile::kLocalMachineRoot.size() + 1;
        const bool below = units > pathStart + kPrinters.size();
        if (names.nul || names.wide || !regfile::NamesFit(names) || (remove && !below)) {
            return false;
        }
        m_removing = remove;
        if (key != nullptr) {
            key->line = line.number;
            key->remove = remove;
            key->path.resize(units - pathStart);
            for (std::size_t i = pathStart; i < units; ++i) {
                key->path[i - pathStart] = static_cast<char16_t>(regfile::UnitIn<kUnit>(raw, i));
            }
        }
        return true;
    }

    // The last key read is whole: its section ends at `end`. Handed on
    // where the keys are read one at a time.
    void EndLastKey(std::size_t end)
    {
        if (m_file->keys.empty()) {
            return;
        }
        Key& key = m_file->keys.back();
        const auto start = static_cast<std::size_t>(key.bytes.data() - m_bytes.data());
        key.bytes = m_bytes.substr(start, end - start);
        if (m_onKey != nullptr) {
            (*m_onKey)(key);
        }
    }

    // Room for the next key: where keys are handed on one at a time, the
    // last one's, its memory kept.
    Key& NewKey()
    {
        if (m_onKey == nullptr || m_file->keys.empty()) {
            return m_file->keys.emplace_back();
        }
        Key& key = m_file->keys.back();
        String16 path = std::move(key.path);
        std::vector<Value> values = std::move(key.values);
        key = Key{};
        key.path = std::move(path);
        key.path.clear();
        key.values = std::move(values);
        key.values.clear();
        return key;
    }

    Encoding m_encoding;
    std::string_view m_bytes;
    ImportFile* m_file;        // what is read into
    const KeyReceiver* m_onKey; // where each key goes once read whole, or nullptr to keep them all
    ValueReader<Units> m_values;
    String16 m_text;
    bool m_anyKey = false;
    bool m_removing = false; // the last key is one to remove
    std::size_t m_lineStart = 0;
};

// The values of a registry file's section: its first line its key line,
// each value with where its lines lie, and where the blank lines that end
// it begin.
template <class Units>
class SectionReader {
public:
    using Line = regfile::WalkedLine<Units>;

    SectionReader(Encoding encoding, std::string_view bytes, SectionValues& found)
        : m_bytes(bytes), m_found(found), m_values(encoding, bytes)
    {
        m_found.bodyEnd = bytes.size();
    }

    void Header(const Units&, const Units&) {}
    void KeyLine(const Line& line)
    {
        if (line.number > 1) {
            Body(line);
            return;
        }
        const auto breakStart = static_cast<std::size_t>(line.start) + line.text.size * Units::kUnitSize;
        m_found.lineEnd = m_bytes.substr(breakStart, static_cast<std::size_t>(line.next) - breakStart);
    }
    void ValueLine(const Line& line, const regfile::ValueParts& parts)
    {
        Body(line);
        ValueInSection& in = m_found.values.emplace_back();
        m_values.OnValueLine(line, parts, &in.value);
        in.byteStart = static_cast<std::size_t>(line.start);
    }
    void DataLine(const Line& line, std::size_t dataEnd, bool continues) { m_values.OnDataLine(line, dataEnd, continues); }
    void OtherLine(const Line& line)
    {
        if (line.first == line.text.size) {
            m_found.bodyEnd = std::min(m_found.bodyEnd, static_cast<std::size_t>(line.start));
        } else {
            Body(line);
        }
    }
    [[noreturn]] void BrokenContinuation(const Line& line) { throw ImportError(line.number, kBrokenContinuation); }
    [[noreturn]] void ContinuesPastEnd(int, int lastLine)
    {
        throw ImportError(lastLine, "a value's data goes on past the end of the file");
    }

    void End()
    {
        for (ValueInSection& in : m_found.values) {
            in.byteEnd = in.byteStart + in.value.bytes.size();
        }
    }

private:
    void Body(const Line&) { m_found.bodyEnd = m_bytes.size(); }

    std::string_view m_bytes;
    SectionValues& m_found;
    ValueReader<Units> m_values;
};

// Every line, whatever it holds, handed to `action` with its text and its
// line break, as views into the bytes walked.
template <class Units, class Action>
class LineReader {
public:
    using Line = regfile::WalkedLine<Units>;

    LineReader(std::string_view bytes, const Action& action) : m_bytes(bytes), m_action(action) {}

    void Header(const Units&, const Units&) {}
    void KeyLine(const Line& line) { Hand(line); }
    void ValueLine(const Line& line, const regfile::ValueParts&) { Hand(line); }
    void DataLine(const Line& line, std::size_t, bool) { Hand(line); }
    void OtherLine(const Line& line) { Hand(line); }
    void BrokenContinuation(const Line&) {} // the line comes again as a data line
    void ContinuesPastEnd(int, int) {}
    void End() {}

private:
    void Hand(const Line& line)
    {
        const auto start = static_cast<std::size_t>(line.start);
        const std::size_t breakStart = start + line.text.size * Units::kUnitSize;
        m_action(line, m_bytes.substr(start, breakStart - start),
                 m_bytes.substr(breakStart, static_cast<std::size_t>(line.next) - breakStart));
    }

    std::string_view m_bytes;
    const Action& m_action;
};

// Walks the whole of the text of `bytes` from `offset` (up to its end, or
// the odd byte before it) with `reader`, whose offsets are into `bytes`;
// the lines walked. `piece`: the bytes marked at a time, more where a line
// is longer. What lies within kScanPadding bytes of the end is walked from a
// copy, so that the scans read only bytes that are there.
template <class Units, class Reader>
int WalkWhole(Reader& reader, std::string_view bytes, std::size_t offset, bool withHeader, std::size_t piece)
{
    constexpr std::size_t kUnit = Units::kUnitSize;
    regfile::LineWalk<Units, Reader> walk(reader, withHeader);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    const std::size_t units = (bytes.size() - offset) / kUnit;
    const std::size_t inPlace = units > regfile::kScanPadding ? units - regfile::kScanPadding : 0;
    std::size_t done = 0;
    for (std::size_t window = std::max<std::size_t>(piece / kUnit, 1); done < inPlace;) {
        const std::size_t given = std::min(window, inPlace - done);
        const std::size_t walked = walk.Walk(data + done * kUnit, given, false, offset + done * kUnit);
        done += walked;
        if (walked == 0) {
            if (given == inPlace - done) {
                break; // a line running into the end: walked from the copy
            }
            window *= 2;
        }
    }
    std::string tail(reinterpret_cast<const char*>(data) + done * kUnit, (units - done) * kUnit);
    tail.resize(tail.size() + regfile::kScanPadding);
    walk.Walk(reinterpret_cast<const unsigned char*>(tail.data()), units - done, true, offset + done * kUnit);
    if (withHeader && walk.Lines() == 0) {
        reader.Header(regfile::UnitsOf<kUnit>{nullptr, 0}, regfile::UnitsOf<kUnit>{nullptr, 0});
    }
    walk.Finish();
    reader.End();
    return walk.Lines();
}

// Hands every line of `bytes`, text in `encoding`, to `action` (LineReader).
template <class Action>
void ForEachLine(std::string_view bytes, Encoding encoding, const Action& action)
{
    if (encoding == Encoding::Utf16Le) {
        LineReader<regfile::Utf16Units, Action> reader(bytes, action);
        WalkWhole<regfile::Utf16Units>(reader, bytes, 0, false, kImportPiece);
    } else {
        LineReader<regfile::ByteUnits, Action> reader(bytes, action);
        WalkWhole<regfile::ByteUnits>(reader, bytes, 0, false, kImportPiece);
    }
}

// Where a file's text begins, past its mark; its encoding. Throws where it
// is UTF-16 that the import does not read.
std::size_t TextStart(std::string_view bytes, Encoding& encoding)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        encoding = Encoding::Utf16Le;
        return 2;
    }
    if ((bytes.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF) ||
        (bytes.size() >= 2 && (data[0] == 0) != (data[1] == 0))) {
        throw ImportError(1, "UTF-16 without a byte-order mark (or big-endian): regedit's files are UTF-16LE "
                             "beginning with FF FE");
    }
    const bool utf8Mark = bytes.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
    encoding = utf8Mark ? Encoding::Utf8Bom : Encoding::EightBit;
    return utf8Mark ? 3 : 0;
}

// Reads a whole file, into `file` when given; an error names the byte its
// line begins at.
template <class Units>
void ReadFile(std::string_view bytes, std::size_t offset, Encoding encoding, ImportFile* file, std::size_t piece,
              const KeyReceiver* onKey = nullptr)
{
    FileReader<Units> reader(encoding, bytes, file, onKey);
    reader.StartAt(offset);
    try {
        const int lines = WalkWhole<Units>(reader, bytes, offset, true, piece);
        const std::size_t size = bytes.size();
        if ((size - offset) % Units::kUnitSize != 0) {
            // The stray byte is on the last line, or past its break on one of its own.
            const bool broken = size - offset >= 3 && (bytes[size - 3] == '\n' || bytes[size - 3] == '\r') &&
                                bytes[size - 2] == '\0';
            throw ImportError(regfile::LineOfStrayByte(lines, broken), kOddUtf16);
        }
    } catch (ImportError& error) {
        error.byte = reader.LastLineStart();
        throw;
    }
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

ImportFile ParseImport(std::string_view bytes, std::size_t piece)
{
    ImportFile file;
    auto raw = std::make_shared<std::string>(bytes);
    file.raw = raw;
    const std::size_t offset = TextStart(*raw, file.encoding);
    if (file.encoding == Encoding::Utf16Le) {
        ReadFile<regfile::Utf16Units>(*raw, offset, file.encoding, &file, piece);
    } else {
        ReadFile<regfile::ByteUnits>(*raw, offset, file.encoding, &file, piece);
    }
    return file;
}

ImportText CheckedImport(std::string bytes)
{
    CheckImport(bytes);
    ImportText text;
    text.bytes = std::move(bytes);
    TextStart(text.bytes, text.encoding);
    return text;
}

void ForEachKey(const ImportText& text, const KeyReceiver& onKey)
{
    ImportFile file;
    file.encoding = text.encoding;
    const std::size_t offset = TextStart(text.bytes, file.encoding);
    if (file.encoding == Encoding::Utf16Le) {
        ReadFile<regfile::Utf16Units>(text.bytes, offset, file.encoding, &file, kImportPiece, &onKey);
    } else {
        ReadFile<regfile::ByteUnits>(text.bytes, offset, file.encoding, &file, kImportPiece, &onKey);
    }
}

void CheckImport(std::string_view bytes, std::size_t piece)
{
    Encoding encoding = Encoding::Utf16Le;
    const std::size_t offset = TextStart(bytes, encoding);
    if (encoding == Encoding::Utf16Le) {
        ReadFile<regfile::Utf16Units>(bytes, offset, encoding, nullptr, piece);
    } else {
        ReadFile<regfile::ByteUnits>(bytes, offset, encoding, nullptr, piece);
    }
}

SectionValues ValuesInSection(std::string_view section, Encoding encoding)
{
    SectionValues found;
    if (encoding == Encoding::Utf16Le) {
        SectionReader<regfile::Utf16Units> reader(encoding, section, found);
        WalkWhole<regfile::Utf16Units>(reader, section, 0, false, kImportPiece);
    } else {
        SectionReader<regfile::ByteUnits> reader(encoding, section, found);
        WalkWhole<regfile::ByteUnits>(reader, section, 0, false, kImportPiece);
    }
    return found;
}

std::string WithLineEnds(std::string_view bytes, Encoding encoding, std::string_view lineEnd)
{
    std::string written;
    written.reserve(bytes.size());
    const auto rewrite = [&](const auto&, std::string_view text, std::string_view lineBreak) {
        written += text; // a line at a time: the import's lines are most of what it writes
        if (!lineBreak.empty()) {
            written += lineEnd;
        }
    };
    ForEachLine(bytes, encoding, rewrite);
    return written;
}

String16 TextOf(std::string_view bytes, Encoding encoding)
{
    String16 text;
    String16 line;
    // Each line decoded as its reader decodes it; its break kept as it stands.
    const auto decode = [&](const auto& walked, std::string_view, std::string_view lineBreak) {
        using Units = std::remove_cvref_t<decltype(walked.text)>;
        LineDecoder<Units> decoder(walked.text, encoding);
        decoder.Decode(0, walked.text.size, line);
        text += line;
        const Units breakUnits{reinterpret_cast<const unsigned char*>(lineBreak.data()),
                               lineBreak.size() / Units::kUnitSize};
        for (std::size_t i = 0; i < breakUnits.size; ++i) {
            text += static_cast<char16_t>(breakUnits[i]);
        }
    };
    ForEachLine(bytes, encoding, decode);
    return text;
}

bool SameValueName(const Value& a, const Value& b)
{
    return a.isDefault == b.isDefault && SameName(a.name, b.name);
}

} // namespace regimport
