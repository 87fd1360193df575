#pragma once
// The undo of a removal that has not been made: what a restore would keep
// before deleting the named printer entries of a registry file. The batch
// mode writes it beside a removal file, for the device that file is meant
// for.
#include "framework/Text.h"

#include <string>
#include <vector>

namespace regfile {

// Reads `registry` and writes, whole or not at all, the undo file of
// deleting `names` (subkeys of its printers key, each with its subtree) to
// `undo`, or to the next free name after it: the file's header and those
// sections, byte for byte, no more readable than the registry file. Returns
// where it went. Throws IoError or ParseError.
std::string WriteRemovalUndo(const std::string& registry, const std::vector<String16>& names, const std::string& undo);

} // namespace regfile
