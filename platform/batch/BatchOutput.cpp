/*
 * Builds the text a run prints about a file, as one JSON object or as lines for a reader, and
 * returns it as strings for the caller to write. Byte strings such as paths and errors are first
 * widened with InvalidBytes::Keep, so a byte that is not valid UTF-8 stays recognisable. The two
 * forms then differ: JSON escapes all but printable ASCII, while text keeps other characters
 * readable unless ShownByCodePoint picks them out.
 */
#include "BatchOutput.h"

#include "platform/common/NameCharacters.h"

#include <algorithm>
#include <cstdio>

namespace batch {
namespace {

std::string Hex(char32_t value, int digits)
{
    // `digits` is a minimum, padded with zeros: 0x1B with 4 gives "001B". Eight digits, the most a
    // 32-bit value needs, fit the buffer.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, static_cast<unsigned>(value));
    return buffer;
}

// A file name or a message naming one: its bytes kept, whatever they are.
std::string JsonName(const std::string& text)
{
    return JsonString(fw::FromUtf8(text, fw::InvalidBytes::Keep));
}

std::string JsonArray(const std::vector<String16>& names)
{
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += JsonString(names[i]);
    }
    out += ']';
    return out;
}

// Whether the text is printable ASCII without a backslash, beginning and
// ending with no space: what most names are, shown as they are.
bool ShownAsItIs(std::u16string_view text)
{
    // The empty test must come first, since front and back need a character. Text with a space at
    // either end goes the long way, where ShownByCodePoint is given its position.
    return !text.empty() && text.front() != u' ' && text.back() != u' ' &&
           std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit >= 0x20 && unit < 0x7F && unit != u'\\'; });
}

// Appends the text as Escaped gives it (as InMessage gives it, when the
// backslash is not doubled): a file's report appends many names.
void AppendEscaped(std::string& out, std::u16string_view text, bool doubleBackslash = true)
{
    if (doubleBackslash && ShownAsItIs(text)) {
        const std::size_t start = out.size();
        // Each unit accepted above becomes exactly one byte, so the size is known beforehand and
        // the narrowing loses nothing.
        out.resize(start + text.size());
        std::transform(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(start),
                       [](char16_t unit) { return static_cast<char>(unit); });
        return;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // CodePointAt moves `i` to the second unit of a pair, so the start is kept to give the
        // character's whole range, begin to i + 1.
        const std::size_t begin = i;
        const char32_t cp = fw::CodePointAt(text, i);
        if (cp == u'\\' && doubleBackslash) {
            out += "\\\\";
        } else if (model::ShownByCodePoint(text, begin, i + 1, cp)) {
            out += cp > 0xFFFF ? "\\U" + Hex(cp, 8) : "\\u" + Hex(cp, 4);
        } else if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else {
            // AppendUtf8 must not be given a surrogate, so this relies on ShownByCodePoint having
            // claimed the lone ones.
            fw::AppendUtf8(out, cp);
        }
    }
}

} // namespace

// Gives Mode::None for anything else, --import included, whose mode Parse sets itself.
Mode ModeOption(std::string_view option)
{
    return option == "--list" ? Mode::List : option == "--check" ? Mode::Check : option == "--restore" ? Mode::Restore
                                                                                                       : Mode::None;
}

std::string Escaped(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text);
    return out;
}

std::string Escaped(std::string_view text)
{
    return Escaped(fw::FromUtf8(text, fw::InvalidBytes::Keep));
}

std::string InMessage(std::string_view text)
{
    const String16 wide = fw::FromUtf8(text, fw::InvalidBytes::Keep);
    std::string out;
    out.reserve(wide.size());
    AppendEscaped(out, wide, false);
    return out;
}

std::string JsonString(std::u16string_view text)
{
    std::string out = "\"";
    for (const char16_t unit : text) {
        if (unit == u'"' || unit == u'\\') {
            out += '\\';
            out += static_cast<char>(unit);
        } else if (unit >= 0x20 && unit < 0x7F) {
            out += static_cast<char>(unit);
        } else {
            out += "\\u" + Hex(unit, 4); // surrogates stay pairs of escapes
        }
    }
    return out + "\"";
}

// Every key is present in each object: an empty error and a missing undo are null, an empty list
// is []. The caller adds the line break.
std::string JsonLine(const FileReport& report)
{
    return "{\"file\":" + JsonName(report.file) + ",\"valid\":" + JsonArray(report.valid) +
           ",\"invalid\":" + JsonArray(report.invalid) + ",\"deleted\":" + JsonArray(report.deleted) +
           ",\"refused\":" + JsonArray(report.refused) +
           ",\"error\":" + (report.error.empty() ? "null" : JsonName(report.error)) +
           ",\"undo\":" + (report.undo ? JsonName(*report.undo) : "null") + "}";
}

// `prefix` goes in as it stands, so the caller escapes it first. The report's error is not among
// these lines; RunOnFile and Fail put it in the output for standard error.
std::string TextLines(const FileReport& report, Mode mode, const std::string& prefix, Paths paths)
{
    std::string text;
    const auto add = [&](const char* what, const std::vector<String16>& names) {
        for (const String16& name : names) {
            text += prefix;
            text += what;
            text += ": ";
            AppendEscaped(text, name);
            text += '\n';
        }
    };
    if (mode == Mode::Restore) {
        add("deleted", report.deleted);
        add("refused", report.refused);
    } else {
        add("invalid", report.invalid);
        add("valid", report.valid);
    }
    if (report.undo) {
        text += prefix + "undo: " + (paths == Paths::Escaped ? Escaped(*report.undo) : InMessage(*report.undo)) + "\n";
    }
    return text;
}

} // namespace batch
