// The list box's item order: without regard to case, then exactly, ties in
// the order added; and the index each addition reports.
#include "platform/common/ListCollation.h"
#include "platform/common/SortedItems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

TEST(SortedItemsTest, AnyOrderOfAddingGivesTheListOrderAndTheRightIndices)
{
    const std::vector<String16> names = {u"b", u"A", u"a", u"B", u"PCL Laser", u"pcl laser", u"a", u"\u00E9", u"E", u"z"};
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<String16> order = names;
        // Ascending and descending runs (the fast ends) as well as shuffles.
        if (round % 3 == 1) {
            std::stable_sort(order.begin(), order.end(),
                             [](const String16& a, const String16& b) { return model::CompareListItems(a, b) < 0; });
        } else if (round % 3 == 2) {
            std::stable_sort(order.begin(), order.end(),
                             [](const String16& a, const String16& b) { return model::CompareListItems(a, b) > 0; });
        } else {
            std::shuffle(order.begin(), order.end(), random);
        }
        model::SortedItems items;
        std::vector<String16> expected; // the plain way: insert after equals
        for (const String16& name : order) {
            const auto at = std::upper_bound(expected.begin(), expected.end(), name, [](const String16& a, const String16& b) {
                return model::CompareListItems(a, b) < 0;
            });
            const auto index = static_cast<int>(at - expected.begin());
            expected.insert(at, name);
            ASSERT_EQ(items.Add(name), index) << "round " << round;
        }
        ASSERT_EQ(items.ToVector(), expected);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(items[i], expected[i]);
        }
    }
}

} // namespace
