#include "BatchMode.h"

#include "BatchOptions.h"
#include "BatchOutput.h"
#include "BatchWindowing.h"
#include "ImportRun.h"
#include "ModelRun.h"
#include "RemovalReg.h"
#include "Workers.h"
#include "platform/regfile/Location.h"
#include "platform/posix/PosixFile.h"
#include "platform/regfile/RegFileStore.h"
#include "platform/regfile/RemovalUndo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace batch {
namespace {

// Runs the model on one file as the dialog would; a restore keeps its undo
// where `undo` says.
void RunOnFile(const std::string& file, Mode mode, Ports& ports, FileReport& report, FileOutput& output,
              std::optional<std::vector<String16>>& found, regfile::UndoPlace* undo)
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
    store.KeepUndo(undo);
    ports.windowing = &windowing;
    ports.registry = &store;
    output.ok = RunModel(mode, report, found, ports.registry) && output.ok;
    ports.windowing = nullptr;
    ports.registry = nullptr;
    for (const std::string& line : store.Diagnostics()) {
        output.err += "ostrevane: " + Escaped(line) + "\n";
    }
    if (!report.error.empty() && !store.Diagnostics().empty()) {
        report.error += ": " + store.Diagnostics().front(); // the cause
    }
}

// Says a file that could not be written as a failure of this registry file.
void Fail(const std::string& what, FileReport& report, FileOutput& output)
{
    output.err += "ostrevane: " + Escaped(what) + "\n";
    output.ok = false;
    if (report.error.empty()) {
        report.error = what;
    }
}

FileOutput Process(const std::string& file, const Options& options, Ports& ports)
{
    FileReport report;
    report.file = file;
    FileOutput output;
    std::optional<std::vector<String16>> found; // the invalid entries, once read
    std::optional<regfile::UndoFile> undo;
    if (options.undoDirectory) {
        undo.emplace(*options.undoDirectory + "/" + posix::BaseNameOf(file));
    }
    RunOnFile(file, options.mode, ports, report, output, found,
              undo && options.mode == Mode::Restore ? &*undo : nullptr);
    if (options.removalDirectory && found) {
        try {
            WriteRemovalReg(*options.removalDirectory + "/" + posix::BaseNameOf(file), *found);
        } catch (const posix::IoError& error) {
            Fail(error.what, report, output);
        }
    }
    const std::optional<std::vector<String16>> unkept = UndoStillToWrite(options.mode, found, report);
    if (undo && !undo->WasKept() && unkept) {
        try {
            regfile::WriteRemovalUndo(file, *unkept, undo->NextPath());
        } catch (const posix::IoError& error) {
            Fail(error.what, report, output);
        } catch (const regfile::ParseError& error) {
            Fail(file + ":" + std::to_string(error.line) + ": " + error.reason, report, output);
        }
    }
    output.out = options.json ? JsonLine(report) + "\n" : TextLines(report, options.mode, Escaped(report.file) + ": ");
    output.invalidFound = !report.invalid.empty();
    return output;
}

// Each file once: a name given again, through another path, a link or a
// hard link, is the same file. Names that cannot be looked at stay, for
// their error.
std::vector<std::string> EachFileOnce(const std::vector<std::string>& files)
{
    std::vector<std::string> once;
    std::set<posix::Identity> seen;
    for (const std::string& file : files) {
        const std::optional<posix::Identity> identity = posix::IdentityOf(file);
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
        std::fprintf(stderr, "ostrevane: cannot write the standard output: %s\n", std::strerror(errno));
        told = true;
    }
    return false;
}

} // namespace

bool Wanted(int argc)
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
    if (options->mode == Mode::Import) {
        return RunImport(*options->importFile, files, options->files.empty());
    }
    if ((options->removalDirectory && !OutputTargetsSound("--removal-reg", *options->removalDirectory, files)) ||
        (options->undoDirectory && !OutputTargetsSound("--undo-reg", *options->undoDirectory, files))) {
        return kExitUsage;
    }
    if (options->removalDirectory && options->undoDirectory &&
        posix::IdentityOf(*options->removalDirectory) == posix::IdentityOf(*options->undoDirectory)) {
        std::fputs("ostrevane: --removal-reg and --undo-reg name one directory: each file's two would share a name\n",
                   stderr);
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
