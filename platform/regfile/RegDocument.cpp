#include "RegDocument.h"

#include "platform/common/ListCollation.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace regfile {
namespace {

constexpr std::size_t kMaxKeyName = 255;

// Code unit `index` of text stored one or two (little-endian) bytes a unit.
char16_t UnitAt(const unsigned char* data, std::size_t index, std::size_t unitSize)
{
    return unitSize == 2 ? static_cast<char16_t>(data[2 * index] | (data[2 * index + 1] << 8)) : data[index];
}

// Bytes read from the file; unlike a vector's, never zero-filled first.
class ReadBuffer {
public:
    explicit ReadBuffer(std::size_t size) : m_data(std::make_unique_for_overwrite<unsigned char[]>(size)), m_size(size) {}
    unsigned char* data() { return m_data.get(); }
    const unsigned char* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    // Grows to `size`, keeping the first `kept` bytes.
    void Grow(std::size_t size, std::size_t kept)
    {
        auto grown = std::make_unique_for_overwrite<unsigned char[]>(size);
        std::memcpy(grown.get(), m_data.get(), kept);
        m_data = std::move(grown);
        m_size = size;
    }

private:
    std::unique_ptr<unsigned char[]> m_data;
    std::size_t m_size;
};

// Code units read in place: bytes, or UTF-16LE pairs of bytes.
struct ByteUnits {
    const unsigned char* data;
    std::size_t size;
    static constexpr std::size_t kUnitSize = 1;
    std::uint32_t operator[](std::size_t i) const { return data[i]; }
    std::size_t Find(std::uint32_t unit, std::size_t from, std::size_t to) const
    {
        const void* found = std::memchr(data + from, static_cast<int>(unit), to - from);
        return found != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - data) : to;
    }
    // The first CR or LF at or after `from`, or size: one pass, eight bytes
    // at a time (lines are short; two memchr calls a line cost more).
    std::size_t FindLineBreak(std::size_t from) const
    {
        if constexpr (std::endian::native == std::endian::little) {
            constexpr std::uint64_t kOnes = 0x0101010101010101;
            constexpr std::uint64_t kHighs = 0x8080808080808080;
            for (; from + 8 <= size; from += 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, data + from, 8);
                const std::uint64_t lf = word ^ (kOnes * '\n');
                const std::uint64_t cr = word ^ (kOnes * '\r');
                // A zero byte in either marks a break; the lowest one is exact.
                const std::uint64_t found = (((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr)) & kHighs;
                if (found != 0) {
                    return from + static_cast<std::size_t>(std::countr_zero(found)) / 8;
                }
            }
        }
        while (from < size && data[from] != '\n' && data[from] != '\r') {
            ++from;
        }
        return from;
    }
};

struct Utf16Units {
    const unsigned char* data;
    std::size_t size;
    static constexpr std::size_t kUnitSize = 2;
    std::uint32_t operator[](std::size_t i) const { return UnitAt(data, i, 2); }
    std::size_t Find(std::uint32_t unit, std::size_t from, std::size_t to) const
    {
        while (from < to && (*this)[from] != unit) {
            ++from;
        }
        return from;
    }
    std::size_t FindLineBreak(std::size_t from) const
    {
        while (from < size && (*this)[from] != '\n' && (*this)[from] != '\r') {
            ++from;
        }
        return from;
    }
};

// Windows-1252's 0x80..0x9F; the rest of the high half is Latin-1.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

enum class NameProblem { None, BadUtf8, BadUtf16 };

