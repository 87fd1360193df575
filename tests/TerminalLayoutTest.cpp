/*
 * Tests what the terminal shows: how raw names become printable text, how that text is measured,
 * cut and wrapped in columns, and how the dialog template is laid out on a grid of characters. The
 * text tests depend on the process's locale and on the switch set by UseUnicode, which their
 * fixture sets anew before each one. The layout tests take the built-in dialog, lay it out for
 * screens of several sizes and compare the resulting rectangles with the template's own units.
 */
#include "platform/common/ResourceScript.h"
#include "platform/terminal/Layout.h"
#include "platform/terminal/TerminalText.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <clocale>
#include <tuple>
#include <vector>
#include <utility>

namespace {

class TerminalTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The locale and the Unicode switch outlast a test, and some tests below turn them off
        // without putting them back, so both are set here every time.
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
        terminal::UseUnicode(true);
    }
};

using ShownCases = std::vector<std::pair<std::u16string, std::wstring>>;

void ExpectShown(const ShownCases& cases)
{
    for (const auto& [raw, shown] : cases) {
        EXPECT_EQ(terminal::Sanitize(raw), shown);
    }
}

TEST_F(TerminalTextTest, NothingAterminalWouldObeyGetsThrough)
{
    // A code point is written with at least four hex digits, as U+0007 or U+1F5A8. A surrogate
    // without its partner is shown as the bare unit, while a proper pair counts as one character
    // and is drawn.
    ExpectShown({
        {u"\x1b]0;title\x07", L"<U+001B>]0;title<U+0007>"},
        {u"a\tb\r\nc", L"a<U+0009>b<U+000D><U+000A>c"},
        {u"del\x7f", L"del<U+007F>"},
        {u"c1\u009b2J", L"c1<U+009B>2J"},         // CSI as a single C1 control
        {u"lone\xD800!", L"lone<U+D800>!"},
        {u"\u6253\u5370\u673a", L"\u6253\u5370\u673a"},
        {u"\U0001F5A8", L"\U0001F5A8"},
        // Drawn reordered by a bidi terminal, this would read "PCL Laser".
        {u"\u202EresaL LCP", L"<U+202E>resaL LCP"},
        {u"a\u2066b\u2069\u200E\u200F\u061C\u202A\u202B\u202C\u202D", L"a<U+2066>b<U+2069><U+200E><U+200F><U+061C>"
                                                               L"<U+202A><U+202B><U+202C><U+202D>"},
        // Names that would look like "PCL Laser" with nothing between.
        {u"PCL\u200B Laser\uFEFF\u2060\u00AD", L"PCL<U+200B> Laser<U+FEFF><U+2060><U+00AD>"},
        {u"x\U000E0041", L"x<U+E0041>"},
        // Look-alikes: other spaces, separators, private use, noncharacters.
        {u"PCL\u00A0Laser", L"PCL<U+00A0>Laser"},
        {u"PCL\u2028Laser\u2029\u3000\u2007", L"PCL<U+2028>Laser<U+2029><U+3000><U+2007>"},
        {u"P\uE000\U000F0001\U0010FFFD", L"P<U+E000><U+F0001><U+10FFFD>"},
        {u"x\uFDD0\uFFFE\U0001FFFF", L"x<U+FDD0><U+FFFE><U+1FFFF>"},
        // A mark that would join onto what stands before the name; within it, drawn.
        {u"\u0301PCL Laser", L"<U+0301>PCL Laser"},
        {u"e\u0301", L"e\u0301"},
        // Spaces at either end, never inside.
        {u"PCL Laser ", L"PCL Laser<U+0020>"},
        {u"  PCL", L"<U+0020><U+0020>PCL"},
        {u" ", L"<U+0020>"},
    });
}

TEST_F(TerminalTextTest, OutsideUtf8WhatTheCharacterSetLacksIsShownByCodePoint)
{
    // The plain C locale has no character beyond ASCII, so even an accented letter falls back to
    // its code point. The next test's SetUp restores both settings.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    terminal::UseUnicode(false);
    ExpectShown({
        {u"Caf\u00E9", L"Caf<U+00E9>"},
        {u"Caf\u00E8", L"Caf<U+00E8>"},
        {u"\u6253\u5370\u673a", L"<U+6253><U+5370><U+673A>"},
        {u"\U0001F5A8 printer", L"<U+1F5A8> printer"},
        {u"Dr\u00FCcker\x1b", L"Dr<U+00FC>cker<U+001B>"},
    });
}

