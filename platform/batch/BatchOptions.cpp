/*
 * Turns the command line into an Options value, or into a message that ends the run. One table
 * drives it: Named looks an argument up there, and the row's member pointer tells Parse where a
 * value belongs, while flags without a value are told apart by name. Parse goes through the
 * arguments once, from left to right, and checks combinations only after the last one, so the
 * order of options does not change whether they fit together. Errors and their usage go to
 * standard error, help and version to standard output. No named file or directory is opened here.
 */
#include "BatchOptions.h"

#include "BatchOutput.h"
#include "version.h"

#include <cstdio>
#include <cstring>

namespace batch {
namespace {

// Printed after the problem by Wrong and at the head of --help, so it has to read well on its own
// and end with its own line break.
constexpr const char* kUsage =
    "usage: ostrevane                          the dialog, in the terminal\n"
    "       ostrevane --list [--json] [FILE...]    the printer entries of each registry file\n"
    "       ostrevane --check [--json] [FILE...]   the same; exit status 3 when any is invalid\n"
    "       ostrevane --restore [--json] [FILE...] delete the invalid entries of each\n"
    "         with --summary: then each name and the number of files holding it\n"
    "         with --removal-reg DIR: also DIR/<file's name>, a .reg of removal entries\n"
    "         with --undo-reg DIR: also DIR/<file's name>, a .reg that puts back what\n"
    "         --restore deleted (with --list: what it would delete)\n"
    "         FILE... may also come from --files-from LIST (- for standard input),\n"
    "         one name a line, or each ended by NUL with -0\n"
    "       ostrevane --import FILE.reg [REGISTRY...]  apply a .reg file to registry files\n"
    "       ostrevane --help | --version\n";

// Promises made here are kept elsewhere: the exit statuses are the kExit constants in BatchMode.h,
// and the JSON keys are those JsonLine writes. A change there needs one here.
constexpr const char* kHelp =
    "Lists the printer entries under HKEY_LOCAL_MACHINE\\Printers of registry files\n"
    "(.reg, as regedit exports them) as valid (\"PCL Laser\", \"PCL Inkjet\") and\n"
    "invalid, and deletes the invalid ones, as the dialog's \"Restore Deafult\" does.\n"
    "Without FILE, the registry file the dialog uses ($OSTREVANE_REGISTRY, else\n"
    "$XDG_DATA_HOME/ostrevane/registry.reg, else ~/.local/share/ostrevane/registry.reg).\n"
    "Without any argument, the dialog: Exit, Escape, the caption's [OK] and [X], and\n"
    "Enter anywhere but on a button end it (the focus starts on Exit).\n"
    "\n"
    "  --list      print each file's invalid and valid entries\n"
    "  --check     as --list, and exit with status 3 when any file holds an invalid\n"
    "              entry and none failed: there is work for --restore\n"
    "  --restore   delete each file's invalid entries; print what was deleted and\n"
    "              what could not be\n"
    "  --json      one JSON object per file and line: file, valid, invalid, deleted,\n"
    "              refused, error, undo\n"
    "  --summary   end with a table: each invalid name and the number of files\n"
    "              holding it (as read, before any restore), most common first,\n"
    "              then the valid names likewise; with --json, one more object\n"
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
    "              under HKEY_LOCAL_MACHINE\\Printers) to each registry file; it\n"
    "              takes no other option (not --files-from); with no registry\n"
    "              file named, the dialog's file, made where there is none\n"
    "  -h, --help  this text\n"
    "  --version   the version\n"
    "\n"
    "Messages go to standard error, each with its file as it was named (but for\n"
    "the characters that could mislead, written as \\uXXXX as in names: see\n"
    "ostrevane(1)). --list and --check write no registry file; --restore and\n"
    "--import leave the lock .FILE.lock beside a file they write, and only\n"
    "--import creates a key. Without FILE, a missing dialog's file is empty. Exit\n"
    "status: 0 when every file was read (and every invalid entry deleted), 1 when\n"
    "any was not or the --files-from list could not be read, 2 for a wrong command\n"
    "line, 3 for --check when any file holds an invalid entry and none failed.\n";


// The last two fields of a row belong together: Named accepts NAME=VALUE by `takes`, and Parse
// stores the value by the member pointer. A row that takes nothing leaves the pointer null and
// needs its own branch in Parse, because the final branch there treats whatever is left as a mode.
constexpr OptionName kKnownOptions[] = {
    {"--list", "", Takes::Nothing},
    {"--check", "", Takes::Nothing},
    {"--restore", "", Takes::Nothing},
    {"--json", "", Takes::Nothing},
    {"--summary", "", Takes::Nothing},
    {"--removal-reg", "", Takes::Directory, &Options::removalDirectory},
    {"--undo-reg", "", Takes::Directory, &Options::undoDirectory},
    {"--files-from", "", Takes::ListFile, &Options::filesFrom},
    {"--null", "-0", Takes::Nothing},
    {"--import", "", Takes::RegFile, &Options::importFile},
    {"--help", "-h", Takes::Nothing},
    {"--version", "", Takes::Nothing},
};

// The option `argument` names (as NAME, or --NAME=VALUE for one that takes a
// value); null for any other.
const OptionName* Named(std::string_view argument)
{
    for (const OptionName& option : kKnownOptions) {
        // With a value attached, the name must be followed directly by '=': "--undo-reg=out"
        // leaves "=out" and matches, "--undo-regs" leaves "s" and does not. A flag with a value,
        // such as "--json=1", matches no row and ends as an unknown option. The test for an empty
        // short name keeps an empty argument from matching rows that have none.
        if (argument == option.name || (!option.shortName.empty() && argument == option.shortName) ||
            (option.takes != Takes::Nothing && argument.starts_with(option.name) &&
             argument.substr(option.name.size()).starts_with('='))) {
            return &option;
        }
    }
    return nullptr;
}

// What an option's value is, for "needs a ...".
const char* Needed(Takes takes)
{
    switch (takes) {
    case Takes::Directory:
        return "a directory";
    case Takes::RegFile:
        return "a .reg file";
    case Takes::ListFile:
        return "a file, or - for standard input";
    case Takes::Nothing:
        // Not reached from Parse, which asks only for rows that have somewhere to store a value.
        break;
    }
    return "nothing";
}

// A wrong command line: the problem, then the usage, on standard error.
std::nullopt_t Wrong(const std::string& problem)
{
    // Leaves `done` untouched, so Run sees nullopt with `done` still false and returns kExitUsage.
    // Returning nullopt_t lets Parse hand the result straight on.
    std::fprintf(stderr, "ostrevane: %s\n%s", problem.c_str(), kUsage);
    return std::nullopt;
}

} // namespace

std::span<const OptionName> KnownOptions()
{
    // The table has static storage, so the span stays valid for the whole run.
    return kKnownOptions;
}

// Sets `done` to true but not to false, so the caller must start it at false. The first argument
// that settles the matter wins: "--help --bogus" prints the help, "--bogus --help" is an error.
std::optional<Options> Parse(int argc, char** argv, bool& done)
{
    Options options;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // File names are whatever follows "--", an empty argument, a lone "-" and anything not
        // starting with a dash. A lone "-" is kept here as a name; it means standard input only as
        // the value of --files-from.
        if (optionsEnd || argument.empty() || argument[0] != '-' || argument == "-") {
            options.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnd = true;
            continue;
        }
        const OptionName* option = Named(argument);
        if (option == nullptr) {
            return Wrong("unknown option " + InMessage(argument));
        }
        if (option->value != nullptr) {
            const std::string needs = std::string(option->name) + " needs " + Needed(option->takes);
            // Only the separate form can run out of arguments. This test is what allows argv[++i]
            // below.
            if (argument == option->name && i + 1 >= argc) {
                return Wrong(needs);
            }
            // Refers to the field inside `options` that the row points at, so one piece of code
            // serves every option with a value.
            std::optional<std::string>& given = options.*option->value;
            if (given) {
                return Wrong(GivenTwice(option->name));
            }
            // The separate form takes the next argument whatever it looks like: "--undo-reg
            // --json" names a directory "--json". In the joined form the name and the '=' are cut
            // off: "--undo-reg=out" drops 11 characters and leaves "out".
            given = argument == option->name ? argv[++i] : argument.substr(option->name.size() + 1);
            // Catches "--undo-reg=" as well as a separate empty argument, so a field that is set
            // holds some text once parsing succeeds.
            if (given->empty()) {
                return Wrong(needs);
            }
        } else if (option->name == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs("\n", stdout);
            std::fputs(kHelp, stdout);
            done = true;
            return std::nullopt;
        } else if (option->name == "--version") {
            std::puts("ostrevane " OSTREVANE_VERSION);
            done = true;
            return std::nullopt;
        } else if (option->name == "--json") {
            options.json = true;
        } else if (option->name == "--summary") {
            options.summary = true;
        } else if (option->name == "--null") {
            options.nullSeparated = true;
        } else {
            // Only --list, --check and --restore are left here. Repeating the same mode is
            // accepted; two different ones are refused.
            const Mode mode = ModeOption(argument);
            if (options.mode != Mode::None && options.mode != mode) {
                return Wrong(kModesExcludeEachOther);
            }
            options.mode = mode;
        }
    }
    // --import is stored as a value in the loop and becomes a mode only now, so it clashes with
    // --list whichever of the two came first.
    if (options.importFile) {
        if (options.mode != Mode::None) {
            return Wrong(kModesExcludeEachOther);
        }
        options.mode = Mode::Import;
    }
    // File names alone do not choose a mode: "ostrevane a.reg" is a wrong command line.
    if (options.mode == Mode::None) {
        return Wrong("say --list, --check, --restore or --import");
    }
    // Files are not in this list, because for an import they are the registry files to change.
    if (options.mode == Mode::Import &&
        (options.json || options.summary || options.removalDirectory || options.undoDirectory || options.filesFrom)) {
        return Wrong("--import takes no other option");
    }
    if (options.nullSeparated && !options.filesFrom) {
        return Wrong("-0 says how --files-from's names end: give --files-from too");
    }
    // `files` may be empty here; Run then falls back on the dialog's file unless --files-from was
    // given.
    return options;
}

} // namespace batch
