/*
 * Keeps list box items sorted in one of two stores: a deque while each new item fits at an end,
 * then a tree that can also give an item's rank. Add picks the store, and the move to the tree is
 * one way until Clear. Both hold the same order, so indexes mean the same before and after the
 * move.
 */
#include "SortedItems.h"

#include "ListCollation.h"
#include "framework/KeyName.h"

#include <algorithm>

namespace model {

// The order of CompareListItems, on keys folded once.
bool SortedItems::Before::operator()(const Key& a, const Key& b) const
{
    if (const int folded = a.folded.compare(b.folded); folded != 0) {
        return folded < 0;
    }
    if (const int exact = a.text.compare(b.text); exact != 0) {
        return exact < 0;
    }
    // The number is unique within the tree, which would otherwise drop an item with the same text
    // as another.
    return a.order < b.order;
}

SortedItems::Key SortedItems::MakeKey(String16 text)
{
    String16 folded(text.size(), u'\0');
    std::transform(text.begin(), text.end(), folded.begin(), fw::FoldCase);
    return Key{std::move(folded), std::move(text), m_added++};
}

void SortedItems::MoveToTree()
{
    // Front to back, so equal items get rising numbers and keep their places.
    for (String16& item : m_ends) {
        m_tree.insert(MakeKey(std::move(item)));
    }
    m_ends.clear();
    m_inTree = true;
}

int SortedItems::Add(String16 item)
{
    if (!m_inTree) {
        if (m_ends.empty() || CompareListItems(item, m_ends.back()) >= 0) {
            m_ends.push_back(std::move(item));
            return static_cast<int>(m_ends.size()) - 1;
        }
        // Strictly less, since an equal item belongs behind the front one: adding B to B, C goes
        // to the tree and returns 1.
        if (CompareListItems(item, m_ends.front()) < 0) {
            m_ends.push_front(std::move(item));
            return 0;
        }
        MoveToTree();
    }
    const auto [at, inserted] = m_tree.insert(MakeKey(std::move(item)));
    return static_cast<int>(m_tree.order_of_key(*at));
}

void SortedItems::Clear()
{
    m_ends.clear();
    m_tree.clear();
    m_inTree = false;
    m_added = 0;
}

const String16& SortedItems::operator[](std::size_t index) const
{
    return m_inTree ? m_tree.find_by_order(index)->text : m_ends[index];
}

std::vector<String16> SortedItems::ToVector() const
{
    if (!m_inTree) {
        return std::vector<String16>(m_ends.begin(), m_ends.end());
    }
    std::vector<String16> items;
    items.reserve(m_tree.size());
    for (const Key& key : m_tree) {
        items.push_back(key.text);
    }
    return items;
}

} // namespace model
