#include "platform/regformat/UnitScan.h"
#include "platform/regformat/Utf8Text.h"
#include "framework/Text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Every unit of a block, at every count, marked as by hand;
// what lies past the count (sought units too) is never marked.
template <std::size_t UnitSize>
void CheckEveryMask()
{
    std::mt19937 random(11);
    const std::uint32_t sought[] = {'\n', '\r', '"', UnitSize == 2 ? 0x0A0Du : '\\'};
    for (int round = 0; round < 300; ++round) {
        std::vector<unsigned char> data(64 * UnitSize + regformat::kScanPadding);
        for (unsigned char& byte : data) {
            const unsigned pick = random() % 8;
            byte = pick < 4 ? static_cast<unsigned char>(sought[pick] & 0xFF) : static_cast<unsigned char>(random());
        }
        const std::uint32_t a = sought[random() % 4];
        const std::uint32_t b = sought[random() % 4];
        for (std::size_t count = 0; count <= 64; ++count) {
            std::uint64_t expected = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t unit = regformat::UnitIn<UnitSize>(data.data(), i);
                expected |= static_cast<std::uint64_t>(unit == a || unit == b) << i;
            }
            ASSERT_EQ(regformat::MaskOfEitherPlain<UnitSize>(data.data(), count, a, b), expected) << count;
        }
    }
}

// A key name's marks at every count, both ways, against a look at each unit.
template <std::size_t UnitSize>
void CheckEveryNameMark()
{
    std::mt19937 random(13);
    const std::uint32_t units[] = {'\\', 0, 'a', 0x7F, 0x80, 0xFF, 0x100, 0x5C00, 0x005C};
    for (int round = 0; round < 300; ++round) {
        std::vector<unsigned char> data(64 * UnitSize + regformat::kScanPadding, '\\');
        for (std::size_t i = 0; i < 64; ++i) {
            // Mostly plain, so that a name all ASCII comes up often.
            const std::uint32_t unit = random() % 4 == 0 ? units[random() % std::size(units)] : 'a';
            data[i * UnitSize] = static_cast<unsigned char>(unit & 0xFF);
            if (UnitSize == 2) {
                data[i * UnitSize + 1] = static_cast<unsigned char>(unit >> 8);
            }
        }
        for (std::size_t count = 0; count <= 64; ++count) {
            regformat::NameMarks expected;
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t unit = regformat::UnitIn<UnitSize>(data.data(), i);
                expected.backslashes |= static_cast<std::uint64_t>(unit == '\\') << i;
                expected.nuls |= static_cast<std::uint64_t>(unit == 0) << i;
                expected.wide = expected.wide || unit > 0x7F;
            }
            for (const regformat::NameMarks marks : {regformat::MarkNamePlain<UnitSize>(data.data(), count),
                                                   regformat::MarkName<UnitSize>(data.data(), count)}) {
                ASSERT_EQ(marks.backslashes, expected.backslashes) << count;
                ASSERT_EQ(marks.nuls, expected.nuls) << count;
                ASSERT_EQ(marks.wide, expected.wide) << count;
            }
        }
    }
}

TEST(UnitScanTest, AKeyNameIsMarkedExactlyBothWays)
{
    CheckEveryNameMark<1>();
    CheckEveryNameMark<2>();
}

TEST(UnitScanTest, ABlockIsMarkedExactlyWhereTheUnitsSoughtAre)
{
    CheckEveryMask<1>();
    CheckEveryMask<2>();
}

// One unit beyond ASCII anywhere, at every length: in bytes a high bit, in
// UTF-16 also a unit whose low byte is ASCII (U+0100) and one at 0x80.
TEST(UnitScanTest, AUnitBeyondAsciiIsSeenAnywhere)
{
    for (std::size_t size = 0; size < 40; ++size) {
        for (std::size_t at = 0; at <= size; ++at) {
            std::vector<unsigned char> bytes(size + 1, 'a');
            bytes[at] = 0xC3; // at == size: past the end, not looked at
            EXPECT_EQ(regformat::BeyondAscii<1>(bytes.data(), size), at < size) << size << " " << at;
            for (const unsigned wide : {0x0100u, 0x0080u, 0xD800u}) {
                std::vector<unsigned char> units(2 * (size + 1), 0);
                for (std::size_t i = 0; i <= size; ++i) {
                    units[2 * i] = i == at ? static_cast<unsigned char>(wide & 0xFF) : 'a';
                    units[2 * i + 1] = i == at ? static_cast<unsigned char>(wide >> 8) : 0;
                }
                EXPECT_EQ(regformat::BeyondAscii<2>(units.data(), size), at < size) << size << " " << at << " " << wide;
            }
        }
    }
}

std::vector<unsigned char> AsUtf16(const std::string& text)
{
    std::vector<unsigned char> units;
    for (const char c : text) {
        units.push_back(static_cast<unsigned char>(c));
        units.push_back(0);
    }
    return units;
}

TEST(UnitScanTest, AFoldedWordMatchesLettersInAnyCaseAndTheRestExactly)
{
    constexpr regformat::FoldedWord root("hkey_local_machine");
    const std::pair<std::string, bool> cases[] = {
        {"HKEY_LOCAL_MACHINE", true},   {"hkey_local_machine", true}, {"HkEy_LoCaL_mAcHiNe", true},
        {"HKEY\x7FLOCAL_MACHINE", false}, // '_' | 0x20 would be 0x7F: not folded
        {"HKEY_LOCAL_MACHINF", false},  {"IKEY_LOCAL_MACHINE", false}, {"HKEY_LOCAL_MACHIN\xC5", false},
    };
    for (const auto& [text, matches] : cases) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        EXPECT_EQ(root.SpelledAt<1>(bytes, 0), matches) << text;
        EXPECT_EQ(root.SpelledAt<2>(AsUtf16(text).data(), 0), matches) << text;
    }
    // In UTF-16 the high byte of each unit counts too.
    std::vector<unsigned char> wide = AsUtf16("HKEY_LOCAL_MACHINE");
    wide[1] = 0x01;
    EXPECT_FALSE(root.SpelledAt<2>(wide.data(), 0));
}

// UTF-8 told as the converter tells it (valid text comes back unchanged),
// whole and in pieces cut anywhere, down to a byte each: text drawn from
// sequences whole, cut short, overlong, surrogates and bytes that begin
// none.
TEST(UnitScanTest, Utf8IsToldWholeAndInPiecesCutAnywhereAsTheConverterTellsIt)
{
    const std::string parts[] = {"a", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x96\xA8", "\xC3", "\xE2\x82",
                                 "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xFF", "\xE9"};
    std::mt19937 random(5);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t count = random() % 12;
        for (std::size_t i = 0; i < count; ++i) {
            // Valid sequences most often, so that whole texts are UTF-8 too.
            text += parts[random() % 4 == 0 ? random() % std::size(parts) : random() % 5];
        }
        const bool utf8 = fw::ToUtf8(fw::FromUtf8(text)) == text;
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        ASSERT_EQ(regformat::IsUtf8(bytes, text.size()), utf8) << text;
        for (std::size_t piece = 1; piece <= 5; ++piece) {
            regformat::Utf8Pieces pieces;
            for (std::size_t at = 0; at < text.size(); at += piece) {
                pieces.Add(bytes + at, std::min(piece, text.size() - at));
            }
            ASSERT_EQ(pieces.Utf8(), utf8) << text << ", " << piece << " bytes at a time";
            ASSERT_EQ(pieces.AnyBeyondAscii(), regformat::BeyondAscii<1>(bytes, text.size())) << text;
        }
    }
}

} // namespace
