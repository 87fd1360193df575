#include "BatchMode.h"

#include "BatchOutput.h"
#include "BatchWindowing.h"
#include "ModelRun.h"
#include "RemovalReg.h"
#include "Workers.h"
#include "platform/regfile/Location.h"
#include "platform/regfile/RegFileStore.h"
#include "version.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <string>
#include <utility>
#include <vector>

namespace batch {
namespace {

constexpr const char* kUsage =
    "usage: ostrevane                          the dialog, in the terminal\n"
    "       ostrevane --list [--json] [FILE...]    the printer entries of each registry file\n"
    "       ostrevane --check [--json] [FILE...]   the same; exit status 3 when any is invalid\n"
    "       ostrevane --restore [--json] [FILE...] delete the invalid entries of each\n"
    "         with --removal-reg DIR: also DIR/<file's name>, a .reg of removal entries\n"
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
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "Messages go to standard error, each with its file. Exit status: 0 when every\n"
    "file was read (and every invalid entry deleted), 1 when any was not, 2 for a\n"
    "wrong command line, 3 for --check when any file holds an invalid entry.\n";

struct Options {
    Mode mode = Mode::None;
    bool json = false;
    std::optional<std::string> removalDirectory;
    std::vector<std::string> files;
};

// A wrong command line: the problem, then the usage, on standard error.
std::nullopt_t Wrong(const std::string& problem)
{
    std::fprintf(stderr, "ostrevane: %s\n%s", problem.c_str(), kUsage);
    return std::nullopt;
}

// Parses the command line; a message and nullopt when it is wrong, nullopt
// and `done` when --help or --version answered it.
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
        } else if (argument == "--list" || argument == "--check" || argument == "--restore") {
            const Mode mode = argument == "--list" ? Mode::List : argument == "--check" ? Mode::Check : Mode::Restore;
            if (options.mode != Mode::None && options.mode != mode) {
                return Wrong("--list, --check and --restore exclude each other");
            }
            options.mode = mode;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--removal-reg" || argument.rfind("--removal-reg=", 0) == 0) {
            if (argument == "--removal-reg" && i + 1 >= argc) {
                return Wrong("--removal-reg needs a directory");
            }
            options.removalDirectory = argument == "--removal-reg" ? argv[++i] : argument.substr(14);
            if (options.removalDirectory->empty()) {
                return Wrong("--removal-reg needs a directory");
            }
        } else {
            return Wrong("unknown option " + Escaped(argument));
        }
    }
    if (options.mode == Mode::None) {
        return Wrong("say --list, --check or --restore");
    }
    return options;
}

// Runs the model on one file as the dialog would.
void RunOnFile(const std::string& file, Mode mode, Ports& ports, FileReport& report, FileOutput& output,
              std::optional<std::vector<String16>>& found)
{
    const std::string shown = Escaped(file);
    BatchWindowing windowing([&](const String16& text) {
        output.err += "ostrevane: " + shown + ": " + fw::ToUtf8(text) + "\n";
        if (report.error.empty()) {
            report.error = fw::ToUtf8(text);
        }
        output.ok = false;
    });
    regfile::RegFileStore store(file, regfile::Missing::LeaveAlone);
    ports.windowing = &windowing;
    ports.registry = &store;
    output.ok = RunModel(mode, report, found) && output.ok;
    ports.windowing = nullptr;
    ports.registry = nullptr;
    for (const std::string& line : store.Diagnostics()) {
        output.err += "ostrevane: " + Escaped(line) + "\n";
    }
}

FileOutput Process(const std::string& file, const Options& options, Ports& ports)
{
    FileReport report;
    report.file = file;
    FileOutput output;
    std::optional<std::vector<String16>> found; // the invalid entries, once read
    RunOnFile(file, options.mode, ports, report, output, found);
    if (options.removalDirectory && found) {
        const std::string target = *options.removalDirectory + "/" + regfile::BaseNameOf(file);
        try {
            WriteRemovalReg(target, *found);
        } catch (const regfile::IoError& error) {
            output.err += "ostrevane: " + Escaped(error.what) + "\n";
            output.ok = false;
            if (report.error.empty()) {
                report.error = error.what;
            }
        }
    }
    output.out = options.json ? JsonLine(report) + "\n" : TextLines(report, options.mode, Escaped(report.file) + ": ");
    output.invalidFound = !report.invalid.empty();
    return output;
}

// A file's identity: its device and inode, links followed.
using Identity = std::pair<dev_t, ino_t>;

std::optional<Identity> IdentityOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return Identity{info.st_dev, info.st_ino};
}

