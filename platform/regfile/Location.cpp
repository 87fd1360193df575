/*
 * Builds both paths from environment variables, read afresh at each call; the first usable setting
 * wins, and nothing is looked up or created on disk.
 */
#include "Location.h"

#include <cstdlib>

namespace regfile {
namespace {

std::optional<std::string> Setting(const char* name)
{
    const char* value = std::getenv(name);
    // The XDG rules ignore empty and relative values; so does this.
    return value != nullptr && value[0] != '\0' ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

std::optional<std::string> RegistryLocation()
{
    if (const auto chosen = Setting("OSTREVANE_REGISTRY")) {
        return chosen;
    }
    // Setting yields no empty string, so the first character is there to test; a relative value
    // such as data falls through to HOME.
    if (const auto data = Setting("XDG_DATA_HOME"); data && (*data)[0] == '/') {
        return *data + "/ostrevane/registry.reg";
    }
    if (const auto home = Setting("HOME")) {
        return *home + "/.local/share/ostrevane/registry.reg";
    }
    return std::nullopt;
}

std::optional<std::string> UndoLocation()
{
    if (const auto state = Setting("XDG_STATE_HOME"); state && (*state)[0] == '/') {
        return *state + "/ostrevane/undo";
    }
    if (const auto home = Setting("HOME")) {
        return *home + "/.local/state/ostrevane/undo";
    }
    return std::nullopt;
}

} // namespace regfile
