#pragma once
// A .reg file's values read from its lines as LineWalk finds them: names and
// strings unescaped, dwords and hex data with their continuations, each of
// them decoded from the line where it stands and only where it is kept; and
// the walk of a whole text held in memory. One reading for the import, the
// merge's reading of a registry file's section and the check that an undo
// imports back.
#include "Escapes.h"
#include "LineWalk.h"
#include "NameRules.h"
#include "RegValue.h"
#include "framework/KeyName.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace regformat {

inline bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

inline std::u16string_view Trimmed(std::u16string_view text)
{
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

inline bool SameName(std::u16string_view a, std::u16string_view b)
{
    return fw::CompareKeyNames(a, b) == 0;
}

// Reads a quoted string (ReadQuoted); refuses one that does not close, or
// holds an escape regedit does not write.
inline void Quoted(std::u16string_view text, std::size_t& at, int line, String16* out)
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

// What follows a value's data on its line: nothing, or a comment.
inline void ExpectEnd(std::u16string_view rest, int line)
{
    rest = Trimmed(rest);
    if (!rest.empty() && rest.front() != u';') {
        throw ImportError(line, "more after the value's data: " + fw::ToUtf8(rest));
    }
}

inline int HexDigit(char16_t c)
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
inline std::string Utf16LeWithNul(std::u16string_view text)
{
    std::string bytes(2 * text.size() + 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
}



// The bytes of the hex pairs in `part` ("0a,00,ff", a trailing '\' taken
// off), to `bytes` when given.
inline void HexPart(std::u16string_view part, int line, std::string* bytes)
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

// Decodes parts of one line of the file as its readers decode it: in the
// file's encoding (8-bit text as UTF-8 or Windows-1252 as the whole file
// is); behind a UTF-8 mark as UTF-8, its invalid bytes kept as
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
            if (m_encoding == Encoding::Windows1252) {
                out = fw::FromWindows1252(span);
            } else {
                out = fw::FromUtf8(span, fw::InvalidBytes::Keep);
            }
        }
    }

private:
    const Units& m_line;
    Encoding m_encoding;
};

// Reads the values of the lines walked (LineWalk): a value line, and the
// lines its hex data goes on to. Names and data are decoded where a value is
// kept; where it is only checked, they are read as far as the checks need.
template <class Units>
class ValueReader {
public:
    using Line = WalkedLine<Units>;

    ValueReader(Encoding encoding, std::string_view bytes) : m_encoding(encoding), m_bytes(bytes) {}

    // The value of a value line into `value` when given, or only checked.
    // A line whose name or string does not close, or that has no '=', is
    // refused, as every reader refuses it; a name or data that cannot be
    // read is told in the value's `problem`, and the value kept as its lines.
    void OnValueLine(const Line& line, const ValueParts& parts, Value* value)
    {
        const int number = line.number;
        switch (parts.fault) {
        case ValueParts::Fault::NameOpen:
        case ValueParts::Fault::StringOpen:
            throw ImportError(number, "a string without its closing quote");
        case ValueParts::Fault::NoEquals:
            throw ImportError(number, "a value's name is followed by '='");
        case ValueParts::Fault::None:
            break;
        }
        Value read;
        Value& out = value != nullptr ? *value : read;
        out.line = number;
        if (value != nullptr) {
            value->bytes = m_bytes.substr(line.start, line.next - line.start);
        }
        m_value = value;
        m_failed = false;
        try {
            ReadValue(line, parts, out, value != nullptr);
        } catch (const ImportError& error) {
            m_failed = true;
            Unreadable(out, error);
        }
    }

    // A line the last value's hex data goes on to.
    void OnDataLine(const Line& line, std::size_t dataEnd, bool continues)
    {
        if (!m_failed) {
            LineDecoder<Units> decoder(line.text, m_encoding);
            try {
                HexLine(decoder, 0, dataEnd, continues, line.number, m_value != nullptr ? &m_value->data : nullptr);
            } catch (const ImportError& error) {
                m_failed = true;
                if (m_value != nullptr) {
                    Unreadable(*m_value, error);
                }
            }
        }
        if (m_value != nullptr) {
            const std::uint64_t start = static_cast<std::uint64_t>(m_value->bytes.data() - m_bytes.data());
            m_value->bytes = m_bytes.substr(start, line.next - start);
        }
    }

private:
    // A value whose name or data cannot be read: why, and no data.
    static void Unreadable(Value& value, const ImportError& error)
    {
        value.problem = error.reason;
        value.problemLine = error.line;
        value.type = 0;
        value.data.clear();
    }

