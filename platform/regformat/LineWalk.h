#pragma once
// The one reading of a .reg file's structure, for every reader of the format:
// where its lines begin and end, which is the header, a key line, a value
// line or a line a value's data goes on to, where a value's name and a
// string close, where its data ends before a comment, and whether it goes
// on to the next line. Each reader is given the lines with these parts
// found, in order (its `Events`), and reads their names and data as far as
// it needs them. Line breaks, the quotes no backslash escapes and the
// semicolons are marked a block of 64 units at a time (BlockMarks); a
// line's other units are looked at only where its kind is told.
#include "BlockMarks.h"
#include "Utf8Text.h"

#include <cstring>
#include <memory>
#include <string_view>

namespace regformat {

// A line of the text walked.
template <class Units>
struct WalkedLine {
    Units text;          // its units, its line break left out
    std::size_t first;   // its first unit that is no blank; text.size if none
    int number;          // counted from 1
    std::uint64_t start; // the byte it begins at in the text
    std::uint64_t next;  // the byte the line after it begins at
};

// Where the parts of a value line are, in units of the line; kNone where
// the line ended first. A reader refuses a line whose name or string does
// not close, or that has no '=', each in its own words.
struct ValueParts {
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t nameEnd = kNone;   // past '@', or past the name's closing quote
    std::size_t dataStart = kNone; // its data's first unit, past '=' and blanks
    std::size_t stringEnd = kNone; // for a string, past its closing quote
    std::size_t dataEnd = kNone;   // other data: where it ends before a comment (;) and blanks
    bool continues = false;        // other data: it ends with '\' and goes on to the next line
    // What ends the line too soon, if anything.
    enum class Fault : unsigned char { None, NameOpen, NoEquals, StringOpen };
    Fault fault = Fault::None;
};

inline bool IsBlankUnit(std::uint32_t unit)
{
    return unit == ' ' || unit == '\t';
}

// The longest line, its line break included, that every reader reads: far
// beyond any real line (regedit wraps long values), and within what a
// 32-bit process can hold. Nothing the tool writes is longer.
inline constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;
inline constexpr const char* kLineTooLong = "a line over 64 MiB";
// The header's line, its line break included, is at most this long: a first
// line not ended within it means the file is no registry, however large.
inline constexpr std::size_t kMaxHeaderBytes = 4096;

// Whether a file's first line is a registry header, as regedit writes it:
// "Windows Registry Editor Version 5.00" or "REGEDIT4", blanks after it
// allowed, within kMaxHeaderBytes with its line break.
template <class Units>
bool IsHeaderLine(const Units& line, const Units& lineBreak)
{
    if ((line.size + lineBreak.size) * Units::kUnitSize > kMaxHeaderBytes) {
        return false;
    }
    std::size_t end = line.size;
    while (end > 0 && IsBlankUnit(line[end - 1])) {
        --end;
    }
    const auto spelled = [&line, end](std::string_view header) {
        if (end != header.size()) {
            return false;
        }
        for (std::size_t i = 0; i < end; ++i) {
            if (line[i] != static_cast<unsigned char>(header[i])) {
                return false;
            }
        }
        return true;
    };
    return spelled("Windows Registry Editor Version 5.00") || spelled("REGEDIT4");
}

// The line that a stray byte after the last whole UTF-16 unit is on: the
// last line, or a line of its own after the last line break.
inline int LineOfStrayByte(int lines, bool endsWithBreak)
{
    return lines == 0 || endsWithBreak ? lines + 1 : lines;
}

// Walks text in pieces; `Events` is told of each line:
//   Header(text, lineBreak)              the first line (unless walking a section)
//   KeyLine(line)                        a line whose first unit (past blanks) is '['
//   ValueLine(line, parts)               one whose first is '"' or '@'
//   DataLine(line, dataEnd, continues)   a line a value's data goes on to
//   OtherLine(line)                      any other: blank, a comment, or what no reader reads;
//                                        a comment between the lines of data leaves it going on
//   BrokenContinuation(line)             data goes on to a blank line or a key line (throws)
//   ContinuesPastEnd(valueLine, line)    data goes on past the text's end (throws)
//   LineTooLong(number)                  a line over kMaxLineBytes, its break included (throws)
// `TellsEightBitEncoding`: 8-bit text's encoding is told from all of it as
// it is walked (AnyBeyondAscii, AllUtf8), for a reader that settles it only
// at the end.
template <class Units, class Events, bool TellsEightBitEncoding = false>
class LineWalk {
    static constexpr std::size_t kUnit = Units::kUnitSize;

public:
    // `withHeader`: the first line is the header (a file), else a key line
    // (a section).
    LineWalk(Events& events, bool withHeader)
        : m_events(events), m_mark(MarkBlocksHere<kUnit>()), m_withHeader(withHeader)
    {
    }

