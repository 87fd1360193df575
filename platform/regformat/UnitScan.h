#pragma once
// The reader's small scans over code units (bytes, or UTF-16LE pairs of
// bytes): which units of a block of 64 are one of two given ones, and what a
// key name holds. The plain ways take a 64-bit word at a time, which any
// processor runs; a key name is also marked with SSE2 where the processor
// has it (every x86-64), reading whole blocks past the end of the units
// given (kScanPadding). The plain ones are built and tested on every build;
// the vector ones are tested against them wherever they are built.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#define OSTREVANE_VECTOR_SCAN 1
#endif

namespace regformat {

// What the vector scans may read past the units they are given.
constexpr std::size_t kScanPadding = 128;

template <std::size_t UnitSize>
std::uint32_t UnitIn(const unsigned char* data, std::size_t index)
{
    if constexpr (UnitSize == 2) {
        if constexpr (std::endian::native == std::endian::little) {
            std::uint16_t unit = 0; // one load where the processor's order is the file's
            std::memcpy(&unit, data + 2 * index, 2);
            return unit;
        }
        return static_cast<std::uint32_t>(data[2 * index] | (data[2 * index + 1] << 8));
    } else {
        return data[index];
    }
}

// Code units read in place: bytes, or UTF-16LE pairs of bytes.
template <std::size_t UnitSize>
struct UnitsOf {
    const unsigned char* data;
    std::size_t size;
    static constexpr std::size_t kUnitSize = UnitSize;
    std::uint32_t operator[](std::size_t i) const { return UnitIn<UnitSize>(data, i); }
};

using ByteUnits = UnitsOf<1>;
using Utf16Units = UnitsOf<2>;

// The lanes of a 64-bit word that hold one unit each, read little-endian.
template <std::size_t UnitSize>
struct Lanes {
    static constexpr unsigned kBits = 8 * UnitSize;
    static constexpr std::size_t kPerWord = 8 / UnitSize;
    static constexpr std::uint64_t kOnes = UnitSize == 1 ? 0x0101010101010101u : 0x0001000100010001u;
    static constexpr std::uint64_t kHighs = kOnes << (kBits - 1); // each lane's highest bit
};

// Bit i set where unit i of the `count` (at most 64) units from `data` is
// `a` or `b`. The plain way takes a 64-bit word at a time and tells each of
// its lanes exactly (a lane is zero where it matched: its low bits plus
// all-ones carry into its high bit unless every bit was clear), then gathers
// the lanes' high bits into one bit each by a multiplication.
template <std::size_t UnitSize>
std::uint64_t MaskOfEitherPlain(const unsigned char* data, std::size_t count, std::uint32_t a, std::uint32_t b)
{
    std::uint64_t mask = 0;
    std::size_t at = 0;
    if constexpr (std::endian::native == std::endian::little) {
        using L = Lanes<UnitSize>;
        constexpr std::uint64_t kLows = ~L::kHighs;
        // Lane i's bit, moved to position 0 of the lane, lands on bit
        // 64 - 8 / UnitSize + i of the product.
        constexpr std::uint64_t kGather = UnitSize == 1 ? 0x0102040810204080u : 0x1000200040008000u;
        for (; at + L::kPerWord <= count; at += L::kPerWord) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + at * UnitSize, 8);
            const std::uint64_t x = word ^ (L::kOnes * a);
            const std::uint64_t y = word ^ (L::kOnes * b);
            const std::uint64_t xNonZero = ((x & kLows) + kLows) | x;
            const std::uint64_t yNonZero = ((y & kLows) + kLows) | y;
            const std::uint64_t matched = (~(xNonZero & yNonZero) & L::kHighs) >> (L::kBits - 1);
            mask |= ((matched * kGather) >> (64 - L::kPerWord)) << at;
        }
    }
    for (; at < count; ++at) {
        const std::uint32_t unit = UnitIn<UnitSize>(data, at);
        mask |= static_cast<std::uint64_t>(unit == a || unit == b) << at;
    }
    return mask;
}

// What a key name's checks need of up to 64 of its units: where its
// backslashes and NULs are, and whether any unit is beyond ASCII.
struct NameMarks {
    std::uint64_t backslashes = 0;
    std::uint64_t nuls = 0;
    bool wide = false;
};

template <std::size_t UnitSize>
bool BeyondAscii(const unsigned char* data, std::size_t units);

template <std::size_t UnitSize>
NameMarks MarkNamePlain(const unsigned char* data, std::size_t count)
{
    return {MaskOfEitherPlain<UnitSize>(data, count, '\\', '\\'), MaskOfEitherPlain<UnitSize>(data, count, 0, 0),
            BeyondAscii<UnitSize>(data, count)};
}

