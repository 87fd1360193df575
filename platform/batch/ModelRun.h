#pragma once
// The tool's model, run once over the registry the framework's ports point
// at, as the dialog runs it: a scan and, to restore, the deletion and a scan
// again. Shared by the batch mode over .reg files and the device's own
// command line on the live registry.
#include "BatchOutput.h"
#include "framework/Registry.h"

#include <optional>
#include <string>
#include <vector>

namespace batch {

// Fills the report's lists, in the order the dialog's lists show them. The
// invalid entries the first scan found go to `found` (nothing when it
// failed). `registry` is the framework's registry port, watched for the run.
// Returns whether every scan got past opening the printers key, every walk
// read the key to its end and every deletion took; a walk cut short is told
// as a message box.
bool RunModel(Mode mode, FileReport& report, std::optional<std::vector<String16>>& found,
              fw::RegistryPort*& registry);

// The entries an --undo-reg file holds when no deletion kept one: listing,
// what a restore would delete. Nothing when there is nothing to take back
// (a restore keeps its undo as it deletes) or the registry was not read:
// an undo file that puts nothing back is never written.
std::optional<std::vector<String16>> UndoStillToWrite(Mode mode, const std::optional<std::vector<String16>>& found);

} // namespace batch
