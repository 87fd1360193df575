// The .reg store writing where and as the owner keeps the file: through a
// symbolic link, with its owner, mode and attributes, never parting hard
// links, on full and read-only file systems, with the truth as the status.
#include "RegFileFixture.h"

#include <fcntl.h>
#include <functional>
#include <set>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// A file with a Bad entry, and below it the same file without that entry. They differ by the key
// line of Bad and the blank line after it, so a test comparing with the second one also checks
// what happens to blank lines.
const std::string kTwoPrinters = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers]\r\n\r\n"
                                 "[HKEY_LOCAL_MACHINE\\Printers\\Bad]\r\n\r\n"
                                 "[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\r\n";
const std::string kAfterRestore = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers]\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\Printers\\PCL Laser]\r\n";

// Deletes `name` below Printers in one session; the status of the deletion.
fw::RegistryStatus DeletePrinter(RegFileStore& store, const char16_t* name)
{
    fw::RegistryKey root = nullptr;
    fw::RegistryKey printers = nullptr;
    store.OpenKey(fw::kLocalMachine, nullptr, 0, 0, &root);
    store.OpenKey(root, u"Printers", 0, 0, &printers);
    // The status is taken before the keys close, and the file is replaced only by then. A test
    // that needs to know about the write itself has to look at the file, FilesWritten or
    // Diagnostics.
    const fw::RegistryStatus status = store.DeleteKey(printers, name);
    store.CloseKey(printers);
    store.CloseKey(root);
    return status;
}

TEST_F(RegFileTest, ASymlinkedRegistryIsWrittenAtItsTargetAndStaysALink)
{
    std::filesystem::create_directory(dir.File("data"));
    const std::string target = dir.File("data/device.reg");
    WriteBytes(target, kTwoPrinters);
    // A relative target counts from the directory of the link, not from the working directory of
    // the process, so the store has to resolve it that way.
    std::filesystem::create_symlink("data/device.reg", file); // relative, as users make them
    RegFileStore store(file);
    EXPECT_EQ(DeletePrinter(store, u"Bad"), fw::kRegistryOk);
    // Renaming a new file onto the path of the link would leave a plain file here and the target
    // unchanged; this and the next check rule out both.
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(ReadBytes(target), kAfterRestore);
    EXPECT_TRUE(store.Diagnostics().empty());

    // A dangling link: the new file is made where it points.
    const std::string dangling = dir.File("dangling.reg");
    std::filesystem::create_symlink(dir.File("data/new.reg"), dangling);
    RegFileStore fresh(dangling);
    Close(fresh, OpenPrinters(fresh));
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    // FF FE is the byte-order mark of little-endian UTF-16, the form in which the store creates
    // files.
    EXPECT_EQ(ReadBytes(dir.File("data/new.reg")).substr(0, 2), "\xFF\xFE");
}

TEST_F(RegFileTest, TheNewFileKeepsOwnerGroupModeAndExtendedAttributes)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    WriteBytes(file, kTwoPrinters);
    // Ids unlike those of the running process: a replacement file that was simply created would
    // belong to root and fail the checks below.
    ASSERT_EQ(::chown(file.c_str(), 4242, 4343), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // Not all file systems take user attributes. Where setting one fails, the check at the end is
    // left out and the rest of the test still counts. The 8 bytes are stored without a NUL, which
    // the zeroed buffer below supplies.
    const bool attributes = ::setxattr(file.c_str(), "user.origin", "device 7", 8, 0) == 0;
    RegFileStore store(file);
    EXPECT_EQ(DeletePrinter(store, u"Bad"), fw::kRegistryOk);
    EXPECT_EQ(ReadBytes(file), kAfterRestore);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4242u);
    EXPECT_EQ(info.st_gid, 4343u);
    // The mask drops the bits for the file type, leaving permissions and the set-id and sticky
    // bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (attributes) {
        char value[16] = {};
        EXPECT_EQ(::getxattr(file.c_str(), "user.origin", value, sizeof value), 8);
        EXPECT_STREQ(value, "device 7");
    }
}

