#pragma once
// Reads the resource script's dialog templates and icon ids, for the
// platforms that build their windows themselves (everything but Win32).
#include "framework/Text.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace model {

struct ControlTemplate {
    int id = 0;
    String16 className; // "Button", "ListBox", "Static"
    String16 text;
    std::uint32_t style = 0;
    int x = 0, y = 0, width = 0, height = 0; // dialog units
};

struct DialogTemplate {
    int id = 0;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    int x = 0, y = 0, width = 0, height = 0;
    String16 caption;
    int fontSize = 0;
    String16 fontName;
    std::vector<ControlTemplate> controls; // template order
};

struct ResourceSet {
    std::vector<DialogTemplate> dialogs;
    std::vector<int> icons;

    const DialogTemplate* FindDialog(int id) const;
    bool HasIcon(int id) const;
};

struct ScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// `header` holds the #define lines that name the ids. Throws ScriptError,
// naming the line, on anything it cannot read.
ResourceSet ParseResourceScript(std::string_view script, std::string_view header);

// The script this program was built with.
const ResourceSet& BuiltInResources();

} // namespace model
