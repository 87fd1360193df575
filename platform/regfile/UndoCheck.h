#pragma once
// Whether the undo of deleting a subtree would take it back: the store's
// reader carries lines that the import refuses (a value's data it cannot
// read, a line that is neither key, value nor comment, a key name longer
// than the registry holds), and an undo holding one would put back nothing
// at all. Such a subtree is refused alone; every other one goes.
#include "RegDocument.h"

#include <string>
#include <vector>

namespace regfile {

// Empty when the undo of the subtree made of `sections` (with the file's
// header) reads back as an import; else why not.
std::string UndoProblem(const RegDocument& document, const std::vector<std::size_t>& sections);

} // namespace regfile
