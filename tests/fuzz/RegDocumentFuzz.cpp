// Feeds arbitrary bytes to the .reg reader, read a few bytes at a time so that
// the buffer's boundaries fall everywhere. It must read them as its
// line-by-line twin does (the same sections and names, or the same refusal at
// the same line). Whatever it accepts must agree with a plain reading of the
// same bytes, list its keys below the root in order, come back byte for byte
// when written unchanged, and still read after a key has been deleted from
// it, its undo the size it says. The readers speak one language both ways:
// what the store reads, the import reads as the same keys (refusing only
// keys outside the printers key), and the undo of every printer entry the
// store lists imports back, putting the entries back where the restore took
// them. The same bytes go to the import reader: every value it reads,
// exported, reads back as the same type and bytes, and the check that keeps
// nothing agrees with it; and every file it accepts, imported into a small
// registry file of each encoding, leaves a file the store reads (and one
// byte for byte as it was, where the import changed nothing).
#include "../LineByLineReader.h"
#include "../RegReference.h"
#include "framework/KeyName.h"
#include "platform/regfile/ImportApply.h"
#include "platform/regfile/KeyListing.h"
#include "platform/regfile/RegDocument.h"
#include "platform/regimport/RegExport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

regfile::UniqueFd MemoryFile(const std::string& bytes)
{
    regfile::UniqueFd fd(::memfd_create("registry", MFD_CLOEXEC));
    regfile::WriteAll(fd.Get(), bytes.data(), bytes.size(), "memory");
    ::lseek(fd.Get(), 0, SEEK_SET);
    return fd;
}

std::string Contents(int fd)
{
    std::string bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
    if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::abort();
    }
    return bytes;
}

std::string Written(const regfile::RegDocument& document)
{
    const regfile::UniqueFd out(::memfd_create("written", MFD_CLOEXEC));
    document.WriteTo(out.Get(), "memory", document.PlanWrite());
    return Contents(out.Get());
}

// Aborts, naming the check's line, where a condition fails.
void Check(bool condition, int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}

// The first names below the root, each once, in the order of their folded
// units, spelled as the first key that has it spells it.
std::vector<String16> ExpectedRootListing(const regfile::RegDocument& document)
{
    std::vector<std::pair<String16, String16>> names; // folded, spelled
    String16 path;
    for (std::size_t i = 0; i < document.SectionCount(); ++i) {
        if (!document.IsKeySection(i)) {
            continue;
        }
        document.PathOf(i, path);
        const String16 name = path.substr(0, path.find(u'\\'));
        if (!name.empty()) {
            names.emplace_back(fw::FoldKeyName(name), name);
        }
    }
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<String16> listing;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i == 0 || names[i].first != names[i - 1].first) {
            listing.push_back(names[i].second);
        }
    }
    return listing;
}

std::vector<String16> Listed(regfile::KeyListing& listing)
{
    std::vector<String16> names;
    while (const auto name = listing.At(names.size())) {
        names.emplace_back(*name);
    }
    return names;
}

// Small registry files to import into: keys with values under the printers
// key, and one elsewhere, in UTF-16LE, UTF-8 with its mark and 8-bit text.
std::vector<std::string> Targets()
{
    const std::string text = "\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers]\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\Printers\\A]\r\n\"x\"=\"1\"\r\n@=dword:00000002\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\Printers\\A\\B]\r\n\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n\"y\"=hex:01\r\n";
    const std::string version5 = "Windows Registry Editor Version 5.00" + text;
    return {"\xFF\xFE" + fw::ToUtf16Le(fw::FromUtf8(version5)), "\xEF\xBB\xBF" + version5, "REGEDIT4" + text};
}

// Whether the undo of deleting `names` from the printers key imports.
bool UndoImports(const std::string& input, const std::vector<String16>& names)
{
    regfile::RegDocument document = regfile::RegDocument::Read(MemoryFile(input), "fuzz");
    regfile::KeyListing printers(document, {u"Printers"});
    for (const String16& name : names) {
        printers.Remove(name, document);
    }
    const regfile::UniqueFd undo(::memfd_create("undo", MFD_CLOEXEC));
    document.WriteRemovedTo(undo.Get(), "memory", document.PlanUndo());
    try {
        regimport::ParseImport(Contents(undo.Get()));
        return true;
    } catch (const regformat::ImportError&) {
        return false;
    }
}

