#include "KeyReader.h"

#include "Session.h"

#include <charconv>
#include <cstring>
#include <ncursesw/curses.h>
#include <optional>
#include <string>

namespace terminal {
namespace {

constexpr wint_t kEscape = 27;
// How long a read waits for a key before the loop looks at signals again.
constexpr int kInputTimeoutMs = 200;
// Enough of a sequence's parameters to tell what it is; the rest is read
// and dropped.
constexpr std::size_t kLongestParameters = 16;
// The bracketed-paste marks: ESC [ 200 ~ before the text, ESC [ 201 ~ after.
constexpr int kPasteStart = 200;
constexpr int kPasteEnd = 201;

struct NamedSequence {
    int number; // ESC [ number ~
    int key;
};

// The vt220 forms, which xterm-like descriptions do not list, and the
// numbers rxvt uses for Home and End.
constexpr NamedSequence kNumberedKeys[] = {
    {1, KEY_HOME}, {7, KEY_HOME}, {4, KEY_END}, {8, KEY_END}, {2, KEY_IC},
    {3, KEY_DC},   {5, KEY_PPAGE}, {6, KEY_NPAGE},
};

struct LetterKey {
    wint_t letter; // the last character of ESC [ letter or ESC O letter
    int key;
};

constexpr LetterKey kLetterKeys[] = {
    {L'A', KEY_UP},   {L'B', KEY_DOWN}, {L'C', KEY_RIGHT}, {L'D', KEY_LEFT},
    {L'H', KEY_HOME}, {L'F', KEY_END},  {L'Z', KEY_BTAB},
};

struct ExtendedKey {
    const char* name; // as the terminal's description names it
    int key;
};

// Keys a description adds beyond curses' own, under the name it gives them:
// the Linux console's second Shift-Tab.
constexpr ExtendedKey kExtendedKeys[] = {
    {"kcbt2", KEY_BTAB},
};

Input FunctionKey(int key)
{
    return Input{true, true, static_cast<wint_t>(key)};
}

// A key beyond curses' own as the curses key it stands for, if any.
Input Standard(const Input& input)
{
    if (!input.function || input.code <= KEY_MAX) {
        return input;
    }
    const char* name = ::keyname(static_cast<int>(input.code));
    for (const ExtendedKey& extended : kExtendedKeys) {
        if (name != nullptr && std::strcmp(name, extended.name) == 0) {
            return FunctionKey(extended.key);
        }
    }
    return input;
}

Input ReadUnit(int milliseconds)
{
    ::wtimeout(stdscr, milliseconds);
    Input input;
    const int result = ::wget_wch(stdscr, &input.code);
    Session::CheckSignals();
    input.key = result != ERR;
    input.function = result == KEY_CODE_YES;
    return Standard(input);
}

Input ReadInSequence()
{
    return ReadUnit(::get_escdelay());
}

Input ByLetter(wint_t letter)
{
    for (const LetterKey& named : kLetterKeys) {
        if (named.letter == letter) {
            return FunctionKey(named.key);
        }
    }
    return {};
}

// A key read where a sequence was going on: a named key (a resize) stands
// for itself, a character ends the sequence as nothing.
Input CutShort(const Input& unit)
{
    return unit.function ? unit : Input{};
}

} // namespace

Input KeyReader::Next()
{
    while (true) {
        Input input = ReadUnit(kInputTimeoutMs);
        if (input.key && !input.function && input.code == kEscape) {
            input = AfterEscape();
        }
        // While text is pasted, nothing of it is a key; a quiet moment still
        // lets the caller repaint.
        if (!m_pasting || !input.key) {
            return m_pasting ? Input{} : input;
        }
    }
}

Input KeyReader::AfterEscape()
{
    const Input next = ReadInSequence();
    if (!next.key) {
        return Input{true, false, kEscape}; // Escape alone
    }
    if (next.function) {
        // Alt with a key curses named does nothing; a resize or a mouse
        // event that came just after Escape still counts.
        return next.code == KEY_RESIZE || next.code == KEY_MOUSE ? next : Input{};
    }
    if (const std::optional<Input> sequence = SequenceAfter(next)) {
        return *sequence;
    }
    if (next.code != kEscape) {
        return {}; // Alt with a character
    }
    // Escape twice closes once; Escape before a sequence is Alt with that
    // key, which does nothing.
    const Input after = ReadInSequence();
    if (!after.key) {
        return Input{true, false, kEscape};
    }
    SequenceAfter(after);
    return {};
}

std::optional<Input> KeyReader::SequenceAfter(const Input& introducer)
{
    if (introducer.function) {
        return std::nullopt;
    }
    if (introducer.code == L'[') {
        return ControlSequence();
    }
    if (introducer.code == L'O') {
        return ShiftSequence();
    }
    return std::nullopt;
}

Input KeyReader::ControlSequence()
{
    std::string parameters;
    while (true) {
        const Input unit = ReadInSequence();
        if (!unit.key || unit.function) {
            return CutShort(unit);
        }
        if (unit.code >= 0x20 && unit.code <= 0x3F) { // parameters and intermediates
            if (parameters.size() < kLongestParameters) {
                parameters += static_cast<char>(unit.code);
            }
            continue;
        }
        if (unit.code < 0x40 || unit.code > 0x7E) {
            return {}; // not a sequence after all
        }
        const wint_t final = unit.code;
        if (final == L'M' && parameters.empty()) {
            // A mouse report in the oldest form: three bytes follow, any of
            // which could read as a key.
            for (int i = 0; i < 3; ++i) {
                ReadInSequence();
            }
            return {};
        }
        if (!parameters.empty() && (parameters[0] < '0' || parameters[0] > '9')) {
            return {}; // private forms, such as mouse reports curses does not know
        }
        if (final != L'~') {
            return ByLetter(final); // modifiers (ESC [ 1 ; 5 A) do not change the key
        }
        int number = 0;
        std::from_chars(parameters.data(), parameters.data() + parameters.size(), number);
        if (number == kPasteStart || number == kPasteEnd) {
            m_pasting = number == kPasteStart;
            return {};
        }
        for (const NamedSequence& named : kNumberedKeys) {
            if (named.number == number) {
                return FunctionKey(named.key);
            }
        }
        return {}; // function keys and others the tool has no use for
    }
}

Input KeyReader::ShiftSequence()
{
    const Input unit = ReadInSequence();
    if (!unit.key || unit.function) {
        return CutShort(unit);
    }
    return unit.code == L'M' ? FunctionKey(KEY_ENTER) : ByLetter(unit.code);
}

} // namespace terminal
