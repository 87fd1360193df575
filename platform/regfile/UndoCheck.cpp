#include "UndoCheck.h"

#include "platform/regimport/RegImport.h"

namespace regfile {

std::string UndoProblem(const RegDocument& document, const std::vector<std::size_t>& sections)
{
    std::string undo = document.SectionBytes(0); // the header, as the undo file holds it
    for (const std::size_t section : sections) {
        undo += document.SectionBytes(section);
    }
    try {
        regimport::ParseImport(undo);
    } catch (const regimport::ImportError& error) {
        return "its undo would not import back (its line " + std::to_string(error.line) + ": " + error.reason + ")";
    }
    return {};
}

} // namespace regfile
