#pragma once
// One version of a .reg file, read in one pass and never re-encoded. It keeps
// where each section starts and where its key name lies, not the file's text
// (in memory, only the names of the printers key and below): writing
// copies the kept sections from the file it was read from and appends the
// sections of new keys, so every byte of every other key stays as it was.
#include "FileIo.h"
#include "framework/Text.h"
#include "platform/regformat/RegValue.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace regfile {

using regformat::Encoding;

struct ParseError : std::runtime_error {
    ParseError(int lineNumber, const std::string& what)
        : std::runtime_error("line " + std::to_string(lineNumber) + ": " + what), line(lineNumber), reason(what)
    {
    }
    int line;
    std::string reason;
};

// A key path below HKEY_LOCAL_MACHINE, one name per level.
using KeyPath = std::vector<String16>;

// The names of a path written with '\' between them; none for no text.
KeyPath SplitKeyPath(std::u16string_view text);

class RegDocument {
public:
    // A file that does not exist yet: what regedit writes, the version 5
    // header in UTF-16LE with its mark and CRLF.
    static RegDocument NewFile();
    // How much is read at a time; tests take less, so that every boundary
    // of the buffer falls somewhere in their files.
    static constexpr std::size_t kReadChunk = 1 << 20;

    // Reads `file`, a regular file, from its start to its last byte; keeps it
    // open to copy from. Throws ParseError, or IoError when reading fails.
    static RegDocument Read(UniqueFd file, const std::string& path, std::size_t chunk = kReadChunk);
    // The same with another reader of the same promises (the tests read
    // with a line-by-line one); defined beside the reader.
    template <template <class> class Reader>
    static RegDocument ReadWith(UniqueFd file, const std::string& path, std::size_t chunk);

    std::size_t SectionCount() const { return m_sections.size(); }
    bool IsKeySection(std::size_t index) const
    {
        return m_sections[index].kind == Kind::LocalMachine && !m_sections[index].deleted;
    }
    // Where the section's key line starts, in bytes from the file's start.
    std::uint64_t SectionStart(std::size_t index) const { return m_sections[index].start; }
    // The key path of an HKEY_LOCAL_MACHINE section, below the root: names
    // joined by '\\', e.g. "Printers\\PCL Laser"; empty for the root itself.
    void PathOf(std::size_t index, String16& path) const;
    // The name in the section's path that follows its first `asciiUnits`
    // units, up to the next '\\': a subkey's name, below a key whose path
    // (with its '\\') is that many ASCII units. Decodes that name only.
    void NameAfter(std::size_t index, std::size_t asciiUnits, String16& name) const;
    // The same name folded (fw::FoldCase), appended to `folded`.
    void AppendFoldedNameAfter(std::size_t index, std::size_t asciiUnits, String16& folded) const;
    // A path to look for, with whether it is the printers key or below it.
    struct Prefix {
        explicit Prefix(std::u16string_view path);
        std::u16string_view path;
        bool underPrinters;
        bool isPrinters; // the printers key itself
    };
    // Whether the section's path is the prefix or lies below it (compared
    // without regard to case), told from the raw name, undecoded: surely
    // not, surely (for the printers key), or maybe (the path, decoded, tells).
    enum class PrefixMatch { No, Yes, Maybe };
    PrefixMatch Starts(std::size_t index, const Prefix& prefix) const;
    // What a listing under the printers key holds at most: its sections,
    // and the units of their names.
    std::size_t SectionsUnderPrinters() const { return m_sectionsUnderPrinters; }
    std::size_t NameUnitsUnderPrinters() const { return m_names.size() / UnitSize(); }

    void DeleteSection(std::size_t index) { m_sections[index].deleted = true; }
    // Appends a section naming the key, in the file's encoding and line ends.
    void AppendKey(const KeyPath& path);
    // Appends a whole section, its bytes given, for the key `path` (below
    // the root, its names parted by '\\').
    void AppendSection(std::string_view bytes, std::u16string_view path) { AppendNamedSection(bytes, path); }
    // Room for about `bytes` more of appended sections, so that many of
    // them are not copied again as they grow.
    void ReserveAppended(std::size_t bytes) { m_appended.reserve(m_appended.size() + bytes); }

    // Gives a section new bytes in its place (its key line kept): the
    // values an import changed.
    void ReplaceSection(std::size_t index, std::string bytes) { m_replaced[index] = std::move(bytes); }

    Encoding TextEncoding() const { return m_encoding; }
    // A section's bytes as the file now holds them, and its size.
    std::string SectionBytes(std::size_t index) const;
    std::uint64_t SectionSize(std::size_t index) const;
    // The same as an undo holds it: with a line break where it ends the file
    // without one.
    std::uint64_t SectionSizeInUndo(std::size_t index) const;
    // The bytes of several sections, one after another, as an undo holds
    // them (the file's last section given a line break where it lacks one):
    // sections that follow each other in the file are read at once.
    std::string SectionsBytes(const std::vector<std::size_t>& sections) const;
    // Text in the file's encoding (in 8-bit text, Windows-1252 where the file
    // is read as Windows-1252, else UTF-8).
    std::string Encoded(std::u16string_view text) const;
    // 8-bit text written beyond ASCII into a file of ASCII alone: the file
    // is read as `encoding` from then on.
    void TakeEightBitEncoding(Encoding encoding) { m_encoding = encoding; }
    // The file's own line break, for what is added to it.
    const String16& LineEnd() const { return m_lineEnd; }

