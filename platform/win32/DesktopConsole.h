#pragma once
// Standard output and error, which desktop Windows gives a program and
// Windows CE does not. The only file of this platform that calls what Windows
// CE lacks (desktop-only-calls.txt lists them); a build for Windows CE leaves
// it out, and the batch output goes to --output FILE alone.
#include <string>

namespace win32 {

enum class Stream { Output, Error };

// Writes UTF-8 text to the stream, where the process has one: a file or a
// pipe takes the bytes, a console the text. A windowed program started from a
// console has neither until it attaches to that console. 0, or the Windows
// error when there was somewhere to write and the text could not be written.
unsigned long WriteStandard(Stream stream, const std::string& text);

} // namespace win32
