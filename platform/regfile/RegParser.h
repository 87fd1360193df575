#pragma once
// The reader of a .reg file: in chunks of the file, it records where each
// section starts and which key it names. Refuses, with the line, what cannot
// be read completely and correctly.
#include "RegDocument.h"
#include "platform/regformat/KeyNames.h"
#include "platform/regformat/LineWalk.h"
#include "RegText.h"
#include "framework/KeyName.h"
#include "platform/regformat/NameRules.h"
#include "platform/regformat/Utf8Text.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>

namespace regfile {

// Bytes read from the file, with regformat::kScanPadding bytes beyond them for the
// vector scans to read; never zero-filled as a whole.
class ReadBuffer {
public:
    explicit ReadBuffer(std::size_t size)
        : m_data(std::make_unique_for_overwrite<unsigned char[]>(size + regformat::kScanPadding)), m_size(size)
    {
    }
    unsigned char* data() { return m_data.get(); }
    const unsigned char* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    // Grows to `size`, keeping the first `kept` bytes.
    void Grow(std::size_t size, std::size_t kept)
    {
        auto grown = std::make_unique_for_overwrite<unsigned char[]>(size + regformat::kScanPadding);
        std::memcpy(grown.get(), m_data.get(), kept);
        m_data = std::move(grown);
        m_size = size;
    }
    // Zeros what the scans may read past the first `used` bytes, so that
    // they read only bytes that were written.
    void ClearPast(std::size_t used) { std::memset(m_data.get() + used, 0, regformat::kScanPadding); }

private:
    std::unique_ptr<unsigned char[]> m_data;
    std::size_t m_size;
};

// What every reading of a file shares: reading it in chunks into a buffer,
// its header, and the key lines, whose sections it records. `Walk` finds
// the lines of what is buffered (its ParseBuffered) and hands them here.
template <class Units, class Walk>
class ReaderBase {
public:
    // Reads from the file's current position, which is `offset`: past the mark.
    ReaderBase(RegDocument& document, int fd, const std::string& path, std::uint64_t offset, std::uint64_t fileSize,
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
        do {
            Fill();
            static_cast<Walk*>(this)->ParseBuffered();
            if (m_number == 0 && m_end - m_begin >= kHeaderWindow) {
                throw ParseError(1, kHeaderProblem);
            }
        } while (!m_eof);
        if (m_end != m_begin) {
            throw ParseError(static_cast<Walk*>(this)->StrayByteLine(), regformat::kOddUtf16);
        }
        if (m_number == 0) {
            throw ParseError(1, kHeaderProblem);
        }
        m_sourceEnd = m_bufferOffset + m_end;
        static_cast<Walk*>(this)->AtEnd();
    }

protected:
    static constexpr const char* kHeaderProblem =
        "not a registry file: the first line must be \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"";
    static constexpr const char* kOpenString = "unterminated string value: no closing quote on its line";

    // Reads more of the file behind what is buffered. Moves the buffer: views
    // into it taken before are stale after.
    void Fill()
    {
        ReserveForTheFile();
        if (m_begin > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
            m_bufferOffset += m_begin;
            m_end -= m_begin;
            m_begin = 0;
        }
        if (m_end == m_buffer.size()) {
            if (m_buffer.size() >= kLineWindow) {
                throw ParseError(m_number + 1, regformat::kLineTooLong);
            }
            // A line longer than the buffer: grow by what the file still
            // holds, at most doubling, so a line costs about its own size.
            const std::uint64_t read = m_bufferOffset + m_end;
            const std::uint64_t left = m_fileSize > read ? m_fileSize - read : m_chunk;
            // Straight to the longest line's room once that is near: no copy more.
            const std::size_t grown = m_buffer.size() + static_cast<std::size_t>(std::min<std::uint64_t>(
                                                            m_buffer.size(), std::max<std::uint64_t>(left, 2)));
            m_buffer.Grow(grown >= regformat::kMaxLineBytes ? kLineWindow : grown, m_end);
        }
        std::size_t wanted = m_buffer.size() - m_end;
        if (m_number == 0) {
            wanted = std::min(wanted, kHeaderWindow); // a file that is no registry is told from its start
        }
        ssize_t got = 0;
        do {
            got = ::read(m_fd, m_buffer.data() + m_end, wanted);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            throw Failure("read", m_path, errno);
        }
        m_end += static_cast<std::size_t>(got);
        m_buffer.ClearPast(m_end);
        m_eof = got == 0;
    }

