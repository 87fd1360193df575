#pragma once
// --summary: a fleet at a glance. Each name with the number of files that
// hold it, most common first, for the invalid entries and then the valid
// ones; in memory, each distinct name once, whatever the number of files.
#include "BatchOutput.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace batch {

class Summary {
public:
    // A file read: the names it held (its invalid ones as found before any
    // restore), each once (`OnceEach`).
    void AddFile(const std::vector<String16>& invalid, const std::vector<String16>& valid);
    // A file that could not be read: counted, its names unknown.
    void AddUnread() { ++m_unread; }

    // As text: "summary: N files read[, M not read]", then a line a name,
    // "invalid COUNT NAME" and "valid COUNT NAME", the counts aligned.
    std::string Text() const;
    // As one JSON line: {"summary":{"files":N,"unread":M,"invalid":[{"name":…,
    // "shown":…,"files":COUNT},…],"valid":[…]}}; "shown" is the name as the
    // text shows it, which tells apart every name (JSON readers may not:
    // jq reads each lone surrogate as U+FFFD).
    std::string Json() const;

    // A table's row: the name as the text output shows it, which also
    // orders names of one count.
    struct Row {
        String16 name;
        std::string shown;
        std::size_t files;
    };

    // A file's names, each once: done by the worker that read the file.
    static std::vector<String16> OnceEach(std::vector<String16> names);

private:
    static std::vector<Row> Ordered(const std::unordered_map<String16, std::size_t>& counts);

    std::unordered_map<String16, std::size_t> m_invalid;
    std::unordered_map<String16, std::size_t> m_valid;
    std::size_t m_files = 0;
    std::size_t m_unread = 0;
};

} // namespace batch