// As a restore does: every printer entry the store lists goes with an undo
// that the check lets go, and that imports back, alone and all together.
// Imported into what the restore left, the undo puts every entry back;
// where the entries were the file's last sections, the file is as it was,
// byte for byte.
void CheckUndoOfEveryEntry(const std::string& input, std::size_t chunk)
{
    regfile::RegDocument document = regfile::RegDocument::Read(MemoryFile(input), "fuzz", chunk);
    regfile::KeyListing printers(document, {u"Printers"});
    const std::vector<String16> names = Listed(printers);
    for (const String16& name : names) {
        Check(printers.UndoProblemOf(name).empty());
        Check(UndoImports(input, {name}));
    }
    if (names.empty()) {
        return;
    }
    for (const String16& name : names) {
        printers.Remove(name, document);
    }
    const regfile::UniqueFd undoFile(::memfd_create("undo", MFD_CLOEXEC));
    document.WriteRemovedTo(undoFile.Get(), "memory", document.PlanUndo());
    const std::string undo = Contents(undoFile.Get());
    const std::string left = Written(document);
    regfile::RegDocument restored = regfile::RegDocument::Read(MemoryFile(left), "restored");
    const regformat::Encoding leftEncoding = restored.TextEncoding();
    regimport::ImportText text;
    try {
        text = regimport::CheckedImport(undo);
        regfile::ApplyImport(restored, text);
    } catch (const regformat::ImportError&) {
        std::abort(); // the way back refused
    }
    const std::string back = Written(restored);
    regfile::RegDocument reread = regfile::RegDocument::Read(MemoryFile(back), "reread");
    regfile::KeyListing again(reread, {u"Printers"});
    std::vector<String16> folded;
    std::vector<String16> foldedAgain;
    for (const String16& name : names) {
        folded.push_back(fw::FoldKeyName(name));
    }
    for (const String16& name : Listed(again)) {
        foldedAgain.push_back(fw::FoldKeyName(name));
    }
    Check(folded == foldedAgain);
    // Byte for byte where the entries were the file's last sections, each
    // key once and each ended by a blank line but the last, as the section
    // before them, every line ends as the header does, and what the restore
    // left reads in the encoding the file did: an import merges a key named
    // again into the first, parts the sections it adds by a blank line, and
    // writes its lines in the line ends and the encoding of the file around
    // them (8-bit text left of UTF-8 alone reads as UTF-8).
    const std::string lineEnd = document.Encoded(document.LineEnd());
    const std::string blankLine = lineEnd + lineEnd;
    bool plain = input.starts_with(left) && left.ends_with(blankLine) &&
                 left.size() + undo.size() - document.SectionBytes(0).size() == input.size();
    const regimport::ImportFile undone = regimport::ParseImport(undo);
    std::vector<String16> paths;
    for (std::size_t i = 0; i < undone.keys.size(); ++i) {
        paths.push_back(fw::FoldKeyName(undone.keys[i].path));
        plain = plain && (i + 1 == undone.keys.size() || undone.keys[i].bytes.ends_with(blankLine));
    }
    std::sort(paths.begin(), paths.end());
    plain = plain && std::adjacent_find(paths.begin(), paths.end()) == paths.end();
    plain = plain && leftEncoding == document.TextEncoding();
    if (plain && regimport::WithLineEnds(input, document.TextEncoding(), lineEnd) == input) {
        Check(back == input);
    }
}

// Where the store reads a file, the import reads it too as the same keys,
// or refuses it for a key it does not touch (outside the printers key, or
// that key itself removed).
void CheckImportTakesWhatTheStoreReads(const std::string& input)
{
    try {
        regimport::ParseImport(input);
    } catch (const regformat::ImportError& error) {
        Check(error.reason.starts_with("only keys under") || error.reason.starts_with("only keys below"));
    }
}

void ImportInto(const regimport::ImportText& file, const std::string& target)
{
    regfile::RegDocument document = regfile::RegDocument::Read(MemoryFile(target), "target");
    bool changed = false;
    try {
        changed = regfile::ApplyImport(document, file);
    } catch (const regformat::ImportError&) {
        return; // what this file cannot hold, refused
    }
    const std::string written = Written(document);
    Check(changed || written == target);
    try {
        regfile::RegDocument::Read(MemoryFile(written), "imported", 7);
    } catch (const regfile::ParseError&) {
        std::abort(); // the import left a file the store no longer opens
    }
}

// What the import accepts, the store's twin reads as the same keys, in order
// (the import is the stricter: it takes only keys under the printers key).
void CheckImportAgainstTwin(const regimport::ImportFile& file, const std::string& input)
{
    const regfile::RegDocument twin = regfile::ReadLineByLine(MemoryFile(input), "twin", 4096);
    Check(twin.TextEncoding() == file.encoding);
    Check(twin.SectionCount() == file.keys.size() + 1);
    String16 path;
    for (std::size_t i = 0; i < file.keys.size(); ++i) {
        Check(twin.IsKeySection(i + 1) != file.keys[i].remove);
        if (!file.keys[i].remove) {
            twin.PathOf(i + 1, path);
            Check(fw::FoldKeyName(path) == fw::FoldKeyName(file.keys[i].path));
        }
    }
}

