/*
 * Splits a command line in one pass, building each argument as its quotes and backslashes are
 * read. An empty or blank line gives no arguments.
 */
#include "CommandLine.h"

namespace win32 {

std::vector<String16> SplitCommandLine(std::u16string_view line)
{
    std::vector<String16> arguments;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) {
            ++i;
        }
        if (i >= line.size()) {
            return arguments;
        }
        String16 argument;
        // Blanks are kept while this is true; a quote left open runs to the end of the line.
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == u'\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == u'"') {
                // 2n backslashes and a quote: n backslashes, and the quote
                // opens or closes; 2n+1: n backslashes and a quote.
                argument.append(backslashes / 2, u'\\');
                if (backslashes % 2 == 1) {
                    argument += u'"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    argument += u'"'; // "" inside quotes: a quote
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                argument.append(backslashes, u'\\');
                if (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
                    argument += line[i];
                    ++i;
                }
            }
        }
        // Added even when empty, so `""` counts as an argument.
        arguments.push_back(std::move(argument));
    }
}

} // namespace win32
