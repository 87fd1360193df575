/*
 * Keeps a registry file as sections laid end to end over one range of offsets: below m_sourceSize
 * they are read from the open file when needed, from there on they index m_appended. Edits leave
 * those bytes alone: a deletion is a flag, changed text stands in m_replaced under the section's
 * index, and a new key goes to the end. To write, PlanWrite or PlanUndo first works out the size
 * and a possible encoding line, and WriteTo or WriteRemovedTo takes that plan and copies the kept
 * or the removed sections. Names are compared raw first, decoded where needed.
 */
#include "RegDocument.h"
#include "platform/regformat/Utf8Text.h"
#include "platform/regformat/UnitScan.h"

#include "RegParser.h"
#include "RegText.h"
#include "framework/KeyName.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace regfile {

RegDocument RegDocument::NewFile()
{
    RegDocument document;
    // Set before the header is built, as Encoded goes by it. The mark is put in as two bytes of
    // its own and belongs to the preamble section, which starts at 0.
    document.m_encoding = Encoding::Utf16Le;
    document.m_appended = "\xFF\xFE" + document.Encoded(u"Windows Registry Editor Version 5.00\r\n");
    document.m_sections.emplace_back(0, 0, 0, Kind::Preamble);
    return document;
}

RegDocument RegDocument::Read(UniqueFd file, const std::string& path, std::size_t chunk)
{
    return ReadWith<Parser>(std::move(file), path, chunk);
}

