#pragma once
// The names of the files to work on, from a list rather than the command
// line, which has a length limit: one name a line, or each ended by NUL.
#include <string>
#include <vector>

namespace batch {

// Appends the names `list` holds ("-": standard input) to `files`. Empty
// names are passed over; a last name needs no ending. Throws posix::IoError.
void ReadFileList(const std::string& list, bool nullSeparated, std::vector<std::string>& files);

} // namespace batch
