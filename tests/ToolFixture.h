#pragma once
// One registry state in one line, and the headless platform reset per test.
#include "framework/CStringList.h"
#include "platform/headless/Headless.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override { Platform().Reset(); }

    static headless::Platform& Platform() { return headless::Platform::Get(); }
    static headless::MemoryRegistry& Memory() { return Platform().Memory(); }

    // The printers key with these subkeys, met by a walk in this order.
    static void Printers(std::initializer_list<String16> names)
    {
        Memory().AddKey(u"Printers");
        for (const String16& name : names) {
            Memory().AddKey(u"Printers\\" + name);
        }
    }

    static std::vector<String16> Names(const CStringList& list) { return {list.begin(), list.end()}; }

    // Each message box gets dismissed; the test then checks how many there were.
    static void DismissMessages(int count)
    {
        for (int i = 0; i < count; ++i) {
            Platform().Then([](headless::User& user) { user.Dismiss(); });
        }
    }

    static std::vector<String16> MessageTexts()
    {
        std::vector<String16> texts;
        for (const auto& box : Platform().MessageBoxes()) {
            texts.push_back(box.text);
        }
        return texts;
    }

    // Position of the first log entry equal to `event`; the log's size when absent.
    static std::size_t LogIndex(const std::string& event)
    {
        const auto& log = Platform().Log();
        return static_cast<std::size_t>(std::find(log.begin(), log.end(), event) - log.begin());
    }

    // The registry calls made since log entry `from`.
    static std::vector<std::string> RegistryCallsSince(std::size_t from)
    {
        std::vector<std::string> calls;
        const auto& log = Platform().Log();
        for (std::size_t i = from; i < log.size(); ++i) {
            for (const char* verb : {"open ", "create ", "enum ", "delete ", "close "}) {
                if (log[i].rfind(verb, 0) == 0) {
                    calls.push_back(log[i]);
                }
            }
        }
        return calls;
    }
};
