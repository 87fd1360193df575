/*
 * Turns the text of a resource script into dialog templates and icon ids. The lexer cuts the whole
 * script into tokens first, ReadDefines collects the numeric names of the header, and the parser
 * then walks the tokens once, one method for each construct, looking a single token ahead. The
 * token list closes with an End token that is never passed, which lets each loop stop at a script
 * cut short. Errors in the script are thrown as ScriptError with the line.
 */
#include "ResourceScript.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

namespace model {
namespace {

// The text is filled in for each kind, as error messages quote it; the number has a meaning only
// for Number.
struct Token {
    enum Kind { Word, Number, String, Symbol, End } kind = End;
    std::string text;
    long long number = 0;
    int line = 0;
};

class Lexer {
public:
    explicit Lexer(std::string_view source) : m_source(source) {}

    std::vector<Token> Run()
    {
        std::vector<Token> tokens;
        // Next relies on standing at the first character of a token, which is what a true result
        // here promises.
        while (SkipSpaceAndComments()) {
            tokens.push_back(Next());
        }
        // Gives the parser something to look at after the last real token, and a line to name when
        // the script ends too soon.
        tokens.push_back(Token{Token::End, "end of script", 0, m_line});
        return tokens;
    }

private:
    // Moves to the next token and returns false at the end of the script. A '#' opens a
    // preprocessor line only when nothing but blanks stands before it on its line; elsewhere it
    // becomes a symbol.
    bool SkipSpaceAndComments()
    {
        while (m_pos < m_source.size()) {
            const char c = m_source[m_pos];
            if (c == '\n') {
                ++m_line;
                ++m_pos;
                m_lineStart = true;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++m_pos;
            } else if (m_source.substr(m_pos, 2) == "//" || (c == '#' && m_lineStart)) {
                // Comments and preprocessor lines (#include, #pragma) run to the line's end.
                while (m_pos < m_source.size() && m_source[m_pos] != '\n') {
                    ++m_pos;
                }
            } else {
                m_lineStart = false;
                return true;
            }
        }
        return false;
    }

    Token Next()
    {
        Token token;
        token.line = m_line;
        const char c = m_source[m_pos];
        if (c == '"') {
            token.kind = Token::String;
            ++m_pos;
            while (true) {
                // A string may not run over a line's end, so a forgotten quote is reported at the
                // line where the string began.
                if (m_pos >= m_source.size() || m_source[m_pos] == '\n') {
                    throw ScriptError("line " + std::to_string(token.line) + ": unterminated string");
                }
                if (m_source[m_pos] == '"') {
                    // The script text "a""b" gives a"b: at the doubled quote the first is skipped
                    // and the second added as text, while a single quote ends the string.
                    if (m_source.substr(m_pos, 2) != "\"\"") {
                        ++m_pos;
                        break;
                    }
                    ++m_pos; // "" stands for one quote
                }
                token.text += m_source[m_pos++];
            }
        } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '-' && m_pos + 1 < m_source.size() &&
                                                                   std::isdigit(static_cast<unsigned char>(m_source[m_pos + 1])))) {
            token.kind = Token::Number;
            const size_t start = m_pos;
            ++m_pos;
            // Takes letters along with digits, so that 0x1F is one token and 10L is refused as a
            // whole instead of being split into a number and a word.
            while (m_pos < m_source.size() && std::isalnum(static_cast<unsigned char>(m_source[m_pos]))) {
                ++m_pos;
            }
            token.text = std::string(m_source.substr(start, m_pos - start));
            size_t used = 0;
            try {
                // Base 0 lets the prefix decide: 0x10 is 16, 010 is 8, 10 is ten. A number that is
                // out of range or only partly read leaves `used` different from the length, and
                // both end in the same error below.
                token.number = std::stoll(token.text, &used, 0);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used != token.text.size()) {
                throw ScriptError("line " + std::to_string(token.line) + ": bad number " + token.text);
            }
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            token.kind = Token::Word;
            while (m_pos < m_source.size() &&
                   (std::isalnum(static_cast<unsigned char>(m_source[m_pos])) || m_source[m_pos] == '_')) {
                token.text += m_source[m_pos++];
            }
        } else {
            // Whatever else appears becomes a symbol of one character; whether it belongs there is
            // for the parser to say.
            token.kind = Token::Symbol;
            token.text = std::string(1, c);
            ++m_pos;
        }
        return token;
    }

