#pragma once
// A second, plain reading of a .reg file, for checking the store's reader: all
// of it at once, split into lines, with none of the reader's buffering. It
// tells where each key line starts and which name it gives.
#include "platform/regfile/RegDocument.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ReferenceSection {
    std::uint64_t start;      // bytes from the file's start
    // A key of HKEY_LOCAL_MACHINE (not a removal, not a name outside the
    // printers key that the registry could not hold); unknown for 8-bit
    // names past ASCII outside it, which only decoding tells.
    std::optional<bool> localMachine;
    std::u16string path;      // below the root, when localMachine; units as stored
};

struct ReferenceReading {
    bool accepted = false;
    std::vector<ReferenceSection> sections; // the key lines, in file order
};

// Whether a path below HKEY_LOCAL_MACHINE makes a key: under the printers
// key always (what cannot be held there refuses the file); elsewhere only
// names of 1 to 255 units, without NUL or a lone surrogate.
inline std::optional<bool> KeyHeld(const std::u16string& path, std::size_t unitSize)
{
    std::u16string first = path.substr(0, std::min(path.find(u'\\'), path.size()));
    for (char16_t& c : first) {
        c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    }
    if (path.empty() || first == u"printers") {
        return true;
    }
    if (path.find(u'\0') != std::u16string::npos) {
        return false;
    }
    if (unitSize == 1 && std::any_of(path.begin(), path.end(), [](char16_t c) { return c >= 0x80; })) {
        return std::nullopt;
    }
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t end = std::min(path.find(u'\\', at), path.size());
        if (end == at || end - at > 255) {
            return false;
        }
        at = end + 1;
    }
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char16_t c = path[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        const bool paired = high && i + 1 < path.size() && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF;
        if ((c >= 0xDC00 && c <= 0xDFFF) || (high && !paired)) {
            return false;
        }
        i += paired ? 1 : 0;
    }
    return true;
}