TEST_F(RegFileTest, AFileWithSeveralHardLinksIsRefusedNotParted)
{
    WriteBytes(file, kTwoPrinters);
    const std::string other = dir.File("other-name.reg");
    ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    RegFileStore store(file);
    // Replacing the file by a new one would leave the second name with the old content, so the
    // refusal comes with the deletion itself and not at closing.
    EXPECT_NE(DeletePrinter(store, u"Bad"), fw::kRegistryOk);
    ASSERT_EQ(store.Diagnostics().size(), 1u);
    EXPECT_NE(store.Diagnostics()[0].find("it has 2 hard links"), std::string::npos) << store.Diagnostics()[0];
    EXPECT_EQ(ReadBytes(file), kTwoPrinters);
    struct stat a {}, b {};
    ASSERT_EQ(::stat(file.c_str(), &a), 0);
    ASSERT_EQ(::stat(other.c_str(), &b), 0);
    // The same inode under both names shows that they are still one file.
    EXPECT_EQ(a.st_ino, b.st_ino);
}

TEST_F(RegFileTest, CreatingAndDeletingInOneSessionLeavesWhatTwoSessionsLeave)
{
    const std::string start = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers]\r\n";
    const auto create = [](RegFileStore& store, fw::RegistryKey root, const char16_t* name) {
        fw::RegistryKey key = nullptr;
        EXPECT_EQ(store.CreateKey(root, name, 0, 0, &key, nullptr), fw::kRegistryOk);
        store.CloseKey(key);
    };
    // A is followed by another new section and B is the last one, so the blank lines around a
    // removed section are tried both in the middle and at the end.
    for (const char16_t* deleted : {u"A", u"B"}) {
        SCOPED_TRACE(fw::ToUtf8(deleted));
        WriteBytes(file, start);
        {
            RegFileStore store(file);
            const auto keys = OpenPrinters(store);
            create(store, keys.second, u"A");
            create(store, keys.second, u"B");
            EXPECT_EQ(store.DeleteKey(keys.second, deleted), fw::kRegistryOk);
            Close(store, keys);
        }
        const std::string oneSession = ReadBytes(file);

        // The same steps again, but with the creations closed and written before a second store
        // deletes; its result is what the single session has to match.
        WriteBytes(file, start);
        {
            RegFileStore store(file);
            const auto keys = OpenPrinters(store);
            create(store, keys.second, u"A");
            create(store, keys.second, u"B");
            Close(store, keys);
        }
        {
            RegFileStore store(file);
            EXPECT_EQ(DeletePrinter(store, deleted), fw::kRegistryOk);
        }
        EXPECT_EQ(oneSession, ReadBytes(file));
        // Three line ends in a row would be two blank lines, left where a section was taken out.
        EXPECT_EQ(oneSession.find("\r\n\r\n\r\n"), std::string::npos) << oneSession;
    }
}

TEST_F(RegFileTest, AFlushWritesTheDeletionsMadeSoFarBeforeTheKeysClose)
{
    const std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Printers]\n\n[HKEY_LOCAL_MACHINE\\Printers\\Old]\n";
    WriteBytes(file, text);
    RegFileStore store(file);
    const auto keys = OpenPrinters(store);
    // With no change pending a flush succeeds and leaves the file alone, as the count after it
    // shows.
    EXPECT_EQ(store.FlushKey(keys.first), fw::kRegistryOk); // nothing to write yet
    EXPECT_EQ(store.FilesWritten(), 0);
    ASSERT_EQ(store.DeleteKey(keys.second, u"Old"), fw::kRegistryOk);
    EXPECT_EQ(ReadBytes(file), text);
    EXPECT_EQ(store.FlushKey(keys.first), fw::kRegistryOk);
    EXPECT_EQ(ReadBytes(file), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Printers]\n\n");
    Close(store, keys);
    // Still 1 after closing: the flush has settled the deletion, and Close does not write it a
    // second time.
    EXPECT_EQ(store.FilesWritten(), 1);
    EXPECT_EQ(store.Diagnostics(), std::vector<std::string>{});
}