    // Once the first part of the file is read, room for the sections and the
    // names kept of all of it at the density seen so far: growing by
    // doubling would copy them and touch twice their memory. Bounded, for a
    // file whose start misleads.
    void ReserveForTheFile()
    {
        const std::uint64_t read = m_bufferOffset + m_begin;
        if (m_reserved || read < kDensitySample) {
            return;
        }
        m_reserved = true;
        const auto expected = [this, read](std::uint64_t seen, std::uint64_t most) {
            const std::uint64_t rest = seen * (m_fileSize - std::min(m_fileSize, read)) / read * 9 / 8;
            return static_cast<std::size_t>(std::min(seen + rest, most));
        };
        constexpr std::uint64_t kMostSections = sizeof(void*) >= 8 ? std::uint64_t{1} << 24 : std::uint64_t{1} << 20;
        m_document.m_sections.reserve(expected(m_document.m_sections.size(), kMostSections));
        m_document.m_names.reserve(expected(m_document.m_names.size(), kMostSections * 16));
    }

    void OnHeader(const Units& line, const Units& lineBreak)
    {
        if (!regformat::IsHeaderLine(line, lineBreak)) {
            throw ParseError(1, kHeaderProblem);
        }
        // What the file's own line end is, for the sections added to it.
        if (lineBreak.size > 0) {
            m_document.m_lineEnd.clear();
            for (std::size_t i = 0; i < lineBreak.size; ++i) {
                m_document.m_lineEnd += static_cast<char16_t>(lineBreak[i]);
            }
        }
        m_document.m_sections.emplace_back(0, 0, 0, RegDocument::Kind::Preamble);
    }

    void OnKeyLine(const Units& line, std::size_t first, std::uint64_t lineStart)
    {
        const std::size_t close = regformat::PastKeyLineClose(line, first);
        if (close == first + 1) {
            throw ParseError(m_number, "unterminated key line: no ']'");
        }
        const char* raw = reinterpret_cast<const char*>(line.data) + (first + 1) * Units::kUnitSize;
        const std::size_t rawBytes = (close - 1 - (first + 1)) * Units::kUnitSize;
        const regformat::KeyScope scope = regformat::ScopeOfKey<Units::kUnitSize>(reinterpret_cast<const unsigned char*>(raw), rawBytes / Units::kUnitSize);
        const RegDocument::Kind kind = Classify(scope, raw, rawBytes);
        // Only the printers key's names are kept in memory; the others are
        // read again from the file if a key elsewhere is ever listed. Either
        // way the root is left out: it is ASCII, as many units in any encoding.
        const bool localMachine = kind == RegDocument::Kind::LocalMachine;
        const std::size_t rootBytes = (regformat::kLocalMachineRoot.size() + 1) * Units::kUnitSize;
        const std::size_t nameBytes = localMachine && rawBytes > rootBytes ? rawBytes - rootBytes : 0;
        const bool kept = scope == regformat::KeyScope::Printers || scope == regformat::KeyScope::Root;
        const bool inFile = localMachine && !kept;
        const std::size_t nameOffset = inFile ? (first + 1) * Units::kUnitSize + rootBytes : m_document.m_names.size();
        m_document.m_sections.emplace_back(lineStart, static_cast<std::uint32_t>(nameOffset),
                                           static_cast<std::uint32_t>(nameBytes), kind, inFile);
        if (localMachine && kept) {
            m_document.m_names.append(raw + rawBytes - nameBytes, nameBytes);
        }
        if (scope == regformat::KeyScope::Printers) {
            m_document.m_sections.back().underPrinters = true;
            ++m_document.m_sectionsUnderPrinters;
        }
    }

