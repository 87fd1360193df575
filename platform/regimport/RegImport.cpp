#include "RegImport.h"

#include "platform/regformat/KeyNames.h"
#include "platform/regformat/LineWalk.h"
#include "platform/regformat/Utf8Text.h"
#include "platform/regformat/ValueReading.h"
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

using namespace regformat;

// The key a key line names, checked: below HKEY_LOCAL_MACHINE, at or below
// its printers key, every name one the store reads back and of a length the
// registry holds. Into `key` when given; whether it is a key to remove. As
// the store reads it, the name runs to the line's last ']': a comment, or
// whatever else follows, is no part of it.
bool KeyOf(std::u16string_view text, int line, bool utf8, Key* key)
{
    std::u16string_view trimmed = Trimmed(text);
    const std::size_t close = trimmed.rfind(u']');
    if (close == std::u16string_view::npos || close == 0) {
        throw ImportError(line, "unterminated key line: no ']'");
    }
    trimmed = trimmed.substr(1, close - 1);
    const bool remove = trimmed.starts_with(u"-");
    if (remove) {
        trimmed.remove_prefix(1);
    }
    const std::size_t slash = trimmed.find(u'\\');
    if (!SameName(trimmed.substr(0, slash), kRoot)) {
        throw ImportError(line, "only keys under HKEY_LOCAL_MACHINE\\Printers are imported");
    }
    const std::u16string_view path = slash == std::u16string_view::npos ? u"" : trimmed.substr(slash + 1);
    // A key the tool does not touch is refused as such, whatever its names.
    if (remove ? !BelowPrinters(path) : !AtOrBelowPrinters(path)) {
        throw ImportError(line, remove ? "only keys below HKEY_LOCAL_MACHINE\\Printers are removed"
                                       : "only keys under HKEY_LOCAL_MACHINE\\Printers are imported");
    }
    // A name the store would refuse in a key is refused; in a key to remove,
    // which the store carries as it stands, it names no key a registry file
    // holds, and the live registry, which would cut it short, refuses it. A
    // registry file holds a longer name, as its store reads it; the live
    // registry does not.
    const PathFacts facts = FactsOf(path, utf8);
    const char* problem = KeyPathProblem(facts);
    if (problem != nullptr && !remove) {
        throw ImportError(line, problem);
    }
    if (problem == nullptr && facts.longest > fw::kMaxKeyName) {
        problem = "a key's names are 1 to 255 characters, parted by one '\\'";
    }
    if (key != nullptr) {
        key->line = line;
        key->remove = remove;
        key->path = String16(path);
        if (problem != nullptr) {
            key->problem = problem;
        }
    }
    return remove;
}

// Reads a whole file's lines into `file` when given, or checks them.
template <class Units>
class FileReader {
public:
    using Line = regformat::WalkedLine<Units>;

    FileReader(Encoding encoding, std::string_view bytes, ImportFile* file, const KeyReceiver* onKey)
        : m_encoding(encoding), m_bytes(bytes), m_file(file), m_onKey(onKey), m_values(encoding, bytes)
    {
    }

    void Header(const Units& text, const Units& lineBreak)
    {
        if (!regformat::IsHeaderLine(text, lineBreak)) {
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
            // The key's brackets and what lies between them decoded as the
            // store decodes a name, whatever follows them on the line.
            const std::size_t close = PastKeyLineClose(line.text, line.first);
            const Units name{line.text.data + line.first * Units::kUnitSize, close - line.first};
            LineDecoder<Units> decoder(name, m_encoding);
            decoder.Decode(0, name.size, m_text);
            m_removing = KeyOf(m_text, line.number, m_encoding == Encoding::Utf8Bom, key);
        }
        if (key != nullptr) {
            key->bytes = m_bytes.substr(line.start, 0); // grown to the next key line
        }
        m_anyKey = true;
    }

    // A value before any key, or in a key to remove, belongs to no key
    // that is set: it is read as every reader reads it, and kept by none.
    void ValueLine(const Line& line, const regformat::ValueParts& parts)
    {
        Seen(line);
        NoteLineEnd(line);
        const bool kept = m_file != nullptr && m_anyKey && !m_removing;
        m_values.OnValueLine(line, parts, kept ? &m_file->keys.back().values.emplace_back() : nullptr);
    }

    void DataLine(const Line& line, std::size_t dataEnd, bool continues)
    {
        Seen(line);
        NoteLineEnd(line);
        m_values.OnDataLine(line, dataEnd, continues);
    }

    // Blank lines, comments and any other line: carried with the key's
    // section, as the store carries them, and set nothing.
    void OtherLine(const Line& line)
    {
        Seen(line);
        NoteLineEnd(line);
    }

