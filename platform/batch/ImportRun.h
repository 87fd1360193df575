#pragma once
// ostrevane --import FILE.reg [REGISTRY...]: a .reg file (an undo file, a
// removal file, any export of keys under the printers key) applied to
// registry files with the store's guarantees. The import file is read and
// checked whole first: one that is malformed, or names a key the tool may
// not touch, changes nothing and says where it is wrong.
#include <string>
#include <vector>

namespace batch {

// `created`: the registry is the dialog's own, made when missing. Returns
// the batch mode's exit status.
int RunImport(const std::string& importFile, const std::vector<std::string>& registries, bool created);

} // namespace batch
