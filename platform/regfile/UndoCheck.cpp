#include "UndoCheck.h"

#include "platform/regimport/RegImport.h"

#include <algorithm>

namespace regfile {

std::vector<std::string> UndoProblems(const RegDocument& document, const std::vector<std::size_t>& sections,
                                      const std::vector<std::size_t>& sectionEnds)
{
    const std::string header = document.SectionBytes(0); // as the undo file holds it
    std::vector<std::size_t> ends; // of each subtree's bytes, past the header
    ends.reserve(sectionEnds.size());
    std::size_t size = 0;
    for (std::size_t i = 0, subtree = 0; subtree < sectionEnds.size(); ++subtree) {
        for (; i < sectionEnds[subtree]; ++i) {
            size += static_cast<std::size_t>(document.SectionSizeInUndo(sections[i]));
        }
        ends.push_back(size);
    }
    const std::string body = document.SectionsBytes(sections);
    const std::size_t subtrees = sectionEnds.size();
    std::vector<std::string> problems(subtrees);
    // What fails is told for its subtree alone; the rest is checked again
    // from the subtree after it.
    for (std::size_t from = 0; from < subtrees;) {
        const std::size_t offset = from == 0 ? 0 : ends[from - 1];
        try {
            regimport::CheckImport(header + body.substr(offset));
            break;
        } catch (const regformat::ImportError& error) {
            const std::string problem = "its undo would not import back (" + error.reason + ")";
            const std::size_t at = error.byte;
            if (at < header.size()) {
                std::fill(problems.begin() + static_cast<std::ptrdiff_t>(from), problems.end(), problem);
                break; // the header itself: no undo of this file would
            }
            const std::size_t failed = static_cast<std::size_t>(
                std::upper_bound(ends.begin(), ends.end(), offset + at - header.size()) - ends.begin());
            if (failed >= subtrees) {
                break;
            }
            problems[failed] = problem;
            from = failed + 1;
        }
    }
    return problems;
}

} // namespace regfile
