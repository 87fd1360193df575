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

// For each subtree, why the undo of deleting it would not import back, with
// the file's header; empty where it would. The subtrees' sections are given
// one subtree after another, and where each subtree's end: subtree i is
// sections [ends[i - 1], ends[i]). All are read and checked in one pass: a
// subtree that fails is told alone, and the check goes on after it.
std::vector<std::string> UndoProblems(const RegDocument& document, const std::vector<std::size_t>& sections,
                                      const std::vector<std::size_t>& ends);

} // namespace regfile
