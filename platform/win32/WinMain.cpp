// ostrevane.exe: the tool on the Win32 API and the system registry.
#include "Win32Registry.h"
#include "Win32Windowing.h"
#include "framework/CWinApp.h"
#include "framework/Port.h"

#include <memory>

namespace {

std::unique_ptr<win32::Win32Windowing> g_windowing;
win32::Win32Registry g_registry;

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
    return g_registry;
}

} // namespace fw::port

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int showCommand)
{
    g_windowing = std::make_unique<win32::Win32Windowing>(instance);
    AppStartInfo start;
    start.instance = instance;
    start.commandLine = reinterpret_cast<const char16_t*>(commandLine);
    start.showCommand = showCommand;
    start.modulePath = ModulePath();
    return RunApplication(start);
}
