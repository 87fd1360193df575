// ostrevane on POSIX systems: with no argument the dialog in the terminal, on
// a registry kept in a .reg file; with arguments the batch mode over any
// number of such files.
#include "framework/CWinApp.h"
#include "framework/Port.h"
#include "platform/batch/BatchMode.h"
#include "platform/batch/BatchOutput.h"
#include "platform/posix/HeapTuning.h"
#include "platform/posix/Interruption.h"
#include "platform/common/ModelWindowing.h"
#include "platform/regfile/Location.h"
#include "platform/regfile/RegFileStore.h"
#include "platform/terminal/Session.h"
#include "platform/terminal/TerminalFrontEnd.h"

#include <clocale>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// What the framework stands on in this executable: the dialog's or the batch
// mode's.
struct Platform {
    std::unique_ptr<terminal::TerminalFrontEnd> frontEnd;
    std::unique_ptr<model::ModelWindowing> windowing;
    std::unique_ptr<regfile::RegFileStore> registry;
    std::unique_ptr<regfile::UndoDirectory> undo;
};

Platform g_platform;
batch::Ports g_ports;

} // namespace

namespace fw::port {

WindowingPort& Windowing()
{
    return *g_ports.windowing;
}

RegistryPort& Registry()
{
    return *g_ports.registry;
}

} // namespace fw::port

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    posix::KeepLargeBlocksOnTheHeap();
    if (batch::Wanted(argc)) {
        return batch::Run(argc, argv, g_ports);
    }
    if (const std::optional<std::string> problem = terminal::TerminalProblem()) {
        std::fprintf(stderr, "ostrevane: %s\n", batch::InMessage(*problem).c_str());
        return 1;
    }
    const std::optional<std::string> file = regfile::RegistryLocation();
    if (!file) {
        std::fprintf(stderr, "ostrevane: cannot tell where the registry file is: set OSTREVANE_REGISTRY or HOME\n");
        return 1;
    }
    g_platform.registry = std::make_unique<regfile::RegFileStore>(*file);
    g_platform.undo = std::make_unique<regfile::UndoDirectory>(regfile::UndoLocation().value_or(""));
    g_platform.registry->KeepUndo(g_platform.undo.get());
    g_ports.registry = g_platform.registry.get();

    int ending = 0;
    std::string failure;
    {
        terminal::Session session;
        g_platform.frontEnd = std::make_unique<terminal::TerminalFrontEnd>(session.Colour());
        g_platform.windowing = std::make_unique<model::ModelWindowing>(*g_platform.frontEnd, model::BuiltInResources());
        g_platform.frontEnd->Attach(*g_platform.windowing);
        g_ports.windowing = g_platform.windowing.get();
        // A large registry file takes a moment to read before the dialog.
        g_platform.frontEnd->ShowStatus(u"reading " + fw::FromUtf8(*file));
        AppStartInfo start;
        // The name it was started by: a link to the program (a multi-call
        // name) is the name the user gave it.
        start.modulePath = fw::FromUtf8(argv[0] != nullptr ? argv[0] : "ostrevane");
        start.pathSeparators.assign(1, u'/');
        try {
            RunApplication(start);
        } catch (const terminal::Interrupted& interrupted) {
            ending = interrupted.signal;
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    // The screen is the terminal's again: now the problems can be told.
    for (const std::string& line : g_platform.registry->Diagnostics()) {
        std::fprintf(stderr, "ostrevane: %s\n", batch::InMessage(line).c_str());
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "ostrevane: %s\n", batch::InMessage(failure).c_str());
        return 1;
    }
    if (ending != 0) {
        g_platform.registry.reset(); // what was deleted before the signal is written
        posix::EndBySignal(ending);
    }
    return 0;
}