// A raw key name as UTF-16. 8-bit text is UTF-8 where that is valid and
// Windows-1252 otherwise; behind a UTF-8 mark it must be UTF-8. A lone
// surrogate of UTF-16 is told, and kept in `out` as it is.
NameProblem DecodeName(const char* data, std::size_t bytes, Encoding encoding, String16& out)
{
    out.clear();
    if (encoding == Encoding::Utf16Le) {
        NameProblem problem = NameProblem::None;
        const Utf16Units text{reinterpret_cast<const unsigned char*>(data), bytes / 2};
        for (std::size_t i = 0; i < text.size; ++i) {
            const auto unit = static_cast<char16_t>(text[i]);
            const bool high = unit >= 0xD800 && unit <= 0xDBFF;
            const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
            const bool paired = high && i + 1 < text.size && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
            if (low || (high && !paired)) {
                problem = NameProblem::BadUtf16; // the lone unit is kept as it is
            }
            out += unit;
            if (paired) {
                out += static_cast<char16_t>(text[++i]);
            }
        }
        return problem;
    }
    const std::string_view raw(data, bytes);
    if (std::all_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) == 0; })) {
        out.assign(raw.begin(), raw.end());
        return NameProblem::None;
    }
    out = fw::FromUtf8(raw);
    if (fw::ToUtf8(out) == raw) { // valid UTF-8 comes back unchanged
        return NameProblem::None;
    }
    if (encoding == Encoding::Utf8Bom) {
        return NameProblem::BadUtf8;
    }
    out.clear();
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : static_cast<char16_t>(byte);
    }
    return NameProblem::None;
}

constexpr std::string_view kLocalMachineRoot = "hkey_local_machine";

