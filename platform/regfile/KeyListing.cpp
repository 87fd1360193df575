#include "KeyListing.h"

#include "UndoCheck.h"

#include "framework/KeyName.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace regfile {
namespace {

// Whether `a` comes before `b` by the values of their units; equal runs
// are passed over four units at a time.
bool UnitsBefore(std::u16string_view a, std::u16string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t at = 0;
    for (; at + 4 <= common; at += 4) {
        std::uint64_t wordA = 0;
        std::uint64_t wordB = 0;
        std::memcpy(&wordA, a.data() + at, sizeof wordA);
        std::memcpy(&wordB, b.data() + at, sizeof wordB);
        if (wordA != wordB) {
            break;
        }
    }
    for (; at < common; ++at) {
        if (a[at] != b[at]) {
            return a[at] < b[at];
        }
    }
    return a.size() < b.size();
}

} // namespace

KeyListing::KeyListing(const RegDocument& document, KeyPath key)
    : m_document(document), m_key(std::move(key)), m_exists(m_key.empty())
{
    String16 prefix;
    for (const String16& name : m_key) {
        prefix += (prefix.empty() ? u"" : u"\\") + name;
    }
    m_childStart = prefix.empty() ? 0 : prefix.size() + 1;
    m_asciiKey = std::all_of(prefix.begin(), prefix.end(), [](char16_t unit) { return unit < 0x80; });
    // For sorting, the children's names are folded once, into one buffer;
    // entries refer to it, so that sorting moves small records and no name
    // is allocated on its own.
    struct Entry {
        std::uint32_t start; // in the buffer
        std::uint32_t length;
        std::uint32_t section;
    };
    std::vector<Entry> entries;
    String16 folded;
    String16 path;
    // The name folded into the buffer from `start` on, for section `section`.
    const auto addEntry = [&entries, &folded](std::uint32_t start, std::size_t section) {
        if (folded.size() > start) {
            entries.push_back(Entry{start, static_cast<std::uint32_t>(folded.size() - start),
                                    static_cast<std::uint32_t>(section)});
        }
    };
    const RegDocument::Prefix lookedFor(prefix);
    if (lookedFor.underPrinters) {
        // Room made once: grown by doubling, they would touch twice the memory.
        entries.reserve(document.SectionsUnderPrinters());
        folded.reserve(document.NameUnitsUnderPrinters());
    }
    // Whether the path starts with the prefix, letter case aside, where
    // Starts could not tell from the raw name.
    const auto startsWithPrefix = [&prefix](const String16& candidate) {
        if (candidate.size() < prefix.size()) {
            return false;
        }
        for (std::size_t at = 0; at < prefix.size(); ++at) {
            if (fw::FoldCase(candidate[at]) != fw::FoldCase(prefix[at])) {
                return false;
            }
        }
        return true;
    };
    for (std::size_t i = 0; i < document.SectionCount(); ++i) {
        const RegDocument::PrefixMatch match =
            document.IsKeySection(i) ? document.Starts(i, lookedFor) : RegDocument::PrefixMatch::No;
        if (match == RegDocument::PrefixMatch::No) {
            continue;
        }
        if (match == RegDocument::PrefixMatch::Yes && m_asciiKey) {
            // The key's path is known to be there: its child's name is read alone.
            m_exists = true;
            const auto start = static_cast<std::uint32_t>(folded.size());
            document.AppendFoldedNameAfter(i, m_childStart, folded);
            addEntry(start, i);
            continue;
        }
        document.PathOf(i, path);
        // The path is the key's own, or runs on below it past a '\'.
        const std::size_t childStart = m_childStart;
        if (match == RegDocument::PrefixMatch::Maybe &&
            (!startsWithPrefix(path) ||
             (path.size() > prefix.size() && !prefix.empty() && path[prefix.size()] != u'\\'))) {
            continue;
        }
        m_exists = true;
        if (childStart < path.size()) {
            const std::size_t childEnd = std::min(path.find(u'\\', childStart), path.size());
            const auto start = static_cast<std::uint32_t>(folded.size());
            std::transform(path.begin() + static_cast<std::ptrdiff_t>(childStart),
                           path.begin() + static_cast<std::ptrdiff_t>(childEnd), std::back_inserter(folded), fw::FoldCase);
            addEntry(start, i);
        }
    }
    const auto foldedName = [&folded](const Entry& entry) {
        return std::u16string_view(folded).substr(entry.start, entry.length);
    };
    const auto before = [&foldedName](const Entry& a, const Entry& b) {
        return UnitsBefore(foldedName(a), foldedName(b));
    };
    // Files come mostly sorted: exported ones wholly, hand-edited ones but
    // for a few names. Those few are taken out, sorted, and merged back:
    // linear for a file in order, never worse than sorting it all. Stable:
    // names equal to one taken out were all met before it, and stay first.
    // The others keep their places, moved up, and the merge fills the room
    // left behind them from its end.
    if (!std::is_sorted(entries.begin(), entries.end(), before)) {
        std::vector<Entry> outOfOrder;
        std::size_t inOrder = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (inOrder == 0 || !before(entries[i], entries[inOrder - 1])) {
                entries[inOrder++] = entries[i];
            } else {
                outOfOrder.push_back(entries[i]);
            }
        }
        std::stable_sort(outOfOrder.begin(), outOfOrder.end(), before);
        for (std::size_t to = entries.size(), left = outOfOrder.size(); left > 0;) {
            const bool keptLast = inOrder > 0 && before(outOfOrder[left - 1], entries[inOrder - 1]);
            entries[--to] = keptLast ? entries[--inOrder] : outOfOrder[--left];
        }
    }
    m_sections.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (i == 0 || before(entries[i - 1], entry)) { // in order: a name unlike the one before
            const auto at = static_cast<std::uint32_t>(m_sections.size());
            m_children.push_back(Child{at, at});
        }
        m_sections.push_back(entry.section);
        ++m_children.back().sectionsEnd;
    }
}

