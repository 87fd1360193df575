#pragma once
// Where a .reg file's lines and strings turn, told a block of 64 code units
// at a time in one pass: which units end a line (a CR, an LF, or the CR of a
// CR LF, whose LF is not marked again), which are quotes that no backslash
// escapes, and which are semicolons (where a comment may begin); and, in
// 8-bit text, whether any byte is beyond ASCII. Three ways
// with the same answers: AVX2 and SSE2 where the processor has them (chosen
// when the program runs), and a plain one of 64-bit words that any processor
// runs. The
// vector ways read whole blocks past the units given (kScanPadding).
#include "UnitScan.h"

#include <algorithm>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define OSTREVANE_X86_MARKS 1
#endif

namespace regformat {

struct BlockMarks {
    std::uint64_t breaks = 0; // a CR LF marked at its CR alone
    std::uint64_t quotes = 0; // those no backslash escapes
    std::uint64_t semicolons = 0;
};

// The units of one block that the marks are made from.
struct SoughtUnits {
    std::uint64_t feeds;
    std::uint64_t returns;
    std::uint64_t quotes;
    std::uint64_t backslashes;
    std::uint64_t semicolons;
    bool beyondAscii; // 8-bit text only
};

constexpr std::uint64_t kEvenUnits = 0x5555555555555555u;

// The units of a block that a backslash escapes: each one after a run of
// backslashes of odd length (a pair of them stands for one backslash).
// `escapedFirst` says whether the block's first unit is escaped by a run
// that ended the block before, and is set for the block after.
inline std::uint64_t EscapedUnits(std::uint64_t backslashes, bool& escapedFirst)
{
    const std::uint64_t first = escapedFirst ? 1 : 0;
    const std::uint64_t runs = backslashes & ~first; // an escaped backslash starts no run
    const std::uint64_t starts = runs & ~(runs << 1);
    // A run's start added to the run carries into the unit after it, which
    // is escaped where the run's length is odd: where that unit's place has
    // the other parity than the start's.
    const std::uint64_t afterEvenStarts = (runs + (starts & kEvenUnits)) & ~runs;
    std::uint64_t sum = 0;
    escapedFirst = __builtin_add_overflow(runs, starts & ~kEvenUnits, &sum);
    const std::uint64_t afterOddStarts = sum & ~runs;
    return first | (afterEvenStarts & ~kEvenUnits) | (afterOddStarts & kEvenUnits);
}

// The marks of the `units` units from `data` (the start of a line), a block
// of 64 at a time, into `out` (one a block, the last one's marks past `units`
// clear); in 8-bit text, whether any of the units is beyond ASCII. A way of
// finding the sought units of a block is given as `Sought::Of(data, count)`.
template <std::size_t UnitSize, class Sought>
[[gnu::always_inline]] inline bool MarkBlocksWith(const unsigned char* data, std::size_t units, BlockMarks* out)
{
    bool beyondAscii = false;
    bool escapedFirst = false;
    std::uint64_t returnBefore = 0; // the block before ended with a CR
    for (std::size_t block = 0; block < units; block += 64, ++out) {
        SoughtUnits sought;
        if (units - block >= 64) [[likely]] {
            sought = Sought::Of(data + block * UnitSize, 64);
        } else {
            const std::size_t count = units - block;
            sought = Sought::Of(data + block * UnitSize, count);
            const std::uint64_t kept = (std::uint64_t{1} << count) - 1;
            sought = {sought.feeds & kept,      sought.returns & kept,
                      sought.quotes & kept,     sought.backslashes & kept,
                      sought.semicolons & kept, UnitSize == 1 && BeyondAscii<1>(data + block, count)};
        }
        out->breaks = sought.returns | (sought.feeds & ~((sought.returns << 1) | returnBefore));
        out->semicolons = sought.semicolons;
        beyondAscii |= sought.beyondAscii;
        returnBefore = sought.returns >> 63;
        // Most blocks hold no backslash before a quote, and none at their end.
        if (!escapedFirst && ((sought.backslashes << 1) & sought.quotes) == 0 && (sought.backslashes >> 63) == 0) {
            out->quotes = sought.quotes;
        } else {
            out->quotes = sought.quotes & ~EscapedUnits(sought.backslashes, escapedFirst);
        }
    }
    return beyondAscii;
}

template <std::size_t UnitSize>
struct SoughtPlain {
    static SoughtUnits Of(const unsigned char* data, std::size_t count)
    {
        return {MaskOfEitherPlain<UnitSize>(data, count, '\n', '\n'), MaskOfEitherPlain<UnitSize>(data, count, '\r', '\r'),
                MaskOfEitherPlain<UnitSize>(data, count, '"', '"'),   MaskOfEitherPlain<UnitSize>(data, count, '\\', '\\'),
                MaskOfEitherPlain<UnitSize>(data, count, ';', ';'),   UnitSize == 1 && BeyondAscii<1>(data, count)};
    }
};

template <std::size_t UnitSize>
bool MarkBlocksPlain(const unsigned char* data, std::size_t units, BlockMarks* out)
{
    return MarkBlocksWith<UnitSize, SoughtPlain<UnitSize>>(data, units, out);
}

#if defined(OSTREVANE_X86_MARKS)
// UTF-16 units are first packed to a byte each, saturated: a unit above
// 0xFF becomes 0xFF or 0x00, so only the units sought give the bytes sought.
template <std::size_t UnitSize>
struct SoughtSse2 {
    static SoughtUnits Of(const unsigned char* data, std::size_t)
    {
        const __m128i feed = _mm_set1_epi8('\n');
        const __m128i ret = _mm_set1_epi8('\r');
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i semicolon = _mm_set1_epi8(';');
        SoughtUnits sought{0, 0, 0, 0, 0, false};
        __m128i all = _mm_setzero_si128(); // every byte's bits, for their high bits
#pragma GCC unroll 4
        for (unsigned part = 0; part < 4; ++part) {
            __m128i bytes;
            if constexpr (UnitSize == 1) {
                bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * part));
            } else {
                bytes = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 32 * part)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 32 * part + 16)));
            }
            const auto mask = [](__m128i matched) {
                return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(matched)));
            };
            const unsigned shift = 16 * part;
            sought.feeds |= mask(_mm_cmpeq_epi8(bytes, feed)) << shift;
            sought.returns |= mask(_mm_cmpeq_epi8(bytes, ret)) << shift;
            sought.quotes |= mask(_mm_cmpeq_epi8(bytes, quote)) << shift;
            sought.backslashes |= mask(_mm_cmpeq_epi8(bytes, backslash)) << shift;
            sought.semicolons |= mask(_mm_cmpeq_epi8(bytes, semicolon)) << shift;
            if constexpr (UnitSize == 1) {
                all = _mm_or_si128(all, bytes);
            }
        }
        sought.beyondAscii = UnitSize == 1 && _mm_movemask_epi8(all) != 0;
        return sought;
    }
};