// The keys read one at a time, as an import into a registry file reads
// them, are those read whole: the same paths, values and bytes.
void CheckKeysOneAtATime(const regimport::ImportText& checked, const regimport::ImportFile& file)
{
    std::size_t index = 0;
    regimport::ForEachKey(checked, [&](const regimport::Key& key) {
        Check(index < file.keys.size());
        const regimport::Key& whole = file.keys[index++];
        Check(key.path == whole.path && key.remove == whole.remove && key.line == whole.line &&
              key.bytes == whole.bytes && key.values.size() == whole.values.size());
        for (std::size_t i = 0; i < key.values.size(); ++i) {
            const regformat::Value& a = key.values[i];
            const regformat::Value& b = whole.values[i];
            Check(a.name == b.name && a.isDefault == b.isDefault && a.remove == b.remove && a.type == b.type &&
                  a.data == b.data && a.bytes == b.bytes && a.line == b.line);
        }
    });
    Check(index == file.keys.size());
}

// Where the twin refuses a file the import refuses too, the import names
// that line or one before it; but for data carried on past the end of the
// file, which the store names by the value's first line, and the import by
// the line where it goes wrong, which may be one of the lines after it.
void CheckRefusalAgainstTwin(int importLine, const std::string& input)
{
    try {
        regfile::ReadLineByLine(MemoryFile(input), "twin", 4096);
    } catch (const regfile::ParseError& error) {
        Check(importLine <= error.line || error.reason == regformat::kBrokenContinuation);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // 1 to 61 bytes are read at a time, told from the input's size, so that
    // every input is a whole file and the chunk still varies.
    const std::size_t chunk = 1 + size % 61;
    const std::string input(reinterpret_cast<const char*>(data), size);
    Check(regfile::DifferenceFromLineByLine(input, chunk).empty());
    try {
        regfile::RegDocument document = regfile::RegDocument::Read(MemoryFile(input), "fuzz", chunk);
        Check(DifferenceFromReference(document, input).empty());
        Check(Written(document) == input);
        Check(document.Size() == input.size());
        regfile::KeyListing root(document, {});
        Check(Listed(root) == ExpectedRootListing(document));
        CheckUndoOfEveryEntry(input, chunk);
        CheckImportTakesWhatTheStoreReads(input);
        if (const auto first = root.At(0)) {
            const String16 name(*first);
            root.Remove(name, document);
            const regfile::UniqueFd undo(::memfd_create("undo", MFD_CLOEXEC));
            document.WriteRemovedTo(undo.Get(), "memory", document.PlanUndo());
            Check(Contents(undo.Get()).size() == document.PlanUndo().size);
            document.AppendKey({u"Printers"});
            const std::string changed = Written(document);
            Check(document.Size() == changed.size());
            regfile::RegDocument::Read(MemoryFile(changed), "fuzz", chunk);
        }
    } catch (const regfile::ParseError&) {
    } catch (const regfile::IoError&) {
    }
    // The check that keeps nothing refuses exactly what the full reading
    // refuses, at the same line; both read `chunk` bytes at a time.
    int checkedLine = 0;
    try {
        regimport::CheckImport(input, chunk);
    } catch (const regformat::ImportError& error) {
        checkedLine = error.line;
    }
    try {
        const regimport::ImportFile file = regimport::ParseImport(input, chunk);
        Check(checkedLine == 0);
        CheckImportAgainstTwin(file, input);
        static const std::vector<std::string> targets = Targets();
        const regimport::ImportText checked = regimport::CheckedImport(input);
        CheckKeysOneAtATime(checked, file);
        for (const std::string& target : targets) {
            ImportInto(checked, target);
        }
        for (const regimport::Key& key : file.keys) {
            for (const regformat::Value& value : key.values) {
                if (value.remove || !value.problem.empty()) {
                    continue;
                }
                const String16 text = String16(regimport::kExportHeader) + regimport::ExportKeyLine(u"Printers\\X") +
                                      regimport::ExportValue(value.name, value.isDefault, value.type, value.data);
                const regformat::Value back = regimport::ParseImport(regimport::ExportBytes(text)).keys[0].values[0];
                Check(back.type == value.type && back.data == value.data && back.name == value.name);
            }
        }
    } catch (const regformat::ImportError& error) {
        Check(checkedLine == error.line);
        CheckRefusalAgainstTwin(error.line, input);
    }
    return 0;
}
