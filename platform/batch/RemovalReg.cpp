/*
 * Builds the text of a .reg file that deletes keys, installs it through a replacement file, and
 * checks whether a directory can take one output for each registry file. The check compares device
 * and inode rather than paths, since several paths can lead to one file. It needs two passes: the
 * first gathers the registries' identities and refuses a directory that holds one of them, the
 * second holds each output name against the complete set.
 */
#include "RemovalReg.h"

#include "BatchOutput.h"
#include "platform/posix/PosixFile.h"
#include "platform/regimport/RegExport.h"
#include "platform/regfile/ReplacementFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace batch {
namespace {

bool Refuse(const char* option, const std::string& problem)
{
    std::fprintf(stderr, "ostrevane: %s: %s\n", option, problem.c_str());
    return false;
}

} // namespace

std::string RemovalRegBytes(const std::vector<String16>& names)
{
    // With no names the result is the header alone.
    String16 text(regimport::kExportHeader);
    for (const String16& name : names) {
        text += u"[-HKEY_LOCAL_MACHINE\\Printers\\" + name + u"]\r\n\r\n";
    }
    return regimport::ExportBytes(text);
}

void WriteRemovalReg(const std::string& path, const std::vector<String16>& names)
{
    const std::string bytes = RemovalRegBytes(names);
    regfile::ReplacementFile file(path, bytes.size());
    const std::string warning = file.WriteAndInstall(
        bytes.size(), [&bytes, &path](int fd) { posix::WriteAll(fd, bytes.data(), bytes.size(), path); });
    // A warning returned by the installation is raised as the same error type as a failed write,
    // so a caller has one kind of failure to handle.
    if (!warning.empty()) {
        throw posix::IoError{warning};
    }
}

bool OutputTargetsSound(const char* option, const std::string& directory, const std::vector<std::string>& files)
{
    struct stat target {};
    // stat follows links, so a link to a directory is accepted and the identity compared below is
    // that of its target.
    if (::stat(directory.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
        return Refuse(option, InMessage(directory) + " is not a directory");
    }
    const posix::Identity directoryIdentity{target.st_dev, target.st_ino};
    std::set<posix::Identity> registries;
    for (const std::string& file : files) {
        if (const std::optional<posix::Identity> identity = posix::IdentityOf(file)) {
            registries.insert(*identity);
        }
        // The second entry stays empty when the path cannot be resolved, as for a registry that
        // does not exist yet, and the loop below passes over it.
        std::string homes[] = {posix::DirectoryOf(file), {}};
        if (char* resolved = ::realpath(file.c_str(), nullptr)) {
            homes[1] = posix::DirectoryOf(resolved);
            std::free(resolved);
        }
        for (const std::string& home : homes) {
            if (!home.empty() && posix::IdentityOf(home) == directoryIdentity) {
                return Refuse(option, InMessage(directory) + " holds the registry files themselves");
            }
        }
    }
    std::set<std::string> names;
    for (const std::string& file : files) {
        const std::string name = posix::BaseNameOf(file);
        // Outputs are told apart by base name alone: a/x.reg and b/x.reg would both become x.reg
        // in the directory.
        if (!names.insert(name).second) {
            return Refuse(option, "two files are named " + InMessage(name));
        }
        // A name not yet in the directory has no identity and passes; a file already there passes
        // too, unless it is one of the registries.
        const std::optional<posix::Identity> existing = posix::IdentityOf(directory + "/" + name);
        if (existing && registries.count(*existing) != 0) {
            return Refuse(option, InMessage(directory + "/" + name) + " is one of the registry files");
        }
    }
    return true;
}

} // namespace batch