    // Keys outside the printers key are the tool's only as bytes to keep: a
    // name there that the registry could not hold leaves the file readable,
    // its section carried as it is. Under the printers key a name must be
    // one that can be listed and acted on.
    [[gnu::always_inline]] RegDocument::Kind Classify(regformat::KeyScope scope, const char* raw, std::size_t rawBytes)
    {
        const auto* data = reinterpret_cast<const unsigned char*>(raw);
        switch (scope) {
        case regformat::KeyScope::Elsewhere:
            return RegDocument::Kind::OtherRoot;
        case regformat::KeyScope::Removal:
            return RegDocument::Kind::Removal;
        case regformat::KeyScope::Root:
            return RegDocument::Kind::LocalMachine;
        case regformat::KeyScope::OtherLocalMachine: {
            const regformat::NameLengths names = regformat::MeasureNames<Units::kUnitSize>(data, rawBytes / Units::kUnitSize);
            return !names.nul && NamesSound(names, raw, rawBytes) ? RegDocument::Kind::LocalMachine
                                                                  : RegDocument::Kind::OtherRoot;
        }
        case regformat::KeyScope::Printers:
            break;
        }
        const regformat::NameLengths names = regformat::MeasureNames<Units::kUnitSize>(data, rawBytes / Units::kUnitSize);
        // A lone surrogate is listed, escaped, and can be deleted by its
        // name; a name too long for the registry ends the walk where
        // enumeration meets it.
        regformat::PathFacts facts;
        facts.nul = names.nul;
        facts.badUtf8 = !names.nul && Units::kUnitSize == 1 && names.wide &&
                        DecodeName(raw, rawBytes, m_document.m_encoding, m_name) == NameProblem::BadUtf8;
        facts.shortest = names.shortest;
        facts.longest = names.longest;
        if (const char* problem = regformat::KeyPathProblem(facts)) {
            throw ParseError(m_number, problem);
        }
        return RegDocument::Kind::LocalMachine;
    }

    // Whether every name of the path below the root is one the registry can
    // hold: not empty, at most 255 characters, well encoded. Most are ASCII,
    // measured as they are read; the others are decoded first. 8-bit text
    // is read as the whole file turns out to be: where the readings as
    // UTF-8 and as Windows-1252 differ, the key is told at the file's end.
    bool NamesSound(const regformat::NameLengths& names, const char* raw, std::size_t rawBytes)
    {
        if (!names.wide) {
            return regformat::NamesFit(names);
        }
        if (!regformat::IsEightBit(m_document.m_encoding)) {
            return SoundAs(m_document.m_encoding, raw, rawBytes);
        }
        const bool asUtf8 = regformat::IsUtf8(reinterpret_cast<const unsigned char*>(raw), rawBytes) &&
                            SoundAs(Encoding::Utf8, raw, rawBytes);
        const bool asWindows1252 = SoundAs(Encoding::Windows1252, raw, rawBytes);
        if (asUtf8 != asWindows1252) {
            m_undecided.push_back({m_document.m_sections.size(), asUtf8});
        }
        return asUtf8 || asWindows1252;
    }

    bool SoundAs(Encoding encoding, const char* raw, std::size_t rawBytes)
    {
        if (DecodeName(raw, rawBytes, encoding, m_name) != NameProblem::None) {
            return false;
        }
        return regformat::NamesFit(
            regformat::MeasureNames(m_name.size(), [this](std::size_t i) -> std::uint32_t { return m_name[i]; }));
    }

    // Once all of the file is read: 8-bit text is read as UTF-8 where all of
    // it is, else as Windows-1252; a key elsewhere whose names fit the
    // registry in one reading alone is one of HKEY_LOCAL_MACHINE in that one.
    void SettleEncoding(bool beyondAscii, bool utf8)
    {
        if (!regformat::IsEightBit(m_document.m_encoding)) {
            return;
        }
        m_document.m_encoding = regformat::EightBitEncoding(beyondAscii, utf8);
        for (const Undecided& key : m_undecided) {
            if (key.soundAsUtf8 != (m_document.m_encoding == Encoding::Utf8)) {
                m_document.m_sections[key.section].kind = RegDocument::Kind::OtherRoot;
            }
        }
    }