RegDocument::FileStart RegDocument::BeginReading(int file, const std::string& path)
{
    struct stat info {};
    if (::fstat(file, &info) != 0) {
        throw Failure("read", path, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        throw IoError{"cannot read " + path + ": not a regular file"};
    }
    unsigned char mark[3] = {};
    ssize_t got = 0;
    // Read at offset 0 without moving the file's position. A file shorter than three bytes gives a
    // smaller count, so each test below first asks how many bytes were seen.
    do {
        got = ::pread(file, mark, sizeof mark, 0);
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
    // So 57 00, a W in UTF-16LE, and 00 57, the same in big-endian, are both refused, while 57 69,
    // the start of 8-bit text, passes.
    if (bigEndianMark || (!utf16 && seen >= 2 && (mark[0] == 0) != (mark[1] == 0))) {
        throw ParseError(1, "UTF-16 without a byte-order mark (or big-endian): regedit's files are UTF-16LE "
                            "beginning with FF FE");
    }
    // 8-bit text is ASCII until the reading has seen all of it.
    m_encoding = utf16 ? Encoding::Utf16Le : utf8Mark ? Encoding::Utf8Bom : Encoding::Ascii;
    // The text starts behind the mark: two bytes for FF FE, three for EF BB BF. As pread left the
    // position alone, the seek is what places the reader there.
    const std::uint64_t offset = utf16 ? 2 : utf8Mark ? 3 : 0;
    if (::lseek(file, static_cast<off_t>(offset), SEEK_SET) < 0) {
        throw Failure("read", path, errno);
    }
    return FileStart{offset, static_cast<std::uint64_t>(info.st_size)};
}

// The name's offset counts from the section's start and its length is in bytes. The view returned
// points into the scratch string, so it holds only until the caller changes or drops that string.
std::string_view RegDocument::NameInFile(const Section& section, std::string& scratch) const
{
    scratch.resize(section.nameLength);
    ReadSource(section.start + section.nameOffset, section.nameLength, scratch.data());
    return scratch;
}

void RegDocument::PathOf(std::size_t index, String16& path) const
{
    std::string scratch;
    const std::string_view raw = NameBelowRoot(m_sections[index], scratch);
    DecodeName(raw.data(), raw.size(), m_encoding, path);
}

// The one path component that starts after the given number of units, still in the file's
// encoding. For Printers\Foo\Bar and 9 units, 9 bytes are dropped in 8-bit text or 18 in UTF-16,
// and Foo is left. A path no longer than that gives an empty name, as the listed key's own section
// does.
std::string_view RegDocument::RawNameAfter(std::size_t index, std::size_t asciiUnits, std::string& scratch) const
{
    std::string_view raw = NameBelowRoot(m_sections[index], scratch);
    // ASCII is one unit a character in every encoding, and '\\' is never part
    // of another character's bytes.
    raw.remove_prefix(std::min(raw.size(), asciiUnits * UnitSize()));
    if (UnitSize() == 1) {
        const void* slash = std::memchr(raw.data(), '\\', raw.size());
        return slash == nullptr ? raw : raw.substr(0, static_cast<std::size_t>(static_cast<const char*>(slash) - raw.data()));
    }
    // UTF-16 is searched by whole units: a byte search for 5C would also stop inside U+015C,
    // stored as 5C 01.
    const auto* units = reinterpret_cast<const unsigned char*>(raw.data());
    std::size_t end = 0;
    while (end < raw.size() / 2 && UnitAt(units, end, 2) != u'\\') {
        ++end;
    }
    return raw.substr(0, end * 2);
}

void RegDocument::NameAfter(std::size_t index, std::size_t asciiUnits, String16& name) const
{
    std::string scratch;
    const std::string_view raw = RawNameAfter(index, asciiUnits, scratch);
    // The file is read in one encoding: a name decodes alone as it does
    // within its path.
    DecodeName(raw.data(), raw.size(), m_encoding, name);
}

void RegDocument::AppendFoldedNameAfter(std::size_t index, std::size_t asciiUnits, String16& folded) const
{
    std::string scratch;
    const std::string_view raw = RawNameAfter(index, asciiUnits, scratch);
    const std::size_t start = folded.size();
    // Room for one unit per raw unit, which is exact for ASCII. Where FoldAsciiName declines, the
    // name is decoded and folded instead, and the buffer is first cut back to its old length,
    // since decoded text can have fewer units than bytes.
    folded.resize(start + raw.size() / UnitSize());
    if (FoldAsciiName(raw.data(), raw.size(), m_encoding, folded.data() + start)) {
        return;
    }
    String16 name;
    NameAfter(index, asciiUnits, name);
    folded.resize(start);
    folded += fw::FoldKeyName(name);
}

// The character after the first eight must be a '\' or the end: Printers\Foo lies under the key,
// PrintersOld does not. Letter case is ignored.
RegDocument::Prefix::Prefix(std::u16string_view text) : path(text)
{
    static constexpr std::u16string_view kPrinters = u"printers";
    underPrinters = text.size() >= kPrinters.size() &&
                    (text.size() == kPrinters.size() || text[kPrinters.size()] == u'\\') &&
                    fw::CompareKeyNames(text.substr(0, kPrinters.size()), kPrinters) == 0;
    isPrinters = underPrinters && text.size() == kPrinters.size();
}

// A No is final and lets the caller skip the section. Yes is given only for the printers key
// itself; for other prefixes a match still comes back as Maybe, and the caller has to decode the
// path and check it.
RegDocument::PrefixMatch RegDocument::Starts(std::size_t index, const Prefix& prefix) const
{
    const Section& section = m_sections[index];
    // Which key a section lies under was told as it was read.
    if (prefix.underPrinters && !section.underPrinters) {
        return PrefixMatch::No;
    }
    // Sections without the flag are gone by now, so the answer needs no read of the name.
    if (prefix.isPrinters) {
        return PrefixMatch::Yes;
    }
    std::string scratch;
    const std::string_view name = NameBelowRoot(section, scratch);
    const auto* raw = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t units = name.size() / UnitSize();
    std::size_t at = 0;
    for (std::size_t i = 0; i < prefix.path.size(); ++i, ++at) {
        if (at >= units) {
            return PrefixMatch::No;
        }
        const char16_t c = UnitAt(raw, at, UnitSize());
        if (UnitSize() == 1 && (c >= 0x80 || prefix.path[i] >= 0x80)) {
            return PrefixMatch::Maybe; // 8-bit text beyond ASCII needs decoding to tell
        }
        if (fw::FoldCase(c) != fw::FoldCase(prefix.path[i])) {
            return PrefixMatch::No;
        }
    }
    // The prefix matched, but what follows it was not looked at: for Printers\HP, the path
    // Printers\HP2 gets here too.
    return PrefixMatch::Maybe;
}

// Holds for deleted and replaced sections as well, as their old range stays. With 1000 bytes in
// the file and 40 appended, the last section ends at 1040. Bytes added to m_appended without a new
// section therefore lengthen the last one, which AppendNamedSection relies on.
std::uint64_t RegDocument::SectionEnd(std::size_t index) const
{
    return index + 1 < m_sections.size() ? m_sections[index + 1].start : m_sourceSize + m_appended.size();
}

// 8-bit text is read in one encoding, told from all of it: a file read as
// Windows-1252 whose text as written would read as UTF-8 (a deletion can
// leave it so), and the undo of one whose removed text alone would, hold
// this line after their header, so that they read as the file did.
constexpr std::string_view kWindows1252Line = "; text in Windows-1252, as in its registry file: \xAB\xE9\xBB";

// True only when the given sections, taken as one text, are valid UTF-8 and hold something beyond
// ASCII. Plain ASCII gives false, as it reads the same either way.
bool RegDocument::ReadsAsUtf8BeyondAscii(const std::vector<std::size_t>& sections) const
{
    // The text as it stands, read a piece at a time until a byte tells it
    // is no UTF-8, as text read as Windows-1252 most often soon does.
    regformat::Utf8Pieces text;
    std::vector<char> buffer;
    for (std::size_t i = 0; i < sections.size() && text.Utf8(); ++i) {
        const std::size_t section = sections[i];
        if (const auto replaced = m_replaced.find(section); replaced != m_replaced.end()) {
            text.Add(reinterpret_cast<const unsigned char*>(replaced->second.data()), replaced->second.size());
            continue;
        }
        const std::uint64_t end = SectionEnd(section);
        // A section can run across the end of the file. With 1000 bytes there and a section from
        // 990 to 1020, the first pass reads 10 bytes from the file, and the next takes the
        // remaining 20 from the start of m_appended and ends the loop.
        for (std::uint64_t at = m_sections[section].start; at < end && text.Utf8();) {
            if (at >= m_sourceSize) {
                const std::string_view appended(m_appended);
                const auto from = static_cast<std::size_t>(at - m_sourceSize);
                text.Add(reinterpret_cast<const unsigned char*>(appended.data()) + from,
                         static_cast<std::size_t>(end - at));
                break;
            }
            const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(std::min(end, m_sourceSize) - at, 1 << 16));
            buffer.resize(chunk);
            ReadSource(at, chunk, buffer.data());
            text.Add(reinterpret_cast<const unsigned char*>(buffer.data()), chunk);
            at += chunk;
        }
    }
    return text.Utf8() && text.AnyBeyondAscii();
}

RegDocument::Plan RegDocument::PlanWrite() const
{
    Plan plan;
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        if (!m_sections[i].deleted) {
            kept.push_back(i);
            const auto replaced = m_replaced.find(i);
            // Counts what WriteTo will write: the new text where a section has one, else its
            // range.
            plan.size += replaced != m_replaced.end() ? replaced->second.size() : SectionEnd(i) - m_sections[i].start;
        }
    }
    // Only Windows-1252 text needs the line: its bytes beyond ASCII are not valid UTF-8 where they
    // stand, so the whole stops reading as UTF-8.
    if (m_encoding == Encoding::Windows1252 && ReadsAsUtf8BeyondAscii(kept)) {
        const auto replaced = m_replaced.find(0);
        const bool headerBroken = replaced != m_replaced.end()
                                      ? replaced->second.ends_with('\n') || replaced->second.ends_with('\r')
                                      : EndsWithLineBreak(0);
        // Without a break in front, the line would run on from a header that does not end its own
        // line.
        plan.encodingLine = (headerBroken ? "" : Encoded(m_lineEnd)) + std::string(kWindows1252Line) + Encoded(m_lineEnd);
        plan.size += plan.encodingLine.size();
    }
    return plan;
}

