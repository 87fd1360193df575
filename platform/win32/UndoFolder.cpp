/*
 * Makes dated paths for undo files in a folder two levels below the application data, and thins
 * that folder out by name. The time leads each name in fixed-width fields, so Prune can find the
 * oldest files by sorting text and reads no file times.
 */
#include "UndoFolder.h"

#include "OutputFile.h"
#include "WideText.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace win32 {
namespace {

bool MakeFolder(const String16& folder, std::string& problem)
{
    if (CreateDirectoryW(Wide(folder), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
        return true;
    }
    problem = "cannot create the folder " + fw::ToUtf8(folder) + ": " + ErrorText(GetLastError());
    return false;
}

} // namespace

UndoFolder::UndoFolder(const String16& applicationData)
    : m_parent(applicationData + u"\\Ostrevane"), m_folder(m_parent + u"\\Undo")
{
}

String16 UndoFolder::NextPath(std::string& problem) const
{
    // The parent comes first: CreateDirectoryW makes one level at a time.
    if (!MakeFolder(m_parent, problem) || !MakeFolder(m_folder, problem)) {
        return {};
    }
    SYSTEMTIME now{};
    GetSystemTime(&now);
    char name[64];
    std::snprintf(name, sizeof name, "%04u%02u%02uT%02u%02u%02u.%03uZ-%lu.reg", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                  static_cast<unsigned long>(GetCurrentProcessId()));
    return m_folder + u"\\" + fw::FromUtf8(name);
}

void UndoFolder::Prune() const
{
    // Matches the shape NextPath gives its names, so a file named otherwise is neither counted nor
    // deleted.
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(Wide(m_folder + u"\\????????T??????.???Z-*.reg"), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    std::vector<String16> names;
    do {
        names.emplace_back(reinterpret_cast<const char16_t*>(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    if (names.size() <= kKept) {
        return;
    }
    std::sort(names.begin(), names.end());
    // With 23 names, i runs from 0 to 2 and the three oldest go.
    for (std::size_t i = 0; i + kKept < names.size(); ++i) {
        DeleteFileW(Wide(m_folder + u"\\" + names[i])); // an old one left behind is no harm
    }
}

} // namespace win32
