#pragma once
// What the .reg store's tests share: files in every encoding and line end,
// and the tool's way of opening, listing and closing the printers key.
#include "TempDir.h"
#include "framework/Text.h"
#include "platform/regfile/RegFileStore.h"

#include <gtest/gtest.h>

#include <string>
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
};