// Copies a range of document offsets, split where the file ends. With 1000 bytes in the file, 900
// to 1050 takes 100 from it and then the first 50 of m_appended. Start and end may be equal, so
// callers can flush a run without asking whether it holds anything.
void RegDocument::CopyBytes(std::uint64_t start, std::uint64_t end, int to, const std::string& path) const
{
    const std::uint64_t fromFile = std::min(end, m_sourceSize);
    if (start < fromFile) {
        CopyRange(m_source.Get(), start, fromFile - start, to, path);
    }
    if (end > m_sourceSize) {
        const std::uint64_t from = std::max(start, m_sourceSize) - m_sourceSize;
        WriteAll(to, m_appended.data() + from, static_cast<std::size_t>(end - m_sourceSize - from), path);
    }
}

// In file order, each index with whether a line end must be added after it. The preamble at index
// 0 is listed even when it is not deleted, so that an undo starts with the file's header; other
// sections count only when deleted and of kind LocalMachine.
std::vector<std::pair<std::size_t, bool>> RegDocument::RemovedSections() const
{
    std::vector<std::pair<std::size_t, bool>> removed;
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        const bool header = i == 0 && m_sections[i].kind == Kind::Preamble;
        if (header || (m_sections[i].deleted && m_sections[i].kind == Kind::LocalMachine)) {
            removed.emplace_back(i, EndsFileWithoutBreak(i));
        }
    }
    return removed;
}