// Root names compare without regard to case; this one is ASCII.
template <class Char>
bool IsLocalMachineRoot(std::basic_string_view<Char> root)
{
    return root.size() == kLocalMachineRoot.size() &&
           std::equal(root.begin(), root.end(), kLocalMachineRoot.begin(),
                      [](Char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
}

template <class Units>
std::size_t SkipBlanks(const Units& text, std::size_t at)
{
    while (at < text.size && (text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
    return at;
}

constexpr std::size_t kNoQuote = static_cast<std::size_t>(-1);

// The unit after the quote that closes a string, searching from `at` and
// honouring \\ and \" escapes; kNoQuote when the line holds none.
template <class Units>
std::size_t AfterClosingQuote(const Units& text, std::size_t at)
{
    const std::size_t from = at;
    while (true) {
        const std::size_t quote = text.Find('"', at, text.size);
        if (quote == text.size) {
            return kNoQuote;
        }
        std::size_t backslashes = 0;
        while (quote - backslashes > from && text[quote - backslashes - 1] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 0) {
            return quote + 1;
        }
        at = quote + 1;
    }
}

template <class Units>
bool EndsWithBackslash(const Units& text)
{
    std::size_t end = text.size;
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    return end > 0 && text[end - 1] == '\\';
}

} // namespace

// Reads a file line by line in chunks and records its sections.
template <class Units>
class Parser {
public:
    // Reads from the file's current position, which is `offset`: past the mark.
    Parser(RegDocument& document, int fd, const std::string& path, std::uint64_t offset, std::uint64_t fileSize,
           std::size_t chunk)
        : m_document(document), m_fd(fd), m_path(path), m_chunk(std::max<std::size_t>(chunk, 1)),
          m_buffer(static_cast<std::size_t>(std::clamp<std::uint64_t>(fileSize - std::min(fileSize, offset) + 1, 2, m_chunk))),
          m_bufferOffset(offset), m_fileSize(fileSize)
    {
    }

    // Where the file ended: the bytes read, to the last one.
    std::uint64_t SourceEnd() const { return m_sourceEnd; }

    void Run()
    {
        if (!NextLine()) {
            throw ParseError(1, kHeaderProblem);
        }
        std::size_t headerEnd = m_line.size;
        while (headerEnd > 0 && (m_line[headerEnd - 1] == ' ' || m_line[headerEnd - 1] == '\t')) {
            --headerEnd;
        }
        String16 header;
        for (std::size_t i = 0; i < headerEnd; ++i) {
            header += static_cast<char16_t>(m_line[i]);
        }
        if (header != u"Windows Registry Editor Version 5.00" && header != u"REGEDIT4") {
            throw ParseError(1, kHeaderProblem);
        }
        // What the file's own line end is, for the sections added to it.
        if (m_break.size > 0) {
            m_document.m_lineEnd.clear();
            for (std::size_t i = 0; i < m_break.size; ++i) {
                m_document.m_lineEnd += static_cast<char16_t>(m_break[i]);
            }
        }
        m_document.m_sections.push_back({0, 0, 0, RegDocument::Kind::Preamble});
        while (NextLine()) {
            OnLine();
        }
        if (m_state == State::InString) {
            throw ParseError(m_stateLine, "unterminated string value");
        }
        if (m_state == State::InContinuation) {
            throw ParseError(m_stateLine, "broken continuation: a line ends in '\\' but no data follows");
        }
    }

private:
    static constexpr const char* kHeaderProblem =
        "not a registry file: the first line must be \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"";
    enum class State { Normal, InString, InContinuation };

    // Reads more of the file behind what is buffered. Moves the buffer: views
    // into it taken before are stale after.
    void Fill()
    {
        if (m_begin > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
            m_bufferOffset += m_begin;
            m_end -= m_begin;
            m_begin = 0;
        }
        if (m_end == m_buffer.size()) {
            if (m_buffer.size() >= kMaxLine) {
                throw ParseError(m_number + 1, "a line over 64 MiB");
            }
            // A line longer than the buffer: grow by what the file still
            // holds, at most doubling, so a line costs about its own size.
            const std::uint64_t read = m_bufferOffset + m_end;
            const std::uint64_t left = m_fileSize > read ? m_fileSize - read : m_chunk;
            m_buffer.Grow(m_buffer.size() + static_cast<std::size_t>(std::min<std::uint64_t>(
                                                m_buffer.size(), std::max<std::uint64_t>(left, 2))),
                          m_end);
        }
        std::size_t wanted = m_buffer.size() - m_end;
        if (m_number == 0) {
            wanted = std::min(wanted, kHeaderLimit); // a file that is no registry is told from its start
        }
        ssize_t got = 0;
        do {
            got = ::read(m_fd, m_buffer.data() + m_end, wanted);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            throw Failure("read", m_path, errno);
        }
        m_end += static_cast<std::size_t>(got);
        m_eof = got == 0;
    }

    Units Buffered() const
    {
        return Units{m_buffer.data() + m_begin, (m_end - m_begin) / Units::kUnitSize};
    }

    // The next whole line into m_line and its break into m_break; both are
    // views into the buffer, valid until it is filled again.
    bool NextLine()
    {
        while (true) {
            const Units rest = Buffered();
            const std::size_t lineBreak = rest.FindLineBreak(0);
            // A CR at the buffer's end may be the first half of a CRLF.
            const bool complete = lineBreak < rest.size && (rest[lineBreak] == '\n' || lineBreak + 1 < rest.size);
            if (!complete && !m_eof) {
                if (m_number == 0 && m_end - m_begin >= kHeaderLimit) {
                    throw ParseError(1, kHeaderProblem);
                }
                Fill();
                continue; // look again: the buffer may have moved
            }
            if (rest.size == 0) {
                if (m_end != m_begin) {
                    throw ParseError(m_number + 1, "invalid UTF-16: the file has an odd number of bytes");
                }
                m_sourceEnd = m_bufferOffset + m_end;
                return false;
            }
            std::size_t breakUnits = 0;
            if (lineBreak < rest.size) {
                breakUnits = rest[lineBreak] == '\r' && lineBreak + 1 < rest.size && rest[lineBreak + 1] == '\n' ? 2 : 1;
            }
            m_line = Units{rest.data, lineBreak};
            m_break = Units{rest.data + lineBreak * Units::kUnitSize, breakUnits};
            m_lineStart = m_bufferOffset + m_begin;
            m_begin += (lineBreak + breakUnits) * Units::kUnitSize;
            ++m_number;
            return true;
        }
    }

    void OnLine()
    {
        switch (m_state) {
        case State::InString:
            if (AfterClosingQuote(m_line, 0) != kNoQuote) {
                m_state = State::Normal;
            }
            return;
        case State::InContinuation: {
            const std::size_t first = SkipBlanks(m_line, 0);
            if (first == m_line.size || m_line[first] == '[') {
                throw ParseError(m_number, "broken continuation: a line ends in '\\' but no data follows");
            }
            if (!EndsWithBackslash(m_line)) {
                m_state = State::Normal;
            }
            return;
        }
        case State::Normal:
            break;
        }
        const std::size_t first = SkipBlanks(m_line, 0);
        if (first == m_line.size) {
            return;
        }
        if (m_line[first] == '[') {
            OnKeyLine(first);
        } else if (m_line[first] == '"' || m_line[first] == '@') {
            OnValueLine(first);
        }
        // Comments (;) and any other line are carried as they are.
    }

    void OnKeyLine(std::size_t first)
    {
        std::size_t close = m_line.size;
        while (close > first + 1 && m_line[close - 1] != ']') {
            --close;
        }
        if (close == first + 1) {
            throw ParseError(m_number, "unterminated key line: no ']'");
        }
        const char* raw = reinterpret_cast<const char*>(m_line.data) + (first + 1) * Units::kUnitSize;
        const std::size_t rawBytes = (close - 1 - (first + 1)) * Units::kUnitSize;
        const bool nul = m_line.Find(0, first + 1, close - 1) != close - 1;
        m_document.m_sections.push_back({m_lineStart, static_cast<std::uint32_t>(m_document.m_names.size()),
                                         static_cast<std::uint32_t>(rawBytes), Classify(raw, rawBytes, nul)});
        if (m_document.m_sections.back().kind == RegDocument::Kind::LocalMachine) {
            m_document.m_names.append(raw, rawBytes); // only these names are ever looked at
        }
    }

    // Where a key lies, told from the start of its raw name: the root and
    // the first name below it are ASCII where they matter.
    enum class Scope { Elsewhere, Removal, Root, Printers, OtherLocalMachine };

    static Scope ScopeOf(const char* raw, std::size_t bytes)
    {
        const auto* data = reinterpret_cast<const unsigned char*>(raw);
        const std::size_t units = bytes / Units::kUnitSize;
        const auto unit = [&](std::size_t i) { return UnitAt(data, i, Units::kUnitSize); };
        const auto lower = [](char16_t c) { return static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
        const auto matches = [&](std::size_t at, std::string_view word) {
            if (at + word.size() > units) {
                return false;
            }
            for (std::size_t i = 0; i < word.size(); ++i) {
                if (lower(unit(at + i)) != word[i]) {
                    return false;
                }
            }
            return true;
        };
        if (units > 0 && unit(0) == u'-') {
            return Scope::Removal;
        }
        const std::size_t rootEnd = kLocalMachineRoot.size();
        if (!matches(0, kLocalMachineRoot) || (units > rootEnd && unit(rootEnd) != u'\\')) {
            return Scope::Elsewhere;
        }
        // The root, also as a whole-hive export writes it: "HKEY_LOCAL_MACHINE\\".
        if (units <= rootEnd + 1) {
            return Scope::Root;
        }
        constexpr std::string_view kPrinters = "printers";
        const std::size_t nameEnd = rootEnd + 1 + kPrinters.size();
        return matches(rootEnd + 1, kPrinters) && (units == nameEnd || unit(nameEnd) == u'\\') ? Scope::Printers
                                                                                                : Scope::OtherLocalMachine;
    }

    // Keys outside the printers key are the tool's only as bytes to keep: a
    // name there that the registry could not hold leaves the file readable,
    // its section carried as it is. Under the printers key a name must be
    // one that can be listed and acted on.
    RegDocument::Kind Classify(const char* raw, std::size_t rawBytes, bool nul)
    {
        switch (ScopeOf(raw, rawBytes)) {
        case Scope::Elsewhere:
            return RegDocument::Kind::OtherRoot;
        case Scope::Removal:
            return RegDocument::Kind::Removal;
        case Scope::Root:
            return RegDocument::Kind::LocalMachine;
        case Scope::OtherLocalMachine:
            return !nul && NamesSound(raw, rawBytes) ? RegDocument::Kind::LocalMachine : RegDocument::Kind::OtherRoot;
        case Scope::Printers:
            break;
        }
        if (nul) {
            // Cut short at the NUL, such a name could be listed but never acted on.
            throw ParseError(m_number, "NUL character in a key name");
        }
        if (!IsAscii(raw, rawBytes) &&
            DecodeName(raw, rawBytes, m_document.m_encoding, m_name) == NameProblem::BadUtf8) {
            throw ParseError(m_number, "invalid UTF-8 in a key name");
        }
        // A lone surrogate is listed, escaped, and can be deleted by its
        // name; a name too long for the registry ends the walk where
        // enumeration meets it. An empty one is no key at all.
        if (HasEmptyName(raw, rawBytes)) {
            throw ParseError(m_number, "empty key name in a key path");
        }
        return RegDocument::Kind::LocalMachine;
    }

    static bool IsAscii(const char* raw, std::size_t bytes)
    {
        if (Units::kUnitSize == 2) {
            return false;
        }
        unsigned char high = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            high |= static_cast<unsigned char>(raw[i]);
        }
        return (high & 0x80) == 0;
    }

    // Whether every name of the path below the root is one the registry can
    // hold: not empty, at most 255 characters, well encoded.
    bool NamesSound(const char* raw, std::size_t rawBytes)
    {
        const std::size_t rootEnd = kLocalMachineRoot.size();
        if (IsAscii(raw, rawBytes)) {
            return NamesFit(std::string_view(raw, rawBytes).substr(rootEnd));
        }
        return DecodeName(raw, rawBytes, m_document.m_encoding, m_name) == NameProblem::None &&
               NamesFit(std::u16string_view(m_name).substr(rootEnd));
    }

    // `path` is "\\name\\name...".
    template <class Char>
    static bool NamesFit(std::basic_string_view<Char> path)
    {
        for (std::size_t at = 0; at < path.size();) {
            const std::size_t next = std::min(path.find(Char('\\'), at + 1), path.size());
            const std::size_t length = next - at - 1;
            if (length == 0 || length > kMaxKeyName) {
                return false;
            }
            at = next;
        }
        return true;
    }

    static bool HasEmptyName(const char* raw, std::size_t rawBytes)
    {
        const auto* data = reinterpret_cast<const unsigned char*>(raw);
        const std::size_t units = rawBytes / Units::kUnitSize;
        for (std::size_t i = kLocalMachineRoot.size(); i < units; ++i) {
            if (UnitAt(data, i, Units::kUnitSize) == u'\\' &&
                (i + 1 == units || UnitAt(data, i + 1, Units::kUnitSize) == u'\\')) {
                return true;
            }
        }
        return false;
    }

    void OnValueLine(std::size_t first)
    {
        std::size_t at = first + 1;
        if (m_line[first] == '"') {
            at = AfterClosingQuote(m_line, at);
            if (at == kNoQuote) {
                throw ParseError(m_number, "unterminated value name");
            }
        }
        at = SkipBlanks(m_line, at);
        if (at == m_line.size || m_line[at] != '=') {
            throw ParseError(m_number, "expected '=' after the value name");
        }
        at = SkipBlanks(m_line, at + 1);
        m_stateLine = m_number;
        if (at < m_line.size && m_line[at] == '"') {
            // A string may hold line breaks: it runs to its closing quote.
            if (AfterClosingQuote(m_line, at + 1) == kNoQuote) {
                m_state = State::InString;
            }
        } else if (EndsWithBackslash(m_line)) {
            m_state = State::InContinuation;
        }
    }

    // The header is short: a first line not ended within this many bytes
    // means the file is no registry, however large it is.
    static constexpr std::size_t kHeaderLimit = 4096;
    // Far beyond any real line (regedit wraps long values), and within what
    // a 32-bit process can hold.
    static constexpr std::size_t kMaxLine = std::size_t{64} << 20;

    RegDocument& m_document;
    int m_fd;
    const std::string& m_path;
    std::size_t m_chunk;
    ReadBuffer m_buffer;
    std::size_t m_begin = 0; // the unread part of the buffer: [m_begin, m_end)
    std::size_t m_end = 0;
    std::uint64_t m_bufferOffset; // where the buffer's first byte is in the file
    std::uint64_t m_fileSize;     // as it was when reading began
    std::uint64_t m_sourceEnd = 0;
    bool m_eof = false;
    Units m_line{nullptr, 0};
    Units m_break{nullptr, 0}; // like m_line, valid until the buffer is filled again
    std::uint64_t m_lineStart = 0;
    int m_number = 0;
    State m_state = State::Normal;
    int m_stateLine = 0;
    String16 m_name;
};

RegDocument RegDocument::NewFile()
{
    RegDocument document;
    document.m_encoding = Encoding::Utf16Le;
    document.m_appended = "\xFF\xFE" + document.Encoded(u"Windows Registry Editor Version 5.00\r\n");
    document.m_sections.push_back({0, 0, 0, Kind::Preamble});
    return document;
}

RegDocument RegDocument::Read(UniqueFd file, const std::string& path, std::size_t chunk)
{
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        throw Failure("read", path, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        throw IoError{"cannot read " + path + ": not a regular file"};
    }
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    RegDocument document;
    unsigned char mark[3] = {};
    ssize_t got = 0;
    do {
        got = ::pread(file.Get(), mark, sizeof mark, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        throw Failure("read", path, errno);
    }
    const auto seen = static_cast<std::size_t>(got);
    const bool utf16 = seen >= 2 && mark[0] == 0xFF && mark[1] == 0xFE;
    const bool utf8Mark = !utf16 && seen == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF;
    // Text of two bytes a character with none of them zero in its first
    // character is UTF-16 that lacks its mark (or is big-endian): said as such.
    const bool bigEndianMark = seen >= 2 && mark[0] == 0xFE && mark[1] == 0xFF;
    if (bigEndianMark || (!utf16 && seen >= 2 && (mark[0] == 0) != (mark[1] == 0))) {
        throw ParseError(1, "UTF-16 without a byte-order mark (or big-endian): regedit's files are UTF-16LE "
                            "beginning with FF FE");
    }
    document.m_encoding = utf16 ? Encoding::Utf16Le : utf8Mark ? Encoding::Utf8Bom : Encoding::EightBit;
    const std::uint64_t offset = utf16 ? 2 : utf8Mark ? 3 : 0;
    if (::lseek(file.Get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
        throw Failure("read", path, errno);
    }
    if (utf16) {
        Parser<Utf16Units> parser(document, file.Get(), path, offset, fileSize, chunk);
        parser.Run();
        document.m_sourceSize = parser.SourceEnd();
    } else {
        Parser<ByteUnits> parser(document, file.Get(), path, offset, fileSize, chunk);
        parser.Run();
        document.m_sourceSize = parser.SourceEnd();
    }
    document.m_source = std::move(file);
    return document;
}

void RegDocument::PathOf(std::size_t index, String16& path) const
{
    const Section& section = m_sections[index];
    DecodeName(m_names.data() + section.nameOffset, section.nameLength, m_encoding, path);
    const std::size_t rootEnd = path.find(u'\\');
    path.erase(0, rootEnd == String16::npos ? path.size() : rootEnd + 1);
}

bool RegDocument::MayStartWith(std::size_t index, std::u16string_view prefix) const
{
    const Section& section = m_sections[index];
    const auto* raw = reinterpret_cast<const unsigned char*>(m_names.data() + section.nameOffset);
    const std::size_t units = section.nameLength / UnitSize();
    // Past "HKEY_LOCAL_MACHINE\\", in whatever case it is written.
    std::size_t at = kLocalMachineRoot.size() + 1;
    for (std::size_t i = 0; i < prefix.size(); ++i, ++at) {
        if (at >= units) {
            return false;
        }
        const char16_t c = UnitAt(raw, at, UnitSize());
        if (UnitSize() == 1 && (c >= 0x80 || prefix[i] >= 0x80)) {
            return true; // 8-bit text beyond ASCII needs decoding to tell
        }
        if (model::FoldCase(c) != model::FoldCase(prefix[i])) {
            return false;
        }
    }
    return true;
}

std::uint64_t RegDocument::SectionEnd(std::size_t index) const
{
    return index + 1 < m_sections.size() ? m_sections[index + 1].start : m_sourceSize + m_appended.size();
}

std::uint64_t RegDocument::Size() const
{
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        if (!m_sections[i].deleted) {
            size += SectionEnd(i) - m_sections[i].start;
        }
    }
    return size;
}

void RegDocument::WriteTo(int to, const std::string& path) const
{
    // Runs of kept sections are copied in one piece each.
    std::uint64_t runStart = 0;
    std::uint64_t runEnd = 0;
    const auto flush = [&] {
        const std::uint64_t fromFile = std::min(runEnd, m_sourceSize);
        if (runStart < fromFile) {
            CopyRange(m_source.Get(), runStart, fromFile - runStart, to, path);
        }
        if (runEnd > m_sourceSize) {
            const std::uint64_t from = std::max(runStart, m_sourceSize) - m_sourceSize;
            WriteAll(to, m_appended.data() + from, static_cast<std::size_t>(runEnd - m_sourceSize - from), path);
        }
    };
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        if (m_sections[i].deleted) {
            continue;
        }
        if (m_sections[i].start != runEnd) {
            flush();
            runStart = m_sections[i].start;
        }
        runEnd = SectionEnd(i);
    }
    flush();
}

String16 RegDocument::Tail(std::size_t count) const
{
    // Bytes, then units: UTF-16 takes two bytes a unit.
    const std::size_t wanted = count * UnitSize();
    std::string bytes;
    for (std::size_t i = m_sections.size(); i-- > 0 && bytes.size() < wanted;) {
        if (m_sections[i].deleted) {
            continue;
        }
        const std::uint64_t end = SectionEnd(i);
        const std::uint64_t start = std::max<std::uint64_t>(m_sections[i].start, end - std::min<std::uint64_t>(end, wanted - bytes.size()));
        std::string part(static_cast<std::size_t>(end - start), '\0');
        for (std::uint64_t at = start; at < end; ++at) {
            if (at >= m_sourceSize) {
                part[static_cast<std::size_t>(at - start)] = m_appended[static_cast<std::size_t>(at - m_sourceSize)];
            } else if (::pread(m_source.Get(), &part[static_cast<std::size_t>(at - start)], 1, static_cast<off_t>(at)) != 1) {
                return String16(); // unreadable: treated as ending without a line break
            }
        }
        bytes.insert(0, part);
    }
    String16 tail;
    for (std::size_t i = 0; i < bytes.size() / UnitSize(); ++i) {
        tail += UnitAt(reinterpret_cast<const unsigned char*>(bytes.data()), i, UnitSize());
    }
    return tail;
}

std::string RegDocument::Encoded(const String16& text) const
{
    return m_encoding == Encoding::Utf16Le ? fw::ToUtf16Le(text) : fw::ToUtf8(text);
}

void RegDocument::AppendKey(const KeyPath& path)
{
    const String16 tail = Tail(2 * m_lineEnd.size());
    String16 separator;
    if (!tail.ends_with(m_lineEnd)) {
        separator += m_lineEnd;
    }
    if (!tail.ends_with(m_lineEnd + m_lineEnd)) {
        separator += m_lineEnd; // a blank line between sections, as regedit writes them
    }
    if (!separator.empty()) {
        // As in a file read back, the break before a key line ends the section
        // before it; after a deleted one it stands on its own.
        if (m_sections.back().deleted) {
            m_sections.push_back({m_sourceSize + m_appended.size(), 0, 0, Kind::Preamble});
        }
        m_appended += Encoded(separator);
    }
    const std::uint64_t sectionStart = m_sourceSize + m_appended.size();
    String16 name = u"HKEY_LOCAL_MACHINE";
    for (const String16& part : path) {
        name += u'\\' + part;
    }
    m_appended += Encoded(u"[" + name + u"]" + m_lineEnd);
    const std::string encodedName = Encoded(name);
    m_sections.push_back({sectionStart, static_cast<std::uint32_t>(m_names.size()),
                          static_cast<std::uint32_t>(encodedName.size()), Kind::LocalMachine});
    m_names += encodedName;
}

} // namespace regfile
