#pragma once
// Where the dialog keeps the undo of each press of "Restore Deafult" on the
// device: <application data>\Ostrevane\Undo\<UTC time>-<process>.reg, the
// names sorting by time; the latest kKept files are kept.
#include "framework/Text.h"

#include <cstddef>
#include <string>

namespace win32 {

class UndoFolder {
public:
    static constexpr std::size_t kKept = 20;

    // `applicationData`: the per-user application-data folder.
    explicit UndoFolder(const String16& applicationData);

    // The path for a new undo file, its folder made; empty, with the
    // problem said, when the folder cannot be made.
    String16 NextPath(std::string& problem) const;
    // Deletes all but the latest kKept undo files.
    void Prune() const;

    const String16& Folder() const { return m_folder; }

private:
    String16 m_parent;
    String16 m_folder;
};

// The per-user application-data folder: the desktop's, else the one
// Windows CE has (\Application Data).
String16 ApplicationDataFolder();

} // namespace win32
