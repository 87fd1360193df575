#include "BatchOptions.h"

#include "BatchOutput.h"
#include "version.h"

#include <cstdio>
#include <cstring>

namespace batch {
namespace {

constexpr const char* kUsage =
    "usage: ostrevane                          the dialog, in the terminal\n"
    "       ostrevane --list [--json] [FILE...]    the printer entries of each registry file\n"
    "       ostrevane --check [--json] [FILE...]   the same; exit status 3 when any is invalid\n"
    "       ostrevane --restore [--json] [FILE...] delete the invalid entries of each\n"
    "         with --removal-reg DIR: also DIR/<file's name>, a .reg of removal entries\n"
    "         with --undo-reg DIR: also DIR/<file's name>, a .reg that puts back what\n"
    "         --restore deleted (with --list: what it would delete)\n"
    "         FILE... may also come from --files-from LIST (- for standard input),\n"
    "         one name a line, or each ended by NUL with -0\n"
    "       ostrevane --import FILE.reg [REGISTRY...]  apply a .reg file to registry files\n"
    "       ostrevane --help | --version\n";

constexpr const char* kHelp =
    "Lists the printer entries under HKEY_LOCAL_MACHINE\\Printers of registry files\n"
    "(.reg, as regedit exports them) as valid (\"PCL Laser\", \"PCL Inkjet\") and\n"
    "invalid, and deletes the invalid ones, as the dialog's \"Restore Deafult\" does.\n"
    "Without FILE, the registry file the dialog uses ($OSTREVANE_REGISTRY, else\n"
    "$XDG_DATA_HOME/ostrevane/registry.reg, else ~/.local/share/ostrevane/registry.reg).\n"
    "\n"
    "  --list      print each file's invalid and valid entries\n"
    "  --check     as --list, and exit with status 3 when any file holds an invalid\n"
    "              entry: there is work for --restore\n"
    "  --restore   delete each file's invalid entries; print what was deleted and\n"
    "              what could not be\n"
    "  --json      one JSON object per file and line: file, valid, invalid, deleted,\n"
    "              refused, error\n"
    "  --removal-reg DIR\n"
    "              write, for each file read, DIR/<its name>: a .reg file of removal\n"
    "              entries for its invalid entries, to import on a live device\n"
    "  --undo-reg DIR\n"
    "              write, for each file read, DIR/<its name>: a .reg file that puts\n"
    "              back what --restore deleted, written before it deletes (with\n"
    "              --list or --check: what --restore would delete)\n"
    "  --files-from LIST\n"
    "              also work on the files LIST names, one a line (- reads the list\n"
    "              from standard input): any number of files, one run, one status\n"
    "  -0, --null  the names in LIST end with a NUL byte, as find -print0 writes\n"
    "              them, rather than with a line break\n"
    "  --import FILE.reg\n"
    "              apply FILE.reg (an undo or removal file, or any export of keys\n"
    "              under HKEY_LOCAL_MACHINE\\Printers) to each registry file\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "Messages go to standard error, each with its file. Exit status: 0 when every\n"
    "file was read (and every invalid entry deleted), 1 when any was not, 2 for a\n"
    "wrong command line, 3 for --check when any file holds an invalid entry.\n";


// An option that takes a value, as --NAME VALUE or --NAME=VALUE.
struct ValueOption {
    const char* name = nullptr;
    std::optional<std::string> Options::*value = nullptr;
    const char* what = nullptr; // what the value is, for "needs a ..."
};

// The option `argument` names; a null name for any other.
ValueOption ValueOptionOf(const std::string& argument)
{
    for (const ValueOption& option : {ValueOption{"--removal-reg", &Options::removalDirectory, "a directory"},
                                      ValueOption{"--undo-reg", &Options::undoDirectory, "a directory"},
                                      ValueOption{"--import", &Options::importFile, "a .reg file"},
                                      ValueOption{"--files-from", &Options::filesFrom, "a file, or - for standard input"}}) {
        if (argument == option.name || argument.rfind(std::string(option.name) + "=", 0) == 0) {
            return option;
        }
    }
    return {};
}

// A wrong command line: the problem, then the usage, on standard error.
std::nullopt_t Wrong(const std::string& problem)
{
    std::fprintf(stderr, "ostrevane: %s\n%s", problem.c_str(), kUsage);
    return std::nullopt;
}

} // namespace

std::optional<Options> Parse(int argc, char** argv, bool& done)
{
    Options options;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnd || argument.empty() || argument[0] != '-' || argument == "-") {
            options.files.push_back(argument);
        } else if (argument == "--") {
            optionsEnd = true;
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs("\n", stdout);
            std::fputs(kHelp, stdout);
            done = true;
            return std::nullopt;
        } else if (argument == "--version") {
            std::puts("ostrevane " OSTREVANE_VERSION);
            done = true;
            return std::nullopt;
        } else if (const Mode mode = ModeOption(argument); mode != Mode::None) {
            if (options.mode != Mode::None && options.mode != mode) {
                return Wrong(kModesExcludeEachOther);
            }
            options.mode = mode;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "-0" || argument == "--null") {
            options.nullSeparated = true;
        } else if (const ValueOption option = ValueOptionOf(argument); option.name != nullptr) {
            const std::string needs = std::string(option.name) + " needs " + option.what;
            if (argument == option.name && i + 1 >= argc) {
                return Wrong(needs);
            }
            std::optional<std::string>& value = options.*option.value;
            value = argument == option.name ? argv[++i] : argument.substr(std::strlen(option.name) + 1);
            if (value->empty()) {
                return Wrong(needs);
            }
        } else {
            return Wrong("unknown option " + Escaped(argument));
        }
    }
    if (options.importFile) {
        if (options.mode != Mode::None) {
            return Wrong(kModesExcludeEachOther);
        }
        options.mode = Mode::Import;
    }
    if (options.mode == Mode::None) {
        return Wrong("say --list, --check, --restore or --import");
    }
    if (options.mode == Mode::Import &&
        (options.json || options.removalDirectory || options.undoDirectory || options.filesFrom)) {
        return Wrong("--import takes no other option");
    }
    if (options.nullSeparated && !options.filesFrom) {
        return Wrong("-0 says how --files-from's names end: give --files-from too");
    }
    return options;
}

} // namespace batch