    std::string_view m_source;
    size_t m_pos = 0;
    int m_line = 1;
    // True until something other than blanks is met on the current line.
    bool m_lineStart = true;
};

// Reads lines such as "#define ID 0x10", which gives ID the value 16. Other lines, and names
// without a value, are passed over. A value must begin with a number; text after the number is
// ignored, and a later definition of the same name replaces the earlier one.
std::map<std::string, long long> ReadDefines(std::string_view header)
{
    std::map<std::string, long long> defines;
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find('\n', start);
        if (end == std::string_view::npos) {
            end = header.size();
        }
        const std::string line(header.substr(start, end - start));
        start = end + 1;
        if (line.rfind("#define ", 0) != 0) {
            continue;
        }
        const size_t nameStart = line.find_first_not_of(' ', 8);
        // Without a name the search starts at npos and finds nothing, so such a line is skipped by
        // the same test as a name without a value.
        const size_t nameEnd = line.find(' ', nameStart);
        if (nameEnd == std::string::npos) {
            continue;
        }
        defines[line.substr(nameStart, nameEnd - nameStart)] = std::stoll(line.substr(nameEnd), nullptr, 0);
    }
    return defines;
}

// Works by recursive descent: each method begins at the first token of its construct and leaves
// m_next just behind the last one.
class Parser {
public:
    Parser(std::vector<Token> tokens, std::map<std::string, long long> defines)
        : m_tokens(std::move(tokens)), m_defines(std::move(defines))
    {
    }

    ResourceSet Run()
    {
        ResourceSet set;
        while (Peek().kind != Token::End) {
            // The language is read only to get past it, yet its names must be defined like any
            // others.
            if (IsWord("LANGUAGE")) {
                Take();
                Expression();
                Expect(",");
                Expression();
                continue;
            }
            // Except for LANGUAGE, each resource begins with its id, and only the word after it
            // tells what follows.
            const int id = static_cast<int>(Expression());
            const Token type = Take();
            if (type.text == "ICON") {
                // The icon's file name is required but not kept; the model needs to know only that
                // the id exists.
                TakeString();
                set.icons.push_back(id);
            } else if (type.text == "DIALOGEX" || type.text == "DIALOG") {
                set.dialogs.push_back(Dialog(id));
            } else if (type.text == "VERSIONINFO") {
                SkipBlock();
            } else {
                Fail(type, "unknown resource type " + type.text);
            }
        }
        return set;
    }

private:
    const Token& Peek() const { return m_tokens[m_next]; }
    // Stays on the End token however often it is called, so the index cannot leave the list. The
    // token is returned as a copy and remains good after later calls.
    Token Take()
    {
        const Token& token = m_tokens[m_next];
        if (token.kind != Token::End) {
            ++m_next;
        }
        return token;
    }
    bool IsWord(const char* word) const { return Peek().kind == Token::Word && Peek().text == word; }
    bool IsSymbol(const char* symbol) const { return Peek().kind == Token::Symbol && Peek().text == symbol; }

    [[noreturn]] static void Fail(const Token& at, const std::string& what)
    {
        throw ScriptError("line " + std::to_string(at.line) + ": " + what);
    }

    void Expect(const char* symbol)
    {
        if (!IsSymbol(symbol)) {
            Fail(Peek(), std::string("expected '") + symbol + "' before " + Peek().text);
        }
        Take();
    }

    void ExpectWord(const char* word)
    {
        if (!IsWord(word)) {
            Fail(Peek(), std::string("expected ") + word + " before " + Peek().text);
        }
        Take();
    }

    String16 TakeString()
    {
        if (Peek().kind != Token::String) {
            Fail(Peek(), "expected a string before " + Peek().text);
        }
        // The script's text is taken as UTF-8 and becomes UTF-16 here.
        return fw::FromUtf8(Take().text);
    }

    // A number or a defined name, or several joined by '|'.
    long long Expression()
    {
        long long value = Operand();
        while (IsSymbol("|")) {
            Take();
            // The operands are combined as bits, not added: 1 | 4 gives 5, and 4 | 4 stays 4.
            value |= Operand();
        }
        return value;
    }

