#include "KeyListing.h"

#include "platform/common/ListCollation.h"

#include <algorithm>
#include <unordered_map>

namespace regfile {

int CompareKeyNames(std::u16string_view a, std::u16string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const char16_t fa = model::FoldCase(a[i]);
        const char16_t fb = model::FoldCase(b[i]);
        if (fa != fb) {
            return fa < fb ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

KeyListing::KeyListing(const RegDocument& document, const KeyPath& key) : m_exists(key.empty())
{
    std::unordered_map<String16, std::size_t> byFoldedName;
    KeyPath path;
    String16 folded;
    for (std::size_t i = 0; i < document.SectionCount(); ++i) {
        if (!document.IsKeySection(i)) {
            continue;
        }
        document.PathOf(i, path);
        if (path.size() < key.size() ||
            !std::equal(key.begin(), key.end(), path.begin(), [](const String16& a, const String16& b) {
                return CompareKeyNames(a, b) == 0;
            })) {
            continue;
        }
        m_exists = true;
        if (path.size() == key.size()) {
            continue;
        }
        const String16& name = path[key.size()];
        folded.resize(name.size());
        std::transform(name.begin(), name.end(), folded.begin(), model::FoldCase);
        const auto [at, added] = byFoldedName.try_emplace(folded, m_children.size());
        if (added) {
            m_children.push_back(Child{name, {}});
        }
        m_children[at->second].sections.push_back(static_cast<std::uint32_t>(i));
    }
    std::sort(m_children.begin(), m_children.end(),
              [](const Child& a, const Child& b) { return CompareKeyNames(a.name, b.name) < 0; });
}

const String16* KeyListing::At(std::size_t index)
{
    if (index < m_cursorLive) {
        m_cursorLive = 0;
        m_cursorPosition = 0;
    }
    for (std::size_t position = m_cursorPosition, live = m_cursorLive; position < m_children.size(); ++position) {
        if (m_children[position].gone) {
            continue;
        }
        if (live == index) {
            m_cursorLive = live;
            m_cursorPosition = position;
            return &m_children[position].name;
        }
        ++live;
    }
    return nullptr;
}

bool KeyListing::Remove(const String16& name, RegDocument& document)
{
    const auto at = std::lower_bound(m_children.begin(), m_children.end(), name, [](const Child& child, const String16& n) {
        return CompareKeyNames(child.name, n) < 0;
    });
    if (at == m_children.end() || at->gone || CompareKeyNames(at->name, name) != 0) {
        return false;
    }
    for (const std::uint32_t section : at->sections) {
        document.DeleteSection(section);
    }
    at->gone = true;
    const auto position = static_cast<std::size_t>(at - m_children.begin());
    if (position < m_cursorPosition) {
        --m_cursorLive;
    }
    return true;
}

} // namespace regfile
