#include "UndoCheck.h"

#include "RegText.h"
#include "platform/regimport/RegImport.h"

#include <algorithm>

namespace regfile {
namespace {

// Where line `line` (from 1) begins in `text`, its line breaks those the
// import counts: CR, LF, or CR LF as one.
std::size_t LineStart(std::string_view text, int line, std::size_t unitSize)
{
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t units = text.size() / unitSize;
    std::size_t at = 0;
    for (int number = 1; number < line && at < units; ++number) {
        while (at < units && UnitAt(data, at, unitSize) != u'\n' && UnitAt(data, at, unitSize) != u'\r') {
            ++at;
        }
        if (at < units && UnitAt(data, at, unitSize) == u'\r') {
            ++at;
        }
        if (at < units && UnitAt(data, at, unitSize) == u'\n') {
            ++at;
        }
    }
    return at * unitSize;
}

} // namespace

std::vector<std::string> UndoProblems(const RegDocument& document, const std::vector<std::vector<std::size_t>>& subtrees)
{
    const std::string header = document.SectionBytes(0); // as the undo file holds it
    std::vector<std::size_t> sections;
    std::vector<std::size_t> ends; // of each subtree's bytes, past the header
    std::size_t size = 0;
    for (const std::vector<std::size_t>& subtree : subtrees) {
        for (const std::size_t section : subtree) {
            sections.push_back(section);
            size += static_cast<std::size_t>(document.SectionSize(section));
        }
        ends.push_back(size);
    }
    const std::string body = document.SectionsBytes(sections);
    const std::size_t unitSize = document.TextEncoding() == Encoding::Utf16Le ? 2 : 1;
    std::vector<std::string> problems(subtrees.size());
    // What fails is told for its subtree alone; the rest is checked again
    // from the subtree after it.
    for (std::size_t from = 0; from < subtrees.size();) {
        const std::size_t offset = from == 0 ? 0 : ends[from - 1];
        try {
            regimport::CheckImport(header + body.substr(offset));
            break;
        } catch (const regimport::ImportError& error) {
            const std::string problem = "its undo would not import back (" + error.reason + ")";
            const std::size_t at = LineStart(header + body.substr(offset), error.line, unitSize);
            if (at < header.size()) {
                std::fill(problems.begin() + static_cast<std::ptrdiff_t>(from), problems.end(), problem);
                break; // the header itself: no undo of this file would
            }
            const std::size_t failed = static_cast<std::size_t>(
                std::upper_bound(ends.begin(), ends.end(), offset + at - header.size()) - ends.begin());
            if (failed >= subtrees.size()) {
                break;
            }
            problems[failed] = problem;
            from = failed + 1;
        }
    }
    return problems;
}

} // namespace regfile
