/*
 * Runs CRegistry's scan and restore against a registry held in memory, and checks the lists, the
 * remaining keys, the message boxes and the order of logged steps. A test fills the printers key,
 * sets any failures or hooks, queues answers for the messages it expects, and then calls the
 * model. Hooks change the registry in the middle of a walk, standing in for another program. Both
 * operations walk the subkeys by index, so many expectations depend on how deletions shift the
 * entries that follow.
 */
#include "ToolFixture.h"
#include "registry/Registry.h"

#include <algorithm>

namespace {

using Strings = std::vector<String16>;

class RegistryModelTest : public ToolTest {
protected:
    // Built anew for each test, but kept across the rounds of a loop inside one test, where
    // Platform().Reset() clears the registry and not the lists.
    CRegistry model;
};

// Neither is for a name that is kept and yet listed nowhere: Ports is recognised, but is no
// printer to show as valid.
struct ClassifyCase {
    const char16_t* name;
    enum { Valid, Invalid, Neither } expected;
};

TEST_F(RegistryModelTest, ClassifiesWholeNamesExactlyWithCase)
{
    // The invalid names each miss a known one narrowly: by case, a suffix, a missing part, a space
    // at either end, or a no-break space in place of the plain one.
    const ClassifyCase cases[] = {
        {u"PCL Laser", ClassifyCase::Valid},     {u"PCL Inkjet", ClassifyCase::Valid},
        {u"Ports", ClassifyCase::Neither},       {u"pcl laser", ClassifyCase::Invalid},
        {u"PCL INKJET", ClassifyCase::Invalid},  {u"ports", ClassifyCase::Invalid},
        {u"PCL Laser 2", ClassifyCase::Invalid}, {u"Ports1", ClassifyCase::Invalid},
        {u"PCL", ClassifyCase::Invalid},         {u" PCL Laser", ClassifyCase::Invalid},
        {u"PCL Laser ", ClassifyCase::Invalid},  {u"PCL\u00A0Laser", ClassifyCase::Invalid},
    };
    for (const ClassifyCase& c : cases) {
        SCOPED_TRACE(fw::ToUtf8(c.name));
        Platform().Reset();
        Printers({c.name});
        ASSERT_EQ(model.ScanPrinters(), CRegistry::kSuccess);
        EXPECT_EQ(Names(model.m_listValid), c.expected == ClassifyCase::Valid ? Strings{c.name} : Strings{});
        EXPECT_EQ(Names(model.m_listInvalid), c.expected == ClassifyCase::Invalid ? Strings{c.name} : Strings{});
    }
}

TEST_F(RegistryModelTest, AWalkUnwoundWhileAMessageIsUpLeavesNoKeyOpen)
{
    // As a signal does in the terminal: the message box is left by a throw.
    struct Interrupted {};
    Printers({u"Stuck", u"A"});
    Memory().refusedDeletions = {u"Stuck"};
    // The throw comes out of the message box that the refused deletion of Stuck brings up. The
    // statements after the box never run, so whatever is open at that moment has to be closed by
    // unwinding.
    Platform().Then([](headless::User&) { throw Interrupted{}; });
    EXPECT_THROW(model.RestoreDefaults(), Interrupted);
    EXPECT_EQ(Memory().OpenHandles(), 0u);
}

TEST_F(RegistryModelTest, ScanInsertsAtTheHeadInWalkOrder)
{
    // Inserting at the head reverses the order met: PCL Inkjet comes before PCL Laser in the walk
    // and after it in the list, and likewise A and B.
    Printers({u"Ports", u"PCL Inkjet", u"A", u"PCL Laser", u"B"});
    EXPECT_EQ(model.ScanPrinters(), CRegistry::kSuccess);
    EXPECT_EQ(Names(model.m_listValid), (Strings{u"PCL Laser", u"PCL Inkjet"}));
    EXPECT_EQ(Names(model.m_listInvalid), (Strings{u"B", u"A"}));
    EXPECT_TRUE(model.HasValidPrinters());
    EXPECT_TRUE(model.HasInvalidPrinters());
    EXPECT_TRUE(Platform().MessageBoxes().empty());
    // Both keys closed, the printers key first.
    EXPECT_EQ(Memory().OpenHandles(), 0u);
    EXPECT_LT(LogIndex("close Printers"), LogIndex("close root"));
}

TEST_F(RegistryModelTest, ScanCreatesAMissingPrintersKeyAndFindsItEmpty)
{
    EXPECT_EQ(model.ScanPrinters(), CRegistry::kSuccess);
    EXPECT_TRUE(Memory().KeyExists(u"Printers"));
    // LogIndex gives the log's size for an entry that is not there, so being less than the size
    // means the key's creation was logged.
    EXPECT_LT(LogIndex("create Printers"), Platform().Log().size());
    EXPECT_FALSE(model.HasValidPrinters());
    EXPECT_FALSE(model.HasInvalidPrinters());
    EXPECT_EQ(Memory().OpenHandles(), 0u);
}

TEST_F(RegistryModelTest, SecondScanReplacesBothLists)
{
    Printers({u"PCL Laser", u"A"});
    model.ScanPrinters();
    // Printers adds to the keys already present, so the old two are removed by hand; a name left
    // from the first scan can then come only from the lists.
    Memory().RemoveKey(u"Printers\\PCL Laser");
    Memory().RemoveKey(u"Printers\\A");
    Printers({u"PCL Inkjet", u"B"});
    model.ScanPrinters();
    EXPECT_EQ(Names(model.m_listValid), Strings{u"PCL Inkjet"});
    EXPECT_EQ(Names(model.m_listInvalid), Strings{u"B"});
}

// Another program moves an entry behind the walk, so a walk meets it twice.
TEST_F(RegistryModelTest, ValidListHoldsANameOnceInvalidListTakesEveryName)
{
    for (const char16_t* moved : {u"PCL Laser", u"A"}) {
        SCOPED_TRACE(fw::ToUtf8(moved));
        Platform().Reset();
        Printers({moved, u"X"});
        // Index 0 has been read when this runs, so the keys go from {moved, X} to {X, moved}.
        // Index 1 then gives the moved name a second time, and X, now at index 0, is never seen.
        Memory().beforeEnumStep = [moved](headless::MemoryRegistry& registry, std::uint32_t index) {
            if (index == 1) {
                registry.RemoveKey(String16(u"Printers\\") + moved);
                registry.RemoveKey(u"Printers\\X");
                registry.AddKey(u"Printers\\X");
                registry.AddKey(String16(u"Printers\\") + moved);
            }
        };
        model.ScanPrinters();
        if (String16(moved) == u"PCL Laser") {
            EXPECT_EQ(Names(model.m_listValid), Strings{u"PCL Laser"});
        } else {
            EXPECT_EQ(Names(model.m_listInvalid), (Strings{u"A", u"A"}));
        }
    }
}

// One of the two opens fails while the other works. Scan and restore return the same code but keep
// separate texts, since for the root they differ in the capital of "Registry".
struct OpenFailure {
    bool rootFails;
    int expectedResult;
    const char16_t* scanMessage;
    const char16_t* restoreMessage;
};

class OpenFailureTest : public RegistryModelTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailureTest, ShowsItsMessageLeavesListsAndRegistryAndNoHandleOpen)
{
    const OpenFailure& failure = GetParam();
    Printers({u"PCL Laser", u"A"});
    // A scan that works comes first, so that the lists hold something the failing calls could
    // wrongly clear.
    ASSERT_EQ(model.ScanPrinters(), CRegistry::kSuccess);
    Memory().failRoot = failure.rootFails;
    Memory().failPrinters = !failure.rootFails;
    DismissMessages(2);
    // The first scan logged a "close root" of its own, which could satisfy the order check at the
    // end.
    Platform().ClearLog();