bool RegDocument::EndsFileWithoutBreak(std::size_t index) const
{
    // Only the file's last section can lack its line break.
    return index + 1 == m_sections.size() && !EndsWithLineBreak(index);
}

// Has to agree with what SectionsBytes puts out for the section, as that reserves its buffer by
// these sizes.
std::uint64_t RegDocument::SectionSizeInUndo(std::size_t index) const
{
    return SectionSize(index) + (EndsFileWithoutBreak(index) ? Encoded(m_lineEnd).size() : 0);
}

bool RegDocument::EndsWithLineBreak(std::size_t index) const
{
    const std::uint64_t end = SectionEnd(index);
    if (end - m_sections[index].start < UnitSize()) {
        return true; // nothing in it to break
    }
    // The last unit is fetched byte by byte, since each byte may lie in the file or in m_appended.
    // In UTF-16, 0A 00 makes a line feed; a lone carriage return counts as a break too.
    unsigned char last[2] = {};
    const std::uint64_t at = end - UnitSize();
    for (std::size_t i = 0; i < UnitSize(); ++i) {
        if (at + i >= m_sourceSize) {
            last[i] = static_cast<unsigned char>(m_appended[static_cast<std::size_t>(at + i - m_sourceSize)]);
        } else if (::pread(m_source.Get(), &last[i], 1, static_cast<off_t>(at + i)) != 1) {
            return true; // unreadable: the copy fails on it anyway
        }
    }
    const char16_t unit = UnitAt(last, 0, UnitSize());
    return unit == u'\n' || unit == u'\r';
}

// Leaves out the header, which RemovedSections lists regardless, so true means that a key's
// section was deleted.
bool RegDocument::HasRemoved() const
{
    return std::any_of(m_sections.begin(), m_sections.end(),
                       [](const Section& section) { return section.deleted && section.kind == Kind::LocalMachine; });
}

RegDocument::Plan RegDocument::PlanUndo() const
{
    Plan plan;
    std::vector<std::size_t> removed;
    for (const auto& [index, needsBreak] : RemovedSections()) {
        removed.push_back(index);
        // Counted by range, as WriteRemovedTo copies by range, plus the line end it adds to a last
        // section that lacks one.
        plan.size += SectionEnd(index) - m_sections[index].start + (needsBreak ? Encoded(m_lineEnd).size() : 0);
    }
    if (m_encoding == Encoding::Windows1252 && ReadsAsUtf8BeyondAscii(removed)) {
        plan.encodingLine = std::string(kWindows1252Line) + Encoded(m_lineEnd);
        plan.size += plan.encodingLine.size();
    }
    return plan;
}

