// Every option the command line knows is in every place a user looks for
// it: --help, the man page's synopsis, the README's guide to the batch mode
// and the shell's completion. An option added to the parser alone fails here.
#include "platform/batch/BatchOptions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Read(const std::string& relative)
{
    std::ifstream file(std::string(OSTREVANE_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(file) << relative;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The man page's synopsis as it reads: roff's "\-" is a hyphen.
std::string ManSynopsis()
{
    const std::string page = Read("doc/ostrevane.1.in");
    const std::size_t begin = page.find(".SH SYNOPSIS");
    const std::size_t end = page.find(".SH", begin + 1);
    return std::regex_replace(page.substr(begin, end - begin), std::regex(R"(\\-)"), "-");
}

std::string Help()
{
    std::vector<std::string> words = {"ostrevane", "--help"};
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    bool done = false;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(batch::Parse(static_cast<int>(argv.size()), argv.data(), done));
    EXPECT_TRUE(done);
    return testing::internal::GetCapturedStdout();
}

// Whether `text` names `option` as a word of its own (not "--list" in "--listing").
bool Names(const std::string& text, std::string_view option)
{
    const std::regex word("(^|[^-\\w])" + std::regex_replace(std::string(option), std::regex("-"), "\\-") +
                          "($|[^-\\w])");
    return std::regex_search(text, word);
}

TEST(CommandLineDocs, EveryOptionIsInHelpTheSynopsisTheReadmeAndTheCompletion)
{
    const std::string help = Help();
    const std::string completion = Read("packaging/bash-completion/ostrevane");
    const std::string places[][2] = {{"--help", help},
                                     {"the man page's synopsis", ManSynopsis()},
                                     {"doc/batch-mode.md", Read("doc/batch-mode.md")},
                                     {"the bash completion", completion}};
    for (const batch::OptionName& option : batch::KnownOptions()) {
        for (const auto& [where, text] : places) {
            EXPECT_TRUE(Names(text, option.name)) << option.name << " is not in " << where;
        }
        if (!option.shortName.empty()) {
            EXPECT_TRUE(Names(help, option.shortName)) << option.shortName << " is not in --help";
            EXPECT_TRUE(Names(completion, option.shortName)) << option.shortName << " is not in the completion";
        }
    }
}

TEST(CommandLineDocs, TheCompletionOffersTheCommandLinesOptionsAndNoOther)
{
    const std::string completion = Read("packaging/bash-completion/ostrevane");
    std::smatch list;
    ASSERT_TRUE(std::regex_search(completion, list, std::regex(R"re(local options="([^"]*)")re")));
    std::istringstream words(list[1].str());
    std::set<std::string> offered{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    std::set<std::string> known;
    for (const batch::OptionName& option : batch::KnownOptions()) {
        known.emplace(option.name);
        if (!option.shortName.empty()) {
            known.emplace(option.shortName);
        }
    }
    EXPECT_EQ(offered, known);
}

} // namespace
