/*
 * Checks the parser of resource scripts, first on the dialog built into the program, compared
 * field by field with literal values, and then on short scripts written out here.
 * ParseResourceScript takes the script and, as a second text, the #define lines in which it looks
 * up names. Scripts that parse are judged by the values they give, those that do not by a fragment
 * of the ScriptError message.
 */
#include "platform/common/ResourceScript.h"
#include "res/resource.h"

#include <gtest/gtest.h>

namespace {

TEST(ResourceScriptTest, MainDialogTemplateIsAsDesigned)
{
    const model::DialogTemplate* dialog = model::BuiltInResources().FindDialog(IDD_MAIN);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->style, 0x90C800C0u);
    EXPECT_EQ(dialog->exStyle, 0x80040000u);
    EXPECT_EQ((std::vector<int>{dialog->x, dialog->y, dialog->width, dialog->height}),
              (std::vector<int>{0, 0, 272, 228}));
    EXPECT_EQ(dialog->caption, u"Ostrevane");
    EXPECT_EQ(dialog->fontSize, 8);
    EXPECT_EQ(dialog->fontName, u"System");

    struct Expected {
        int id;
        const char16_t* className;
        const char16_t* text;
        int x, y, width, height;
        std::uint32_t style;
    };
    // Both labels have the id -1, so rows are matched to controls by position and not by id. The
    // rows must therefore stay in the template's order.
    const Expected controls[] = {
        {1000, u"Button", u"Exit", 182, 204, 83, 14, 0x50010000},
        {1001, u"ListBox", u"", 7, 27, 258, 68, 0x50A10103},
        {1002, u"ListBox", u"", 7, 124, 258, 77, 0x50A10103},
        {-1, u"Static", u"Invalid Printers", 8, 14, 51, 8, 0x50020000},
        {-1, u"Static", u"Valid Printers", 8, 111, 51, 8, 0x50020000},
        {1003, u"Button", u"Scan Printer Registry", 7, 204, 83, 14, 0x50010000},
        {1004, u"Button", u"Restore Deafult", 93, 204, 83, 14, 0x50010000},
    };
    // The loop below indexes the dialog's controls by the table's length, so a differing count has
    // to stop the test here.
    ASSERT_EQ(dialog->controls.size(), std::size(controls));
    for (std::size_t i = 0; i < std::size(controls); ++i) {
        const model::ControlTemplate& actual = dialog->controls[i];
        const Expected& expected = controls[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(actual.id, expected.id);
        EXPECT_EQ(actual.className, expected.className);
        EXPECT_EQ(actual.text, expected.text);
        EXPECT_EQ((std::vector<int>{actual.x, actual.y, actual.width, actual.height}),
                  (std::vector<int>{expected.x, expected.y, expected.width, expected.height}));
        EXPECT_EQ(actual.style, expected.style);
    }
    EXPECT_TRUE(model::BuiltInResources().HasIcon(IDI_MAIN));
}

TEST(ResourceScriptTest, ReadsNamesQuotesAndOrExpressions)
{
    // The names come from the second argument: ONE | 0x10 is 0x1 | 0x10 = 0x11 for the dialog, and
    // ONE | 0x2 is 0x3 for the button. Within a quoted string two quotes stand for one, so the
    // caption reads Say "hi".
    const auto set = model::ParseResourceScript(
        "#include \"ids.h\"\n"
        "7 DIALOGEX 1, 2, 30, 40\n"
        "STYLE ONE | 0x10\n"
        "CAPTION \"Say \"\"hi\"\"\"\n"
        "BEGIN\n"
        "  CONTROL \"OK\", ID_OK, \"Button\", ONE | 0x2, 1, 1, 10, 10 // trailing comment\n"
        "END\n",
        "#define ONE 0x1\n#define ID_OK 42\n");
    ASSERT_EQ(set.dialogs.size(), 1u);
    EXPECT_EQ(set.dialogs[0].style, 0x11u);
    EXPECT_EQ(set.dialogs[0].caption, u"Say \"hi\"");
    ASSERT_EQ(set.dialogs[0].controls.size(), 1u);
    EXPECT_EQ(set.dialogs[0].controls[0].id, 42);
    EXPECT_EQ(set.dialogs[0].controls[0].style, 0x3u);
}

TEST(ResourceScriptTest, RejectsWhatItCannotReadNamingTheLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1 DIALOGEX 0, 0, 1, 1\nCAPTION \"open\nBEGIN\nEND\n", "line 2: unterminated string"},
        {"1 DIALOGEX 0, 0, 1, 1\nBEGIN\nCONTROL \"x\", NOPE, \"Button\", 0, 0, 0, 1, 1\nEND\n", "line 3: unknown name NOPE"},
        {"1 MENU\n", "line 1: unknown resource type MENU"},
        {"1 DIALOGEX 0, 0, 1\nBEGIN\nEND\n", "line 2: expected ','"},
        {"1 DIALOGEX 0, 0, 1, 1\nBEGIN\nCONTROL \"x\", 1, \"Button\", 0, 0, 0, 1, 1\n", "line 4: expected CONTROL"},
        {"1 VERSIONINFO\nBEGIN\n", "expected END"},
    };
    for (const auto& [script, message] : cases) {
        SCOPED_TRACE(script);
        try {
            model::ParseResourceScript(script, "");
            ADD_FAILURE() << "accepted";
        } catch (const model::ScriptError& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

} // namespace