TEST_F(TerminalTextTest, MeasuresColumnsAndCutsWithAnEllipsis)
{
    // These three characters take two columns each, and a combining mark takes none, so the letter
    // e with its accent measures 1.
    EXPECT_EQ(terminal::Columns(L"\u6253\u5370\u673a"), 6);
    EXPECT_EQ(terminal::Columns(L"e\u0301"), 1);
    EXPECT_EQ(terminal::Fit(L"short", 10), L"short");
    // The ellipsis counts as one of the 5 columns, which leaves four for letters.
    EXPECT_EQ(terminal::Fit(L"abcdefgh", 5), L"abcd\u2026");
    // A wide character that would straddle the edge is left out whole.
    EXPECT_EQ(terminal::Fit(L"ab\u6253\u5370", 4), L"ab\u2026");
    // The text is exactly 4 columns wide, since the accent adds nothing, and stays whole. One more
    // letter makes it 5, and the cut then keeps the accent together with its e.
    EXPECT_EQ(terminal::Fit(L"abe\u0301f", 4), L"abe\u0301f");
    EXPECT_EQ(terminal::Fit(L"abe\u0301fg", 4), L"abe\u0301\u2026");
    terminal::UseUnicode(false);
    // Without Unicode the ellipsis is three dots, so only two of the 5 columns are left for
    // letters.
    EXPECT_EQ(terminal::Fit(L"abcdefgh", 5), L"ab...");
}

TEST_F(TerminalTextTest, WrapsBetweenWordsAndCutsAWordLongerThanALine)
{
    using Lines = std::vector<std::wstring>;
    // A line takes words while they fit, the space between them included: "Please make the" is 15
    // columns and " terminal" would make it 24, over 20. A text exactly as wide as the line stays
    // on one. A word longer than a line gets a line to itself and is cut with an ellipsis, and an
    // empty text gives no lines at all.
    const std::tuple<std::wstring, int, Lines> cases[] = {
        {L"Please make the terminal at least 70x13 (it is 20x6).", 20,
         Lines{L"Please make the", L"terminal at least", L"70x13 (it is 20x6)."}},
        {L"one two", 7, Lines{L"one two"}},
        {L"one two", 6, Lines{L"one", L"two"}},
        {L"\u6253\u5370 \u673a", 4, Lines{L"\u6253\u5370", L"\u673a"}},
        {L"a enormous b", 5, Lines{L"a", L"enor\u2026", L"b"}},
        {L"", 5, Lines{}},
    };
    for (const auto& [text, columns, lines] : cases) {
        EXPECT_EQ(terminal::Wrap(text, columns), lines) << columns;
    }
}

// Checks what must hold at any size that fits. The rectangles in the layout stand in the same
// order as the template's controls, so one index serves both.
void ExpectControlsWholeAndApart(const terminal::DialogLayout& layout, const model::DialogTemplate& dialog)
{
    for (std::size_t a = 0; a < layout.controls.size(); ++a) {
        const terminal::Rect& first = layout.controls[a];
        EXPECT_GT(first.width, 0);
        // Lists keep their frame and two names; every other control a row.
        EXPECT_GE(first.height, dialog.controls[a].className == u"ListBox" ? 4 : 1) << "control " << a;
        EXPECT_GE(first.top, layout.client.top);
        EXPECT_LE(first.Bottom(), layout.client.Bottom());
        // Starting at a + 1 visits each pair once. The order test below therefore looks only at
        // pairs in which the earlier control is the upper one.
        for (std::size_t b = a + 1; b < layout.controls.size(); ++b) {
            const terminal::Rect& second = layout.controls[b];
            // Right() and Bottom() lie one past the last cell, so rectangles that merely touch
            // count as apart.
            const bool apart = first.Right() <= second.left || second.Right() <= first.left ||
                               first.Bottom() <= second.top || second.Bottom() <= first.top;
            EXPECT_TRUE(apart) << "controls " << a << " and " << b;
            // Above in the template, above on the screen.
            if (dialog.controls[a].y + dialog.controls[a].height <= dialog.controls[b].y) {
                EXPECT_LE(first.Bottom(), second.top) << "controls " << a << " and " << b;
            }
        }
    }
    // The 9 is the length of the caption, Ostrevane.
    EXPECT_GT(layout.okBox.left, layout.window.left + 2 + 9) << "the caption's boxes clear of its text";
    // Exactly one column separates the two boxes.
    EXPECT_EQ(layout.okBox.Right() + 1, layout.closeBox.left);
}