    // The lines walked so far.
    int Lines() const { return m_number; }
    // Whether the last line walked ended with a line break.
    bool EndsWithBreak() const { return m_endsWithBreak; }
    // 8-bit text, where told: whether any of it walked so far is beyond
    // ASCII, and whether all of it is UTF-8.
    bool AnyBeyondAscii() const { return m_beyondAscii; }
    bool AllUtf8() const { return m_utf8; }

    // Walks every whole line of the `units` units from `data` (which may be
    // read kScanPadding bytes past them), and the last one too if `end`;
    // `dataStart` is where `data` lies in the text. Returns the units walked:
    // what follows waits for more of the text.
    std::size_t Walk(const unsigned char* data, std::size_t units, bool end, std::uint64_t dataStart)
    {
        // Only whole lines are marked: a line longer than what is given is
        // not marked again each time more is given.
        const std::size_t marked = end ? units : AfterLastBreak(data, units);
        const std::size_t blocks = (marked + 63) / 64;
        if (m_marksRoom < blocks) {
            m_marks = std::make_unique_for_overwrite<BlockMarks[]>(blocks);
            m_marksRoom = blocks;
        }
        const bool beyondAscii = m_mark(data, marked, m_marks.get());
        const BlockMarks* const marks = m_marks.get();
        if (kUnit == 1 && TellsEightBitEncoding && beyondAscii) [[unlikely]] {
            // Whole lines are marked: no sequence goes on past them.
            m_beyondAscii = true;
            m_utf8 = m_utf8 && IsUtf8(data, marked);
        }
        // Only where this many units are given can a line be too long.
        const bool longLines = marked * kUnit > kMaxLineBytes;
        // The breaks in order: those of block `block` not yet taken.
        std::size_t block = 0;
        std::uint64_t breaks = blocks > 0 ? marks[0].breaks : 0;
        const auto nextBreak = [&]() {
            while (breaks == 0) {
                if (++block >= blocks) {
                    return units;
                }
                breaks = marks[block].breaks;
            }
            const std::size_t at = 64 * block + static_cast<std::size_t>(std::countr_zero(breaks));
            breaks &= breaks - 1;
            return at;
        };
        // Where the line after a break begins; kIncomplete where more of the
        // text may change the line (a CR at the end may be the first half of
        // a CR LF).
        const auto after = [data, units, end](std::size_t lineBreak) {
            if (lineBreak + 1 < units) [[likely]] {
                const bool crlf = UnitIn<kUnit>(data, lineBreak) == '\r' && UnitIn<kUnit>(data, lineBreak + 1) == '\n';
                return lineBreak + (crlf ? 2 : 1);
            }
            if (!end && (lineBreak == units || UnitIn<kUnit>(data, lineBreak) == '\r')) {
                return kIncomplete;
            }
            return std::min(lineBreak + 1, units);
        };
        std::size_t start = 0;
        int number = m_number;
        bool continuing = m_continuing;
        while (start < units) {
            const std::size_t lineBreak = nextBreak();
            const std::size_t next = after(lineBreak);
            if (next == kIncomplete) {
                break;
            }
            ++number;
            const Units text{data + start * kUnit, lineBreak - start};
            if (number == 1 && m_withHeader) [[unlikely]] {
                m_number = number;
                m_events.Header(text, Units{data + lineBreak * kUnit, next - lineBreak});
            } else {
                if (longLines && (next - start) * kUnit > kMaxLineBytes) [[unlikely]] {
                    m_number = number;
                    m_events.LineTooLong(number);
                }
                const WalkedLine<Units> line{text, SkipBlanks(text, 0), number, dataStart + start * kUnit,
                                             dataStart + next * kUnit};
                continuing = OnLine(line, marks, start, continuing);
            }
            start = next;
        }
        m_number = number;
        m_continuing = continuing;
        if (start > 0) {
            const std::uint32_t last = UnitIn<kUnit>(data, start - 1);
            m_endsWithBreak = last == '\n' || last == '\r';
        }
        return start;
    }

    // At the end of the text: data may not go on past it.
    void Finish()
    {
        if (m_continuing) {
            m_events.ContinuesPastEnd(m_valueLine, m_number);
        }
    }

private:
    static constexpr std::size_t kIncomplete = static_cast<std::size_t>(-1);
    static constexpr std::size_t kNone = ValueParts::kNone;

    static std::size_t SkipBlanks(const Units& line, std::size_t at)
    {
        // Most lines have none: one comparison tells.
        while (at < line.size && line[at] <= ' ' && IsBlankUnit(line[at])) {
            ++at;
        }
        return at;
    }