    // Reads the name and data of a value line whose parts close, into `out`
    // where `keep`; throws ImportError where they cannot be read.
    void ReadValue(const Line& line, const ValueParts& parts, Value& out, bool keep)
    {
        const Units& text = line.text;
        LineDecoder<Units> decoder(text, m_encoding);
        const int number = line.number;
        if (text[line.first] == '@') {
            out.isDefault = true;
        } else if (Plain(text, line.first + 1, parts.nameEnd - 1)) {
            // No escape, NUL or unit beyond ASCII: the name is its units.
            if (keep) {
                Widen(text, line.first + 1, parts.nameEnd - 1, out.name);
            }
        } else {
            decoder.Decode(line.first + 1, parts.nameEnd, m_text); // to its closing quote
            std::size_t at = 0;
            std::string problem;
            try {
                Quoted(m_text, at, number, keep ? &out.name : nullptr);
                // Told from the name as written: its escapes make neither a NUL nor a surrogate.
                if (const char* named = ValueNameProblem(std::u16string_view(m_text).substr(0, at - 1),
                                                         m_encoding == Encoding::Utf8Bom)) {
                    problem = named;
                }
            } catch (const ImportError& error) {
                problem = error.reason;
            }
            if (!problem.empty()) {
                out.nameAsWritten = true;
                if (keep) {
                    out.name.assign(m_text, 0, m_text.size() - 1);
                }
                throw ImportError(number, problem);
            }
        }
        const std::size_t dataStart = parts.dataStart;
        if (parts.stringEnd != ValueParts::kNone) {
            out.type = kString;
            if (Plain(text, dataStart + 1, parts.stringEnd - 1) && Blank(text, parts.stringEnd)) {
                if (keep) {
                    out.data = PlainUtf16LeWithNul(text, dataStart + 1, parts.stringEnd - 1);
                }
                return;
            }
            decoder.Decode(dataStart + 1, parts.stringEnd, m_text);
            std::size_t end = 0;
            m_string.clear();
            Quoted(m_text, end, number, keep ? &m_string : nullptr);
            if (keep) {
                out.data = Utf16LeWithNul(m_string);
            }
            decoder.Decode(parts.stringEnd, text.size, m_text);
            ExpectEnd(m_text, number);
            return;
        }
        decoder.Decode(dataStart, parts.dataEnd, m_text); // to a comment, if any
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
            for (int shift = 0; keep && shift < 32; shift += 8) {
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
                    keep ? &out.data : nullptr);
        } else {
            throw ImportError(number, "a value's data is a \"string\", dword:, hex:, hex(N): or - to remove it");
        }
    }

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
    bool m_failed = false;    // the value being read cannot be
    String16 m_text;   // decoded parts of a line
    String16 m_string; // a string's text
};


// Every line, whatever it holds, handed to `action` with its text and its
// line break, as views into the bytes walked.
template <class Units, class Action>
class LineReader {
public:
    using Line = WalkedLine<Units>;

    LineReader(std::string_view bytes, const Action& action) : m_bytes(bytes), m_action(action) {}

    void Header(const Units&, const Units&) {}
    void KeyLine(const Line& line) { Hand(line); }
    void ValueLine(const Line& line, const ValueParts&) { Hand(line); }
    void DataLine(const Line& line, std::size_t, bool) { Hand(line); }
    void OtherLine(const Line& line) { Hand(line); }
    void BrokenContinuation(const Line&) {} // the line comes again as a data line
    void LineTooLong(int) {}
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
    LineWalk<Units, Reader> walk(reader, withHeader);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    const std::size_t units = (bytes.size() - offset) / kUnit;
    const std::size_t inPlace = units > kScanPadding ? units - kScanPadding : 0;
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
    tail.resize(tail.size() + kScanPadding);
    walk.Walk(reinterpret_cast<const unsigned char*>(tail.data()), units - done, true, offset + done * kUnit);
    if (withHeader && walk.Lines() == 0) {
        reader.Header(UnitsOf<kUnit>{nullptr, 0}, UnitsOf<kUnit>{nullptr, 0});
    }
    walk.Finish();
    reader.End();
    return walk.Lines();
}


} // namespace regformat
