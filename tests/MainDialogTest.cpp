/*
 * Plays a user at the main dialog from a script and checks lists, buttons, message boxes and
 * registry as it goes. A test lays out registry keys with Printers, queues lambdas with Then and
 * starts the modal run, which plays them in order until one closes the dialog. The queue must be
 * complete before that, because DoModal returns only once the dialog has closed. Steps, log and
 * registry live behind Platform() and Memory(), shared by the steps and the checks after the run,
 * so a test that loops over cases resets the platform in each round.
 */
#include "ToolFixture.h"
#include "app/MainApp.h"
#include "dialog/MainDlg.h"

namespace {

using Strings = std::vector<String16>;
using headless::User;

class MainDialogTest : public ToolTest {
protected:
    // Builds a new dialog, plays the queued steps on it and hands back the code it closed with.
    // Its callers all get the same end checks: the script had neither too few nor too many steps,
    // and no registry handle stayed open.
    std::intptr_t Run()
    {
        // As the application runs it: the main window, owner of the message boxes.
        CMainDlg dialog;
        theApp.m_pMainWnd = &dialog;
        const std::intptr_t result = dialog.DoModal();
        // The run itself has to clear the pointer, as `dialog` dies on return and theApp would be
        // left pointing at it.
        EXPECT_EQ(theApp.m_pMainWnd, nullptr);
        EXPECT_FALSE(Platform().ScriptRanOut());
        EXPECT_EQ(Platform().StepsLeft(), 0u);
        EXPECT_EQ(Memory().OpenHandles(), 0u);
        return result;
    }
    static void Then(headless::Step step) { Platform().Then(std::move(step)); }
};

TEST_F(MainDialogTest, TheWholeStory)
{
    Printers({u"Ports", u"PCL Inkjet", u"A", u"PCL Laser", u"B"});
    Then([](User& user) {
        EXPECT_TRUE(user.DialogShown());
        EXPECT_TRUE(user.Items(IDC_LIST_INVALID).empty());
        EXPECT_TRUE(user.Items(IDC_LIST_VALID).empty());
        EXPECT_FALSE(user.Enabled(IDC_RESTORE));
        EXPECT_EQ(user.FocusedId(), IDC_EXIT);
        user.Click(IDC_SCAN);
    });
    Then([](User& user) {
        EXPECT_EQ(user.Items(IDC_LIST_INVALID), (Strings{u"A", u"B"}));
        EXPECT_EQ(user.Items(IDC_LIST_VALID), (Strings{u"PCL Inkjet", u"PCL Laser"}));
        EXPECT_TRUE(user.Enabled(IDC_RESTORE));
        user.Click(IDC_RESTORE);
    });
    Then([](User& user) {
        EXPECT_EQ(Memory().Subkeys(u"Printers"), (Strings{u"Ports", u"PCL Inkjet", u"PCL Laser"}));
        EXPECT_TRUE(user.Items(IDC_LIST_INVALID).empty());
        EXPECT_EQ(user.Items(IDC_LIST_VALID), (Strings{u"PCL Inkjet", u"PCL Laser"}));
        EXPECT_TRUE(user.Enabled(IDC_RESTORE));
        user.Click(IDC_EXIT);
    });
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Platform().MessageBoxes().empty());
}

TEST_F(MainDialogTest, InitialisesBeforeShowingItself)
{
    Printers({u"A"});
    Then([](User& user) {
        const model::DialogWindow& dialog = user.Dialog();
        EXPECT_NE(dialog.bigIcon, nullptr);
        EXPECT_EQ(dialog.bigIcon, dialog.smallIcon);
        EXPECT_TRUE(dialog.centred);
        // Half the space left over goes on either side: x is 24 and y is 6.
        EXPECT_EQ(dialog.x, (320 - 272) / 2);
        EXPECT_EQ(dialog.y, (240 - 228) / 2);
        user.Click(IDC_EXIT);
    });
    Run();
    // The scan ran while the dialog initialised, before it was shown, and
    // "Restore Deafult" was disabled before the dialog appeared.
    EXPECT_LT(LogIndex("close root"), LogIndex("dialog 102 shown"));
    EXPECT_LT(LogIndex("control 1004 disabled"), LogIndex("dialog 102 shown"));
}

