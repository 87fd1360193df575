#pragma once
// A checked import file applied to the live registry with the calls Windows
// CE has (a device has no regedit): a key to remove goes with its subtree,
// never through a link; a key with values is created where missing and its
// values set or removed.
#include "platform/regimport/RegImport.h"

#include <string>

namespace win32 {

// Empty when every key was applied; else what stopped it (the keys before
// it stay applied). `changed` says whether anything was written: a value
// that already holds its data is not, and where nothing is, nothing is
// flushed.
std::string ApplyToLiveRegistry(const regimport::ImportFile& file, bool& changed);

// The whole of a file; empty, with the problem said, when it cannot be read.
std::string ReadWholeFile(const String16& path, std::string& problem);

} // namespace win32