    // Past the last byte `byte` among the first `bytes` of `data`; 0 if none.
    static std::size_t PastLast(const unsigned char* data, std::size_t bytes, unsigned char byte)
    {
#if defined(__GLIBC__)
        const void* found = ::memrchr(data, byte, bytes);
        return found == nullptr ? 0 : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - data) + 1;
#else
        while (bytes > 0 && data[bytes - 1] != byte) {
            --bytes;
        }
        return bytes;
#endif
    }

    // The units up to the last line break of `units`, that break included; 0 if none.
    static std::size_t AfterLastBreak(const unsigned char* data, std::size_t units)
    {
        std::size_t end = units * kUnit; // bytes not yet searched
        while (end > 0) {
            const std::size_t last = std::max(PastLast(data, end, '\n'), PastLast(data, end, '\r'));
            if (last == 0) {
                return 0;
            }
            // In UTF-16 the byte must be a unit's low byte, its high byte zero.
            if (kUnit == 1 || ((last - 1) % 2 == 0 && data[last] == 0)) {
                return (last - 1) / kUnit + 1;
            }
            end = last - 1;
        }
        return 0;
    }

    // Where a value's data from unit `from` of the line (which begins at
    // unit `start` of the marked units) ends: before any comment (;) and the
    // blanks before it.
    static std::size_t DataEnd(const Units& line, const BlockMarks* marks, std::size_t start, std::size_t from)
    {
        std::size_t end = FirstMarked<&BlockMarks::semicolons>(marks, start + from, start + line.size) - start;
        while (end > from && IsBlankUnit(line[end - 1])) {
            --end;
        }
        return end;
    }

    // Reads a whole line, which begins at unit `start` of the marked units;
    // whether a value's data goes on after it.
    [[gnu::always_inline]] bool OnLine(const WalkedLine<Units>& line, const BlockMarks* marks, std::size_t start,
                                       bool continuing)
    {
        const Units& text = line.text;
        if (continuing) {
            if (line.first == text.size || text[line.first] == '[') {
                m_events.BrokenContinuation(line);
            }
            if (text[line.first] == ';') {
                m_events.OtherLine(line); // the data goes on past a comment, as regedit reads it
                return true;
            }
            const std::size_t end = DataEnd(text, marks, start, 0);
            const bool continues = end > 0 && text[end - 1] == '\\';
            m_events.DataLine(line, end, continues);
            return continues;
        }
        if (line.first == text.size) {
            m_events.OtherLine(line);
            return false;
        }
        const std::uint32_t unit = text[line.first];
        if (unit == '[') {
            m_events.KeyLine(line);
            return false;
        }
        if (unit != '"' && unit != '@') {
            m_events.OtherLine(line); // comments (;) and any other line
            return false;
        }
        // The first unit after the line's closing quote from `at`, or kNone.
        const auto afterQuote = [marks, start, &text](std::size_t at) {
            const std::size_t quote = FirstQuote(marks, start + at, start + text.size);
            return quote == start + text.size ? kNone : quote - start + 1;
        };
        using Fault = ValueParts::Fault;
        ValueParts parts;
        parts.nameEnd = unit == '"' ? afterQuote(line.first + 1) : line.first + 1;
        if (parts.nameEnd == kNone) [[unlikely]] {
            parts.fault = Fault::NameOpen;
        } else if (const std::size_t equals = SkipBlanks(text, parts.nameEnd);
                   equals == text.size || text[equals] != '=') [[unlikely]] {
            parts.fault = Fault::NoEquals;
        } else {
            parts.dataStart = SkipBlanks(text, equals + 1);
            if (parts.dataStart < text.size && text[parts.dataStart] == '"') {
                // A string closes on its own line, as regedit writes it: one
                // left open would hide the lines after it.
                parts.stringEnd = afterQuote(parts.dataStart + 1);
                if (parts.stringEnd == kNone) [[unlikely]] {
                    parts.fault = Fault::StringOpen;
                }
            } else {
                parts.dataEnd = DataEnd(text, marks, start, parts.dataStart);
                parts.continues = parts.dataEnd > parts.dataStart && text[parts.dataEnd - 1] == '\\';
            }
        }
        m_valueLine = line.number;
        m_events.ValueLine(line, parts);
        return parts.continues;
    }

    Events& m_events;
    MarkBlocksFunction<kUnit> m_mark;
    std::unique_ptr<BlockMarks[]> m_marks; // of the blocks given
    std::size_t m_marksRoom = 0;
    bool m_withHeader;
    int m_number = 0;    // the lines walked
    int m_valueLine = 0; // where the last value began
    bool m_continuing = false;
    bool m_endsWithBreak = false;
    bool m_utf8 = true;
    bool m_beyondAscii = false;
};

} // namespace regformat
