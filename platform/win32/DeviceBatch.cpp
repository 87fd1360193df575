/*
 * Runs the command-line batch mode on the live registry and turns the result into an exit status.
 * Parse fills an Options or answers at once with a status. An import then goes to RunImport, which
 * reads and checks the whole file before the registry is touched. The other modes run the
 * framework's model with message boxes turned into text, collect a report, and hand the finished
 * text or JSON to Deliver. A restore holds a machine-wide mutex from before the model runs until
 * the results are out.
 */
#include "DeviceBatch.h"

#include "DesktopConsole.h"
#include "LiveImport.h"
#include "OutputFile.h"
#include "UndoExport.h"
#include "platform/batch/BatchMode.h"
#include "platform/batch/BatchWindowing.h"
#include "platform/batch/ModelRun.h"
#include "registry/Registry.h"
#include "framework/KeyName.h"
#include "version.h"

#include <optional>

namespace win32 {
namespace {

// Printed after the problem by Wrong, and ahead of kHelp by --help; a new option needs its line in
// both texts.
constexpr const char* kUsage =
    "usage: ostrevane.exe                        the dialog\n"
    "       ostrevane.exe --list [--json] [--output FILE] [--undo-reg FILE]     the printer entries\n"
    "       ostrevane.exe --check [--json] [--output FILE] [--undo-reg FILE]    the same; exit status 3\n"
    "                                                          when any is invalid\n"
    "       ostrevane.exe --restore [--json] [--output FILE] [--undo-reg FILE]  delete the invalid entries\n"
    "       ostrevane.exe --import FILE.reg [--output FILE]   apply a .reg file to the registry\n"
    "       ostrevane.exe --help | --version\n";

constexpr const char* kHelp =
    "Lists the printer entries under HKEY_LOCAL_MACHINE\\Printers of this device's\n"
    "registry as valid (\"PCL Laser\", \"PCL Inkjet\") and invalid, and deletes the\n"
    "invalid ones, as the dialog's \"Restore Deafult\" does. No window is shown.\n"
    "\n"
    "  --list         print the invalid and valid entries\n"
    "  --check        as --list; exit status 3 when an invalid entry is there\n"
    "  --restore      delete the invalid entries; print what was deleted and what\n"
    "                 could not be\n"
    "  --json         one JSON object: file, valid, invalid, deleted, refused, error,\n"
    "                 undo\n"
    "  --output FILE  write the results to FILE too (UTF-8), complete or not at all\n"
    "  --undo-reg FILE\n"
    "                 write FILE, a .reg file that puts back what --restore deletes,\n"
    "                 whole and flushed before it deletes anything (with --list or\n"
    "                 --check: what --restore would delete); where FILE exists,\n"
    "                 the next free of FILE.1.reg, FILE.2.reg ... (for FILE.reg)\n"
    "  --import FILE.reg\n"
    "                 apply FILE.reg (an undo or removal file, or any export of keys\n"
    "                 under HKEY_LOCAL_MACHINE\\Printers) to this registry\n"
    "\n"
    "Exit status: 0 done, 1 a failure, 2 a wrong command line, 3 (--check) invalid\n"
    "entries found.\n";

// Text for the report and the messages only: WriteUndoOf opens the key by a literal of its own, so
// changing this does not change which key is read.
constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\Printers";

// What Parse gathers. An optional without a value means the option was not given; one with a value
// holds a name that is not empty, because FileOption turns an empty name into nothing.
struct Options {
    batch::Mode mode = batch::Mode::None;
    bool json = false;
    std::optional<String16> output;
    std::optional<String16> undo;
    std::optional<String16> import;
};

// Returns the usage status, so that a caller can say the problem and leave in one statement. The
// text goes to standard error, which keeps standard output free for results.
int Wrong(const std::string& problem)
{
    WriteStandard(Stream::Error, "ostrevane: " + problem + "\n" + kUsage);
    return batch::kExitUsage;
}

// An option's file: the next argument, or what follows '='. Nothing when
// there is none.
std::optional<String16> FileOption(const std::vector<String16>& arguments, std::size_t& i, std::u16string_view name)
{
    // Called once Names has matched, so the argument is either the bare name or the name and '='.
    const String16& argument = arguments[i];
    if (argument == name) {
        if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
            return std::nullopt;
        }
        // Moves the caller's index onto the file name, so that the loop does not take it for an
        // argument of its own: for "--output a.txt" at index 0 this returns argument 1, and the
        // loop goes on at 2.
        return arguments[++i];
    }
    // For "--output=a.txt" the name is 8 units long, so the value starts at 9: "a.txt". A bare
    // "--output=" leaves an empty value, which counts as no file.
    const String16 value = argument.substr(name.size() + 1);
    return value.empty() ? std::nullopt : std::optional<String16>(value);
}

// Takes an option's file into `into`; what is wrong with it, or nothing.
std::optional<std::string> TakeFile(const std::vector<String16>& arguments, std::size_t& i, std::u16string_view name,
                                    const char* needs, std::optional<String16>& into)
{
    const std::string option = fw::ToUtf8(name);
    // Tested before `into` is assigned: a second --output is refused and does not replace the
    // first.
    if (into) {
        return batch::GivenTwice(option);
    }
    into = FileOption(arguments, i, name);
    if (!into) {
        return option + " needs " + needs;
    }
    return std::nullopt;
}

bool Names(const String16& argument, std::u16string_view name)
{
    // The '=' belongs to the comparison: "--output" and "--output=a" match, "--outputs" does not
    // and ends as an unknown option.
    return argument == name || argument.starts_with(String16(name) + u"=");
}

// The options, or the exit status when the command line is answered or wrong.
int Parse(const std::vector<String16>& arguments, Options& options)
{
    // Arguments are judged from left to right and the first one that settles the matter wins:
    // "--help --bogus" prints the help and is done, "--bogus --help" is a wrong command line.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const String16& argument = arguments[i];
        if (argument == u"--help" || argument == u"-h" || argument == u"/?") {
            WriteStandard(Stream::Output, std::string(kUsage) + "\n" + kHelp);
            return batch::kExitDone;
        }
        if (argument == u"--version") {
            WriteStandard(Stream::Output, "ostrevane " OSTREVANE_VERSION "\n");
            return batch::kExitDone;
        }
        // None here is no error yet: the argument may still be one of the options tested below.
        // --import is matched separately because it takes a file, which may be the next argument.
        batch::Mode mode = batch::ModeOption(fw::ToUtf8(argument));
        if (Names(argument, u"--import")) {
            mode = batch::Mode::Import;
            if (const auto wrong = TakeFile(arguments, i, u"--import", "a .reg file", options.import)) {
                return Wrong(*wrong);
            }
        }
        if (mode != batch::Mode::None) {
            // Repeating a mode passes ("--list --list"), two different ones do not ("--list
            // --check"). A second --import has already been refused by TakeFile.
            if (options.mode != batch::Mode::None && options.mode != mode) {
                return Wrong(batch::kModesExcludeEachOther);
            }
            options.mode = mode;
        } else if (argument == u"--json") {
            options.json = true;
        } else if (Names(argument, u"--output")) {
            if (const auto wrong = TakeFile(arguments, i, u"--output", "a file", options.output)) {
                return Wrong(*wrong);
            }
        } else if (Names(argument, u"--undo-reg")) {
            if (const auto wrong = TakeFile(arguments, i, u"--undo-reg", "a file", options.undo)) {
                return Wrong(*wrong);
            }
        } else if (!argument.empty() && (argument[0] == u'-' || argument[0] == u'/')) {
            return Wrong("unknown option " + batch::InMessage(fw::ToUtf8(argument)));
        } else {
            // An empty argument ends here too, as the test above looks at the first unit only when
            // there is one.
            return Wrong("no file is taken: the tool works on this device's registry (" +
                         batch::InMessage(fw::ToUtf8(argument)) + ")");
        }
    }
    // The checks from here on concern combinations, so they wait until the loop has seen all the
    // arguments; options may come in any order.
    if (options.mode == batch::Mode::None) {
        return Wrong("say --list, --check, --restore or --import");
    }
    if (options.mode == batch::Mode::Import && (options.json || options.undo)) {
        return Wrong("--import takes no option but --output");
    }
    // The output would replace the undo file, or the file it imports.
    const String16 kept = (options.mode == batch::Mode::Import ? options.import : options.undo).value_or(u"");
    // With neither an undo nor an import file `kept` is empty, while a given --output never is, so
    // that case needs no test of its own.
    if (options.output && fw::FoldKeyName(*options.output) == fw::FoldKeyName(kept)) {
        return Wrong("--output names the file " + std::string(options.undo ? "--undo-reg" : "--import") +
                     " names");
    }
    // No exit status but the sign to go on: the caller leaves on 0 or more.
    return -1;
}

