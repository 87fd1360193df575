/*
 * Deletes the named entries from a parsed copy of the registry file, which is opened read-only,
 * then plans the undo of that deletion and writes it to a new file with the room the plan asks
 * for.
 */
#include "RemovalUndo.h"

#include "KeyListing.h"
#include "ReplacementFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace regfile {

std::string WriteRemovalUndo(const std::string& registry, const std::vector<String16>& names, const std::string& undo)
{
    UniqueFd file(::open(registry.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    if (!file || ::fstat(file.Get(), &info) != 0) {
        throw Failure("read", registry, errno);
    }
    RegDocument document = RegDocument::Read(std::move(file), registry);
    KeyListing printers(document, KeyPath{u"Printers"});
    for (const String16& name : names) {
        // Asked before each Remove; the first problem ends the call before the new file is made,
        // so a refused name leaves nothing at the undo path.
        if (const std::string& problem = printers.UndoProblemOf(name); !problem.empty()) {
            throw IoError{"cannot write the undo of " + fw::ToUtf8(name) + ": " + problem};
        }
        printers.Remove(name, document);
    }
    const RegDocument::Plan plan = document.PlanUndo();
    ReplacementFile target(undo, plan.size, ReplacementFile::Fresh{info.st_mode});
    const std::string warning =
        target.WriteAndInstall(plan.size, [&document, &undo, &plan](int fd) { document.WriteRemovedTo(fd, undo, plan); });
    if (!warning.empty()) {
        throw IoError{warning};
    }
    return target.InstalledPath();
}

} // namespace regfile
