/*
 * Applies one import file to a series of registry files: the import is read and parsed once, and
 * the same parsed result goes to a store built for each registry in turn. Anything wrong with the
 * import ends the run before the first store exists, whereas a failure in one registry only lowers
 * the exit status and the loop goes on. Diagnostics go to standard error, and a result line for
 * each registry that did not fail goes to standard output.
 */
#include "ImportRun.h"

#include "BatchMode.h"
#include "BatchOutput.h"
#include "platform/posix/PosixFile.h"
#include "platform/regfile/RegFileStore.h"
#include "platform/regimport/RegImport.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace batch {
namespace {

// The whole file; throws posix::IoError.
std::string ReadWhole(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, so that the
    // test for a regular file below is reached and refuses it.
    const posix::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    if (!file || ::fstat(file.Get(), &info) != 0) {
        throw posix::Failure("read", path, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        throw posix::IoError{"cannot read " + path + ": not a regular file"};
    }
    std::string bytes;
    char buffer[1 << 16];
    while (true) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw posix::Failure("read", path, errno);
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

void Say(const std::string& line)
{
    std::fprintf(stderr, "ostrevane: %s\n", InMessage(line).c_str());
}

} // namespace

int RunImport(const std::string& importFile, const std::vector<std::string>& registries, bool created)
{
    const std::optional<posix::Identity> importIdentity = posix::IdentityOf(importFile);
    for (const std::string& registry : registries) {
        // Compared by identity, not by spelling, so a second path to the same file is caught. An
        // import file without an identity passes here, and the read below reports it.
        if (importIdentity && posix::IdentityOf(registry) == importIdentity) {
            Say("--import: " + importFile + " is one of the registry files");
            return kExitUsage;
        }
    }
    regimport::ImportText parsed;
    try {
        parsed = regimport::CheckedImport(ReadWhole(importFile));
    } catch (const posix::IoError& error) {
        Say(error.what);
        return kExitFailure;
    } catch (const regformat::ImportError& error) {
        Say(importFile + ":" + std::to_string(error.line) + ": " + error.reason + " (nothing is imported)");
        return kExitFailure;
    }
    bool allWell = true;
    for (const std::string& registry : registries) {
        regfile::RegFileStore store(registry, created ? regfile::Missing::Create : regfile::Missing::LeaveAlone);
        const regfile::RegFileStore::ImportResult result = store.Import(parsed, importFile);
        for (const std::string& line : store.Diagnostics()) {
            Say(line);
        }
        if (result != regfile::RegFileStore::ImportResult::Failed) {
            const bool changed = result == regfile::RegFileStore::ImportResult::Imported;
            std::printf("%s: %s: %s\n", Escaped(registry).c_str(), changed ? "imported" : "unchanged by",
                        Escaped(importFile).c_str());
        }
        // Once false it stays false: a later registry that goes well does not hide an earlier
        // failure.
        allWell = result != regfile::RegFileStore::ImportResult::Failed && allWell;
    }
    // The flush comes first in the condition, so the result lines are written out even after a
    // failure; if they cannot be written, as on a full disk, the run fails too.
    return std::fflush(stdout) == 0 && allWell ? kExitDone : kExitFailure;
}

} // namespace batch