// Writes the output where it goes: standard output, and FILE when given.
// False when either could not be written (said on standard error).
bool Deliver(const Options& options, const std::string& output)
{
    // The two destinations are independent: a failure on standard output is noted, and FILE is
    // still written. Having no standard output at all is no failure, as WriteStandard returns 0
    // for it.
    bool delivered = true;
    if (const unsigned long error = WriteStandard(Stream::Output, output); error != 0) {
        WriteStandard(Stream::Error, "ostrevane: cannot write the standard output: " + ErrorText(error) + "\n");
        delivered = false;
    }
    if (options.output) {
        const std::string problem = WriteWholeFile(*options.output, output);
        if (!problem.empty()) {
            WriteStandard(Stream::Error, "ostrevane: " + batch::InMessage(problem) + "\n");
            delivered = false;
        }
    }
    return delivered;
}

int RunImport(const Options& options)
{
    // An empty `problem` is what lets each step go on to the next: read, parse and check, apply.
    std::string problem;
    bool changed = false;
    const std::string bytes = ReadWholeFile(*options.import, problem);
    if (problem.empty()) {
        try {
            const regimport::ImportFile file = regimport::ParseImport(bytes);
            regimport::RequireWhatTheRegistryHolds(file);
            problem = ApplyToLiveRegistry(file, changed);
        } catch (const regformat::ImportError& error) {
            // The error comes from parsing or checking, both done before ApplyToLiveRegistry is
            // called, so the registry is untouched. The text starts with file and line, as in
            // "undo.reg:12: ".
            problem = fw::ToUtf8(*options.import) + ":" + std::to_string(error.line) + ": " + error.reason +
                      " (nothing is imported)";
        }
    }
    const std::string said = changed ? "imported: " : "unchanged by: ";
    const std::string output = problem.empty() ? said + batch::InMessage(fw::ToUtf8(*options.import)) + "\n"
                                               : "ostrevane: " + batch::InMessage(problem) + "\n";
    // Deliver stands first so that a failure's text is written as well; either a problem or a
    // failed delivery makes the status a failure.
    return Deliver(options, output) && problem.empty() ? batch::kExitDone : batch::kExitFailure;
}

