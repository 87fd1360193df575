#include "BatchMode.h"

#include "BatchOptions.h"
#include "BatchOutput.h"
#include "BatchWindowing.h"
#include "FileList.h"
#include "ImportRun.h"
#include "ModelRun.h"
#include "Progress.h"
#include "RemovalReg.h"
#include "Summary.h"
#include "Workers.h"
#include "platform/posix/Interruption.h"
#include "platform/posix/PosixFile.h"
#include "platform/regfile/Location.h"
#include "platform/regfile/RegFileStore.h"
#include "platform/regfile/RemovalUndo.h"
#include "registry/Registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace batch {
namespace {

// Runs the model on one file as the dialog would; a restore keeps its undo
// where `undo` says.
void RunOnFile(const std::string& file, regfile::Missing missing, Mode mode, Ports& ports, FileReport& report,
               FileOutput& output, std::optional<std::vector<String16>>& found, regfile::UndoPlace* undo)
{
    const std::string shown = InMessage(file);
    BatchWindowing windowing([&](const String16& text) {
        output.err += "ostrevane: " + shown + ": " + fw::ToUtf8(text) + "\n";
        if (report.error.empty()) {
            report.error = fw::ToUtf8(text);
        }
        output.ok = false;
    });
    regfile::RegFileStore store(file, missing);
    store.KeepUndo(undo);
    store.RecordRemovals();
    ports.windowing = &windowing;
    ports.registry = &store;
    output.ok = RunModel(mode, report, found, ports.registry) && output.ok;
    ports.windowing = nullptr;
    ports.registry = nullptr;
    // Deleted is what this run's own write removed: an entry another
    // program removed meanwhile is neither deleted here nor refused.
    std::vector<String16> removedNames = store.RemovedByWrites(regfile::KeyPath{CRegistry::kPrintersKey});
    const std::unordered_set<String16> removed(std::make_move_iterator(removedNames.begin()),
                                               std::make_move_iterator(removedNames.end()));
    std::erase_if(report.deleted, [&removed](const String16& name) { return !removed.contains(name); });
    output.changed = !report.deleted.empty();
    if (posix::EndingSignal() != 0 && !output.changed) {
        report.refused.clear(); // stopped before its write: nothing was refused
    }
    for (const std::string& line : store.Diagnostics()) {
        output.err += "ostrevane: " + InMessage(line) + "\n";
    }
    if (!output.ok && !store.Diagnostics().empty()) {
        const std::string& cause = store.Diagnostics().front();
        report.error = report.error.empty() ? cause : report.error + ": " + cause;
    }
}

// Says a file that could not be written as a failure of this registry file.
void Fail(const std::string& what, FileReport& report, FileOutput& output)
{
    output.err += "ostrevane: " + InMessage(what) + "\n";
    output.ok = false;
    if (report.error.empty()) {
        report.error = what;
    }
}

std::string Printed(const FileReport& report, const Options& options)
{
    return options.json ? JsonLine(report) + "\n" : TextLines(report, options.mode, Escaped(report.file) + ": ");
}

FileOutput Process(const std::string& file, regfile::Missing missing, const Options& options, Ports& ports)
{
    FileReport report;
    report.file = file;
    FileOutput output;
    std::optional<std::vector<String16>> found; // the invalid entries, once read
    std::optional<regfile::UndoFile> undo;
    if (options.undoDirectory) {
        undo.emplace(*options.undoDirectory + "/" + posix::BaseNameOf(file));
    }
    RunOnFile(file, missing, options.mode, ports, report, output, found,
              undo && options.mode == Mode::Restore ? &*undo : nullptr);
    if (options.removalDirectory && found) {
        try {
            WriteRemovalReg(*options.removalDirectory + "/" + posix::BaseNameOf(file), *found);
        } catch (const posix::IoError& error) {
            Fail(error.what, report, output);
        }
    }
    if (undo && !undo->KeptAt().empty()) {
        report.undo = undo->KeptAt();
    }
    const std::optional<std::vector<String16>> unkept = UndoStillToWrite(options.mode, found);
    if (undo && unkept) {
        try {
            report.undo = regfile::WriteRemovalUndo(file, *unkept, undo->NextPath());
        } catch (const posix::IoError& error) {
            Fail(error.what, report, output);
        } catch (const regfile::ParseError& error) {
            Fail(file + ":" + std::to_string(error.line) + ": " + error.reason, report, output);
        }
    }
    output.out = Printed(report, options);
    output.invalidFound = found && !found->empty();
    output.read = found.has_value();
    if (options.summary && found) {
        output.invalidHeld = Summary::OnceEach(std::move(*found));
        output.validHeld = Summary::OnceEach(std::move(report.valid));
    }
    return output;
}

// What a file the run did not finish prints: its error, in its line.
void TellUnfinished(const std::string& file, const Options& options, FileOutput& output)
{
    FileReport report;
    report.file = file;
    report.error = output.ending == Ending::Interrupted ? "not done: the run was interrupted"
                                                        : "its process ended before it was done";
    output.err = "ostrevane: " + InMessage(file) + ": " + report.error + "\n";
    output.out = Printed(report, options);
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
    std::vector<std::string> named = options->files;
    if (options->filesFrom) {
        try {
            ReadFileList(*options->filesFrom, options->nullSeparated, named);
        } catch (const posix::IoError& error) {
            std::fprintf(stderr, "ostrevane: %s\n", InMessage(error.what).c_str());
            return kExitFailure;
        }
    }
    std::vector<std::string> files = EachFileOnce(named);
    // The dialog's file, where none is named: missing, it is an empty
    // registry, as the dialog sees it; a file named that is missing is a
    // mistake.
    const bool dialogsFile = files.empty() && !options->filesFrom;
    const regfile::Missing missing = dialogsFile ? regfile::Missing::Empty : regfile::Missing::LeaveAlone;
    if (dialogsFile) {
        const std::optional<std::string> location = regfile::RegistryLocation();
        if (!location) {
            std::fputs("ostrevane: cannot tell where the registry file is: set OSTREVANE_REGISTRY or HOME\n", stderr);
            return kExitFailure;
        }
        files.push_back(*location);
    }
    // Asked to end, the run finishes each file begun, says what became of
    // every file, and then ends as the signal would have ended it.
    posix::CatchEndingSignals();
    if (options->mode == Mode::Import) {
        const int status = RunImport(*options->importFile, files, options->files.empty());
        if (const int signal = posix::EndingSignal(); signal != 0) {
            posix::EndBySignal(signal);
        }
        return status;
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
    Summary summary;
    Progress progress(files.size());
    // Files are independent: several at once, each in a process of its own;
    // what they print comes out in the files' order.
    RunInWorkers(
        files.size(), Jobs(files.size(), options->mode == Mode::Restore),
        [&](std::size_t index) { return Process(files[index], missing, *options, ports); },
        [&](std::size_t index, const FileOutput& delivered) {
            FileOutput output = delivered;
            if (output.ending != Ending::Done) {
                TellUnfinished(files[index], *options, output);
            }
            progress.Clear();
            std::fwrite(output.err.data(), 1, output.err.size(), stderr);
            std::fwrite(output.out.data(), 1, output.out.size(), stdout);
            // Each file's lines as soon as it is done; output that cannot be
            // written is a failure, not a success with nothing to show.
            allWell = OutputWritten() && allWell && output.ok;
            invalidFound = invalidFound || output.invalidFound;
            if (options->summary && output.read) {
                summary.AddFile(output.invalidHeld, output.validHeld);
            } else if (options->summary) {
                summary.AddUnread();
            }
            progress.Count(output);
        });
    progress.Finish();
    if (options->summary) {
        const std::string table = options->json ? summary.Json() : summary.Text();
        std::fwrite(table.data(), 1, table.size(), stdout);
        allWell = OutputWritten() && allWell;
    }
    if (const int signal = posix::EndingSignal(); signal != 0) {
        posix::EndBySignal(signal);
    }
    if (!allWell) {
        return kExitFailure;
    }
    return options->mode == Mode::Check && invalidFound ? kExitInvalidFound : kExitDone;
}

} // namespace batch
