#pragma once
// The store's reader as it was before it read by block marks: line by line,
// each line found from a mask of its block's line breaks and read unit by
// unit from its start. Kept as the twin the reader is checked against: the
// same file must give the same sections, names and refusals at the same
// lines, read in chunks of any size.
#include "platform/regfile/RegParser.h"
#include "platform/regformat/Utf8Text.h"

#include <optional>
#include <sys/mman.h>
#include <utility>

namespace regfile {

// The unit after the quote that closes a string, searching from `at` and
// honouring \\ and \" escapes; kNoQuote when the line holds none.
constexpr std::size_t kNoQuote = static_cast<std::size_t>(-1);

template <class Units>
std::size_t AfterClosingQuote(const Units& text, std::size_t at)
{
    const std::size_t from = at;
    for (; at < text.size; ++at) {
        if (text[at] != '"') {
            continue;
        }
        std::size_t backslashes = 0;
        while (at - backslashes > from && text[at - backslashes - 1] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 0) {
            return at + 1;
        }
    }
    return kNoQuote;
}

template <class Units>
std::size_t SkipBlanks(const Units& text, std::size_t at)
{
    while (at < text.size && (text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
    return at;
}

// Whether data from `from` ends with a backslash before any comment (;).
template <class Units>
bool DataContinues(const Units& text, std::size_t from)
{
    std::size_t end = from;
    while (end < text.size && text[end] != ';') {
        ++end;
    }
    while (end > from && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    return end > from && text[end - 1] == '\\';
}

template <class Units>
class LineByLineParser : public ReaderBase<Units, LineByLineParser<Units>> {
    using Base = ReaderBase<Units, LineByLineParser<Units>>;

public:
    using Base::Base;

    // A stray byte at the end: on the last line, or after its break on one
    // of its own.
    int StrayByteLine() const { return this->m_number == 0 || m_endsWithBreak ? this->m_number + 1 : this->m_number; }

    void AtEnd()
    {
        if (m_state == State::InContinuation) {
            throw ParseError(m_stateLine, regformat::kBrokenContinuation);
        }
        this->SettleEncoding(m_beyondAscii, m_utf8);
    }

    // Reads every whole line buffered, and the last one once the file has
    // ended; leaves the rest for more of the file. Line breaks are found a
    // block of 64 units at a time, as a mask of their places.
    void ParseBuffered()
    {
        constexpr std::size_t kUnit = Units::kUnitSize;
        const unsigned char* const data = this->m_buffer.data() + this->m_begin;
        const std::size_t units = (this->m_end - this->m_begin) / kUnit;
        const std::uint64_t dataStart = this->m_bufferOffset + this->m_begin;
        // The marks of the breaks in block `block` not yet passed.
        std::size_t block = 0;
        std::uint64_t breaks = BreaksIn(data, 0, units);
        std::size_t start = 0;
        while (start < units) {
            while (breaks == 0 && block + 64 < units) {
                block += 64;
                // A CRLF across the blocks' border: its LF is passed.
                breaks = BreaksIn(data, block, units) & (~std::uint64_t{0} << (start - std::min(start, block)));
            }
            const std::size_t lineBreak = breaks != 0 ? block + static_cast<std::size_t>(std::countr_zero(breaks)) : units;
            std::size_t next = lineBreak + 1;
            if (lineBreak == units) {
                if (!this->m_eof) {
                    break;
                }
                next = units;
            } else if (regformat::UnitIn<kUnit>(data, lineBreak) == '\r') {
                if (lineBreak + 1 == units) {
                    if (!this->m_eof) {
                        break; // a CR at the buffer's end may be the first half of a CRLF
                    }
                } else if (regformat::UnitIn<kUnit>(data, lineBreak + 1) == '\n') {
                    next = lineBreak + 2;
                    breaks &= breaks - 1;
                }
            }
            breaks &= breaks - 1;
            ++this->m_number;
            const Units line{data + start * kUnit, lineBreak - start};
            if constexpr (kUnit == 1) {
                // 8-bit text is read in one encoding: UTF-8 where every line is.
                m_beyondAscii = m_beyondAscii || regformat::BeyondAscii<1>(line.data, line.size);
                m_utf8 = m_utf8 && regformat::IsUtf8(line.data, line.size);
            }
            if (this->m_number == 1) {
                this->OnHeader(line, Units{data + lineBreak * kUnit, next - lineBreak});
            } else {
                if ((next - start) * kUnit > regformat::kMaxLineBytes) {
                    throw ParseError(this->m_number, regformat::kLineTooLong);
                }
                OnLine(line, dataStart + start * kUnit);
            }
            m_endsWithBreak = next > lineBreak;
            start = next;
        }
        this->m_begin += start * kUnit;
    }

    static std::uint64_t BreaksIn(const unsigned char* data, std::size_t block, std::size_t units)
    {
        return regformat::MaskOfEitherPlain<Units::kUnitSize>(data + block * Units::kUnitSize, std::min<std::size_t>(64, units - block),
                                              '\n', '\r');
    }

    void OnLine(const Units& line, std::uint64_t lineStart)
    {
        switch (m_state) {
        case State::InContinuation: {
            const std::size_t first = SkipBlanks(line, 0);
            if (first == line.size || line[first] == '[') {
                throw ParseError(this->m_number, regformat::kBrokenContinuation);
            }
            if (line[first] != ';' && !DataContinues(line, 0)) {
                m_state = State::Normal;
            }
            return;
        }
        case State::Normal:
            break;
        }
        const std::size_t first = SkipBlanks(line, 0);
        if (first == line.size) {
            return;
        }
        if (line[first] == '[') {
            this->OnKeyLine(line, first, lineStart);
        } else if (line[first] == '"' || line[first] == '@') {
            OnValueLine(line, first);
        }
        // Comments (;) and any other line are carried as they are.
    }

    void OnValueLine(const Units& line, std::size_t first)
    {
        std::size_t at = first + 1;
        if (line[first] == '"') {
            at = AfterClosingQuote(line, at);
            if (at == kNoQuote) {
                throw ParseError(this->m_number, "unterminated value name");
            }
        }
        at = SkipBlanks(line, at);
        if (at == line.size || line[at] != '=') {
            throw ParseError(this->m_number, "expected '=' after the value name");
        }
        at = SkipBlanks(line, at + 1);
        m_stateLine = this->m_number;
        if (at < line.size && line[at] == '"') {
            if (AfterClosingQuote(line, at + 1) == kNoQuote) {
                throw ParseError(this->m_number, Base::kOpenString);
            }
        } else if (DataContinues(line, at)) {
            m_state = State::InContinuation;
        }
    }

    enum class State { Normal, InContinuation };
    State m_state = State::Normal;
    int m_stateLine = 0; // where the value read last began
    bool m_endsWithBreak = false; // the last line read
    bool m_beyondAscii = false;
    bool m_utf8 = true;
};

inline RegDocument ReadLineByLine(UniqueFd file, const std::string& path, std::size_t chunk)
{
    return RegDocument::ReadWith<LineByLineParser>(std::move(file), path, chunk);
}

// The first difference between the reader's reading of `bytes` and its
// twin's, both reading `chunk` bytes at a time; empty when they agree: the
// same refusal at the same line, or the same sections (starts, kinds,
// paths) and size.
inline std::string DifferenceFromLineByLine(const std::string& bytes, std::size_t chunk)
{
    const auto read = [&](auto reader) -> std::pair<std::optional<RegDocument>, std::string> {
        UniqueFd file(::memfd_create("registry", MFD_CLOEXEC));
        WriteAll(file.Get(), bytes.data(), bytes.size(), "memory");
        ::lseek(file.Get(), 0, SEEK_SET);
        try {
            return {reader(std::move(file)), ""};
        } catch (const ParseError& error) {
            return {std::nullopt, error.what()};
        }
    };
    const auto [document, refusal] =
        read([chunk](UniqueFd file) { return RegDocument::Read(std::move(file), "registry", chunk); });
    const auto [twin, twinRefusal] =
        read([chunk](UniqueFd file) { return ReadLineByLine(std::move(file), "registry", chunk); });
    if (refusal != twinRefusal) {
        return "refused with \"" + refusal + "\", line by line \"" + twinRefusal + "\"";
    }
    if (!document) {
        return {};
    }
    if (document->TextEncoding() != twin->TextEncoding()) {
        return "read in another encoding";
    }
    if (document->SectionCount() != twin->SectionCount() || document->Size() != twin->Size() ||
        document->SectionsUnderPrinters() != twin->SectionsUnderPrinters()) {
        return "another count of sections, or size";
    }
    String16 path;
    String16 twinPath;
    for (std::size_t i = 0; i < document->SectionCount(); ++i) {
        if (document->SectionStart(i) != twin->SectionStart(i) || document->IsKeySection(i) != twin->IsKeySection(i)) {
            return "section " + std::to_string(i) + ": another start or kind";
        }
        if (document->IsKeySection(i)) {
            document->PathOf(i, path);
            twin->PathOf(i, twinPath);
            if (path != twinPath) {
                return "section " + std::to_string(i) + ": another path";
            }
        }
    }
    return {};
}

} // namespace regfile
