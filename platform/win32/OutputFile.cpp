/*
 * Writes output files so that a reader finds a finished file under the final name, and puts
 * Windows errors into words. Both writers first fill and flush a temporary file in the target's
 * folder, then rename it: WriteWholeFile puts it in place of an existing file, WriteNewFile moves
 * on to the next numbered name and replaces nothing. Device names such as NUL skip this and are
 * written directly. Functions that return a string return an empty one on success, those that
 * return a DWORD return 0.
 */
#include "OutputFile.h"

#include "WideText.h"
#include "platform/regimport/UndoName.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace win32 {
namespace {

constexpr std::u16string_view kNewFileSuffix = u".ostrevane-new";
constexpr std::size_t kNameMax = 255; // UTF-16 units in a file name

std::string Failure(const String16& path, const char* what, DWORD error)
{
    return "cannot " + std::string(what) + " " + fw::ToUtf8(path) + ": " + ErrorText(error);
}

// Index where the last path component starts: 7 for "C:\out\a.txt", 2 for "C:a.txt", 0 for a bare
// name.
std::size_t NameStart(const String16& path)
{
    const std::size_t separator = path.find_last_of(u"\\/:");
    return separator == String16::npos ? 0 : separator + 1;
}

// Changes ASCII letters only, whatever the locale, which is enough for the reserved names it is
// compared with.
char16_t Upper(char16_t unit)
{
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 0x20) : unit;
}

// Whether `path` names a device, not a file: Windows reserves these names
// (with any extension, in any folder), and \\.\ reaches devices by name.
bool IsDevice(const String16& path)
{
    if (path.starts_with(u"\\\\.\\")) {
        return true;
    }
    // The name up to its first dot, without trailing spaces and in capitals, is what counts:
    // "C:\tmp\nul .txt" gives "NUL" and is a device.
    String16 stem = path.substr(NameStart(path));
    stem = stem.substr(0, stem.find(u'.'));
    while (!stem.empty() && stem.back() == u' ') {
        stem.pop_back();
    }
    std::transform(stem.begin(), stem.end(), stem.begin(), Upper);
    constexpr std::array<std::u16string_view, 4> kPlain = {u"NUL", u"CON", u"AUX", u"PRN"};
    if (std::find(kPlain.begin(), kPlain.end(), stem) != kPlain.end()) {
        return true;
    }
    // Exactly four units with a digit from 1 to 9: COM1 is a device, COM0 and COM10 are files.
    return stem.size() == 4 && (stem.starts_with(u"COM") || stem.starts_with(u"LPT")) && stem[3] >= u'1' &&
           stem[3] <= u'9';
}

// Writes to a device as it is: there is no file to replace.
std::string WriteDevice(const String16& path, const std::string& bytes)
{
    const HANDLE device = CreateFileW(Wide(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        return Failure(path, "write", GetLastError());
    }
    const DWORD error = WriteAllBytes(device, bytes);
    CloseHandle(device);
    return error != 0 ? Failure(path, "write", error) : std::string();
}

} // namespace

// Gives a fragment without capital or full stop, as it is put after "cannot write ...: ". A code
// without words of its own keeps its number.
std::string ErrorText(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return "no such file";
    case ERROR_PATH_NOT_FOUND:
        return "no such folder";
    case ERROR_ACCESS_DENIED:
        return "access denied";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "the disk is full";
    case ERROR_WRITE_PROTECT:
        return "the medium is write-protected";
    case ERROR_FILENAME_EXCED_RANGE:
        return "the name is too long";
    case ERROR_INVALID_NAME:
        return "the name is not a valid file name";
    case ERROR_SHARING_VIOLATION:
        return "another program has the file open";
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE:
        return "the reader has gone";
    default:
        return "Windows error " + std::to_string(error);
    }
}

// For changes already made in the registry that could not be flushed: they are in effect, hence
// the warning about a reset and no word of undoing them.
std::string FlushFailure(DWORD error)
{
    return "cannot write the registry's changes to storage: " + ErrorText(error) +
           " (they may be lost at the next reset)";
}

