/*
 * Names undo files by UTC time and process, and thins out their directory. NextPath makes the
 * directory and composes a path in it; once a file is in place, Kept lists the directory and
 * deletes the oldest names beyond the limit. Both rely on one format, whose fixed-width stamp
 * makes sorting by name the same as sorting by time.
 */
#include "UndoPlace.h"

#include "FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <unistd.h>
#include <vector>

namespace regfile {
namespace {

// 20261215T143012.123456Z-4242.reg: the time, then the process, so that two
// presses in one microsecond still part.
constexpr std::size_t kStampLength = 23;

bool IsUndoName(const std::string& name)
{
    // The length test comes first and guards the fixed indexes: 23 for the stamp and 5 for "-" and
    // ".reg", so more than 28 leaves at least one character for the process.
    return name.size() > kStampLength + 5 && name[8] == 'T' && name[kStampLength - 1] == 'Z' &&
           name[kStampLength] == '-' && name.ends_with(".reg") &&
           std::all_of(name.begin(), name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::string UndoDirectory::NextPath()
{
    if (m_directory.empty()) {
        throw IoError{"cannot tell where to keep the undo file: set XDG_STATE_HOME or HOME"};
    }
    MakeDirectories(m_directory);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm utc{};
    ::gmtime_r(&now.tv_sec, &utc);
    char name[64];
    const std::size_t length = std::strftime(name, sizeof name, "%Y%m%dT%H%M%S", &utc);
    std::snprintf(name + length, sizeof name - length, ".%06ldZ-%ld.reg", now.tv_nsec / 1000,
                  static_cast<long>(::getpid()));
    return m_directory + "/" + name;
}

void UndoDirectory::Kept(const std::string&)
{
    DIR* directory = ::opendir(m_directory.c_str());
    if (directory == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        if (IsUndoName(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(directory);
    if (names.size() <= m_keep) {
        return;
    }
    std::sort(names.begin(), names.end());
    // With 22 names and a limit of 20, indexes 0 and 1 go, the two earliest.
    for (std::size_t i = 0; i + m_keep < names.size(); ++i) {
        ::unlink((m_directory + "/" + names[i]).c_str()); // an old one left behind is no harm
    }
}

} // namespace regfile