TEST(TerminalLayoutTest, ControlsKeepApartAndTheDialogStaysCentredOnTheScreen)
{
    const model::DialogTemplate& dialog = *model::BuiltInResources().FindDialog(IDD_MAIN);
    const terminal::DialogLayout layout = terminal::LayOut(dialog, 100, 40);
    // Four units make a column and eight make a row, with 2 more each way for the window around
    // the client area: 272 / 4 + 2 = 70 columns and 228 / 8 + 2 = 30 rows. On 100 by 40 that puts
    // the window at column 15 and row 5.
    EXPECT_EQ(layout.window.width, 272 / 4 + 2);
    EXPECT_EQ(layout.window.height, 228 / 8 + 2);
    EXPECT_EQ(layout.window.left, (100 - layout.window.width) / 2);
    EXPECT_EQ(layout.window.top, (40 - layout.window.height) / 2);
    EXPECT_TRUE(layout.fits);
    ExpectControlsWholeAndApart(layout, dialog);
    // The labels may run on into the free space to their right.
    EXPECT_GE(terminal::LabelColumns(layout, 3), 16);

    const terminal::DialogLayout small = terminal::LayOut(dialog, 50, 20);
    EXPECT_FALSE(small.fits);
    // Centring 70 columns on a screen of 50 would give -10, so the window starts at the screen's
    // edge instead.
    EXPECT_EQ(small.window.left, 0);
    EXPECT_EQ(small.window.top, 0);
}

TEST(TerminalLayoutTest, WithThirtyRowsOrMoreARowIsEightUnits)
{
    const model::DialogTemplate& dialog = *model::BuiltInResources().FindDialog(IDD_MAIN);
    for (const int rows : {30, 31, 60}) {
        const terminal::DialogLayout layout = terminal::LayOut(dialog, 70, rows);
        for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
            const model::ControlTemplate& control = dialog.controls[i];
            // Top and bottom are each divided by 8 and rounded down, not the height. The lower
            // list runs from 124 / 8 = 15 to 201 / 8 = 25, which is just where the buttons begin,
            // 204 / 8 = 25.
            EXPECT_EQ(layout.controls[i].top - layout.client.top, control.y / 8) << rows << " rows, control " << i;
            EXPECT_EQ(layout.controls[i].Bottom() - layout.client.top, (control.y + control.height) / 8);
        }
    }
}

TEST(TerminalLayoutTest, FewerRowsCompressTheTemplateDownToThirteen)
{
    const model::DialogTemplate& dialog = *model::BuiltInResources().FindDialog(IDD_MAIN);
    // The full dialog needs 30 rows, so 29 is the first height at which rows must be given up.
    for (int rows = 29; rows >= 13; --rows) {
        SCOPED_TRACE(rows);
        const terminal::DialogLayout layout = terminal::LayOut(dialog, 80, rows);
        EXPECT_TRUE(layout.fits);
        EXPECT_EQ(layout.window.top, 0);
        EXPECT_EQ(layout.window.height, rows) << "every row used";
        ExpectControlsWholeAndApart(layout, dialog);
    }
    // Each size falls one short in one direction only, 12 rows or 69 columns, and the size
    // reported as needed is the same for both.
    for (const auto& [columns, rows] : {std::pair{80, 12}, std::pair{69, 24}}) {
        const terminal::DialogLayout tooSmall = terminal::LayOut(dialog, columns, rows);
        EXPECT_FALSE(tooSmall.fits);
        EXPECT_EQ(tooSmall.neededColumns, 70);
        EXPECT_EQ(tooSmall.neededRows, 13);
    }
}

} // namespace
