#pragma once
// A checked import file applied to one version of a registry file, as
// regedit applies it: a key to remove goes with its subtree; a key with
// values is added, or its values are set and removed on the key there.
// Every byte the import does not change stays, in its place.
#include "RegDocument.h"
#include "platform/regimport/RegImport.h"

namespace regfile {

// Whether anything changed. Throws regformat::ImportError, with the import
// file's line, for text the registry file cannot hold; IoError when a key's
// section there cannot be read to merge into.
bool ApplyImport(RegDocument& document, const regimport::ImportText& file);

} // namespace regfile
