#pragma once
// What the .reg store's tests share: files in every encoding and line end,
// the tool's way of opening, listing, cleaning and closing the printers key,
// and a child process for what may hang, crash or change the process.
#include "TempDir.h"
#include "framework/Text.h"
#include "platform/regfile/RegFileStore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using regfile::RegFileStore;
using Strings = std::vector<String16>;

enum class Form { Utf16, Utf8Mark, Utf8, Windows1252 };

// A file in the given encoding and line ends, from UTF-8 text with \n.
inline std::string Encode(const std::string& text, Form form, const std::string& lineEnd)
{
    std::string lines;
    for (const char c : text) {
        lines += c == '\n' ? lineEnd : std::string(1, c);
    }
    switch (form) {
    case Form::Utf16: {
        std::string bytes = "\xFF\xFE";
        for (const char16_t unit : fw::FromUtf8(lines)) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        return bytes;
    }
    case Form::Utf8Mark:
        return "\xEF\xBB\xBF" + lines;
    case Form::Utf8:
    case Form::Windows1252:
        return lines;
    }
    return lines;
}

class RegFileTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string file = dir.File("registry.reg");

    // Opens HKLM and HKLM\Printers as the tool does.
    static std::pair<fw::RegistryKey, fw::RegistryKey> OpenPrinters(RegFileStore& store)
    {
        fw::RegistryKey root = nullptr;
        fw::RegistryKey printers = nullptr;
        EXPECT_EQ(store.OpenKey(fw::kLocalMachine, nullptr, 0, 0, &root), fw::kRegistryOk);
        EXPECT_EQ(store.CreateKey(root, u"Printers", 0, 0, &printers, nullptr), fw::kRegistryOk);
        return {root, printers};
    }

    static Strings Subkeys(RegFileStore& store, fw::RegistryKey key)
    {
        Strings names;
        char16_t name[256];
        for (std::uint32_t index = 0;; ++index) {
            std::uint32_t capacity = 256;
            if (store.EnumKey(key, index, name, &capacity) != fw::kRegistryOk) {
                return names;
            }
            names.emplace_back(name, capacity);
        }
    }

    static void Close(RegFileStore& store, std::pair<fw::RegistryKey, fw::RegistryKey> keys)
    {
        store.CloseKey(keys.second);
        store.CloseKey(keys.first);
    }

    // The tool's restore walk on the store: deletes every subkey of Printers
    // but `kept`, reading the same index again after each deletion. Returns
    // how many deletions were refused.
    static int DeleteAllBut(RegFileStore& store, std::u16string_view kept)
    {
        const auto keys = OpenPrinters(store);
        char16_t name[256];
        int refused = 0;
        for (std::uint32_t index = 0;;) {
            std::uint32_t capacity = 256;
            if (store.EnumKey(keys.second, index, name, &capacity) != fw::kRegistryOk) {
                break;
            }
            if (std::u16string_view(name) == kept) {
                ++index;
            } else if (store.DeleteKey(keys.second, name) != fw::kRegistryOk) {
                ++refused;
                ++index;
            }
        }
        Close(store, keys);
        return refused;
    }
};

// Runs `work` in a child process, so that a hang or a crash fails the test
// rather than the run, and what it changes (limits, user, mounts) stays
// there; the child's exit code comes back, -1 for a signal.
inline int InChild(const std::function<int()>& work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The store's diagnostics on standard error, to read when a child's check fails.
inline void Report(const RegFileStore& store)
{
    for (const std::string& line : store.Diagnostics()) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}
