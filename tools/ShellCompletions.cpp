// Writes the zsh and fish completions for ostrevane from the command line's
// own table of options, into the folder given:
//   _ostrevane        zsh (installed in /usr/share/zsh/vendor-completions)
//   ostrevane.fish    fish (installed in /usr/share/fish/vendor_completions.d)
// The packaging/ copies are these files; a test makes them again and
// compares (--check: packaging/zsh/_ostrevane and packaging/fish/ostrevane.fish
// under PACKAGING are what it would write).
// usage: shell_completions FOLDER | shell_completions --check PACKAGING
#include "platform/batch/BatchOptions.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using batch::KnownOptions;
using batch::OptionName;
using batch::Takes;

// The options that answer and end the run: nothing follows them.
bool Answers(const OptionName& option)
{
    // Compared by the long name; the short spelling is covered too, because Spellings takes both
    // spellings from the same table entry once this returns true.
    return option.name == "--help" || option.name == "--version";
}

// The lister's argument for what an option takes.
const char* Listed(Takes takes)
{
    // Both generators compare an option's `takes` with Takes::Nothing before they call this, so
    // the empty string never reaches a script. The shell functions test for "dirs" and "reg" by
    // name; "any" matches neither, which is what lets files of all kinds through.
    switch (takes) {
    case Takes::Directory:
        return "dirs";
    case Takes::RegFile:
        return "reg";
    case Takes::ListFile:
        return "any";
    case Takes::Nothing:
        break;
    }
    return "";
}

// Every spelling of the options that match `wanted`, joined by `separator`.
template <class Wanted>
std::string Spellings(Wanted wanted, const char* separator)
{
    // Follows the table's order, long name before short. With "|", an entry named --help whose
    // short name was -h would give "--help|-h", ready for a zsh case pattern; with a space the
    // same list becomes separate shell words. An empty short name is skipped so that no stray
    // separator or empty pattern appears.
    std::string joined;
    for (const OptionName& option : KnownOptions()) {
        if (!wanted(option)) {
            continue;
        }
        for (const std::string_view spelling : {option.name, option.shortName}) {
            if (!spelling.empty()) {
                joined += (joined.empty() ? "" : separator) + std::string(spelling);
            }
        }
    }
    return joined;
}

// The SH delimiter is needed because the script itself contains )" and would end a plain raw
// string. In the script, quoting "$typed" keeps typed wildcards literal while the * outside still
// globs, and (N) turns no match into an empty list instead of an error. With HOME=/home/u, ~/do
// searches /home/u/do*, then /home/u/docs is cut to docs and offered behind the prefix ~/.
// Directories get the suffix / so that completion can go on inside them.
constexpr const char* kZshFiles = R"SH(#compdef ostrevane
# zsh completion for ostrevane, made from the command line's own table of
# options by tools/ShellCompletions.cpp: make it again, never edit it.
#
# What was typed is only ever read as text: its quoting is taken off, and
# nothing in it is expanded or run, so "$(...)", backticks and "$VAR" are
# names like any other (a leading "~/" stands for $HOME). Names are given to
# compadd, which quotes them for the line. A name with a line break is not
# offered.

# The names beginning with what was typed that are directories or, unless
# `what` is "dirs", files (with "reg": .reg files only).
_ostrevane_files()
{
    local what=$1 typed=${(Q)PREFIX} home= name
    if [[ -z $compstate[quote] && $PREFIX == '~/'* ]]; then
        home='~/' typed=$HOME/${typed#'~/'}
    fi
    local -a found offered dirs
    found=("$typed"*(N))
    for name in "${found[@]}"; do
        [[ $name == *$'\n'* ]] && continue
        if [[ -d $name ]]; then
            dirs+=("$name")
        elif [[ $what != dirs && ( $what != reg || $name == *.[Rr][Ee][Gg] ) ]]; then
            offered+=("$name")
        fi
    done
    if [[ -n $home ]]; then
        offered=("${offered[@]#"$HOME/"}") dirs=("${dirs[@]#"$HOME/"}")
    fi
    compadd -p "$home" -f -- "${offered[@]}"
    compadd -p "$home" -f -S / -- "${dirs[@]}"
}
)SH";

// The token loses a leading --NAME= before it is unquoted, so both ways of giving a value search
// the same names. With HOME=/home/u, $home is /home/u/, 8 characters, so the cut starts at
// character 9 and /home/u/docs is shown as ~/docs. The tilde is tested on the raw token, so a
// quoted one stays an ordinary character.
constexpr const char* kFishFiles = R"SH(# fish completion for ostrevane, made from the command line's own table of
# options by tools/ShellCompletions.cpp: make it again, never edit it.
#
# What was typed is only ever read as text: its quoting is taken off, and
# nothing in it is expanded or run, so "$VAR" and "(...)" are names like any
# other (a leading "~/" stands for $HOME). fish quotes the names it inserts.
# A name with a line break or a tab (which would part it from its
# description) is not offered.

# The names beginning with what was typed that are directories or, unless
# `what` is "dirs", files (with "reg": .reg files only).
function __ostrevane_files --argument-names what
    set -l token (string replace -r -- '^--[^=]*=' '' (commandline -ct))
    set -l typed (string unescape -- $token)
    set -l home
    if string match -q -- '~/*' $token
        set home $HOME/
        set typed $HOME/(string sub -s 3 -- $typed)
    end
    for name in $typed*
        string match -q -r -- '[\n\t]' $name; and continue
        set -l shown $name
        if test -n "$home"
            set shown '~/'(string sub -s (math (string length -- $home) + 1) -- $name)
        end
        if test -d $name
            printf '%s/\n' $shown
        else if test $what != dirs; and begin; test $what != reg; or string match -qi -- '*.reg' $name; end
            printf '%s\n' $shown
        end
    end