// The undo of deleting `names` from the printers key, written to `path` or
// the next free name after it, which `written` says.
std::string WriteUndoOf(const std::vector<String16>& names, const String16& path, String16& written)
{
    // Collects the export of all the names before any file is made: if one subtree cannot be
    // exported, no undo file is written.
    String16 text;
    HKEY printers = nullptr;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Printers", 0, KEY_READ, &printers);
    if (opened != ERROR_SUCCESS) {
        return "cannot export " + std::string(kKey) + ": " + ErrorText(static_cast<DWORD>(opened));
    }
    for (const String16& name : names) {
        if (std::string problem = ExportSubtree(printers, u"Printers", name, text); !problem.empty()) {
            RegCloseKey(printers);
            return problem;
        }
    }
    RegCloseKey(printers);
    return WriteNewUndoFile(path, text, written);
}

// Restores on one machine take turns, the one after seeing what the one
// before left: an entry is deleted, and reported so, by one run alone. Where
// no turn can be had, a run goes on without one (what it reports as deleted
// is still what its own deletions removed).
class RestoreTurn {
public:
    // Runs that use the same name get the same mutex, and "Global\" makes it one for all sessions.
    // FALSE creates it unowned, so the run that creates it gets its turn by the wait below, like
    // any later one.
    RestoreTurn() : m_mutex(CreateMutexW(nullptr, FALSE, L"Global\\Ostrevane restore"))
    {
        if (m_mutex != nullptr) {
            const DWORD waited = WaitForSingleObject(m_mutex, INFINITE);
            // An abandoned mutex is owned by the waiter just as a signaled one is, and has to be
            // released the same way.
            m_held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED; // abandoned: its run was killed
        }
    }
    ~RestoreTurn()
    {
        // Only the owning thread may release a mutex; after a failed wait the handle is merely
        // closed.
        if (m_held) {
            ReleaseMutex(m_mutex);
        }
        if (m_mutex != nullptr) {
            CloseHandle(m_mutex);
        }
    }
    // A copy would release and close the same handle a second time.
    RestoreTurn(const RestoreTurn&) = delete;
    RestoreTurn& operator=(const RestoreTurn&) = delete;

private:
    HANDLE m_mutex;
    bool m_held = false;
};

} // namespace

