#pragma once
// The subkeys of one key of a document, in case-insensitive order, with the
// sections that make up each one's subtree. Deleted subkeys leave the listing;
// enumeration by index renumbers the rest, and a walk that goes up by one
// index or stays on it costs constant time a step. A subkey's name is read
// from the document when asked for, not kept twice.
#include "RegDocument.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace regfile {

class KeyListing {
public:
    // One pass over the document's sections; the listing reads the
    // document's names for as long as it lives.
    KeyListing(const RegDocument& document, KeyPath key);

    const KeyPath& Key() const { return m_key; }
    bool KeyExists() const { return m_exists; }
    // The name of the subkey at `index`, among those not deleted; valid
    // until the listing is asked again.
    std::optional<std::u16string_view> At(std::size_t index);
    bool Contains(const String16& name) const;
    // Why the undo of deleting the named subkey would not import back;
    // empty when it would. The first call checks every subkey at once.
    const std::string& UndoProblemOf(const String16& name);
    // Marks the sections of the named subkey's subtree deleted in `document`
    // and takes the subkey out; false when there is no such subkey.
    bool Remove(const String16& name, RegDocument& document);
    // The subkeys taken out since the listing was made.
    std::vector<String16> Removed() const;
    // Those of them not taken here before, marked as written to the file.
    std::vector<String16> TakeRemovedUnwritten();

private:
    struct Child {
        std::uint32_t sectionsBegin; // into m_sections; the first names the child as spelled
        std::uint32_t sectionsEnd;
        bool gone = false;
        bool goneWritten = false; // its removal reached the file
    };
    // The named subkey's place, the last one looked up tried first; end when none.
    std::vector<Child>::const_iterator Find(const String16& name) const;

    // The child's name as spelled, read into m_name.
    std::u16string_view NameOf(const Child& child) const;

    const RegDocument& m_document;
    KeyPath m_key;
    bool m_exists;
    std::size_t m_childStart; // where a child's name starts in a path below the root
    bool m_asciiKey;          // the key's path is ASCII: a child's name is read alone
    std::vector<Child> m_children;
    std::vector<std::uint32_t> m_sections; // grouped by child
    std::vector<std::string> m_undoProblems; // by child, once checked
    mutable String16 m_path;
    mutable String16 m_name;
    // The last name found, spelled as asked, and its child: a deletion asks
    // for one name several times in a row.
    mutable String16 m_foundName;
    mutable std::size_t m_foundAt = 0;
    mutable bool m_found = false;
    // Where the last lookup stopped: the live children before `position`.
    std::size_t m_cursorLive = 0;
    std::size_t m_cursorPosition = 0;
};

} // namespace regfile