#if defined(OSTREVANE_VECTOR_SCAN)
// The same in one pass, sixteen units at a time, as far as `count` needs
// (see kScanPadding).
template <std::size_t UnitSize>
NameMarks MarkNameVector(const unsigned char* data, std::size_t count)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i backslash = UnitSize == 1 ? _mm_set1_epi8('\\') : _mm_set1_epi16('\\');
    std::uint64_t backslashes = 0;
    std::uint64_t nuls = 0;
    std::uint64_t wide = 0;
    for (std::size_t at = 0; at < count; at += 16) {
        __m128i slashesHere;
        __m128i nulsHere;
        __m128i wideHere; // a byte's high bit set where the unit is beyond ASCII
        if constexpr (UnitSize == 1) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            slashesHere = _mm_cmpeq_epi8(block, backslash);
            nulsHere = _mm_cmpeq_epi8(block, zero);
            wideHere = block;
        } else {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * at));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * at + 16));
            const __m128i beyond = _mm_set1_epi16(static_cast<short>(0xFF80));
            slashesHere = _mm_packs_epi16(_mm_cmpeq_epi16(low, backslash), _mm_cmpeq_epi16(high, backslash));
            nulsHere = _mm_packs_epi16(_mm_cmpeq_epi16(low, zero), _mm_cmpeq_epi16(high, zero));
            const __m128i ascii = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(low, beyond), zero),
                                                  _mm_cmpeq_epi16(_mm_and_si128(high, beyond), zero));
            wideHere = _mm_xor_si128(ascii, _mm_set1_epi8(-1));
        }
        const auto shift = static_cast<unsigned>(at);
        backslashes |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(slashesHere))) << shift;
        nuls |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(nulsHere))) << shift;
        wide |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(wideHere))) << shift;
    }
    const std::uint64_t kept = count < 64 ? (std::uint64_t{1} << count) - 1 : ~std::uint64_t{0};
    return {backslashes & kept, nuls & kept, (wide & kept) != 0};
}
#endif

template <std::size_t UnitSize>
NameMarks MarkName(const unsigned char* data, std::size_t count)
{
#if defined(OSTREVANE_VECTOR_SCAN)
    return MarkNameVector<UnitSize>(data, count);
#else
    return MarkNamePlain<UnitSize>(data, count);
#endif
}

// Whether any of `units` units from `data` is beyond ASCII (above 0x7F),
// eight bytes at a time.
template <std::size_t UnitSize>
bool BeyondAscii(const unsigned char* data, std::size_t units)
{
    // Where a unit's bits beyond ASCII lie in a little-endian word.
    constexpr std::uint64_t kBeyond = UnitSize == 1 ? 0x8080808080808080u : 0xFF80FF80FF80FF80u;
    const std::size_t size = units * UnitSize;
    std::uint64_t all = 0;
    std::size_t at = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; at + 8 <= size; at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + at, 8);
            all |= word;
        }
    }
    for (; at < size; at += UnitSize) {
        all |= UnitIn<UnitSize>(data, at / UnitSize);
    }
    return (all & kBeyond) != 0;
}

// A word of lower-case ASCII letters and other characters, matched in any
// letter case: a letter's unit matches with its 0x20 bit set, any other unit
// exactly. Bytes are compared eight at a time.
struct FoldedWord {
    static constexpr std::size_t kMax = 24;
    unsigned char word[kMax] = {};
    unsigned char fold[kMax] = {}; // 0x20 where the word has a letter
    // The same four characters a word, as little-endian UTF-16 lanes.
    std::uint64_t wordLanes[kMax / 4] = {};
    std::uint64_t foldLanes[kMax / 4] = {};
    std::size_t size = 0;

    constexpr explicit FoldedWord(std::string_view text) : size(text.size())
    {
        for (std::size_t i = 0; i < text.size() && i < kMax; ++i) {
            word[i] = static_cast<unsigned char>(text[i]);
            fold[i] = text[i] >= 'a' && text[i] <= 'z' ? 0x20 : 0;
            wordLanes[i / 4] |= static_cast<std::uint64_t>(word[i]) << (16 * (i % 4));
            foldLanes[i / 4] |= static_cast<std::uint64_t>(fold[i]) << (16 * (i % 4));
        }
    }

    // Whether the units from `at` spell the word; the caller makes sure
    // that many units are there.
    template <std::size_t UnitSize>
    bool SpelledAt(const unsigned char* data, std::size_t at) const
    {
        std::size_t i = 0;
        if constexpr (UnitSize == 1) {
            for (; i + 8 <= size; i += 8) {
                std::uint64_t seen = 0;
                std::uint64_t wanted = 0;
                std::uint64_t folding = 0;
                std::memcpy(&seen, data + at + i, 8);
                std::memcpy(&wanted, word + i, 8);
                std::memcpy(&folding, fold + i, 8);
                if ((seen | folding) != wanted) {
                    return false;
                }
            }
        } else if constexpr (std::endian::native == std::endian::little) {
            // Four UTF-16 units a word: each letter's 0x20 bit set in its low byte.
            for (; i + 4 <= size; i += 4) {
                std::uint64_t seen = 0;
                std::memcpy(&seen, data + 2 * (at + i), 8);
                if ((seen | foldLanes[i / 4]) != wordLanes[i / 4]) {
                    return false;
                }
            }
        }
        for (; i < size; ++i) {
            if ((UnitIn<UnitSize>(data, at + i) | fold[i]) != word[i]) {
                return false;
            }
        }
        return true;
    }

};

} // namespace regformat