    // A write told before it is made: its size in bytes, and the line an
    // 8-bit file read as Windows-1252 holds after its header where its text
    // as written would read otherwise (a deletion can leave it so; a line
    // break goes before it where the header's section lacks one).
    struct Plan {
        std::uint64_t size = 0;
        std::string encodingLine;
    };
    // The file as it now stands.
    Plan PlanWrite() const;
    std::uint64_t Size() const { return PlanWrite().size; }
    // The undo of the deletions: a file of the header and the deleted
    // sections, each byte as it was (a section that ended the file without a
    // line break is given one), in the file's own encoding and line ends.
    Plan PlanUndo() const;
    // Whether any key's section is deleted: an undo would hold more than its header.
    bool HasRemoved() const;
    // Each writes to `to` as its plan tells; throws IoError.
    void WriteRemovedTo(int to, const std::string& path, const Plan& plan) const;
    void WriteTo(int to, const std::string& path, const Plan& plan) const;

private:
    enum class Kind : std::uint8_t { Preamble, LocalMachine, OtherRoot, Removal };
    // Sixteen bytes: a file holds hundreds of thousands.
    static constexpr std::uint32_t kMaxNameBytes = (1u << 27) - 1;
    struct Section {
        Section(std::uint64_t sectionStart, std::uint32_t offset, std::uint32_t length, Kind sectionKind,
                bool inFile = false)
            : start(sectionStart), nameOffset(offset), nameLength(length & kMaxNameBytes), kind(sectionKind), nameInFile(inFile)
        {
        }
        std::uint64_t start;      // bytes; from the end of the file on, the appended text
        // The raw key name below the root ("HKEY_LOCAL_MACHINE\\" left out):
        // in m_names, or in the file from `start` on.
        std::uint32_t nameOffset;
        std::uint32_t nameLength : 27; // bytes, at most kMaxNameBytes: a line holds at most 64 MiB
        Kind kind : 2;
        bool underPrinters : 1 = false; // the printers key or a key below it
        bool deleted : 1 = false;
        bool nameInFile : 1; // a key outside the printers key, its name left in the file
    };
    template <class Units, class Walk>
    friend class ReaderBase;

    // Where the text of a file begins, past its mark, and the file's size.
    struct FileStart {
        std::uint64_t offset;
        std::uint64_t size;
    };
    // Tells the file's encoding from its mark and leaves it at its text.
    FileStart BeginReading(int file, const std::string& path);

    std::uint64_t SectionEnd(std::size_t index) const;
    // The section's raw key name below the root, from memory or read again
    // from the file; `scratch` holds it in the second case.
    std::string_view NameBelowRoot(const Section& section, std::string& scratch) const
    {
        if (!section.nameInFile) {
            return std::string_view(m_names).substr(section.nameOffset, section.nameLength);
        }
        return NameInFile(section, scratch);
    }
    std::string_view NameInFile(const Section& section, std::string& scratch) const;
    // The raw name NameAfter decodes.
    std::string_view RawNameAfter(std::size_t index, std::size_t asciiUnits, std::string& scratch) const;
    // Reads [start, start + size) of the file read into `into`; throws IoError.
    void ReadSource(std::uint64_t start, std::size_t size, char* into) const;
    // Copies [start, end) of the file as it now stands to `to`.
    void CopyBytes(std::uint64_t start, std::uint64_t end, int to, const std::string& path) const;
    // The sections the undo holds, and whether each needs a line break added.
    std::vector<std::pair<std::size_t, bool>> RemovedSections() const;
    // Whether these sections' text as it stands is valid UTF-8 with some
    // byte beyond ASCII: 8-bit text that would read otherwise than the file.
    bool ReadsAsUtf8BeyondAscii(const std::vector<std::size_t>& sections) const;
    std::size_t UnitSize() const { return m_encoding == Encoding::Utf16Le ? 2 : 1; }
    // The last `count` units of the file as it now stands, deleted sections
    // left out.
    String16 Tail(std::size_t count) const;
    bool EndsWithLineBreak(std::size_t section) const;
    bool EndsFileWithoutBreak(std::size_t section) const;
    // HKEY_LOCAL_MACHINE\<path>, as a key line names it.
    static String16 RootedName(const KeyPath& path);
    // Appends a section of the bytes given for the key `belowRoot`.
    void AppendNamedSection(std::string_view bytes, std::u16string_view belowRoot);
    Encoding m_encoding = Encoding::Ascii;
    UniqueFd m_source;
    std::uint64_t m_sourceSize = 0;
    std::string m_appended;   // new sections, encoded
    std::string m_names;      // the raw key names kept in memory, below the root, one after another
    String16 m_lineEnd = u"\r\n"; // the file's own, for what is appended
    std::vector<Section> m_sections;
    std::map<std::size_t, std::string> m_replaced; // by section: its new bytes
    std::size_t m_sectionsUnderPrinters = 0;
};

} // namespace regfile