// Each file once: a name given again, through another path, a link or a
// hard link, is the same file. Names that cannot be looked at stay, for
// their error.
std::vector<std::string> EachFileOnce(const std::vector<std::string>& files)
{
    std::vector<std::string> once;
    std::set<Identity> seen;
    for (const std::string& file : files) {
        const std::optional<Identity> identity = IdentityOf(file);
        if (!identity || seen.insert(*identity).second) {
            once.push_back(file);
        }
    }
    return once;
}

// Whether everything written to standard output reached it; says why not, once.
bool OutputWritten()
{
    static bool told = false;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) {
        return true;
    }
    if (!told) {
        std::fprintf(stderr, "ostrevane: cannot write the output: %s\n", std::strerror(errno));
        told = true;
    }
    return false;
}

bool RefuseRemovalTargets(const std::string& problem)
{
    std::fprintf(stderr, "ostrevane: --removal-reg: %s\n", problem.c_str());
    return false;
}

// The removal files go to a directory of their own, one per registry file:
// never where a registry file lives, however it is reached (the directory
// holding a file or the target of its link, a removal file's name that is a
// registry file or links to one), never two under one name.
bool RemovalTargetsSound(const std::string& directory, const std::vector<std::string>& files)
{
    struct stat target {};
    if (::stat(directory.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
        return RefuseRemovalTargets(Escaped(directory) + " is not a directory");
    }
    const Identity directoryIdentity{target.st_dev, target.st_ino};
    std::set<Identity> registries;
    for (const std::string& file : files) {
        if (const std::optional<Identity> identity = IdentityOf(file)) {
            registries.insert(*identity);
        }
        std::string homes[] = {regfile::DirectoryOf(file), {}};
        if (char* resolved = ::realpath(file.c_str(), nullptr)) {
            homes[1] = regfile::DirectoryOf(resolved);
            std::free(resolved);
        }
        for (const std::string& home : homes) {
            if (!home.empty() && IdentityOf(home) == directoryIdentity) {
                return RefuseRemovalTargets(Escaped(directory) + " holds the registry files themselves");
            }
        }
    }
    std::set<std::string> names;
    for (const std::string& file : files) {
        const std::string name = regfile::BaseNameOf(file);
        if (!names.insert(name).second) {
            return RefuseRemovalTargets("two files are named " + Escaped(name));
        }
        const std::optional<Identity> existing = IdentityOf(directory + "/" + name);
        if (existing && registries.count(*existing) != 0) {
            return RefuseRemovalTargets(Escaped(directory + "/" + name) + " is one of the registry files");
        }
    }
    return true;
}

} // namespace

bool Wanted(int argc, char**)
{
    return argc > 1;
}

int Run(int argc, char** argv, Ports& ports)
{
    bool done = false;
    const std::optional<Options> options = Parse(argc, argv, done);
    if (!options) {
        return !done ? kExitUsage : OutputWritten() ? kExitDone : kExitFailure;
    }
    std::vector<std::string> files = EachFileOnce(options->files);
    if (files.empty()) {
        const std::optional<std::string> location = regfile::RegistryLocation();
        if (!location) {
            std::fputs("ostrevane: cannot tell where the registry file is: set OSTREVANE_REGISTRY or HOME\n", stderr);
            return kExitFailure;
        }
        files.push_back(*location);
    }
    if (options->removalDirectory && !RemovalTargetsSound(*options->removalDirectory, files)) {
        return kExitUsage;
    }
    bool allWell = true;
    bool invalidFound = false;
    // Files are independent: several at once, each in a process of its own;
    // what they print comes out in the files' order.
    RunInWorkers(
        files.size(), Jobs(files.size(), options->mode == Mode::Restore),
        [&](std::size_t index) { return Process(files[index], *options, ports); },
        [&](std::size_t index, const FileOutput& output) {
            if (output.lost) {
                std::fprintf(stderr, "ostrevane: %s: its process ended before it was done\n",
                             Escaped(files[index]).c_str());
            }
            std::fwrite(output.err.data(), 1, output.err.size(), stderr);
            std::fwrite(output.out.data(), 1, output.out.size(), stdout);
            // Each file's lines as soon as it is done; output that cannot be
            // written is a failure, not a success with nothing to show.
            allWell = OutputWritten() && allWell && output.ok;
            invalidFound = invalidFound || output.invalidFound;
        });
    if (!allWell) {
        return kExitFailure;
    }
    return options->mode == Mode::Check && invalidFound ? kExitInvalidFound : kExitDone;
}

} // namespace batch
