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
// posix::IoError.
void WriteRemovalReg(const std::string& path, const std::vector<String16>& names);

// Whether the files of `option` (--removal-reg, --undo-reg) can go to
// `directory`, one per registry file: never where a registry file lives,
// however it is reached (the directory holding a file or the target of its
// link, a name there that is a registry file or links to one), never two
// under one name. Says why not on standard error.
bool OutputTargetsSound(const char* option, const std::string& directory, const std::vector<std::string>& files);

} // namespace batch
