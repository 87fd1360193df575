#pragma once
// A .reg file of removal entries, [-HKEY_LOCAL_MACHINE\Printers\NAME], in the
// version 5 form (UTF-16LE with its mark, CRLF) that regedit and device
// registry editors import: the same cleanup, for a device where this tool
// cannot run.
#include "framework/Text.h"

#include <string>
#include <vector>

namespace batch {

std::string RemovalRegBytes(const std::vector<String16>& names);

// Writes it whole or not at all (a new file renamed into place); throws
// regfile::IoError.
void WriteRemovalReg(const std::string& path, const std::vector<String16>& names);

} // namespace batch