template <std::size_t UnitSize>
bool MarkBlocksSse2(const unsigned char* data, std::size_t units, BlockMarks* out)
{
    return MarkBlocksWith<UnitSize, SoughtSse2<UnitSize>>(data, units, out);
}

template <std::size_t UnitSize>
struct SoughtAvx2 {
    [[gnu::target("avx2")]] static SoughtUnits Of(const unsigned char* data, std::size_t)
    {
        const __m256i feed = _mm256_set1_epi8('\n');
        const __m256i ret = _mm256_set1_epi8('\r');
        const __m256i quote = _mm256_set1_epi8('"');
        const __m256i backslash = _mm256_set1_epi8('\\');
        const __m256i semicolon = _mm256_set1_epi8(';');
        SoughtUnits sought{0, 0, 0, 0, 0, false};
        __m256i all = _mm256_setzero_si256(); // every byte's bits, for their high bits
#pragma GCC unroll 2
        for (unsigned part = 0; part < 2; ++part) {
            __m256i bytes;
            if constexpr (UnitSize == 1) {
                bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * part));
            } else {
                // Packing goes by 128-bit lanes: the quarters are put back in order.
                const __m256i packed =
                    _mm256_packus_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 64 * part)),
                                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 64 * part + 32)));
                bytes = _mm256_permute4x64_epi64(packed, 0xD8);
            }
            // (A lambda would not take this function's target: spelled out.)
            const auto feeds = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, feed)));
            const auto returns = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, ret)));
            const auto quotes = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, quote)));
            const auto backslashes =
                static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, backslash)));
            const auto semicolons =
                static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, semicolon)));
            const unsigned shift = 32 * part;
            sought.feeds |= std::uint64_t{feeds} << shift;
            sought.returns |= std::uint64_t{returns} << shift;
            sought.quotes |= std::uint64_t{quotes} << shift;
            sought.backslashes |= std::uint64_t{backslashes} << shift;
            sought.semicolons |= std::uint64_t{semicolons} << shift;
            if constexpr (UnitSize == 1) {
                all = _mm256_or_si256(all, bytes);
            }
        }
        sought.beyondAscii = UnitSize == 1 && _mm256_movemask_epi8(all) != 0;
        return sought;
    }
};

template <std::size_t UnitSize>
[[gnu::target("avx2")]] bool MarkBlocksAvx2(const unsigned char* data, std::size_t units, BlockMarks* out)
{
    return MarkBlocksWith<UnitSize, SoughtAvx2<UnitSize>>(data, units, out);
}
#endif

template <std::size_t UnitSize>
using MarkBlocksFunction = bool (*)(const unsigned char*, std::size_t, BlockMarks*);

// The widest way this processor runs.
template <std::size_t UnitSize>
MarkBlocksFunction<UnitSize> MarkBlocksHere()
{
#if defined(OSTREVANE_X86_MARKS)
    if (__builtin_cpu_supports("avx2")) {
        return MarkBlocksAvx2<UnitSize>;
    }
    return MarkBlocksSse2<UnitSize>;
#else
    return MarkBlocksPlain<UnitSize>;
#endif
}

// The first unit of a kind the marks hold (`Kind`: &BlockMarks::quotes ...)
// in units [from, to), or `to`.
template <std::uint64_t BlockMarks::*Kind>
[[gnu::always_inline]] inline std::size_t FirstMarked(const BlockMarks* marks, std::size_t from, std::size_t to)
{
    if (from >= to) {
        return to;
    }
    std::size_t block = from / 64;
    std::uint64_t found = marks[block].*Kind & (~std::uint64_t{0} << (from % 64));
    while (found == 0) {
        if (64 * ++block >= to) {
            return to;
        }
        found = marks[block].*Kind;
    }
    return std::min(to, 64 * block + static_cast<std::size_t>(std::countr_zero(found)));
}

// The first quote no backslash escapes in units [from, to), or `to`.
inline std::size_t FirstQuote(const BlockMarks* marks, std::size_t from, std::size_t to)
{
    return FirstMarked<&BlockMarks::quotes>(marks, from, to);
}

} // namespace regformat
