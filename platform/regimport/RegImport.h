#pragma once
// A .reg file to import, read whole and checked before anything is changed:
// its keys, each to add (with values to set or remove) or to remove with its
// subtree. Only keys at or below HKEY_LOCAL_MACHINE\Printers may be named,
// and only keys below it removed: the tool changes nothing else. Portable:
// the store on Linux and the live registry on Windows apply it each their
// own way.
#include "platform/regformat/RegValue.h"
#include "framework/Text.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace regimport {

// The format's value, its encodings and its refusal, as this room hands them on.
using regformat::Encoding;
using regformat::ImportError;
using regformat::Value;

struct Key {
    String16 path;          // below HKEY_LOCAL_MACHINE, names joined by '\'
    bool remove = false;    // [-KEY]
    std::vector<Value> values;
    int line = 0;
    std::string_view bytes;   // the section as the file holds it: its key line to the next
    std::string_view lineEnd; // its first line break as the file holds it; empty if none
    bool lineEndsDiffer = false; // another of its lines ends otherwise
    std::string problem; // a name longer than the registry holds, which a registry file holds
};

// The views of its keys and values lie in the file's bytes, which it holds,
// and any copy of it shares.
struct ImportFile {
    Encoding encoding = Encoding::Utf16Le;
    std::vector<Key> keys;
    std::shared_ptr<const std::string> raw;
};

// Reads a whole .reg file (REGEDIT4 or version 5; UTF-16LE with its mark,
// UTF-8, or Windows-1252) through the format's one walk of its lines,
// decoding what it keeps, `piece` bytes at a time (more where a line is
// longer). Throws ImportError.
inline constexpr std::size_t kImportPiece = std::size_t{1} << 20;
ImportFile ParseImport(std::string_view bytes, std::size_t piece = kImportPiece);
// The same reading and checks, keeping nothing: throws ImportError where
// ParseImport would, its `byte` the start of the line it names.
void CheckImport(std::string_view bytes, std::size_t piece = kImportPiece);

// The live registry holds keys and values, not lines: throws ImportError
// for the first key or value it cannot hold (its `problem`), where a
// registry file carries it as its lines stand.
void RequireWhatTheRegistryHolds(const ImportFile& file);

// A file to import, checked whole and held as its bytes: its keys are read
// again, one at a time, where they are applied, so that a large import
// holds no more than its bytes and one key.
struct ImportText {
    std::string bytes;
    Encoding encoding = Encoding::Utf16Le;
};

// Checks a whole file as ParseImport reads it (throwing ImportError where
// it would) and keeps its bytes.
ImportText CheckedImport(std::string bytes);

// Hands each key of a checked file to `onKey`, in order, with its values;
// its views last until `onKey` returns.
using KeyReceiver = std::function<void(const Key&)>;
void ForEachKey(const ImportText& text, const KeyReceiver& onKey);

// A value of a key's section as a registry file holds it, and where its
// lines lie in the section's bytes (line breaks included).
struct ValueInSection {
    Value value;
    std::size_t byteStart;
    std::size_t byteEnd;
};

// The values of a key's section (its key line first, no mark), in order,
// and where the blank lines that end it begin. The values' bytes view the
// section.
struct SectionValues {
    std::vector<ValueInSection> values;
    std::size_t bodyEnd = 0;
    std::string_view lineEnd; // the line break of its key line; empty if none
};

// Throws ImportError, its line counted within the section, when they cannot
// be read.
SectionValues ValuesInSection(std::string_view section, Encoding encoding);

// Lines of a file's text (no mark) decoded as its reader decodes them,
// their line breaks kept.
String16 TextOf(std::string_view bytes, Encoding encoding);

// Encoded text with each of its line breaks (CR LF, CR or LF) written as
// `lineEnd`, which is encoded alike.
std::string WithLineEnds(std::string_view bytes, Encoding encoding, std::string_view lineEnd);

// The first line of encoded text longer than every reader reads
// (regformat::kMaxLineBytes, its line break included), counted from 1; 0
// where there is none.
int FirstLineTooLong(std::string_view bytes, Encoding encoding);

// Whether two values are one (the default value, or names alike but for case).
bool SameValueName(const Value& a, const Value& b);

// Whether a key path lies at or below HKEY_LOCAL_MACHINE\Printers, and
// strictly below it.
bool AtOrBelowPrinters(std::u16string_view path);
bool BelowPrinters(std::u16string_view path);

} // namespace regimport