TEST_F(MainDialogTest, ASecondRunOfOneDialogObjectFillsItsOwnLists)
{
    Printers({u"A", u"PCL Laser"});
    Then([](User& user) { user.Click(IDC_EXIT); });
    Then([](User& user) {
        user.Click(IDC_SCAN);
        EXPECT_EQ(user.Items(IDC_LIST_INVALID), Strings{u"A"});
        EXPECT_EQ(user.Items(IDC_LIST_VALID), Strings{u"PCL Laser"});
        user.Click(IDC_EXIT);
    });
    // Run builds a dialog per call, so this test makes one object itself and repeats the step and
    // handle checks. The first run closes without a scan; the names scanned in the second must
    // land in the lists of the second window.
    CMainDlg dialog;
    for (int run = 0; run < 2; ++run) {
        // Set again for the second run, because a finished run leaves the pointer null.
        theApp.m_pMainWnd = &dialog;
        dialog.DoModal();
    }
    EXPECT_EQ(Platform().StepsLeft(), 0u);
    EXPECT_EQ(Memory().OpenHandles(), 0u);
}

TEST_F(MainDialogTest, ScanShowsTheModelWithoutReadingTheRegistry)
{
    Printers({u"PCL Laser", u"b", u"A", u"c"});
    std::size_t afterStart = 0;
    Then([&](User& user) {
        // The registry changes behind the dialog's back: one key comes, one goes, and neither scan
        // may show it.
        Printers({u"Added"});
        Memory().RemoveKey(u"Printers\\PCL Laser");
        // Taken after the two changes, so that they are not counted as the dialog's own calls.
        afterStart = Platform().Log().size();
        user.Click(IDC_SCAN);
    });
    Then([](User& user) { user.Click(IDC_SCAN); });
    Then([](User& user) {
        // Sorted without regard to case, each name once, the registry as it was at start.
        EXPECT_EQ(user.Items(IDC_LIST_INVALID), (Strings{u"A", u"b", u"c"}));
        EXPECT_EQ(user.Items(IDC_LIST_VALID), Strings{u"PCL Laser"});
        user.Click(IDC_EXIT);
    });
    Run();
    EXPECT_EQ(RegistryCallsSince(afterStart), std::vector<std::string>{});
}

TEST_F(MainDialogTest, RestoreIsEnabledOnlyOnceAScanShowedInvalidNames)
{
    struct Case {
        // The list's backing array lives as long as `cases`, since the braces initialise the
        // member in place; a copy of a Case would not keep it alive.
        std::initializer_list<String16> keys;
        bool enabled;
    };
    const Case cases[] = {
        {{}, false},
        {{u"Ports"}, false},
        {{u"PCL Laser", u"PCL Inkjet", u"Ports"}, false},
        {{u"PCL Laser", u"Old"}, true},
    };
    for (const Case& c : cases) {
        Platform().Reset();
        Printers(c.keys);
        Then([](User& user) { user.Click(IDC_SCAN); });
        Then([&c](User& user) {
            EXPECT_EQ(user.Enabled(IDC_RESTORE), c.enabled);
            EXPECT_EQ(user.Items(IDC_LIST_INVALID).empty(), !c.enabled);
            user.Click(IDC_EXIT);
        });
        Run();
    }
}

TEST_F(MainDialogTest, DisabledRestoreSendsNothing)
{
    // A is invalid and already in the model from the scan at start, so a click that got through
    // would delete it.
    Printers({u"A"});
    std::size_t afterStart = 0;
    Then([&](User& user) {
        afterStart = Platform().Log().size();
        user.Click(IDC_RESTORE);
    });
    Then([](User& user) {
        EXPECT_TRUE(user.Items(IDC_LIST_INVALID).empty());
        user.Click(IDC_EXIT);
    });
    Run();
    EXPECT_EQ(RegistryCallsSince(afterStart), std::vector<std::string>{});
    EXPECT_EQ(Memory().Subkeys(u"Printers"), Strings{u"A"});
}

