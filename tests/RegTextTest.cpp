/*
 * Makes key names as UTF-16 units, lays them out as the bytes a file would hold, and checks what
 * FoldAsciiName, WidenAsciiName and DecodeName read from those bytes. Raw is the one place where
 * units become bytes, so both encodings run through the same checks. The expected results are
 * built one unit at a time, so a reader that takes several units in one step is held to the plain
 * answer at each length.
 */
#include "framework/KeyName.h"
#include "platform/regfile/RegText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using regfile::Encoding;

// A name of `units` units, as a file in `encoding` holds it.
std::string Raw(const std::u16string& units, Encoding encoding)
{
    // Low byte first, then the high byte for UTF-16: u'A' becomes 41, or 41 00. For Windows-1252
    // the high byte is dropped, so only units up to 0xFF survive.
    std::string raw;
    for (const char16_t unit : units) {
        raw += static_cast<char>(unit & 0xFF);
        if (encoding == Encoding::Utf16Le) {
            raw += static_cast<char>(unit >> 8);
        }
    }
    return raw;
}

// Names of ASCII of every length across the word-sized steps, each unit
// any of ASCII's (capitals and the units beside them most often): widened,
// and folded unit by unit as fw::FoldCase folds; and a unit beyond ASCII at
// any place is seen.
TEST(RegTextTest, ANameOfAsciiIsWidenedAndFoldedAndOneUnitBeyondItIsSeenAnywhere)
{
    std::mt19937 random(11);
    // Both neighbours of A to Z and of a to z, where a range check off by one shows, and the two
    // ends of ASCII.
    const char16_t edges[] = {u'@', u'A', u'Z', u'[', u'`', u'a', u'z', u'{', 0x7F, 0};
    for (const Encoding encoding : {Encoding::Windows1252, Encoding::Utf16Le}) {
        for (std::size_t length = 0; length <= 40; ++length) {
            for (int round = 0; round < 20; ++round) {
                std::u16string name(length, u' ');
                for (char16_t& unit : name) {
                    unit = random() % 2 == 0 ? edges[random() % std::size(edges)] : static_cast<char16_t>(random() % 0x80);
                }
                const std::string raw = Raw(name, encoding);
                std::u16string folded(length, u'?');
                ASSERT_TRUE(regfile::FoldAsciiName(raw.data(), raw.size(), encoding, folded.data()));
                std::u16string expected;
                for (const char16_t unit : name) {
                    expected += fw::FoldCase(unit);
                }
                EXPECT_EQ(folded, expected);
                std::u16string widened(length, u'?');
                ASSERT_TRUE(regfile::WidenAsciiName(raw.data(), raw.size(), encoding, widened.data()));
                EXPECT_EQ(widened, name);
                std::u16string decoded;
                EXPECT_EQ(regfile::DecodeName(raw.data(), raw.size(), encoding, decoded), regfile::NameProblem::None);
                EXPECT_EQ(decoded, name);
                for (std::size_t at = 0; at < length; ++at) {
                    std::u16string beyond = name;
                    // At most 0x100 + 0xD6FF = 0xD7FF, the last unit before the surrogates, so
                    // DecodeName meets no lone surrogate below.
                    beyond[at] = encoding == Encoding::Utf16Le && random() % 2 == 0
                                     ? static_cast<char16_t>(0x100 + random() % 0xD700)
                                     : static_cast<char16_t>(0x80 + random() % 0x80);
                    const std::string beyondRaw = Raw(beyond, encoding);
                    EXPECT_FALSE(regfile::FoldAsciiName(beyondRaw.data(), beyondRaw.size(), encoding, folded.data()))
                        << "length " << length << ", at " << at;
                    EXPECT_FALSE(regfile::WidenAsciiName(beyondRaw.data(), beyondRaw.size(), encoding, folded.data()))
                        << "length " << length << ", at " << at;
                    // Left out for Windows-1252, where a byte from 0x80 up need not decode to the
                    // unit of the same value: 0x80 is the euro sign, U+20AC.
                    if (encoding == Encoding::Utf16Le) {
                        EXPECT_EQ(regfile::DecodeName(beyondRaw.data(), beyondRaw.size(), encoding, decoded),
                                  regfile::NameProblem::None);
                        EXPECT_EQ(decoded, beyond);
                    }
                }
            }
        }
    }
}

} // namespace
