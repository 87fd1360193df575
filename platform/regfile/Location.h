#pragma once
// Where the registry file is: the file that OSTREVANE_REGISTRY names, else
// ostrevane/registry.reg under $XDG_DATA_HOME, else under ~/.local/share.
#include <optional>
#include <string>

namespace regfile {

// nullopt when neither the setting nor a home directory tells.
std::optional<std::string> RegistryLocation();

} // namespace regfile
