#pragma once
// The reader's one inner loop: where in a run of code units (bytes, or
// UTF-16LE pairs of bytes) the first of two given units is. Two ways, with
// the same answers: a plain one, eight bytes at a time in a 64-bit word,
// which any processor runs; and one that takes sixteen bytes at a time with
// SSE2, built where the processor has it (every x86-64). The plain one is
// built and tested on every build; the vector one is tested against it
// wherever it is built.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#define OSTREVANE_VECTOR_SCAN 1
#endif

namespace regfile {

template <std::size_t UnitSize>
std::uint32_t UnitIn(const unsigned char* data, std::size_t index)
{
    if constexpr (UnitSize == 2) {
        return static_cast<std::uint32_t>(data[2 * index] | (data[2 * index + 1] << 8));
    } else {
        return data[index];
    }
}

// The index of the first unit in [from, to) that is `a` or `b`, or `to`.
template <std::size_t UnitSize>
std::size_t FindEitherPlain(const unsigned char* data, std::size_t from, std::size_t to, std::uint32_t a,
                            std::uint32_t b)
{
    if constexpr (std::endian::native == std::endian::little) {
        // A lane of the word is zero where the unit matched; the lowest
        // such lane is found exactly.
        constexpr unsigned kBits = 8 * UnitSize;
        constexpr std::uint64_t kOnes = UnitSize == 1 ? 0x0101010101010101u : 0x0001000100010001u;
        constexpr std::uint64_t kHighs = kOnes << (kBits - 1);
        constexpr std::size_t kPerWord = 8 / UnitSize;
        for (; from + kPerWord <= to; from += kPerWord) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + from * UnitSize, 8);
            const std::uint64_t x = word ^ (kOnes * a);
            const std::uint64_t y = word ^ (kOnes * b);
            const std::uint64_t found = (((x - kOnes) & ~x) | ((y - kOnes) & ~y)) & kHighs;
            if (found != 0) {
                return from + static_cast<std::size_t>(std::countr_zero(found)) / kBits;
            }
        }
    }
    while (from < to && UnitIn<UnitSize>(data, from) != a && UnitIn<UnitSize>(data, from) != b) {
        ++from;
    }
    return from;
}

#if defined(OSTREVANE_VECTOR_SCAN)
template <std::size_t UnitSize>
std::size_t FindEitherVector(const unsigned char* data, std::size_t from, std::size_t to, std::uint32_t a,
                             std::uint32_t b)
{
    constexpr std::size_t kPerBlock = 16 / UnitSize;
    const __m128i wantedA = UnitSize == 1 ? _mm_set1_epi8(static_cast<char>(a)) : _mm_set1_epi16(static_cast<short>(a));
    const __m128i wantedB = UnitSize == 1 ? _mm_set1_epi8(static_cast<char>(b)) : _mm_set1_epi16(static_cast<short>(b));
    for (; from + kPerBlock <= to; from += kPerBlock) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from * UnitSize));
        const __m128i matched = UnitSize == 1
                                    ? _mm_or_si128(_mm_cmpeq_epi8(block, wantedA), _mm_cmpeq_epi8(block, wantedB))
                                    : _mm_or_si128(_mm_cmpeq_epi16(block, wantedA), _mm_cmpeq_epi16(block, wantedB));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(matched));
        if (mask != 0) {
            return from + static_cast<std::size_t>(std::countr_zero(mask)) / UnitSize;
        }
    }
    return FindEitherPlain<UnitSize>(data, from, to, a, b);
}
#endif

template <std::size_t UnitSize>
std::size_t FindEither(const unsigned char* data, std::size_t from, std::size_t to, std::uint32_t a, std::uint32_t b)
{
#if defined(OSTREVANE_VECTOR_SCAN)
    return FindEitherVector<UnitSize>(data, from, to, a, b);
#else
    return FindEitherPlain<UnitSize>(data, from, to, a, b);
#endif
}

// Every byte of [data, data + size) or-ed together, eight at a time.
inline std::uint32_t OrOfBytes(const unsigned char* data, std::size_t size)
{
    std::uint64_t all = 0;
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + at, 8);
        all |= word;
    }
    for (; at < size; ++at) {
        all |= data[at];
    }
    all |= all >> 32;
    all |= all >> 16;
    all |= all >> 8;
    return static_cast<std::uint32_t>(all & 0xFF);
}

// A word of lower-case ASCII letters and other characters, matched in any
// letter case: a letter's unit matches with its 0x20 bit set, any other unit
// exactly. Bytes are compared eight at a time.
struct FoldedWord {
    static constexpr std::size_t kMax = 24;
    unsigned char word[kMax] = {};
    unsigned char fold[kMax] = {}; // 0x20 where the word has a letter
    std::size_t size = 0;

    constexpr explicit FoldedWord(std::string_view text) : size(text.size())
    {
        for (std::size_t i = 0; i < text.size() && i < kMax; ++i) {
            word[i] = static_cast<unsigned char>(text[i]);
            fold[i] = text[i] >= 'a' && text[i] <= 'z' ? 0x20 : 0;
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
        }
        for (; i < size; ++i) {
            if ((UnitIn<UnitSize>(data, at + i) | fold[i]) != word[i]) {
                return false;
            }
        }
        return true;
    }
};

} // namespace regfile