int RunDeviceBatch(const std::vector<String16>& arguments, fw::WindowingPort*& windowing,
                   fw::RegistryPort*& registry, Win32Registry& live)
{
    Options options;
    // Parse has already printed whatever belongs to a status of 0 or more.
    if (const int answered = Parse(arguments, options); answered >= 0) {
        return answered;
    }
    if (options.mode == batch::Mode::Import) {
        return RunImport(options);
    }
    batch::FileReport report;
    report.file = kKey;
    std::string messages;
    bool failed = false;
    // `messages` collects every failure, `report.error` keeps the first one only, and any failure
    // makes the exit status 1 even when the model itself succeeds.
    const auto fail = [&](const std::string& text) {
        messages += "ostrevane: " + batch::InMessage(text) + "\n";
        if (report.error.empty()) {
            report.error = text;
        }
        failed = true;
    };
    // A box the model would show becomes a failure with the box's text. The lambda refers to
    // `fail` and, through it, to the locals above, so those have to be declared first.
    batch::BatchWindowing boxes([&](const String16& text) { fail(fw::ToUtf8(text)); });
    if (options.mode != batch::Mode::Restore) {
        live.CreateNothing(); // a detection leaves the registry as it is
    }
    // Has to be set before RunModel, which does the deleting. The path is copied into the
    // callback, which then does not depend on `options`.
    if (options.undo && options.mode == batch::Mode::Restore) {
        const String16 undo = *options.undo;
        live.KeepUndo(UndoKeeping{[undo](std::string&) { return undo; }, &CRegistry::IsInvalidPrinter, {}});
    }
    // Taken before the model looks at the registry and held until this function returns, so the
    // next run finds the entries as this one left them.
    std::optional<RestoreTurn> turn;
    if (options.mode == batch::Mode::Restore) {
        turn.emplace();
    }
    // `boxes` is a local of this function: the port points to it for the run only and is cleared
    // before it goes out of scope.
    windowing = &boxes;
    std::optional<std::vector<String16>> found;
    // RunModel stands on the left so that it runs in any case, and `failed` is read after it, when
    // a message box may have set it.
    failed = !batch::RunModel(options.mode, report, found, registry) || failed;
    // Deleted is what this run's own deletions removed: an entry another
    // program removed first is neither deleted here nor refused.
    std::erase_if(report.deleted, [&live](const String16& name) { return !live.DeletedHere().contains(name); });
    windowing = nullptr;
    for (const std::string& problem : live.UndoProblems()) {
        messages += "ostrevane: " + batch::InMessage(problem) + "\n";
    }
    if (!live.UndoProblems().empty()) {
        report.error += ": " + live.UndoProblems().front(); // the cause
    }
    if (!live.FlushProblem().empty()) {
        messages += "ostrevane: " + batch::InMessage(live.FlushProblem()) + "\n";
        report.error += ": " + live.FlushProblem();
    }
    if (!live.UndoKeptAt().empty()) {
        report.undo = fw::ToUtf8(live.UndoKeptAt());
    }
    // No value means there is nothing left to write here; otherwise these names are exported now,
    // and a problem with that fails the run.
    const std::optional<std::vector<String16>> unkept = batch::UndoStillToWrite(options.mode, found);
    if (options.undo && unkept) {
        String16 written;
        if (const std::string problem = WriteUndoOf(*unkept, *options.undo, written); !problem.empty()) {
            fail(problem);
        } else {
            report.undo = fw::ToUtf8(written);
        }
    }

    // Text: the messages are lines of the output, where the dialog showed them
    // first; JSON: they are its error.
    const std::string output = options.json ? batch::JsonLine(report) + "\n"
                                            : messages + batch::TextLines(report, options.mode, "", batch::Paths::AsInMessages);
    // Keeps standard output to the one JSON object, so that a script can parse it whole.
    if (options.json && !messages.empty()) {
        WriteStandard(Stream::Error, messages);
    }
    // Delivers first, so the results come out after a failed run too; a failure also outweighs the
    // status for invalid entries.
    if (!Deliver(options, output) || failed) {
        return batch::kExitFailure;
    }
    return options.mode == batch::Mode::Check && !report.invalid.empty() ? batch::kExitInvalidFound
                                                                         : batch::kExitDone;
}

} // namespace win32