void RegDocument::WriteRemovedTo(int to, const std::string& path, const Plan& plan) const
{
    // Runs of removed sections are copied in one piece each; the line that
    // tells the encoding, if any, after the header's section.
    const std::string& encodingLine = plan.encodingLine;
    std::uint64_t runStart = 0;
    std::uint64_t runEnd = 0;
    for (const auto& [index, needsBreak] : RemovedSections()) {
        // The run still starts at 0 only while the header waits to be written, so the line goes
        // out once, between the header and the first removed key, even when that key follows the
        // header directly.
        if (index > 0 && !encodingLine.empty() && runStart == 0) {
            CopyBytes(runStart, runEnd, to, path);
            WriteAll(to, encodingLine.data(), encodingLine.size(), path);
            runStart = runEnd = m_sections[index].start;
        }
        // A gap ends the run. With the header at 0 to 100 and removed sections at 200 to 300 and
        // 300 to 450, two copies are made: 0 to 100 and 200 to 450.
        if (m_sections[index].start != runEnd) {
            CopyBytes(runStart, runEnd, to, path);
            runStart = m_sections[index].start;
        }
        runEnd = SectionEnd(index);
        if (needsBreak) {
            CopyBytes(runStart, runEnd, to, path);
            const std::string lineEnd = Encoded(m_lineEnd);
            WriteAll(to, lineEnd.data(), lineEnd.size(), path);
            // Leaves an empty run, so that the copy after the loop does not write the section
            // twice.
            runStart = runEnd;
        }
    }
    CopyBytes(runStart, runEnd, to, path);
}

void RegDocument::WriteTo(int to, const std::string& path, const Plan& plan) const
{
    // Runs of kept sections are copied in one piece each; the line that
    // keeps the file's encoding, where one is needed, after the header's.
    const std::string& encodingLine = plan.encodingLine;
    std::uint64_t runStart = 0;
    std::uint64_t runEnd = 0;
    const auto flush = [&] { CopyBytes(runStart, runEnd, to, path); };
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        // Comes before the test for deletion, so the line is written even when section 1 itself is
        // dropped.
        if (i == 1 && !encodingLine.empty()) {
            flush();
            WriteAll(to, encodingLine.data(), encodingLine.size(), path);
            runStart = runEnd;
        }
        if (m_sections[i].deleted) {
            continue;
        }
        if (const auto replaced = m_replaced.find(i); replaced != m_replaced.end()) {
            // What is pending goes out first to keep the order. The run then restarts at the
            // section's old end, which skips the bytes the new text stands for.
            flush();
            WriteAll(to, replaced->second.data(), replaced->second.size(), path);
            runStart = runEnd = SectionEnd(i);
            continue;
        }
        // Deleted sections left a gap: with 100 to 200 deleted, the run 0 to 100 is written and a
        // new one starts at 200.
        if (m_sections[i].start != runEnd) {
            flush();
            runStart = m_sections[i].start;
        }
        runEnd = SectionEnd(i);
    }
    flush();
    // With a single section the loop never reaches index 1, where the line is otherwise written.
    if (m_sections.size() == 1 && !encodingLine.empty()) {
        WriteAll(to, encodingLine.data(), encodingLine.size(), path);
    }
}