    // Names are looked up in the header's definitions alone, so a constant the header does not
    // define as a number fails here.
    long long Operand()
    {
        const Token token = Take();
        if (token.kind == Token::Number) {
            return token.number;
        }
        if (token.kind == Token::Word) {
            const auto found = m_defines.find(token.text);
            if (found == m_defines.end()) {
                Fail(token, "unknown name " + token.text);
            }
            return found->second;
        }
        Fail(token, "expected a number before " + token.text);
    }

    // Reads exactly `count` expressions with commas between them and none after the last.
    std::vector<int> Numbers(int count)
    {
        std::vector<int> numbers;
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                Expect(",");
            }
            numbers.push_back(static_cast<int>(Expression()));
        }
        return numbers;
    }

    // The id and the type word are already taken, so the rectangle comes next.
    DialogTemplate Dialog(int id)
    {
        DialogTemplate dialog;
        dialog.id = id;
        const std::vector<int> rect = Numbers(4);
        dialog.x = rect[0];
        dialog.y = rect[1];
        dialog.width = rect[2];
        dialog.height = rect[3];
        while (!IsWord("BEGIN")) {
            // The statements may stand in any order, and a repeated one replaces the earlier
            // value. At the end of the script the End token matches none of them and fails, which
            // ends the loop.
            const Token statement = Take();
            if (statement.text == "STYLE") {
                dialog.style = static_cast<std::uint32_t>(Expression());
            } else if (statement.text == "EXSTYLE") {
                dialog.exStyle = static_cast<std::uint32_t>(Expression());
            } else if (statement.text == "CAPTION") {
                dialog.caption = TakeString();
            } else if (statement.text == "FONT") {
                dialog.fontSize = static_cast<int>(Expression());
                Expect(",");
                dialog.fontName = TakeString();
            } else {
                Fail(statement, "unknown dialog statement " + statement.text);
            }
        }
        Take();
        while (!IsWord("END")) {
            // The fields have a fixed order: CONTROL "OK", 1, "Button", 0, 7, 9, 50, 14 gives id 1
            // with style 0 at 7, 9, sized 50 by 14. A script that ends before END fails at this
            // call.
            ExpectWord("CONTROL");
            ControlTemplate control;
            control.text = TakeString();
            Expect(",");
            control.id = static_cast<int>(Expression());
            Expect(",");
            control.className = TakeString();
            Expect(",");
            control.style = static_cast<std::uint32_t>(Expression());
            Expect(",");
            const std::vector<int> place = Numbers(4);
            control.x = place[0];
            control.y = place[1];
            control.width = place[2];
            control.height = place[3];
            dialog.controls.push_back(std::move(control));
        }
        Take();
        return dialog;
    }

    // Everything up to the END that closes the first BEGIN.
    void SkipBlock()
    {
        while (!IsWord("BEGIN")) {
            if (Peek().kind == Token::End) {
                Fail(Peek(), "expected BEGIN");
            }
            Take();
        }
        // The first BEGIN is still unread, so the first pass raises the depth to 1 and the loop
        // cannot stop at once. BEGIN BEGIN END END counts 1, 2, 1, 0.
        int depth = 0;
        do {
            const Token token = Take();
            if (token.kind == Token::End) {
                Fail(token, "expected END");
            }
            depth += token.text == "BEGIN" ? 1 : token.text == "END" ? -1 : 0;
        } while (depth > 0);
    }

    // Must hold at least the End token, as Peek reads without a check.
    std::vector<Token> m_tokens;
    std::map<std::string, long long> m_defines;
    size_t m_next = 0;
};

} // namespace

// The first dialog with the id wins. The pointer leads into the vector and is good only while the
// set lives and its dialogs are not changed.
const DialogTemplate* ResourceSet::FindDialog(int id) const
{
    const auto found = std::find_if(dialogs.begin(), dialogs.end(), [id](const DialogTemplate& d) { return d.id == id; });
    return found == dialogs.end() ? nullptr : &*found;
}

bool ResourceSet::HasIcon(int id) const
{
    return std::find(icons.begin(), icons.end(), id) != icons.end();
}

ResourceSet ParseResourceScript(std::string_view script, std::string_view header)
{
    return Parser(Lexer(script).Run(), ReadDefines(header)).Run();
}

} // namespace model
