/*
 * Tallies in how many files each name occurs and renders the tally as text or as a line of JSON.
 * AddFile adds one for each time a name is listed, so its lists must have gone through OnceEach
 * for the counts to mean files. Both renderings take their rows from Ordered, because the hash
 * maps have no dependable order of their own.
 */
#include "Summary.h"

#include <algorithm>

namespace batch {
namespace {

void Count(const std::vector<String16>& names, std::unordered_map<String16, std::size_t>& counts)
{
    for (const String16& name : names) {
        ++counts[name];
    }
}

std::string JsonRows(const std::vector<Summary::Row>& rows)
{
    std::string json = "[";
    for (const Summary::Row& row : rows) {
        // The opening bracket is one character, so a size above 1 means that a row was already
        // written and a comma is due.
        json += (json.size() > 1 ? ",{\"name\":" : "{\"name\":") + JsonString(row.name) +
                ",\"shown\":" + JsonString(fw::FromUtf8(row.shown)) + ",\"files\":" + std::to_string(row.files) + "}";
    }
    return json + "]";
}

} // namespace

std::vector<String16> Summary::OnceEach(std::vector<String16> names)
{
    // unique drops only neighbouring duplicates, hence the sort: b, a, b becomes a, b, b and then
    // a, b.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

void Summary::AddFile(const std::vector<String16>& invalid, const std::vector<String16>& valid)
{
    ++m_files;
    Count(invalid, m_invalid);
    Count(valid, m_valid);
}

std::vector<Summary::Row> Summary::Ordered(const std::unordered_map<String16, std::size_t>& counts)
{
    std::vector<Row> rows;
    rows.reserve(counts.size());
    for (const auto& [name, files] : counts) {
        rows.push_back(Row{name, Escaped(name), files});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        // Counts of 3 for B, 3 for A and 5 for C come out as C, A, B.
        return a.files != b.files ? a.files > b.files : a.shown < b.shown;
    });
    return rows;
}

std::string Summary::Text() const
{
    std::string text = "summary: " + std::to_string(m_files) + (m_files == 1 ? " file read" : " files read");
    if (m_unread > 0) {
        text += ", " + std::to_string(m_unread) + " not read";
    }
    text += "\n";
    const std::vector<Row> invalid = Ordered(m_invalid);
    const std::vector<Row> valid = Ordered(m_valid);
    std::size_t width = 1;
    for (const std::vector<Row>* rows : {&invalid, &valid}) {
        if (!rows->empty()) {
            // The first row has the highest count and so the most digits; looking at the front of
            // each table is enough.
            width = std::max(width, std::to_string(rows->front().files).size());
        }
    }
    const auto lines = [&text, width](const char* kind, const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            const std::string count = std::to_string(row.files);
            // With 120 as the highest count the width is 3: a count of 7 is preceded by 3 - 1 + 1
            // = 3 blanks, 120 by one.
            text += kind + std::string(width - count.size() + 1, ' ') + count + "  " + row.shown + "\n";
        }
    };
    lines("invalid", invalid);
    // The two trailing blanks make this label as wide as "invalid", which keeps the counts of both
    // tables in one column.
    lines("valid  ", valid);
    return text;
}

std::string Summary::Json() const
{
    return "{\"summary\":{\"files\":" + std::to_string(m_files) + ",\"unread\":" + std::to_string(m_unread) +
           ",\"invalid\":" + JsonRows(Ordered(m_invalid)) + ",\"valid\":" + JsonRows(Ordered(m_valid)) + "}}\n";
}

} // namespace batch