end
)SH";

std::string Zsh()
{
    std::string text = kZshFiles;
    // Word 1 is the command itself and CURRENT is the word being completed, so the loop sees just
    // the finished words between them.
    text += "\n_ostrevane()\n{\n    local i\n    for ((i = 2; i < CURRENT; i++)); do\n        case $words[i] in\n";
    text += "            (" + Spellings(Answers, "|") + ")\n";
    text += "                return 0 # they take nothing, and nothing follows them\n                ;;\n";
    text += "            (--)\n                _ostrevane_files reg # past \"--\", every word is a registry file\n"
            "                return\n                ;;\n        esac\n    done\n";
    // For --NAME=fo, name becomes --NAME and compset moves "--NAME=" from PREFIX to IPREFIX,
    // leaving fo to be matched as a file name. Otherwise the previous word is taken as the
    // possible option.
    text += "    # --NAME=VALUE, and --NAME VALUE.\n    local name=$words[CURRENT-1]\n"
            "    if [[ $PREFIX == --*=* ]]; then\n        name=${PREFIX%%=*}\n        compset -P '*='\n    fi\n";
    text += "    case $name in\n";
    for (const OptionName& option : KnownOptions()) {
        if (option.takes != Takes::Nothing) {
            text += "        (" + std::string(option.name) + ")\n            _ostrevane_files " + Listed(option.takes) +
                    "\n            return\n            ;;\n";
        }
    }
    // Reached when no case arm returned. IPREFIX still holds "--NAME=" if the equals form was
    // used, so stopping here keeps registry files from being offered as its value.
    text += "    esac\n    [[ $IPREFIX == --*= ]] && return 1 # --NAME=VALUE of an option that takes none\n";
    text += "    if [[ $PREFIX == -* ]]; then\n        compadd -- " +
            Spellings([](const OptionName&) { return true; }, " ") + "\n        return\n    fi\n";
    // zsh autoloads the file as the body of _ostrevane, so the first call has to define the
    // functions and then run the real one itself.
    text += "    _ostrevane_files reg\n}\n\n_ostrevane \"$@\"\n";
    return text;
}

std::string Fish()
{
    std::string text = kFishFiles;
    text += "\n# Whether a word before the one completed ends the line (" + Spellings(Answers, ", ") +
            "),\n# or ends the options (--).\n";
    // -opc gives the words before the cursor, and [2..] drops the command. The -- after contains
    // stops it from reading a word such as --help as its own option.
    text += "function __ostrevane_answered\n    set -l words (commandline -opc)\n"
            "    for word in $words[2..]\n        contains -- $word " + Spellings(Answers, " ") +
            "; and return 0\n    end\n    return 1\nend\n";
    // The first -- ends the options of contains and the second is the word looked for; its status
    // becomes the function's result.
    text += "function __ostrevane_options_ended\n    contains -- -- (commandline -opc)[2..]\nend\n\n";
    // Turns off fish's own file completion, so that names come from __ostrevane_files.
    text += "complete -c ostrevane -f\n";
    // Has no test for --, since registry files may still follow it; the option lines below do test
    // for it.
    text += "complete -c ostrevane -n 'not __ostrevane_answered' -a '(__ostrevane_files reg)'\n";
    for (const OptionName& option : KnownOptions()) {
        std::string line = "complete -c ostrevane -n 'not __ostrevane_answered; and not __ostrevane_options_ended'";
        if (!option.shortName.empty()) {
            // fish wants the letter without its dash, so -h becomes h.
            line += " -s " + std::string(option.shortName.substr(1));
        }
        // Relies on each long name starting with two dashes: --help becomes help.
        line += " -l " + std::string(option.name.substr(2));
        if (option.takes != Takes::Nothing) {
            // -x makes the value required and keeps fish's own file names out of it.
            line += " -x -a '(__ostrevane_files " + std::string(Listed(option.takes)) + ")'";
        }
        text += line + "\n";
    }
    return text;
}

bool Write(const std::string& path, const std::string& text)
{
    // Binary mode keeps line ends as generated, so Holds can compare byte for byte. The folder
    // must already exist, as opening a stream does not create it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a failure that appears only then, such as a full disk, is
    // still caught by the test below.
    out.close();
    if (!out) {
        std::fprintf(stderr, "shell_completions: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool Holds(const std::string& path, const std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream held;
    held << in.rdbuf();
    // The stream tests false when the file could not be opened, so a missing copy is reported in
    // the same way as a differing one.
    if (!in || held.str() != text) {
        std::fprintf(stderr, "shell_completions: %s is not what the options make: make it again\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc == 3 && first == "--check") {
        const std::string packaging = argv[2];
        // Both results are computed before they are combined, so one run reports both stale
        // copies.
        const bool zsh = Holds(packaging + "/zsh/_ostrevane", Zsh());
        const bool fish = Holds(packaging + "/fish/ostrevane.fish", Fish());
        return zsh && fish ? 0 : 1;
    }
    // A lone --check also lands here, because it starts with a dash. A folder whose name starts
    // with one can be given as ./-name.
    if (argc != 2 || first.starts_with("-")) {
        std::fputs("usage: shell_completions FOLDER | shell_completions --check PACKAGING\n", stderr);
        return 2;
    }
    // The fish file is not attempted if the zsh one fails. Exit status 1 means a failed write or
    // comparison, and 2 wrong usage.
    return Write(first + "/_ostrevane", Zsh()) && Write(first + "/ostrevane.fish", Fish()) ? 0 : 1;
}