TEST_F(RegFileTest, OnlyTheStoresOwnDeadTemporaryFilesAreRemoved)
{
    WriteBytes(file, kTwoPrinters);
    const std::string notes = file + ".tmp.notes";
    // Begins like one of the store's temporary names but does not end in six characters as they
    // do, so it has to be taken for somebody else's file.
    const std::string alike = regfile::SideFile(file, "ostrevane-new.notes-of-mine");
    const std::string dead = regfile::SideFile(file, "ostrevane-new.Ab12Cd");
    const std::string living = regfile::SideFile(file, "ostrevane-new.Zz98Yx");
    for (const std::string& path : {notes, alike, dead, living}) {
        WriteBytes(path, "mine");
    }
    // Another writer, still at work, holds its file.
    const int held = ::open(living.c_str(), O_RDONLY);
    // The lock belongs to this open of the file. The store opens the file separately, so it meets
    // the lock even though both are in one process. `held` stays open until the deletion is done,
    // since closing it would release the lock.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    RegFileStore store(file);
    EXPECT_EQ(DeletePrinter(store, u"Bad"), fw::kRegistryOk);
    ::close(held);
    EXPECT_EQ(ReadBytes(file), kAfterRestore);
    EXPECT_EQ(ReadBytes(notes), "mine");
    EXPECT_EQ(ReadBytes(alike), "mine");
    EXPECT_EQ(ReadBytes(living), "mine");
    EXPECT_FALSE(std::filesystem::exists(dead));
}

// The names a directory listing shows to `ls` or to a pattern like `fleet/*`.
std::set<std::string> VisibleNames(const std::string& directory)
{
    // A set, because a directory is listed in no particular order and two listings are compared as
    // wholes.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().filename().string()[0] != '.') {
            names.insert(entry.path().filename().string());
        }
    }
    return names;
}

TEST_F(RegFileTest, EveryNameTheStoreMakesFitsAndShowsInNoListing)
{
    // From short names to the longest a file may have; one with a character
    // of several bytes where a shortened name would be cut.
    const std::string wide = "\xE6\x89\x93"; // three bytes
    // The names are 5, 234, 235, 255 and 255 bytes long. In the last one the three-byte character
    // takes bytes 200 to 202, so that shortening it there must not split the character.
    for (const std::string& name : {std::string("n.reg"), std::string(230, 'n') + ".reg",
                                    std::string(231, 'n') + ".reg", std::string(251, 'n') + ".reg",
                                    std::string(200, 'n') + wide + std::string(48, 'w') + ".reg"}) {
        SCOPED_TRACE(name.size());
        const std::string path = dir.File(name);
        WriteBytes(path, kTwoPrinters);
        const std::set<std::string> before = VisibleNames(dir.Path());
        {
            RegFileStore store(path);
            EXPECT_EQ(DeletePrinter(store, u"Bad"), fw::kRegistryOk);
            Report(store);
        }
        EXPECT_EQ(ReadBytes(path), kAfterRestore);
        // Whatever the store leaves beside the registry, such as its lock file, must begin with a
        // dot to stay out of this listing.
        EXPECT_EQ(VisibleNames(dir.Path()), before);
        EXPECT_LE(regfile::BaseNameOf(regfile::SideFile(path, "ostrevane-new.XXXXXX")).size(), 255u);
        std::filesystem::remove(path);
    }
    // Two long names alike in their first 240 bytes lock apart.
    const std::string common(240, 'c');
    // Both names are 248 bytes long and differ only after byte 240. Were they merely cut, they
    // would share one lock file, and work on one registry would hold up the other.
    EXPECT_NE(regfile::SideFile(dir.File(common + "-one.reg"), "lock"), regfile::SideFile(dir.File(common + "-two.reg"), "lock"));
}