// The last units of the text as WriteTo would leave it, short of an encoding line: deleted
// sections are passed over and replaced ones give their new text. The result is shorter than asked
// when the document is. There must be at least one section, as the last index is taken by
// subtracting one.
String16 RegDocument::Tail(std::size_t count) const
{
    // Bytes, then units: UTF-16 takes two bytes a unit.
    const std::size_t wanted = count * UnitSize();
    std::string bytes;
    // Most often the last section was appended and holds the whole tail.
    const std::size_t last = m_sections.size() - 1;
    const bool appendedLast = !m_sections[last].deleted && m_sections[last].start >= m_sourceSize &&
                              m_appended.size() - (m_sections[last].start - m_sourceSize) >= wanted &&
                              !m_replaced.contains(last);
    if (appendedLast) {
        bytes = m_appended.substr(m_appended.size() - wanted);
    }
    // Goes backwards and puts each piece in front of those found, until enough bytes are there.
    for (std::size_t i = m_sections.size(); !appendedLast && i-- > 0 && bytes.size() < wanted;) {
        if (m_sections[i].deleted) {
            continue;
        }
        if (const auto replaced = m_replaced.find(i); replaced != m_replaced.end()) {
            const std::string& text = replaced->second;
            bytes.insert(0, text.substr(text.size() - std::min(text.size(), wanted - bytes.size())));
            continue;
        }
        const std::uint64_t end = SectionEnd(i);
        // The inner minimum keeps the unsigned subtraction from wrapping: with 8 bytes wanted and
        // a section ending at 5, it takes 5 and starts at 0. The outer maximum keeps it within the
        // section.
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

std::string RegDocument::Encoded(std::u16string_view text) const
{
    std::string bytes;
    if (m_encoding == Encoding::Windows1252 && fw::ToWindows1252(text, bytes)) {
        return bytes;
    }
    // ASCII text takes the UTF-8 branch, where its bytes are the same.
    return m_encoding == Encoding::Utf16Le ? fw::ToUtf16Le(text) : fw::ToUtf8(text);
}

// A read may return less than asked, so it goes on from where it stopped. Reaching the end of the
// file early is an error as well, reported as EIO: the offsets came from the first reading, so the
// file has become shorter since.
void RegDocument::ReadSource(std::uint64_t start, std::size_t size, char* into) const
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = ::pread(m_source.Get(), into + done, size - done, static_cast<off_t>(start + done));
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            throw IoError{"cannot read the registry file again: " + std::string(std::strerror(got < 0 ? errno : EIO))};
        }
        done += static_cast<std::size_t>(got);
    }
}

std::uint64_t RegDocument::SectionSize(std::size_t index) const
{
    const auto replaced = m_replaced.find(index);
    return replaced != m_replaced.end() ? replaced->second.size() : SectionEnd(index) - m_sections[index].start;
}

std::string RegDocument::SectionsBytes(const std::vector<std::size_t>& sections) const
{
    std::string bytes;
    std::uint64_t size = 0;
    for (const std::size_t section : sections) {
        size += SectionSizeInUndo(section);
    }
    bytes.reserve(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < sections.size();) {
        std::size_t last = i;
        // Neighbours in the file are joined into one read: 4, 5, 6 takes one, 4, 5, 9 takes two.
        // Replaced sections stay apart, as their text is not in their range. The last condition
        // lets a group grow only while it still ends within the file, so at most its final section
        // reaches into m_appended.
        while (last + 1 < sections.size() && sections[last + 1] == sections[last] + 1 && !m_replaced.count(sections[last]) &&
               !m_replaced.count(sections[last + 1]) && SectionEnd(sections[last]) <= m_sourceSize) {
            ++last;
        }
        if (last == i) {
            bytes += SectionBytes(sections[i]);
        } else {
            const std::uint64_t start = m_sections[sections[i]].start;
            const std::uint64_t end = SectionEnd(sections[last]);
            const std::size_t at = bytes.size();
            bytes.resize(at + static_cast<std::size_t>(end - start));
            const std::uint64_t fromFile = std::min(end, m_sourceSize);
            ReadSource(start, static_cast<std::size_t>(fromFile - start), bytes.data() + at);
            if (end > fromFile) {
                // Such a group reaches m_appended from the file's side, so its appended part
                // starts at the first byte there.
                std::copy(m_appended.begin(), m_appended.begin() + static_cast<std::ptrdiff_t>(end - fromFile),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + (fromFile - start)));
            }
        }
        // As an undo holds it: the file's last section ends with a line
        // break even where the file does not.
        if (EndsFileWithoutBreak(sections[last])) {
            bytes += Encoded(m_lineEnd);
        }
        i = last + 1;
    }
    return bytes;
}

