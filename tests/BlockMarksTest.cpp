#include "platform/regformat/BlockMarks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The marks by hand: each unit looked at in turn, a run of backslashes
// counted as it goes; the LF of a CR LF is no break of its own.
template <std::size_t UnitSize>
std::vector<regformat::BlockMarks> MarksByHand(const unsigned char* data, std::size_t units)
{
    std::vector<regformat::BlockMarks> marks((units + 63) / 64);
    bool escaped = false;
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t unit = regformat::UnitIn<UnitSize>(data, i);
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        const bool afterReturn = i > 0 && regformat::UnitIn<UnitSize>(data, i - 1) == '\r';
        if (unit == '\r' || (unit == '\n' && !afterReturn)) {
            marks[i / 64].breaks |= bit;
        }
        if (unit == '"' && !escaped) {
            marks[i / 64].quotes |= bit;
        }
        if (unit == ';') {
            marks[i / 64].semicolons |= bit;
        }

        escaped = unit == '\\' && !escaped;
    }
    return marks;
}

template <std::size_t UnitSize>
std::vector<std::pair<std::string, regformat::MarkBlocksFunction<UnitSize>>> EveryWayHere()
{
    std::vector<std::pair<std::string, regformat::MarkBlocksFunction<UnitSize>>> ways{
        {"plain", regformat::MarkBlocksPlain<UnitSize>}};
#if defined(OSTREVANE_X86_MARKS)
    ways.emplace_back("SSE2", regformat::MarkBlocksSse2<UnitSize>);
    if (__builtin_cpu_supports("avx2")) {
        ways.emplace_back("AVX2", regformat::MarkBlocksAvx2<UnitSize>);
    } else {
        std::fprintf(stderr, "note: this processor has no AVX2; that way is checked where one has it\n");
    }
#endif
    return ways;
}

// Units drawn mostly from those sought, and from UTF-16 units that hold a
// sought byte in either half (0x0A22, 0x5C00, 0x8022 ...), so that runs of
// backslashes, escaped quotes, breaks and CR LFs fall across every block
// boundary.
template <std::size_t UnitSize>
std::vector<unsigned char> RandomText(std::mt19937& random, std::size_t units)
{
    const std::uint32_t picks[] = {'\n', '\r', '"', '\\', '\\', 'a', ';', UnitSize == 2 ? 0x3B3Bu : 0xC3u,
                                   UnitSize == 2 ? 0x5C00u : 0x00u, UnitSize == 2 ? 0x8022u : 0xFFu,
                                   UnitSize == 2 ? 0x225Cu : '='};
    std::vector<unsigned char> data((units + 64) * UnitSize + regformat::kScanPadding);
    for (std::size_t i = 0; i < data.size() / UnitSize; ++i) {
        // Past `units` too: what lies there must never be marked.
        const std::uint32_t unit = picks[random() % std::size(picks)];
        data[i * UnitSize] = static_cast<unsigned char>(unit & 0xFF);
        if (UnitSize == 2) {
            data[i * UnitSize + 1] = static_cast<unsigned char>(unit >> 8);
        }
    }
    return data;
}

// Each way marks every run of units exactly as by hand, from every start
// (the first unit of a run is never escaped) to every end.
template <std::size_t UnitSize>
void CheckEveryWay()
{
    std::mt19937 random(17);
    for (const auto& [name, mark] : EveryWayHere<UnitSize>()) {
        for (int round = 0; round < 40; ++round) {
            const std::vector<unsigned char> data = RandomText<UnitSize>(random, 200);
            for (std::size_t start = 0; start < 70; ++start) {
                for (std::size_t units = 0; start + units <= 200; units += 1 + units / 16) {
                    const unsigned char* from = data.data() + start * UnitSize;
                    std::vector<regformat::BlockMarks> marks((units + 63) / 64);
                    const bool beyondAscii = mark(from, units, marks.data());
                    ASSERT_EQ(beyondAscii, UnitSize == 1 && regformat::BeyondAscii<1>(from, units))
                        << name << " start " << start << " units " << units;
                    const std::vector<regformat::BlockMarks> expected = MarksByHand<UnitSize>(from, units);
                    for (std::size_t block = 0; block < marks.size(); ++block) {
                        ASSERT_EQ(marks[block].breaks, expected[block].breaks)
                            << name << " start " << start << " units " << units << " block " << block;
                        ASSERT_EQ(marks[block].quotes, expected[block].quotes)
                            << name << " start " << start << " units " << units << " block " << block;
                        ASSERT_EQ(marks[block].semicolons, expected[block].semicolons)
                            << name << " start " << start << " units " << units << " block " << block;

                    }
                }
            }
        }
    }
}

TEST(BlockMarksTest, EveryWayMarksBreaksAndUnescapedQuotesExactly)
{
    CheckEveryWay<1>();
    CheckEveryWay<2>();
}

// Runs of backslashes of every length, ending at every place of a block and
// across into the next: the quote after an odd run is escaped, after an
// even one it is not, however the blocks cut the run.
TEST(BlockMarksTest, ARunOfBackslashesEscapesByItsLengthAcrossBlocks)
{
    for (std::size_t length = 0; length < 140; ++length) {
        for (std::size_t end = length; end < 192; end += 7) {
            std::string text(200, 'a');
            text.replace(end - length, length, std::string(length, '\\'));
            text[end] = '"';
            const auto* data = reinterpret_cast<const unsigned char*>(text.data());
            std::vector<unsigned char> padded(data, data + text.size());
            padded.resize(text.size() + regformat::kScanPadding);
            std::vector<regformat::BlockMarks> marks(4);
            regformat::MarkBlocksHere<1>()(padded.data(), text.size(), marks.data());
            const bool quoteSeen = ((marks[end / 64].quotes >> (end % 64)) & 1) != 0;
            EXPECT_EQ(quoteSeen, length % 2 == 0) << "a run of " << length << " ending before " << end;
        }
    }
}

// The first quote of every span, from every unit to every end, as a look
// at each unit's marks would find it.
TEST(BlockMarksTest, TheFirstQuoteOfASpanIsFoundFromTheMarks)
{
    std::mt19937 random(23);
    constexpr std::size_t kUnits = 300;
    const std::vector<unsigned char> data = RandomText<1>(random, kUnits);
    const std::vector<regformat::BlockMarks> marks = MarksByHand<1>(data.data(), kUnits);
    for (std::size_t from = 0; from <= kUnits; ++from) {
        std::size_t expected = from;
        for (std::size_t to = from; to <= kUnits; ++to) {
            while (expected < to && ((marks[expected / 64].quotes >> (expected % 64)) & 1) == 0) {
                ++expected;
            }
            ASSERT_EQ(regformat::FirstQuote(marks.data(), from, to), std::min(expected, to)) << from << " " << to;
        }
    }
}

} // namespace