TEST_F(RegFileTest, AChangeWrittenButItsDirectoryNotFlushedIsToldAsSuchNotAsAFailure)
{
    // A directory its user may write and enter but not read: the rename
    // works, the directory cannot be opened to be flushed.
    const std::string locked = dir.File("write-only");
    std::filesystem::create_directory(locked);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0); // for the user to reach it
    const std::string registry = locked + "/registry.reg";
    WriteBytes(registry, kTwoPrinters);
    // Root is not held back by directory permissions, so a test run as root has to go on as
    // another user for the flush to fail.
    const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
    // Only root can give the directory away. For another user the second half makes the check
    // pass, as the directory is that user's already.
    ASSERT_EQ(::chown(locked.c_str(), user, user) == 0 || ::geteuid() != 0, true);
    ASSERT_EQ(::chown(registry.c_str(), user, user) == 0 || ::geteuid() != 0, true);
    ASSERT_EQ(::chmod(locked.c_str(), 0333), 0);
    const int result = InChild([&registry, user] {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group. The result 2 tells this failure apart from a wrong outcome, which gives 1.
        if (::geteuid() == 0 && (::setgid(user) != 0 || ::setuid(user) != 0)) {
            return 2;
        }
        RegFileStore store(registry);
        const bool deleted = DeletePrinter(store, u"Bad") == fw::kRegistryOk;
        Report(store);
        const auto& told = store.Diagnostics();
        // One message, starting with "wrote": the deletion succeeded and the file counts as
        // written, with only the flush reported.
        const bool said = told.size() == 1 && told[0].rfind("wrote " + registry + ", but its directory", 0) == 0;
        return deleted && said && store.FilesWritten() == 1 ? 0 : 1;
    });
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadBytes(registry), kAfterRestore);
}

// What a child returns where it may not mount a file system of its own.
constexpr int kCannotMount = 77;

// Runs `work` in a child process with a small file system of its own at
// `mountPoint` and expects it to return 0; skips where mounting is not
// allowed.
void CheckInOwnFileSystem(const std::string& mountPoint, const std::string& options, const std::function<int()>& work)
{
    const int result = InChild([&] {
        // The order matters: first a mount namespace of its own, then all mounts in it made
        // private so that nothing spreads back to the rest of the system, and only then the tmpfs.
        // It goes away with the child, so nobody has to unmount it.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            return kCannotMount;
        }
        return work();
    });
    if (result == kCannotMount) {
        // The skip returns from this helper only and not from the test that called it, so callers
        // should have nothing left to do after the call.
        GTEST_SKIP() << "no permission to mount a file system here";
    }
    EXPECT_EQ(result, 0);
}

std::string ManyPrinters(int count)
{
    std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers]\r\n";
    for (int i = 0; i < count; ++i) {
        // About 250 bytes a section, so 500 of them come to about 120 KB.
        text += "[HKEY_LOCAL_MACHINE\\Printers\\P" + std::to_string(i) + "]\r\n\"Driver\"=\"" + std::string(200, 'd') +
                "\"\r\n";
    }
    return text;
}

TEST_F(RegFileTest, OnAFullDiskEveryDeletionIsRefusedCheaplyAndTheCauseSaidOnce)
{
    const std::string mount = dir.File("small");
    std::filesystem::create_directory(mount);
    CheckInOwnFileSystem(mount, "size=256k", [&mount] {
        const std::string registry = mount + "/registry.reg";
        const std::string text = ManyPrinters(500); // about 120 KB: a second copy does not fit
        WriteBytes(registry, text);
        // Registry and filler take about 220 of the 256 KB. What is left, some 36 KB, is far too
        // little for a new copy of the registry.
        WriteBytes(mount + "/filler", std::string(100 * 1024, 'f'));
        RegFileStore store(registry);
        const int failed = DeleteAllBut(store, u""); // every subkey
        Report(store);
        const bool once = store.Diagnostics() == std::vector<std::string>{"cannot write " + registry + ": No space left on device"};
        // All 500 deletions have to be refused, yet the cause may appear once only.
        return failed == 500 && once && ReadBytes(registry) == text && store.FilesWritten() == 0 ? 0 : 1;
    });
}

