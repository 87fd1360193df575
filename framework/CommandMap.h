#pragma once
// A dialog's command map: one line per control and notification, each naming
// a handler that takes nothing and returns nothing.
#include <span>

namespace fw {

template <class Dialog>
struct CommandEntry {
    int id;
    int notification;
    void (Dialog::*handler)();
};

// Runs the handler the map names for this command; false when it names none,
// so the caller falls through to its base class.
template <class Dialog>
bool DispatchCommand(Dialog& dialog, std::span<const CommandEntry<Dialog>> map, int id, int notification)
{
    for (const CommandEntry<Dialog>& entry : map) {
        if (entry.id == id && entry.notification == notification) {
            (dialog.*entry.handler)();
            return true;
        }
    }
    return false;
}

} // namespace fw