    [[noreturn]] void LineTooLong(int number) { throw ImportError(number, kLineTooLong); }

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
        const std::size_t end = PastKeyLineClose(text, line.first);
        if (end < line.first + 2) {
            return false;
        }
        std::size_t from = line.first + 1;
        const bool remove = text[from] == '-';
        from += remove ? 1 : 0;
        const unsigned char* const raw = text.data + from * kUnit;
        const std::size_t units = end - 1 - from;
        if (regformat::ScopeOfKey<kUnit>(raw, units) != regformat::KeyScope::Printers) {
            return false;
        }
        const regformat::NameLengths names = regformat::MeasureNames<kUnit>(raw, units);
        const std::size_t pathStart = regformat::kLocalMachineRoot.size() + 1;
        const bool below = units > pathStart + kPrinters.size();
        if (names.nul || names.wide || !regformat::NamesFit(names) || (remove && !below)) {
            return false;
        }
        m_removing = remove;
        if (key != nullptr) {
            key->line = line.number;
            key->remove = remove;
            key->path.resize(units - pathStart);
            for (std::size_t i = pathStart; i < units; ++i) {
                key->path[i - pathStart] = static_cast<char16_t>(regformat::UnitIn<kUnit>(raw, i));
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
    using Line = regformat::WalkedLine<Units>;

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
    void ValueLine(const Line& line, const regformat::ValueParts& parts)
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
    [[noreturn]] void LineTooLong(int number) { throw ImportError(number, kLineTooLong); }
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

// Hands every line of `bytes`, text in `encoding`, to `action` (LineReader).
template <class Action>
void ForEachLine(std::string_view bytes, Encoding encoding, const Action& action)
{
    if (encoding == Encoding::Utf16Le) {
        LineReader<regformat::Utf16Units, Action> reader(bytes, action);
        WalkWhole<regformat::Utf16Units>(reader, bytes, 0, false, kImportPiece);
    } else {
        LineReader<regformat::ByteUnits, Action> reader(bytes, action);
        WalkWhole<regformat::ByteUnits>(reader, bytes, 0, false, kImportPiece);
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
    if (utf8Mark) {
        encoding = Encoding::Utf8Bom;
        return 3;
    }
    // 8-bit text is read in one encoding, told from all of it.
    const bool beyondAscii = regformat::BeyondAscii<1>(data, bytes.size());
    encoding = EightBitEncoding(beyondAscii, beyondAscii && IsUtf8(data, bytes.size()));
    return 0;
}

// Where a file's text begins when its encoding is known.
std::size_t TextStartIn(Encoding encoding)
{
    return encoding == Encoding::Utf16Le ? 2 : encoding == Encoding::Utf8Bom ? 3 : 0;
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
            throw ImportError(regformat::LineOfStrayByte(lines, broken), kOddUtf16);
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
        ReadFile<regformat::Utf16Units>(*raw, offset, file.encoding, &file, piece);
    } else {
        ReadFile<regformat::ByteUnits>(*raw, offset, file.encoding, &file, piece);
    }
    return file;
}

ImportText CheckedImport(std::string bytes)
{
    ImportText text;
    const std::size_t offset = TextStart(bytes, text.encoding);
    if (text.encoding == Encoding::Utf16Le) {
        ReadFile<regformat::Utf16Units>(bytes, offset, text.encoding, nullptr, kImportPiece);
    } else {
        ReadFile<regformat::ByteUnits>(bytes, offset, text.encoding, nullptr, kImportPiece);
    }
    text.bytes = std::move(bytes);
    return text;
}

void ForEachKey(const ImportText& text, const KeyReceiver& onKey)
{
    ImportFile file;
    file.encoding = text.encoding;
    const std::size_t offset = TextStartIn(text.encoding);
    if (file.encoding == Encoding::Utf16Le) {
        ReadFile<regformat::Utf16Units>(text.bytes, offset, file.encoding, &file, kImportPiece, &onKey);
    } else {
        ReadFile<regformat::ByteUnits>(text.bytes, offset, file.encoding, &file, kImportPiece, &onKey);
    }
}

void CheckImport(std::string_view bytes, std::size_t piece)
{
    Encoding encoding = Encoding::Utf16Le;
    const std::size_t offset = TextStart(bytes, encoding);
    if (encoding == Encoding::Utf16Le) {
        ReadFile<regformat::Utf16Units>(bytes, offset, encoding, nullptr, piece);
    } else {
        ReadFile<regformat::ByteUnits>(bytes, offset, encoding, nullptr, piece);
    }
}

SectionValues ValuesInSection(std::string_view section, Encoding encoding)
{
    SectionValues found;
    if (encoding == Encoding::Utf16Le) {
        SectionReader<regformat::Utf16Units> reader(encoding, section, found);
        WalkWhole<regformat::Utf16Units>(reader, section, 0, false, kImportPiece);
    } else {
        SectionReader<regformat::ByteUnits> reader(encoding, section, found);
        WalkWhole<regformat::ByteUnits>(reader, section, 0, false, kImportPiece);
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

int FirstLineTooLong(std::string_view bytes, Encoding encoding)
{
    if (bytes.size() <= kMaxLineBytes) {
        return 0; // no line of it can be
    }
    int found = 0;
    int number = 0;
    ForEachLine(bytes, encoding, [&](const auto&, std::string_view text, std::string_view lineBreak) {
        ++number;
        if (found == 0 && text.size() + lineBreak.size() > kMaxLineBytes) {
            found = number;
        }
    });
    return found;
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
    return a.isDefault == b.isDefault && a.nameAsWritten == b.nameAsWritten && SameName(a.name, b.name);
}

void RequireWhatTheRegistryHolds(const ImportFile& file)
{
    for (const Key& key : file.keys) {
        if (!key.problem.empty()) {
            throw ImportError(key.line, key.problem);
        }
        for (const Value& value : key.values) {
            if (!value.problem.empty()) {
                throw ImportError(value.problemLine, value.problem);
            }
        }
    }
}

} // namespace regimport
