/*
 * Runs the whole application through RunApplication on a scripted platform, then checks the log,
 * the message boxes and what is left in theApp. Failures, resources and user steps are set up
 * before that call, because it returns only after the dialog has ended.
 */
#include "ToolFixture.h"
#include "app/MainApp.h"

namespace {

using headless::User;

class ApplicationTest : public ToolTest {};

TEST_F(ApplicationTest, RunsTheDialogOnceAndNamesMessagesAfterTheExecutable)
{
    Memory().failPrinters = true;
    DismissMessages(1);
    // The main window is checked inside this step because m_pMainWnd is null again once
    // RunApplication returns.
    Platform().Then([](User& user) {
        EXPECT_EQ(theApp.m_pMainWnd->GetSafeHwnd(), model::ModelWindowing::Handle(&const_cast<model::DialogWindow&>(user.Dialog())));
        user.Escape();
    });
    AppStartInfo start;
    start.modulePath = u"C:\\Program Files\\Tools\\printer.fix.exe";
    RunApplication(start);

    EXPECT_EQ(theApp.AppName(), u"printer.fix");
    ASSERT_EQ(Platform().MessageBoxes().size(), 1u);
    EXPECT_EQ(Platform().MessageBoxes()[0].caption, u"printer.fix");
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    EXPECT_FALSE(Platform().ScriptRanOut());
    // One dialog, then the end: no second dialog follows.
    EXPECT_EQ(LogIndex("dialog 102 destroyed") + 1, Platform().Log().size());
}

TEST_F(ApplicationTest, NameComesFromTheFileNameWithoutDirectoryAndLastExtension)
{
    // The directory has to go before the extension: cutting "/opt/my.tools/run" at its last dot
    // first would lose "run".
    const std::pair<String16, String16> cases[] = {
        {u"/usr/bin/ostrevane", u"ostrevane"},
        {u"C:\\x\\Ostrevane.EXE", u"Ostrevane"},
        {u"./fix.printers.exe", u"fix.printers"},
        {u"plain", u"plain"},
        {u"/opt/my.tools/run", u"run"},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(fw::AppNameFromPath(path), name);
    }
    // On POSIX a backslash is part of the name.
    EXPECT_EQ(fw::AppNameFromPath(u"/tmp/back\\slash.v2", u"/"), u"back\\slash");
}

TEST_F(ApplicationTest, MissingTemplateEndsAtOnceShowingNothing)
{
    // Has the icon but no dialog template.
    const model::ResourceSet withoutDialog{{}, {IDI_MAIN}};
    Platform().UseResources(withoutDialog);
    Printers({u"A"});
    AppStartInfo start;
    start.modulePath = u"/usr/bin/ostrevane";
    RunApplication(start);
    // Compares the whole log, so any further step after the missing template fails the test.
    EXPECT_EQ(Platform().Log(), std::vector<std::string>{"dialog 102 has no template"});
    EXPECT_TRUE(Platform().MessageBoxes().empty());
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
}

} // namespace
