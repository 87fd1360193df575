#pragma once
// What the batch mode prints. Names are untrusted: whatever could act on a
// terminal, reorder a line or hide a difference is written as an escape, so
// that the output is safe to show and tells every name apart.
#include "framework/Text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

// Text for a line of plain output: UTF-8, with \\ for a backslash and \uXXXX
// (\UXXXXXXXX beyond the BMP) for controls, invisible characters and lone
// surrogates.
std::string Escaped(std::u16string_view text);
// Text from outside (a path, an argument, a diagnostic), UTF-8 or not,
// escaped the same way.
std::string Escaped(std::string_view text);
// A message's text, the tool's own words with paths and names in them, UTF-8
// or not: as it is, but for what could act on a terminal, reorder a line or
// hide a difference, written as \uXXXX. A backslash stays one: a message is
// read, not parsed, and a Windows path is copied from it.
std::string InMessage(std::string_view text);
// A JSON string, quotes included: ASCII only, \uXXXX for everything else.
std::string JsonString(std::u16string_view text);

enum class Mode { None, List, Check, Restore, Import };

// The mode an option names (--list, --check, --restore); None for any other.
Mode ModeOption(std::string_view option);
// Said when two options name different modes.
inline constexpr const char* kModesExcludeEachOther = "--list, --check, --restore and --import exclude each other";
// An option that takes one value, given again: which was meant is not ours to guess.
inline std::string GivenTwice(std::string_view option)
{
    return std::string(option) + " is given twice: it takes one value";
}

struct FileReport {
    std::string file;
    std::vector<String16> valid;   // in the order the dialog's lists show them
    std::vector<String16> invalid;
    std::vector<String16> deleted;
    std::vector<String16> refused;
    std::string error; // empty when none: the tool's own message
    std::optional<std::string> undo; // the undo file written, when one was
};

// How far a file's run got.
enum class Ending : unsigned char {
    Done,
    ProcessDied, // its process died before telling
    Interrupted, // the run was asked to end before the file was begun
};

// What one file's run prints, in order: its error lines, then its output.
struct FileOutput {
    std::string err;
    std::string out;
    bool ok = true;
    bool invalidFound = false; // invalid entries were found in it when it was read
    bool changed = false;      // the file was written
    Ending ending = Ending::Done;
    // Whether the file was read; for --summary, the names it held then (each
    // once; the invalid ones as found before any restore).
    bool read = false;
    std::vector<String16> invalidHeld;
    std::vector<String16> validHeld;
};

// How a path in a line of output is shown: escaped as a name is, or, where a
// backslash separates its parts (Windows), as a message shows it.
enum class Paths { Escaped, AsInMessages };

// The report as lines of text, each begun by `prefix`: the invalid and valid
// entries when listing, the deleted and refused ones when restoring; then
// the undo file written.
std::string TextLines(const FileReport& report, Mode mode, const std::string& prefix, Paths paths = Paths::Escaped);

// One line: {"file":…,"valid":[…],"invalid":[…],"deleted":[…],"refused":[…],"error":…|null,"undo":…|null}
std::string JsonLine(const FileReport& report);

} // namespace batch