TEST_F(MainDialogTest, RestoreStaysEnabledAndOnlyRescansWhenTheModelHoldsNoInvalidName)
{
    Printers({u"A", u"PCL Laser"});
    Then([](User& user) { user.Click(IDC_SCAN); });
    Then([](User& user) { user.Click(IDC_RESTORE); });
    Then([](User& user) {
        EXPECT_TRUE(user.Items(IDC_LIST_INVALID).empty());
        EXPECT_TRUE(user.Enabled(IDC_RESTORE));
        // The key comes after the rescan made by the first Restore, so the model does not know it
        // when the second is clicked.
        Printers({u"Late"});
        user.Click(IDC_RESTORE);
    });
    Then([](User& user) {
        // Nothing deleted: the model held no invalid name; the scan found one.
        EXPECT_EQ(Memory().Subkeys(u"Printers"), (Strings{u"PCL Laser", u"Late"}));
        EXPECT_EQ(user.Items(IDC_LIST_INVALID), Strings{u"Late"});
        // The rescan put Late into the model, so this third click deletes it.
        user.Click(IDC_RESTORE);
    });
    Then([](User& user) {
        EXPECT_EQ(Memory().Subkeys(u"Printers"), Strings{u"PCL Laser"});
        EXPECT_TRUE(user.Items(IDC_LIST_INVALID).empty());
        user.Click(IDC_EXIT);
    });
    Run();
}

TEST_F(MainDialogTest, RefusedDeletionShowsAMessageThatBlocksTheDialog)
{
    Printers({u"Stuck", u"Gone"});
    Memory().refusedDeletions = {u"Stuck"};
    Then([](User& user) { user.Click(IDC_SCAN); });
    Then([](User& user) { user.Click(IDC_RESTORE); });
    Then([](User& user) {
        ASSERT_NE(user.MessageBox(), nullptr);
        EXPECT_EQ(user.MessageBox()->text, u"Registry reset failed");
        EXPECT_EQ(user.MessageBox()->style,
                  fw::kMessageBoxOk | fw::kMessageBoxIconExclamation | fw::kMessageBoxSetForeground);
        EXPECT_TRUE(user.MessageBox()->ownerVisible);
        EXPECT_FALSE(user.MessageBox()->ownerEnabled);
        user.Click(IDC_EXIT); // the dialog takes no input now
    });
    // The box is still there, which shows that the click on Exit was lost and the dialog did not
    // close under it.
    Then([](User& user) {
        ASSERT_NE(user.MessageBox(), nullptr);
        user.Dismiss();
    });
    Then([](User& user) {
        EXPECT_EQ(user.MessageBox(), nullptr);
        EXPECT_EQ(user.Items(IDC_LIST_INVALID), Strings{u"Stuck"});
        user.Click(IDC_EXIT);
    });
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(MessageTexts(), Strings{u"Registry reset failed"});
}

TEST_F(MainDialogTest, ScanFailureAtStartIsToldBeforeTheDialogShows)
{
    Printers({u"A"});
    Memory().failRoot = true;
    // Queued ahead of the other steps, as the message comes up while the dialog initialises and
    // has to be answered before the dialog can appear.
    DismissMessages(1);
    // With no names read at start, a scan has nothing to show, although A is in the registry.
    Then([](User& user) { user.Click(IDC_SCAN); });
    Then([](User& user) {
        EXPECT_TRUE(user.Items(IDC_LIST_INVALID).empty());
        EXPECT_FALSE(user.Enabled(IDC_RESTORE));
        user.Click(IDC_EXIT);
    });
    Run();
    ASSERT_EQ(Platform().MessageBoxes().size(), 1u);
    EXPECT_EQ(Platform().MessageBoxes()[0].text, u"Failed to open Registry");
    EXPECT_FALSE(Platform().MessageBoxes()[0].ownerVisible);
    EXPECT_LT(LogIndex("message box dismissed"), LogIndex("dialog 102 shown"));
}