TEST_F(RegFileTest, WhenTheUndoFileDoesNotFitNothingIsDeleted)
{
    const std::string mount = dir.File("small-undo");
    std::filesystem::create_directory(mount);
    // The registry stays in the ordinary test directory, where there is room. Only the undo file
    // is on the 64 KB file system, so it alone can run out of space.
    const std::string registry = file;
    const std::string text = ManyPrinters(500);
    WriteBytes(registry, text);
    CheckInOwnFileSystem(mount, "size=64k", [&mount, &registry, &text] {
        regfile::UndoFile undo(mount + "/undo.reg");
        RegFileStore store(registry);
        store.KeepUndo(&undo);
        const int failed = DeleteAllBut(store, u"");
        Report(store);
        const bool said = store.Diagnostics().size() == 1 &&
                          store.Diagnostics()[0].find("No space left on device (the undo file") != std::string::npos;
        // An empty KeptAt means that no undo file is claimed to exist after the failure.
        return failed == 500 && said && ReadBytes(registry) == text && undo.KeptAt().empty() ? 0 : 1;
    });
}

TEST_F(RegFileTest, WithNoInodeLeftADeletionFailsWhenAskedForNotAfterTheFact)
{
    const std::string mount = dir.File("few-inodes");
    std::filesystem::create_directory(mount);
    CheckInOwnFileSystem(mount, "size=1m,nr_inodes=4", [&mount] {
        const std::string registry = mount + "/registry.reg";
        WriteBytes(registry, kTwoPrinters);
        // The lock file is made beforehand, while there are inodes, so that the refusal comes from
        // the new file that cannot be created and not from the lock.
        WriteBytes(regfile::SideFile(registry, "lock"), "");
        // Every inode that is left goes: the free space stays.
        for (int i = 0; ::open((mount + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644) >= 0; ++i) {
        }
        RegFileStore store(registry);
        // There is room for the data but not for another file, and the status of the deletion has
        // to say so already.
        const bool refused = DeletePrinter(store, u"Bad") != fw::kRegistryOk;
        Report(store);
        return refused && store.Diagnostics().size() == 1 && ReadBytes(registry) == kTwoPrinters ? 0 : 1;
    });
}

TEST_F(RegFileTest, OnReadOnlyMediaTheListsShowAndEachChangeFailsNamingTheCause)
{
    const std::string mount = dir.File("read-only");
    std::filesystem::create_directory(mount);
    CheckInOwnFileSystem(mount, "size=1m", [&mount] {
        const std::string registry = mount + "/registry.reg";
        const std::string noPrinters = mount + "/empty.reg";
        WriteBytes(registry, kTwoPrinters);
        WriteBytes(noPrinters, "REGEDIT4\r\n");
        // The files are written first and the file system is made read-only afterwards, as they
        // could not be put there later.
        if (::mount("none", mount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            return kCannotMount;
        }
        // Reading needs no lock file, which could not be made here.
        RegFileStore store(registry);
        fw::RegistryKey root = nullptr;
        fw::RegistryKey printers = nullptr;
        // Creating a key that exists only opens it. It needs no write, so it succeeds here, while
        // the same call on the file without a printers key fails below.
        bool ok = store.OpenKey(fw::kLocalMachine, nullptr, 0, 0, &root) == fw::kRegistryOk &&
                  store.CreateKey(root, u"Printers", 0, 0, &printers, nullptr) == fw::kRegistryOk &&
                  Subkeys(store, printers) == Strings{u"Bad", u"PCL Laser"};
        ok = ok && store.DeleteKey(printers, u"Bad") != fw::kRegistryOk;
        store.CloseKey(printers);
        store.CloseKey(root);
        ok = ok && store.Diagnostics() == std::vector<std::string>{"cannot write " + registry + ": Read-only file system"};

        RegFileStore empty(noPrinters);
        ok = ok && empty.OpenKey(fw::kLocalMachine, nullptr, 0, 0, &root) == fw::kRegistryOk &&
             empty.CreateKey(root, u"Printers", 0, 0, &printers, nullptr) != fw::kRegistryOk;
        empty.CloseKey(root);
        // The second store has no deletion to its name: creating the key is the change that fails,
        // and it is explained with the same words.
        ok = ok && empty.Diagnostics() == std::vector<std::string>{"cannot write " + noPrinters + ": Read-only file system"};
        Report(store);
        Report(empty);
        return ok ? 0 : 1;
    });
}

} // namespace