String16 NewFileBeside(const String16& path)
{
    // Only the last component is shortened; the folder stays, so that the later rename remains
    // within it.
    const std::size_t start = NameStart(path);
    String16 name = path.substr(start);
    if (name.size() + kNewFileSuffix.size() > kNameMax) {
        // FNV-1a of the whole name: two long names that share a beginning
        // still part here.
        std::uint64_t hash = 0xCBF29CE484222325u;
        for (const char16_t unit : name) {
            hash = (hash ^ unit) * 0x100000001B3u;
        }
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
        // The 17 are '~' and 16 hex digits. With a 14-unit suffix, names over 241 units are cut to
        // 224, and 224 + 17 + 14 makes exactly 255.
        std::size_t keep = kNameMax - kNewFileSuffix.size() - 17;
        if (name[keep - 1] >= 0xD800 && name[keep - 1] < 0xDC00) {
            --keep; // a whole surrogate pair or none of it
        }
        name = name.substr(0, keep) + u"~" + fw::FromUtf8(digits);
    }
    return path.substr(0, start) + name + String16(kNewFileSuffix);
}

DWORD WriteAllBytes(HANDLE handle, const std::string& bytes)
{
    // WriteFile may take less than it was offered, so the loop goes on from what was really
    // written. 2.5 MiB goes out as two chunks of 1 MiB and one of half that; empty input writes
    // nothing and succeeds.
    for (std::size_t written = 0; written < bytes.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
        DWORD done = 0;
        // A write that succeeds with 0 bytes counts as an error, or the loop would never end.
        // ERROR_WRITE_FAULT stands in when no error code is set, since 0 would mean success to the
        // caller.
        if (!WriteFile(handle, bytes.data() + written, chunk, &done, nullptr) || done == 0) {
            return GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
        }
        written += done;
    }
    return 0;
}

namespace {

// Writes and flushes `bytes` into `temporary`; 0, or the Windows error
// (and no file left).
DWORD WriteFlushed(const String16& temporary, const std::string& bytes)
{
    // CREATE_ALWAYS empties a temporary file left by a run that was cut short; share mode 0 keeps
    // others from opening it while it is half written.
    const HANDLE file = CreateFileW(Wide(temporary), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    DWORD error = WriteAllBytes(file, bytes);
    if (error == 0 && !FlushFileBuffers(file)) {
        error = GetLastError();
    }
    // Closed before the deletion below, which would fail on a file still open without sharing.
    CloseHandle(file);
    if (error != 0) {
        DeleteFileW(Wide(temporary));
    }
    return error;
}

} // namespace

std::string WriteNewFile(const String16& path, const std::string& bytes, String16& written)
{
    if (IsDevice(path)) {
        written = path;
        return WriteDevice(path, bytes);
    }
    // A name of this process's own: two writers at once never share it.
    const String16 temporary = NewFileBeside(path + u"." + fw::FromUtf8(std::to_string(GetCurrentProcessId())));
    if (const DWORD error = WriteFlushed(temporary, bytes); error != 0) {
        return Failure(path, "write", error);
    }
    for (unsigned number = 0; number <= regimport::kMostUndoNumbers; ++number) {
        const String16 name = regimport::NumberedUndoName(std::u16string_view(path), number);
        // MoveFileW does not replace an existing file, so the move itself tests whether the name
        // is free and takes it in one step, even with another writer at work.
        if (MoveFileW(Wide(temporary), Wide(name))) {
            written = name;
            return {};
        }
        // Saved at once, because DeleteFileW below may change the last error. Only a name already
        // taken leads on to the next number.
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            DeleteFileW(Wide(temporary));
            return Failure(name, "write", error);
        }
    }
    DeleteFileW(Wide(temporary));
    return "cannot write " + fw::ToUtf8(path) + ": every numbered name after it is taken";
}

std::string WriteWholeFile(const String16& path, const std::string& bytes)
{
    if (IsDevice(path)) {
        return WriteDevice(path, bytes);
    }
    const String16 temporary = NewFileBeside(path);
    if (DWORD error = WriteFlushed(temporary, bytes); error != 0) {
        return Failure(path, "write", error);
    }
    DWORD error = 0;
    // The old file goes only once the new one is complete and flushed, and it has to go because
    // MoveFileW does not overwrite. A missing old file is the normal first write; any other
    // failure leaves the old file and drops the temporary one.
    if (!DeleteFileW(Wide(path)) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        error = GetLastError();
        DeleteFileW(Wide(temporary));
        return Failure(path, "replace", error);
    }
    // The old file is gone by now and the temporary one holds the only copy, so it is kept and
    // named in the message.
    if (!MoveFileW(Wide(temporary), Wide(path))) {
        return Failure(path, "write", GetLastError()) + " (the output is in " + fw::ToUtf8(temporary) + ")";
    }
    return {};
}

} // namespace win32