TEST_F(MainDialogTest, EveryWayOfClosingEndsTheRunWithoutTouchingTheRegistry)
{
    struct Case {
        const char* name;
        std::function<void(User&)> close;
        std::intptr_t result;
    };
    // Result 0 comes from the Exit button; 1 and 2 are the Windows IDOK and IDCANCEL. Focus starts
    // on Exit, so Enter presses it and gives 0; after one Tab the focus is on the invalid list,
    // and Enter gives 1 instead.
    const Case cases[] = {
        {"Exit", [](User& u) { u.Click(IDC_EXIT); }, 0},
        {"Enter on Exit", [](User& u) { u.Enter(); }, 0},
        {"Space on Exit", [](User& u) { u.Space(); }, 0},
        {"Enter on a list", [](User& u) { u.Tab(); u.Enter(); }, 1},
        {"Escape", [](User& u) { u.Escape(); }, 2},
        {"caption OK", [](User& u) { u.CaptionOk(); }, 1},
        {"close box", [](User& u) { u.CloseBox(); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Platform().Reset();
        Printers({u"A", u"PCL Laser"});
        std::size_t afterStart = 0;
        Then([&](User& user) {
            afterStart = Platform().Log().size();
            c.close(user);
        });
        EXPECT_EQ(Run(), c.result);
        EXPECT_EQ(RegistryCallsSince(afterStart), std::vector<std::string>{});
        EXPECT_EQ(Memory().Subkeys(u"Printers"), (Strings{u"A", u"PCL Laser"}));
    }
}

TEST_F(MainDialogTest, TabWalksEnabledTabStopsInTemplateOrder)
{
    Printers({u"A"});
    std::vector<int> forward, backward;
    Then([&](User& user) {
        // Focus starts on Exit and Restore is disabled, so four stops take part. Five presses go
        // once round and one further: the first wraps to the invalid list, the fourth is back on
        // Exit, the fifth on the invalid list again. The way back starts there and ends on Exit.
        for (int i = 0; i < 5; ++i) {
            user.Tab();
            forward.push_back(user.FocusedId());
        }
        for (int i = 0; i < 5; ++i) {
            user.ShiftTab();
            backward.push_back(user.FocusedId());
        }
        // The click also takes the focus to Scan, which is why the next Tab lands on Restore.
        user.Click(IDC_SCAN);
    });
    Then([&](User& user) {
        user.Tab(); // Restore is enabled now, and comes after Scan
        forward.push_back(user.FocusedId());
        user.Click(IDC_EXIT);
    });
    Run();
    EXPECT_EQ(forward, (std::vector<int>{IDC_LIST_INVALID, IDC_LIST_VALID, IDC_SCAN, IDC_EXIT, IDC_LIST_INVALID,
                                         IDC_RESTORE}));
    EXPECT_EQ(backward, (std::vector<int>{IDC_EXIT, IDC_SCAN, IDC_LIST_VALID, IDC_LIST_INVALID, IDC_EXIT}));
}

TEST_F(MainDialogTest, SelectingANameDoesNothingButSelectIt)
{
    Printers({u"A", u"B"});
    std::size_t afterScan = 0;
    Then([](User& user) { user.Click(IDC_SCAN); });
    Then([&](User& user) {
        afterScan = Platform().Log().size();
        // Two selections in turn, of which the last must stand: index 0.
        user.Select(IDC_LIST_INVALID, 1);
        user.Select(IDC_LIST_INVALID, 0);
    });
    Then([](User& user) {
        EXPECT_EQ(user.Dialog().Find(IDC_LIST_INVALID)->selected, 0);
        EXPECT_EQ(user.Items(IDC_LIST_INVALID), (Strings{u"A", u"B"}));
        user.Click(IDC_EXIT);
    });
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(RegistryCallsSince(afterScan), std::vector<std::string>{});
}

} // namespace
