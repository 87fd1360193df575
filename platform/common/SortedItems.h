#pragma once
// The items of a sorted list box: in list order, an item added after those
// that compare equal to it. Names mostly come sorted one way or the other;
// while each goes to an end, adding costs O(1). Once one goes in between, the
// items move to an order-statistics tree where adding and reading by index
// cost O(log n), so filling a list of n names costs O(n log n) at worst.
#include "framework/Text.h"

#include <cstdint>
#include <deque>
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <vector>

namespace model {

class SortedItems {
public:
    // Returns the new item's index.
    int Add(String16 item);
    void Clear();
    std::size_t size() const { return m_inTree ? m_tree.size() : m_ends.size(); }
    bool empty() const { return size() == 0; }
    const String16& operator[](std::size_t index) const;
    std::vector<String16> ToVector() const;

private:
    struct Key {
        String16 folded;     // compared first, without folding again
        String16 text;       // then as it is
        std::uint64_t order; // ties go in the order the items came
    };
    struct Before {
        bool operator()(const Key& a, const Key& b) const;
    };
    using Tree = __gnu_pbds::tree<Key, __gnu_pbds::null_type, Before, __gnu_pbds::rb_tree_tag,
                                  __gnu_pbds::tree_order_statistics_node_update>;

    Key MakeKey(String16 text);
    void MoveToTree();

    std::deque<String16> m_ends;
    Tree m_tree;
    bool m_inTree = false;
    std::uint64_t m_added = 0;
};

} // namespace model
