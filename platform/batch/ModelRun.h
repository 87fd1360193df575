#pragma once
// The tool's model, run once over the registry the framework's ports point
// at, as the dialog runs it: a scan and, to restore, the deletion and a scan
// again. Shared by the batch mode over .reg files and the device's own
// command line on the live registry.
#include "BatchOutput.h"

#include <optional>
#include <string>
#include <vector>

namespace batch {

enum class Mode { None, List, Check, Restore };

// Fills the report's lists, in the order the dialog's lists show them. The
// invalid entries the first scan found go to `found` (nothing when it
// failed). Returns whether every scan got past opening the printers key.
bool RunModel(Mode mode, FileReport& report, std::optional<std::vector<String16>>& found);

// The report as lines of text, each begun by `prefix`: the invalid and valid
// entries when listing, the deleted and refused ones when restoring.
std::string TextLines(const FileReport& report, Mode mode, const std::string& prefix);

} // namespace batch
