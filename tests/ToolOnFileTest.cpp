// The tool's own scan and restore on a real .reg file, through the window model.
#include "TempDir.h"
#include "ToolFixture.h"
#include "app/MainApp.h"
#include "dialog/MainDlg.h"
#include "platform/regfile/RegFileStore.h"
#include "platform/regfile/UndoPlace.h"


namespace {

using Strings = std::vector<String16>;
using headless::User;

// The file without the sections whose key line names one of `keys`.
std::string WithoutSections(const std::string& text, const std::vector<std::string>& keys)
{
    // A section runs from its key line up to the next line that begins with '['. Lines are copied
    // with their breaks, so what is kept stays the same byte for byte.
    std::string kept;
    bool dropping = false;
    std::size_t start = 0;
    while (start < text.size()) {
        // A last line without a break makes find return npos. The min brings that down to the last
        // index, and the + 1 then gives the size of the text, which ends the loop.
        const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
        const std::string line = text.substr(start, end - start);
        if (line.rfind('[', 0) == 0) {
            dropping = false;
            for (const std::string& key : keys) {
                // The name must be followed by ']' or by a backslash, so that "B" takes its
                // subkeys along but leaves a key such as "B2" alone.
                dropping = dropping || line.rfind("[HKEY_LOCAL_MACHINE\\Printers\\" + key + "]", 0) == 0 ||
                           line.rfind("[HKEY_LOCAL_MACHINE\\Printers\\" + key + "\\", 0) == 0;
            }
        }
        if (!dropping) {
            kept += line;
        }
        start = end;
    }
    return kept;
}

class ToolOnFileTest : public ToolTest {
protected:
    // Must stay declared before `file`, whose initializer calls dir.File.
    TempDir dir;
    std::string file = dir.File("device.reg");

    // Runs the dialog on `store` until it closes. The steps queued with Then play the user during
    // DoModal, so a test queues them all first and lets the last one click IDC_EXIT.
    std::intptr_t Run(regfile::RegFileStore& store)
    {
        Platform().UseRegistry(&store);
        CMainDlg dialog;
        theApp.m_pMainWnd = &dialog;
        const std::intptr_t result = dialog.DoModal();
        EXPECT_FALSE(Platform().ScriptRanOut());
        return result;
    }
};

TEST_F(ToolOnFileTest, RestoreOnTheExampleChangesExactlyTheInvalidSections)
{
    // The example is copied into the test's own directory, since the restore rewrites the file it
    // works on. ReadBytes gives an empty string for a file it cannot open, hence the check.
    const std::string example = ReadBytes(OSTREVANE_SOURCE_DIR "/examples/device.reg");
    ASSERT_FALSE(example.empty());
    WriteBytes(file, example);
    regfile::RegFileStore store(file);
    Platform().Then([](User& user) { user.Click(IDC_SCAN); });
    Platform().Then([this, example](User& user) {
        EXPECT_EQ(user.Items(IDC_LIST_INVALID), (Strings{u"B", u"HP Mobile", u"pcl inkjet 2"}));
        EXPECT_EQ(user.Items(IDC_LIST_VALID), (Strings{u"PCL Inkjet", u"PCL Laser"}));
        // The scan alone must leave the file untouched; only the restore clicked below may change
        // it.
        EXPECT_EQ(ReadBytes(file), example);
        user.Click(IDC_RESTORE);
    });
    Platform().Then([](User& user) {
        EXPECT_TRUE(user.Items(IDC_LIST_INVALID).empty());
        EXPECT_EQ(user.Items(IDC_LIST_VALID), (Strings{u"PCL Inkjet", u"PCL Laser"}));
        user.Click(IDC_EXIT);
    });
    EXPECT_EQ(Run(store), 0);
    EXPECT_EQ(ReadBytes(file), WithoutSections(example, {"B", "HP Mobile", "pcl inkjet 2"}));
    // Three entries are removed with a single write of the file.
    EXPECT_EQ(store.FilesWritten(), 1);
    EXPECT_TRUE(Platform().MessageBoxes().empty());
}

TEST_F(ToolOnFileTest, AnEntryEndingTheFileWithoutABreakIsRestoredWithItsUndo)
{
    WriteBytes(file, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers\\Zed]\r\n\r\n"
                     "[HKEY_LOCAL_MACHINE\\Printers\\Alpha]\r\n\"b\"=\"2\"");
    regfile::RegFileStore store(file);
    regfile::UndoDirectory undo(dir.File("undo"));
    // The store gets a pointer to `undo`, which therefore has to outlive the run, and has to be
    // set before the restore.
    store.KeepUndo(&undo);
    Platform().Then([](User& user) { user.Click(IDC_SCAN); });
    Platform().Then([](User& user) { user.Click(IDC_RESTORE); });
    Platform().Then([](User& user) {
        EXPECT_TRUE(user.Items(IDC_LIST_INVALID).empty());
        user.Click(IDC_EXIT);
    });
    Run(store);
    EXPECT_EQ(MessageTexts(), Strings{});
    EXPECT_EQ(store.Diagnostics(), std::vector<std::string>{});
    // Both entries go, and the header with its blank line is all that is left.
    EXPECT_EQ(ReadBytes(file), "REGEDIT4\r\n\r\n");
}

TEST_F(ToolOnFileTest, AMalformedFileShowsFailedToOpenRegistryAndStaysAsItWas)
{
    const std::string bad = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Printers\\A\r\n";
    WriteBytes(file, bad);
    regfile::RegFileStore store(file);
    // No scan is clicked here: the message comes while the dialog opens, so its dismissal is
    // queued ahead of the click that exits.
    DismissMessages(1);
    Platform().Then([](User& user) { user.Click(IDC_EXIT); });
    Run(store);
    EXPECT_EQ(MessageTexts(), Strings{u"Failed to open Registry"});
    // The key line that lacks its ']' is the third, after the header and a blank line.
    EXPECT_EQ(store.Diagnostics(), std::vector<std::string>{file + ":3: unterminated key line: no ']'"});
    EXPECT_EQ(ReadBytes(file), bad);
}

} // namespace
