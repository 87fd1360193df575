#pragma once
// Where the registry file is: the file that OSTREVANE_REGISTRY names, else
// ostrevane/registry.reg under $XDG_DATA_HOME, else under ~/.local/share; and
// where the undo of its restores is kept.
#include <optional>
#include <string>

namespace regfile {

// nullopt when neither the setting nor a home directory tells.
std::optional<std::string> RegistryLocation();

// Where the dialog keeps the undo files of its restores:
// $XDG_STATE_HOME/ostrevane/undo, else ~/.local/state/ostrevane/undo;
// nullopt when neither tells.
std::optional<std::string> UndoLocation();

} // namespace regfile
