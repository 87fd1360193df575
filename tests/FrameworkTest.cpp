/*
 * Checks three independent framework pieces with no dialog or registry: the string list, the
 * UTF-16 and UTF-8 conversions, and the order of list items.
 */
#include "framework/CStringList.h"
#include "framework/Text.h"
#include "platform/common/ListCollation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(StringListTest, GrowsAtTheHeadAcrossBlocksAndEmpties)
{
    // Blocks of 3 make ten names fill three blocks and begin a fourth.
    CStringList list(3);
    std::vector<String16> expected;
    for (int i = 0; i < 10; ++i) {
        const String16 name = u"n" + String16(1, static_cast<char16_t>(u'0' + i));
        list.AddHead(name);
        // Mirrors AddHead, so the expected order runs from n9 down to n0.
        expected.insert(expected.begin(), name);
    }
    EXPECT_EQ(list.GetCount(), 10u);
    EXPECT_EQ(std::vector<String16>(list.begin(), list.end()), expected);
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.begin(), list.end());
    list.AddHead(u"again");
    EXPECT_EQ(std::vector<String16>(list.begin(), list.end()), std::vector<String16>{u"again"});
}

TEST(TextTest, ConvertsBetweenUtf16AndUtf8ReplacingWhatIsInvalid)
{
    // These pairs must convert both ways; the invalid ones below are lossy and go one way.
    const std::pair<String16, std::string> valid[] = {
        {u"PCL Laser", "PCL Laser"},
        {u"Dru\u0308cker \u5370\u5237", "Dru\xCC\x88" "cker \xE5\x8D\xB0\xE5\x88\xB7"},
        {u"\U0001F5A8", "\xF0\x9F\x96\xA8"},
    };
    for (const auto& [wide, narrow] : valid) {
        EXPECT_EQ(fw::ToUtf8(wide), narrow);
        EXPECT_EQ(fw::FromUtf8(narrow), wide);
    }
    // A lone surrogate becomes U+FFFD, three bytes in UTF-8. The literal is split so that "b"
    // isn't read as another hex digit.
    EXPECT_EQ(fw::ToUtf8(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");
    // Each offending byte gives its own U+FFFD: the cut-short E5 8D gives two, not one.
    const std::pair<std::string, String16> invalid[] = {
        {"\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // a surrogate
        {"a\xE5\x8D", u"a\uFFFD\uFFFD"},         // cut short
        {"\xFF", u"\uFFFD"},
    };
    for (const auto& [narrow, wide] : invalid) {
        EXPECT_EQ(fw::FromUtf8(narrow), wide);
    }
}

TEST(ListCollationTest, IgnoresCaseAndNeverDependsOnInsertionOrder)
{
    std::vector<String16> names{u"beta", u"Alpha", u"alpha", u"\u00C9clair", u"\u00E9clair", u"ALPHA", u"b", u"Beta"};
    std::vector<String16> shuffled(names.rbegin(), names.rend());
    const auto less = [](const String16& a, const String16& b) { return model::CompareListItems(a, b) < 0; };
    std::sort(names.begin(), names.end(), less);
    std::sort(shuffled.begin(), shuffled.end(), less);
    // Equality needs a tie-break between names differing only in case, since std::sort may leave
    // equal items in any order.
    EXPECT_EQ(names, shuffled);
    EXPECT_EQ(names, (std::vector<String16>{u"ALPHA", u"Alpha", u"alpha", u"b", u"Beta", u"beta", u"\u00C9clair",
                                            u"\u00E9clair"}));
}

} // namespace
