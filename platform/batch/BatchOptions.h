#pragma once
// The batch mode's command line: its options, and the usage and help it
// prints.
#include "ModelRun.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

struct Options {
    Mode mode = Mode::None;
    bool json = false;
    bool summary = false; // --summary: the run ends with each name and the number of files holding it
    std::optional<std::string> removalDirectory;
    std::optional<std::string> undoDirectory;
    std::optional<std::string> importFile; // --import
    std::optional<std::string> filesFrom;  // --files-from: a list of files, "-" for standard input
    bool nullSeparated = false;            // -0: that list's names end with NUL, not a line break
    std::vector<std::string> files;
};

// What an option takes after it (as --NAME VALUE or --NAME=VALUE).
enum class Takes { Nothing, Directory, RegFile, ListFile };

struct OptionName {
    std::string_view name;
    std::string_view shortName; // empty when it has none
    Takes takes;
    std::optional<std::string> Options::*value = nullptr; // where what it takes goes
};

// Every option the command line knows: what it does not name is refused.
// The shell's completion offers the same.
std::span<const OptionName> KnownOptions();

// Parses the command line; a message on standard error and nullopt when it
// is wrong; nullopt and `done` when --help or --version answered it.
std::optional<Options> Parse(int argc, char** argv, bool& done);

} // namespace batch