std::u16string_view KeyListing::NameOf(const Child& child) const
{
    if (m_asciiKey) {
        m_document.NameAfter(m_sections[child.sectionsBegin], m_childStart, m_name);
        return m_name;
    }
    m_document.PathOf(m_sections[child.sectionsBegin], m_path);
    const std::size_t end = std::min(m_path.find(u'\\', m_childStart), m_path.size());
    m_name.assign(m_path, m_childStart, end - m_childStart);
    return m_name;
}

std::optional<std::u16string_view> KeyListing::At(std::size_t index)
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
            return NameOf(m_children[position]);
        }
        ++live;
    }
    return std::nullopt;
}

std::vector<KeyListing::Child>::const_iterator KeyListing::Find(const String16& name) const
{
    if (m_found && name == m_foundName) {
        const auto at = m_children.begin() + static_cast<std::ptrdiff_t>(m_foundAt);
        return at->gone ? m_children.end() : at;
    }
    // A walk deletes the subkey it has just read: try that one first.
    auto at = m_children.begin() + static_cast<std::ptrdiff_t>(m_cursorPosition);
    if (at == m_children.end() || fw::CompareKeyNames(NameOf(*at), name) != 0) {
        at = std::lower_bound(m_children.begin(), m_children.end(), name,
                              [this](const Child& child, const String16& key) {
                                  return fw::CompareKeyNames(NameOf(child), key) < 0;
                              });
    }
    if (at == m_children.end() || at->gone || fw::CompareKeyNames(NameOf(*at), name) != 0) {
        return m_children.end();
    }
    m_found = true;
    m_foundName = name;
    m_foundAt = static_cast<std::size_t>(at - m_children.begin());
    return at;
}

bool KeyListing::Contains(const String16& name) const
{
    return Find(name) != m_children.end();
}

const std::string& KeyListing::UndoProblemOf(const String16& name)
{
    static const std::string kNone;
    const auto found = Find(name);
    if (found == m_children.end()) {
        return kNone;
    }
    if (m_undoProblems.empty()) {
        // The children's sections lie one child after another.
        std::vector<std::size_t> ends;
        ends.reserve(m_children.size());
        for (const Child& child : m_children) {
            ends.push_back(child.sectionsEnd);
        }
        m_undoProblems = UndoProblems(m_document, std::vector<std::size_t>(m_sections.begin(), m_sections.end()), ends);
    }
    return m_undoProblems[static_cast<std::size_t>(found - m_children.begin())];
}

bool KeyListing::Remove(const String16& name, RegDocument& document)
{
    const auto found = Find(name);
    if (found == m_children.end()) {
        return false;
    }
    Child& child = m_children[static_cast<std::size_t>(found - m_children.begin())];
    for (std::uint32_t i = child.sectionsBegin; i < child.sectionsEnd; ++i) {
        document.DeleteSection(m_sections[i]);
    }
    child.gone = true;
    if (static_cast<std::size_t>(found - m_children.begin()) < m_cursorPosition) {
        --m_cursorLive;
    }
    return true;
}

std::vector<String16> KeyListing::TakeRemovedUnwritten()
{
    std::vector<String16> names;
    for (Child& child : m_children) {
        if (child.gone && !child.goneWritten) {
            names.emplace_back(NameOf(child));
            child.goneWritten = true;
        }
    }
    return names;
}

std::vector<String16> KeyListing::Removed() const
{
    std::vector<String16> names;
    for (const Child& child : m_children) {
        if (child.gone) {
            names.emplace_back(NameOf(child));
        }
    }
    return names;
}

} // namespace regfile
