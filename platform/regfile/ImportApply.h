#pragma once
// A checked import file applied to one version of a registry file, as
// regedit applies it: a key to remove goes with its subtree; a key with
// values is added, or its values are set and removed on the key there.
#include "RegDocument.h"
#include "platform/regimport/RegImport.h"

namespace regfile {

// Throws IoError when a key's section there cannot be read to merge into.
void ApplyImport(RegDocument& document, const regimport::ImportFile& file);

} // namespace regfile
