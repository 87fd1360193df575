// ostrevane.exe: the tool on the Win32 API and the system registry; with
// arguments, the batch mode on that registry, with no window.
#include "CommandLine.h"
#include "DeviceBatch.h"
#include "UndoFolder.h"
#include "Win32Registry.h"
#include "Win32Windowing.h"
#include "framework/CWinApp.h"
#include "framework/Port.h"
#include "registry/Registry.h"

#include <memory>
#include <vector>

namespace {

std::unique_ptr<win32::Win32Windowing> g_dialogs;
fw::WindowingPort* g_windowing = nullptr; // the dialogs', or the batch mode's
win32::Win32Registry g_liveRegistry;
fw::RegistryPort* g_registry = &g_liveRegistry; // the live registry, or the batch mode's watch on it

String16 ModulePath()
{
    // Long enough for any path; the name stays right when the file is renamed.
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return String16(reinterpret_cast<const char16_t*>(path.data()), length);
}

} // namespace

namespace fw::port {

WindowingPort& Windowing()
{
    return *g_windowing;
}

RegistryPort& Registry()
{
    return *g_registry;
}

} // namespace fw::port

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int showCommand)
{
    const std::vector<String16> arguments =
        win32::SplitCommandLine(reinterpret_cast<const char16_t*>(commandLine != nullptr ? commandLine : L""));
    if (!arguments.empty()) {
        return win32::RunDeviceBatch(arguments, g_windowing, g_registry, g_liveRegistry);
    }
    // Every press of "Restore Deafult" that deletes keeps its undo file.
    const win32::UndoFolder undo(win32::ApplicationDataFolder());
    g_liveRegistry.KeepUndo(win32::UndoKeeping{[&undo](std::string& problem) { return undo.NextPath(problem); },
                                               &CRegistry::IsInvalidPrinter, [&undo] { undo.Prune(); }});
    g_dialogs = std::make_unique<win32::Win32Windowing>(instance);
    g_windowing = g_dialogs.get();
    AppStartInfo start;
    start.instance = instance;
    start.commandLine = reinterpret_cast<const char16_t*>(commandLine);
    start.showCommand = showCommand;
    start.modulePath = ModulePath();
    return RunApplication(start);
}