std::string RegDocument::SectionBytes(std::size_t index) const
{
    if (const auto replaced = m_replaced.find(index); replaced != m_replaced.end()) {
        return replaced->second;
    }
    const std::uint64_t start = m_sections[index].start;
    const std::uint64_t end = SectionEnd(index);
    std::string bytes(static_cast<std::size_t>(end - start), '\0');
    // The inner maximum covers a section that lies wholly in m_appended. With 1000 bytes in the
    // file and a section from 1040 to 1100, this gives 1040: nothing is read from the file, and 60
    // bytes are copied from position 40.
    const std::uint64_t fromFile = std::min(end, std::max(start, m_sourceSize));
    if (start < fromFile) {
        ReadSource(start, static_cast<std::size_t>(fromFile - start), bytes.data());
    }
    if (end > fromFile) {
        const std::size_t from = static_cast<std::size_t>(std::max(start, m_sourceSize) - m_sourceSize);
        std::copy(m_appended.begin() + static_cast<std::ptrdiff_t>(from),
                  m_appended.begin() + static_cast<std::ptrdiff_t>(from + (end - fromFile)),
                  bytes.begin() + static_cast<std::ptrdiff_t>(fromFile - start));
    }
    return bytes;
}

KeyPath SplitKeyPath(std::u16string_view text)
{
    KeyPath path;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find(u'\\', start), text.size());
        path.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return path;
}

String16 RegDocument::RootedName(const KeyPath& path)
{
    String16 name = u"HKEY_LOCAL_MACHINE";
    for (const String16& part : path) {
        name += u'\\';
        name += part;
    }
    return name;
}

void RegDocument::AppendKey(const KeyPath& path)
{
    const String16 name = RootedName(path);
    // Drops the root's name and the '\' after it. For an empty path there is no '\', and the
    // minimum keeps substr from throwing; the name below the root is then empty.
    AppendNamedSection(Encoded(u"[" + name + u"]" + m_lineEnd),
                       std::u16string_view(name).substr(std::min(name.size(), regformat::kLocalMachineRoot.size() + 1)));
}

// The bytes must already be in the document's encoding and begin with the key line, as they are
// added unchanged.
void RegDocument::AppendNamedSection(std::string_view bytes, std::u16string_view belowRoot)
{
    // Room for two line ends. Text that ends without a break gets two of them, text that ends with
    // one gets one more, and text that already ends with a blank line gets none.
    const String16 tail = Tail(2 * m_lineEnd.size());
    String16 separator;
    if (!tail.ends_with(u'\n') && !tail.ends_with(u'\r')) {
        separator += m_lineEnd; // the last line ends, in whatever line end it has
    }
    if (!tail.ends_with(m_lineEnd + m_lineEnd)) {
        separator += m_lineEnd; // a blank line between sections, as regedit writes them
    }
    if (!separator.empty()) {
        // As in a file read back, the break before a key line ends the section
        // before it (within its new bytes, where it has them); after a deleted
        // one it stands on its own.
        if (m_sections.back().deleted) {
            // Starts where the break will stand, so it is added before m_appended grows. Added to
            // the deleted section instead, the break would be left out of the file with it.
            m_sections.emplace_back(m_sourceSize + m_appended.size(), 0, 0, Kind::Preamble);
        }
        if (const auto replaced = m_replaced.find(m_sections.size() - 1); replaced != m_replaced.end()) {
            replaced->second += Encoded(separator);
        } else {
            m_appended += Encoded(separator);
        }
    }
    // Taken only after the separator is in, which belongs to the section before.
    const std::uint64_t sectionStart = m_sourceSize + m_appended.size();
    m_appended += bytes;
    const std::string encodedName = Encoded(belowRoot);
    // For an appended section the name's offset counts in m_names, so it is taken before the name
    // is added there below.
    m_sections.emplace_back(sectionStart, static_cast<std::uint32_t>(m_names.size()),
                            static_cast<std::uint32_t>(encodedName.size()), Kind::LocalMachine);
    // Without the flag, Starts would answer No for the new key under any prefix at or below
    // printers, and a listing would miss it.
    if (Prefix(belowRoot).underPrinters) {
        m_sections.back().underPrinters = true;
        ++m_sectionsUnderPrinters;
    }
    m_names += encodedName;
}

} // namespace regfile