inline ReferenceReading ReadReference(const std::string& bytes)
{
    ReferenceReading reading;
    std::u16string units;
    std::size_t mark = 0;
    std::size_t unitSize = 1;
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        if (bytes.size() % 2 != 0) {
            return reading;
        }
        mark = 2;
        unitSize = 2;
        for (std::size_t i = 2; i < bytes.size(); i += 2) {
            units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           static_cast<unsigned char>(bytes[i + 1]) << 8);
        }
    } else {
        mark = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
        for (std::size_t i = mark; i < bytes.size(); ++i) {
            units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
        }
    }
    struct Line {
        std::u16string text;
        std::uint64_t start;
    };
    std::vector<Line> lines;
    for (std::size_t at = 0; at < units.size();) {
        std::size_t end = at;
        while (end < units.size() && units[end] != u'\r' && units[end] != u'\n') {
            ++end;
        }
        lines.push_back({units.substr(at, end - at), mark + at * unitSize});
        at = end;
        if (at < units.size()) {
            at += units[at] == u'\r' && at + 1 < units.size() && units[at + 1] == u'\n' ? 2 : 1;
        }
    }
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    const auto trimmedEnd = [&](const std::u16string& text) {
        std::size_t end = text.size();
        while (end > 0 && blank(text[end - 1])) {
            --end;
        }
        return end;
    };
    const auto firstUsed = [&](const std::u16string& text) {
        std::size_t at = 0;
        while (at < text.size() && blank(text[at])) {
            ++at;
        }
        return at;
    };
    // After the quote that closes a string begun before `from`; npos if none.
    const auto closingQuote = [](const std::u16string& text, std::size_t from) {
        for (std::size_t at = from; at < text.size(); ++at) {
            if (text[at] == u'\\') {
                ++at; // whatever follows is escaped
            } else if (text[at] == u'"') {
                return at + 1;
            }
        }
        return std::u16string::npos;
    };
    // Data from `from` goes on when it ends with a backslash before any comment (;).
    const auto dataContinues = [&](const std::u16string& text, std::size_t from) {
        const std::size_t end = from + trimmedEnd(text.substr(from, text.find(u';', from) - from));
        return end > from && text[end - 1] == u'\\';
    };
    if (lines.empty()) {
        return reading;
    }
    const std::u16string header = lines[0].text.substr(0, trimmedEnd(lines[0].text));
    if (header != u"Windows Registry Editor Version 5.00" && header != u"REGEDIT4") {
        return reading;
    }
    enum { Normal, InContinuation } state = Normal;
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const std::u16string& text = lines[n].text;
        const std::size_t first = firstUsed(text);
        if (state == InContinuation) {
            if (first == text.size() || text[first] == u'[') {
                return reading;
            }
            if (text[first] == u';') {
                continue; // a comment between the lines of data
            }
            state = dataContinues(text, 0) ? InContinuation : Normal;
            continue;
        }
        if (first == text.size()) {
            continue;
        }
        if (text[first] == u'[') {
            const std::size_t close = text.rfind(u']');
            if (close == std::u16string::npos || close <= first) {
                return reading;
            }
            const std::u16string name = text.substr(first + 1, close - first - 1);
            const std::size_t rootEnd = std::min(name.find(u'\\'), name.size());
            std::u16string root = name.substr(0, rootEnd);
            for (char16_t& c : root) {
                c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
            }
            const bool local = root == u"HKEY_LOCAL_MACHINE";
            const std::u16string path = local && rootEnd < name.size() ? name.substr(rootEnd + 1) : u"";
            reading.sections.push_back({lines[n].start, local ? KeyHeld(path, unitSize) : std::optional<bool>(false), path});
        } else if (text[first] == u'"' || text[first] == u'@') {
            std::size_t at = first + 1;
            if (text[first] == u'"' && (at = closingQuote(text, at)) == std::u16string::npos) {
                return reading;
            }
            while (at < text.size() && blank(text[at])) {
                ++at;
            }
            if (at == text.size() || text[at] != u'=') {
                return reading;
            }
            ++at;
            while (at < text.size() && blank(text[at])) {
                ++at;
            }
            if (at < text.size() && text[at] == u'"') {
                if (closingQuote(text, at + 1) == std::u16string::npos) {
                    return reading; // a string closes on its line
                }
            } else if (dataContinues(text, at)) {
                state = InContinuation;
            }
        }
    }
    reading.accepted = state == Normal;
    return reading;
}

// Where the reader's reading of `bytes` differs from the plain one: the
// first difference, or empty when they agree (section starts, which are keys
// of HKEY_LOCAL_MACHINE, and their paths where undecoded units tell them).
inline std::string DifferenceFromReference(const regfile::RegDocument& document, const std::string& bytes)
{
    const ReferenceReading reference = ReadReference(bytes);
    if (!reference.accepted) {
        return "the plain reading refuses the file";
    }
    if (document.SectionCount() != reference.sections.size() + 1) {
        return "section count " + std::to_string(document.SectionCount()) + ", expected " +
               std::to_string(reference.sections.size() + 1);
    }
    const bool utf16 = bytes.rfind("\xFF\xFE", 0) == 0;
    String16 path;
    for (std::size_t i = 0; i < reference.sections.size(); ++i) {
        const ReferenceSection& expected = reference.sections[i];
        const std::string where = "section " + std::to_string(i + 1);
        if (document.SectionStart(i + 1) != expected.start) {
            return where + ": start " + std::to_string(document.SectionStart(i + 1)) + ", expected " +
                   std::to_string(expected.start);
        }
        if (expected.localMachine && document.IsKeySection(i + 1) != *expected.localMachine) {
            return where + ": read as a key of HKEY_LOCAL_MACHINE or not, wrongly";
        }
        const bool ascii = std::all_of(expected.path.begin(), expected.path.end(), [](char16_t c) { return c < 0x80; });
        if (expected.localMachine.value_or(false) && (utf16 || ascii)) {
            document.PathOf(i + 1, path);
            if (path != expected.path) {
                return where + ": another path";
            }
        }
    }
    return {};
}