    // The most bytes that tell whether a line of at most `bytes` with its
    // break has ended: one unit past them tells a CR from a CR LF.
    static constexpr std::size_t WindowFor(std::size_t bytes) { return bytes + Units::kUnitSize; }
    static constexpr std::size_t kHeaderWindow = WindowFor(regformat::kMaxHeaderBytes);
    static constexpr std::size_t kLineWindow = WindowFor(regformat::kMaxLineBytes);
    // How much of the file tells how many sections the rest of it holds.
    static constexpr std::uint64_t kDensitySample = 256 << 10;
    static_assert(regformat::kMaxLineBytes <= RegDocument::kMaxNameBytes, "a key name is as long as its line at most");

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
    bool m_reserved = false;
    int m_number = 0;
    String16 m_name;
    // Keys elsewhere whose names fit the registry read as UTF-8 or as
    // Windows-1252, but not both, until the file's encoding is known.
    struct Undecided {
        std::size_t section;
        bool soundAsUtf8;
    };
    std::vector<Undecided> m_undecided;
};

// The reader: the lines of what is buffered, walked by the format's one
// reading of its structure (regformat::LineWalk); the key lines are recorded as
// sections, and what the store cannot read is refused with its line.
template <class Units>
class Parser : public ReaderBase<Units, Parser<Units>> {
    using Base = ReaderBase<Units, Parser<Units>>;
    using Line = regformat::WalkedLine<Units>;
    friend class regformat::LineWalk<Units, Parser<Units>, true>;

public:
    Parser(RegDocument& document, int fd, const std::string& path, std::uint64_t offset, std::uint64_t fileSize,
           std::size_t chunk)
        : Base(document, fd, path, offset, fileSize, chunk), m_walk(*this, true)
    {
    }

    // Reads every whole line buffered, and the last one once the file has
    // ended; leaves the rest for more of the file.
    void ParseBuffered()
    {
        const std::size_t units = (this->m_end - this->m_begin) / Units::kUnitSize;
        const std::size_t walked = m_walk.Walk(this->m_buffer.data() + this->m_begin, units, this->m_eof,
                                               this->m_bufferOffset + this->m_begin);
        this->m_number = m_walk.Lines();
        this->m_begin += walked * Units::kUnitSize;
    }

    void AtEnd()
    {
        m_walk.Finish();
        this->SettleEncoding(m_walk.AnyBeyondAscii(), m_walk.AllUtf8());
    }
    int StrayByteLine() const { return regformat::LineOfStrayByte(m_walk.Lines(), m_walk.EndsWithBreak()); }

private:
    void Header(const Units& line, const Units& lineBreak) { this->OnHeader(line, lineBreak); }

    [[gnu::always_inline]] void KeyLine(const Line& line)
    {
        this->m_number = line.number;
        this->OnKeyLine(line.text, line.first, line.start);
    }

    [[gnu::always_inline]] void ValueLine(const Line& line, const regformat::ValueParts& parts)
    {
        if (parts.fault != regformat::ValueParts::Fault::None) [[unlikely]] {
            RefuseValueLine(line.number, parts.fault);
        }
    }

    [[noreturn]] void RefuseValueLine(int number, regformat::ValueParts::Fault fault)
    {
        switch (fault) {
        case regformat::ValueParts::Fault::NameOpen:
            throw ParseError(number, "unterminated value name");
        case regformat::ValueParts::Fault::NoEquals:
            throw ParseError(number, "expected '=' after the value name");
        case regformat::ValueParts::Fault::StringOpen:
        case regformat::ValueParts::Fault::None:
            break;
        }
        throw ParseError(number, this->kOpenString);
    }

    // The lines a value goes on to, comments and the lines the store keeps
    // as they are without reading them.
    void DataLine(const Line&, std::size_t, bool) {}
    void OtherLine(const Line&) {}

    [[noreturn]] void BrokenContinuation(const Line& line)
    {
        throw ParseError(line.number, regformat::kBrokenContinuation);
    }
    [[noreturn]] void LineTooLong(int number) { throw ParseError(number, regformat::kLineTooLong); }
    [[noreturn]] void ContinuesPastEnd(int valueLine, int)
    {
        throw ParseError(valueLine, regformat::kBrokenContinuation);
    }

    regformat::LineWalk<Units, Parser, true> m_walk;
};

// Reads with `Reader<Units>` for the file's encoding, as RegDocument::Read.
template <template <class> class Reader>
RegDocument RegDocument::ReadWith(UniqueFd file, const std::string& path, std::size_t chunk)
{
    RegDocument document;
    const FileStart begun = document.BeginReading(file.Get(), path);
    if (document.m_encoding == Encoding::Utf16Le) {
        Reader<regformat::Utf16Units> reader(document, file.Get(), path, begun.offset, begun.size, chunk);
        reader.Run();
        document.m_sourceSize = reader.SourceEnd();
    } else {
        Reader<regformat::ByteUnits> reader(document, file.Get(), path, begun.offset, begun.size, chunk);
        reader.Run();
        document.m_sourceSize = reader.SourceEnd();
    }
    document.m_source = std::move(file);
    return document;
}

} // namespace regfile