    EXPECT_EQ(model.ScanPrinters(), failure.expectedResult);
    EXPECT_EQ(model.RestoreDefaults(), failure.expectedResult);

    EXPECT_EQ(MessageTexts(), (Strings{failure.scanMessage, failure.restoreMessage}));
    // Both queued answers were used: one message for each call, and no more.
    EXPECT_EQ(Platform().StepsLeft(), 0u);
    EXPECT_EQ(Names(model.m_listValid), Strings{u"PCL Laser"});
    EXPECT_EQ(Names(model.m_listInvalid), Strings{u"A"});
    EXPECT_EQ(Memory().Subkeys(u"Printers"), (Strings{u"PCL Laser", u"A"}));
    EXPECT_EQ(Memory().OpenHandles(), 0u);
    if (!failure.rootFails) {
        // The root is closed before the user is told.
        EXPECT_LT(LogIndex("close root"), LogIndex("message box: Failed to open Printer subkey"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    RootOrPrintersKey, OpenFailureTest,
    ::testing::Values(OpenFailure{true, CRegistry::kRootFailed, u"Failed to open Registry", u"Failed to open registry"},
                      OpenFailure{false, CRegistry::kPrintersKeyFailed, u"Failed to open Printer subkey",
                                  u"Failed to open Printer subkey"}),
    [](const ::testing::TestParamInfo<OpenFailure>& param) { return param.param.rootFails ? "Root" : "PrintersKey"; });

TEST_F(RegistryModelTest, FailedEnumerationStepEndsTheWalkSilently)
{
    Printers({u"A", u"PCL Laser", u"B", u"C"});
    // Indexes 0 and 1 give A and PCL Laser, and the step at 2 fails. It counts as the end of the
    // keys, so B and C go unread and the result is still success.
    Memory().failEnumAt = 2;
    EXPECT_EQ(model.ScanPrinters(), CRegistry::kSuccess);
    EXPECT_EQ(Names(model.m_listInvalid), Strings{u"A"});
    EXPECT_EQ(Names(model.m_listValid), Strings{u"PCL Laser"});
    Memory().failEnumAt = 1;
    EXPECT_EQ(model.RestoreDefaults(), CRegistry::kSuccess);
    // A was deleted, PCL Laser moved to index 0 and kept; index 1 failed.
    EXPECT_EQ(Memory().Subkeys(u"Printers"), (Strings{u"PCL Laser", u"B", u"C"}));
    EXPECT_TRUE(Platform().MessageBoxes().empty());
    EXPECT_EQ(Memory().OpenHandles(), 0u);
}

TEST_F(RegistryModelTest, ReadsTheLongestLegalNameAndWhatFollowsIt)
{
    // The neighbours matter too: a failed step ends the walk without a word, so if the long name
    // could not be read, B would be missing as well.
    const String16 longest(fw::kMaxKeyName, u'x');
    Printers({u"A", longest, u"B"});
    EXPECT_EQ(model.ScanPrinters(), CRegistry::kSuccess);
    EXPECT_EQ(Names(model.m_listInvalid), (Strings{u"B", longest, u"A"}));
    EXPECT_EQ(model.RestoreDefaults(), CRegistry::kSuccess);
    EXPECT_TRUE(Memory().Subkeys(u"Printers").empty());
}

TEST_F(RegistryModelTest, RestoreKeepsTheThreeNamesAndDeletesEveryInvalidOneInOneWalk)
{
    // Adjacent invalid entries, case variants, and an entry with a subtree.
    Printers({u"pcl laser", u"PORTS", u"A", u"B", u"PCL Laser 2", u"PCL Inkjet", u"C"});
    Memory().AddKey(u"Printers\\A\\Settings\\Tray");
    model.ScanPrinters();
    const Strings invalidBefore = Names(model.m_listInvalid);

    // A deletion moves the later entries down, so the walk stays at its index after one and steps
    // on only after a kept entry. Here index 0 is deleted five times, PCL Inkjet is kept there,
    // and C is met at index 1. Stepping on each time would pass over PORTS, right after the first
    // deletion.
    EXPECT_EQ(model.RestoreDefaults(), CRegistry::kSuccess);

    EXPECT_EQ(Memory().Subkeys(u"Printers"), Strings{u"PCL Inkjet"});
    EXPECT_FALSE(Memory().KeyExists(u"Printers\\A\\Settings"));
    EXPECT_TRUE(Platform().MessageBoxes().empty());
    EXPECT_EQ(Memory().OpenHandles(), 0u);
    // Restore leaves the lists as the last scan made them.
    EXPECT_EQ(Names(model.m_listInvalid), invalidBefore);
    EXPECT_EQ(Names(model.m_listValid), Strings{u"PCL Inkjet"});
}

TEST_F(RegistryModelTest, RestoreFlushesTheRootOnceAfterItsLastDeletionAndOnlyWhenItDeleted)
{
    Printers({u"A", u"PCL Laser", u"B"});
    EXPECT_EQ(model.RestoreDefaults(), CRegistry::kSuccess);
    const auto& log = Platform().Log();
    // The deletions of A and B share a single flush, and it comes while the keys are still open.
    EXPECT_EQ(std::count(log.begin(), log.end(), "flush root"), 1);
    EXPECT_LT(LogIndex("delete B"), LogIndex("flush root"));
    EXPECT_LT(LogIndex("flush root"), LogIndex("close Printers"));

    // Nothing deleted (nothing invalid, or another program was first): nothing flushed.
    Platform().ClearLog();
    Printers({u"C"});
    // Removes C just before the model tries to, so the model's own deletion changes nothing and
    // there is nothing to flush.
    Memory().beforeDeletion = [](headless::MemoryRegistry& registry, const String16& name) {
        registry.RemoveKey(u"Printers\\" + name);
    };
    EXPECT_EQ(model.RestoreDefaults(), CRegistry::kSuccess);
    EXPECT_EQ(LogIndex("flush root"), Platform().Log().size());
    EXPECT_TRUE(Platform().MessageBoxes().empty());
}

// A subtree's deletion that fails after removing part of it has still
// changed the registry: that is flushed, and the failure told.
TEST_F(RegistryModelTest, ADeletionThatFailsPartWayIsStillFlushed)
{
    Printers({u"Old", u"PCL Laser"});
    Memory().AddKey(u"Printers\\Old\\A");
    Memory().AddKey(u"Printers\\Old\\B");
    // The deletion of Old takes its subkey A and then fails, leaving Old with B. The model must
    // flush even though no deletion succeeded.
    Memory().partlyDeleted = {u"Old"};
    DismissMessages(1);
    EXPECT_EQ(model.RestoreDefaults(), CRegistry::kSuccess);
    EXPECT_EQ(MessageTexts(), Strings{u"Registry reset failed"});
    EXPECT_EQ(Memory().Subkeys(u"Printers\\Old"), Strings{u"B"});
    EXPECT_LT(LogIndex("delete Old failed after removing A"), LogIndex("flush root"));
    EXPECT_LT(LogIndex("flush root"), LogIndex("close root"));
}

TEST_F(RegistryModelTest, AFlushThatFailsIsAResetThatFailedToldOnceTheKeysAreClosed)
{
    // The invalid A is needed: without a deletion there is no flush to fail.
    Printers({u"A", u"PCL Laser"});
    Memory().failFlush = true;
    DismissMessages(1);
    // The result tells only whether the two keys could be opened. A failed flush or deletion still
    // returns success and reaches the user as a message.
    EXPECT_EQ(model.RestoreDefaults(), CRegistry::kSuccess);
    EXPECT_EQ(MessageTexts(), Strings{u"Registry reset failed"});
    EXPECT_LT(LogIndex("flush root failed"), LogIndex("close root"));
    EXPECT_LT(LogIndex("close root"), LogIndex("message box: Registry reset failed"));
    EXPECT_EQ(Memory().OpenHandles(), 0u);
}

TEST_F(RegistryModelTest, RestoreKeepsTheThreeNames)
{
    Printers({u"Ports", u"PCL Laser", u"PCL Inkjet"});
    EXPECT_EQ(model.RestoreDefaults(), CRegistry::kSuccess);
    EXPECT_EQ(Memory().Subkeys(u"Printers"), (Strings{u"Ports", u"PCL Laser", u"PCL Inkjet"}));
    EXPECT_TRUE(Platform().MessageBoxes().empty());
}

TEST_F(RegistryModelTest, RefusedDeletionsAreToldOnceEachAndTheWalkGoesOn)
{
    Printers({u"A", u"B", u"C", u"PCL Laser", u"D"});
    // A refused key stays in place, so the walk must step past it or it would meet A forever. A is
    // refused at 0, B deleted at 1, C refused at 1, PCL Laser kept at 2, and D deleted at 3.
    Memory().refusedDeletions = {u"A", u"C"};
    DismissMessages(2);
    EXPECT_EQ(model.RestoreDefaults(), CRegistry::kSuccess);
    EXPECT_EQ(MessageTexts(), (Strings{u"Registry reset failed", u"Registry reset failed"}));
    EXPECT_EQ(Memory().Subkeys(u"Printers"), (Strings{u"A", u"C", u"PCL Laser"}));
    EXPECT_EQ(Memory().OpenHandles(), 0u);
}

TEST_F(RegistryModelTest, AKeyAnotherProgramDeletedFirstIsGoneNotRefused)
{
    Printers({u"A", u"B", u"PCL Laser", u"C"});
    // A and B vanish just before the model deletes them, and C is left for the model itself.
    // Treating a vanished key as refused would step on to index 1 while B moved down to 0, and B
    // would survive.
    Memory().beforeDeletion = [](headless::MemoryRegistry& registry, const String16& name) {
        if (name != u"C") {
            registry.RemoveKey(u"Printers\\" + name);
        }
    };
    EXPECT_EQ(model.RestoreDefaults(), CRegistry::kSuccess);
    EXPECT_TRUE(Platform().MessageBoxes().empty());
    // The walk read the same index again each time: nothing was passed over.
    EXPECT_EQ(Memory().Subkeys(u"Printers"), Strings{u"PCL Laser"});
    EXPECT_EQ(Memory().OpenHandles(), 0u);
}

TEST_F(RegistryModelTest, RestoreWalksTheRegistryNotTheLists)
{
    Printers({u"PCL Laser"});
    model.ScanPrinters();
    // Added after the scan, so it is in neither list; it can be deleted only if the restore reads
    // the keys afresh.
    Printers({u"Added later"});
    EXPECT_EQ(model.RestoreDefaults(), CRegistry::kSuccess);
    EXPECT_EQ(Memory().Subkeys(u"Printers"), Strings{u"PCL Laser"});
}

TEST_F(RegistryModelTest, RestoreCreatesAMissingPrintersKey)
{
    // A missing printers key is no failure to open: as in a scan, it is created, found empty, and
    // the restore succeeds without a message.
    EXPECT_EQ(model.RestoreDefaults(), CRegistry::kSuccess);
    EXPECT_TRUE(Memory().KeyExists(u"Printers"));
    EXPECT_TRUE(Platform().MessageBoxes().empty());
}

} // namespace
