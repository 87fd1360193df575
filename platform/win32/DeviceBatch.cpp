#include "DeviceBatch.h"

#include "DesktopConsole.h"
#include "OutputFile.h"
#include "platform/batch/BatchMode.h"
#include "platform/batch/BatchWindowing.h"
#include "platform/batch/ModelRun.h"
#include "version.h"

#include <optional>

namespace win32 {
namespace {

constexpr const char* kUsage =
    "usage: ostrevane.exe                        the dialog\n"
    "       ostrevane.exe --list [--json] [--output FILE]     the printer entries\n"
    "       ostrevane.exe --check [--json] [--output FILE]    the same; exit status 3\n"
    "                                                          when any is invalid\n"
    "       ostrevane.exe --restore [--json] [--output FILE]  delete the invalid entries\n"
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
    "  --json         one JSON object: file, valid, invalid, deleted, refused, error\n"
    "  --output FILE  write the results to FILE too (UTF-8), complete or not at all\n"
    "\n"
    "Exit status: 0 done, 1 a failure, 2 a wrong command line, 3 (--check) invalid\n"
    "entries found.\n";

constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\Printers";

struct Options {
    batch::Mode mode = batch::Mode::None;
    bool json = false;
    std::optional<String16> output;
};

int Wrong(const std::string& problem)
{
    WriteStandard(Stream::Error, "ostrevane: " + problem + "\n" + kUsage);
    return batch::kExitUsage;
}

// The options, or the exit status when the command line is answered or wrong.
int Parse(const std::vector<String16>& arguments, Options& options)
{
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
        const batch::Mode mode = batch::ModeOption(fw::ToUtf8(argument));
        if (mode != batch::Mode::None) {
            if (options.mode != batch::Mode::None && options.mode != mode) {
                return Wrong(batch::kModesExcludeEachOther);
            }
            options.mode = mode;
        } else if (argument == u"--json") {
            options.json = true;
        } else if (argument == u"--output" || argument.rfind(u"--output=", 0) == 0) {
            if (argument == u"--output" && i + 1 >= arguments.size()) {
                return Wrong("--output needs a file");
            }
            options.output = argument == u"--output" ? arguments[++i] : argument.substr(9);
            if (options.output->empty()) {
                return Wrong("--output needs a file");
            }
        } else if (!argument.empty() && (argument[0] == u'-' || argument[0] == u'/')) {
            return Wrong("unknown option " + batch::Escaped(argument));
        } else {
            return Wrong("no file is taken: the tool works on this device's registry (" +
                         batch::Escaped(argument) + ")");
        }
    }
    if (options.mode == batch::Mode::None) {
        return Wrong("say --list, --check or --restore");
    }
    return -1;
}

} // namespace

int RunDeviceBatch(const std::vector<String16>& arguments, fw::WindowingPort*& windowing,
                   fw::RegistryPort*& registry)
{
    Options options;
    if (const int answered = Parse(arguments, options); answered >= 0) {
        return answered;
    }
    batch::FileReport report;
    report.file = kKey;
    std::string messages;
    bool failed = false;
    batch::BatchWindowing boxes([&](const String16& text) {
        messages += "ostrevane: " + batch::Escaped(text) + "\n";
        if (report.error.empty()) {
            report.error = fw::ToUtf8(text);
        }
        failed = true;
    });
    windowing = &boxes;
    std::optional<std::vector<String16>> found;
    failed = !batch::RunModel(options.mode, report, found, registry) || failed;
    windowing = nullptr;

    // Text: the messages are lines of the output, where the dialog showed them
    // first; JSON: they are its error.
    const std::string output = options.json ? batch::JsonLine(report) + "\n"
                                            : messages + batch::TextLines(report, options.mode, "");
    if (options.json && !messages.empty()) {
        WriteStandard(Stream::Error, messages);
    }
    if (const unsigned long error = WriteStandard(Stream::Output, output); error != 0) {
        WriteStandard(Stream::Error, "ostrevane: cannot write the standard output: " + ErrorText(error) + "\n");
        failed = true;
    }
    if (options.output) {
        const std::string problem = WriteWholeFile(*options.output, output);
        if (!problem.empty()) {
            WriteStandard(Stream::Error, "ostrevane: " + batch::Escaped(problem) + "\n");
            failed = true;
        }
    }
    if (failed) {
        return batch::kExitFailure;
    }
    return options.mode == batch::Mode::Check && !report.invalid.empty() ? batch::kExitInvalidFound
                                                                         : batch::kExitDone;
}

} // namespace win32
