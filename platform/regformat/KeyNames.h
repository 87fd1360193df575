#pragma once
// Key names as a key line holds them, read where they lie: where a key is
// (under the root the tool works under, its printers key, or elsewhere),
// and how long its names are, for every reader of the format.
#include "UnitScan.h"
#include "framework/KeyName.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string_view>

namespace regformat {

// The root the tool works under, as key lines name it (in any case).
constexpr std::string_view kLocalMachineRoot = "hkey_local_machine";

// Past the last ']' of a key line whose '[' is at `first`: the name runs
// to it, a comment or whatever else follows being no part of it. first + 1
// where no ']' follows the '['.
template <class Line>
std::size_t PastKeyLineClose(const Line& line, std::size_t first)
{
    std::size_t close = line.size;
    while (close > first + 1 && line[close - 1] != ']') {
        --close;
    }
    return close;
}

// Where a key lies, told from the start of its raw name: the root and
// the first name below it are ASCII where they matter.
enum class KeyScope { Elsewhere, Removal, Root, Printers, OtherLocalMachine };

template <std::size_t UnitSize>
KeyScope ScopeOfKey(const unsigned char* data, std::size_t units)
{
    const auto unit = [&](std::size_t i) { return UnitIn<UnitSize>(data, i); };
    const auto matches = [&](std::size_t at, const FoldedWord& word) {
        return at + word.size <= units && word.template SpelledAt<UnitSize>(data, at);
    };
    if (units > 0 && unit(0) == u'-') {
        return KeyScope::Removal;
    }
    static constexpr FoldedWord kRoot(kLocalMachineRoot);
    static constexpr FoldedWord kPrinters("printers");
    const std::size_t rootEnd = kRoot.size;
    if (!matches(0, kRoot) || (units > rootEnd && unit(rootEnd) != u'\\')) {
        return KeyScope::Elsewhere;
    }
    // The root, also as a whole-hive export writes it: "HKEY_LOCAL_MACHINE\\".
    if (units <= rootEnd + 1) {
        return KeyScope::Root;
    }
    const std::size_t nameEnd = rootEnd + 1 + kPrinters.size;
    return matches(rootEnd + 1, kPrinters) && (units == nameEnd || unit(nameEnd) == u'\\') ? KeyScope::Printers
                                                                                            : KeyScope::OtherLocalMachine;
}

// The names of a path below the root, "\\name\\name...": the shortest
// and the longest, in units (for a path of one block only as far as
// they are told apart from empty and from over 255 units); whether a
// NUL is among them, and a unit beyond ASCII.
struct NameLengths {
    std::size_t shortest = static_cast<std::size_t>(-1);
    std::size_t longest = 0;
    bool nul = false;
    bool wide = false;
};

// Of decoded names: their lengths.
template <class UnitAtIndex>
NameLengths MeasureNames(std::size_t units, UnitAtIndex unit)
{
    NameLengths names;
    std::size_t length = 0;
    const auto ended = [&names, &length] {
        names.shortest = std::min(names.shortest, length);
        names.longest = std::max(names.longest, length);
        length = 0;
    };
    for (std::size_t i = kLocalMachineRoot.size() + 1; i < units; ++i) {
        if (unit(i) == u'\\') {
            ended();
        } else {
            ++length;
        }
    }
    ended();
    return names;
}

// Of raw names, as read: from backslash to backslash by the marks of a
// block of 64 units at a time. Only paths below the root get here.
template <std::size_t kUnit>
[[gnu::always_inline]] inline NameLengths MeasureNames(const unsigned char* data, std::size_t units)
{
    const std::size_t namesStart = kLocalMachineRoot.size() + 1;
    NameLengths names;
    if (units - namesStart <= 64) {
        // A path of one block (most): no name in it can be over 255
        // units, and one is empty where a backslash begins or ends the
        // path or follows another.
        const std::size_t count = units - namesStart;
        const NameMarks marks = MarkName<kUnit>(data + namesStart * kUnit, count);
        const std::uint64_t slashes = marks.backslashes;
        const bool empty = count == 0 || (slashes & 1) != 0 || ((slashes >> (count - 1)) & 1) != 0 ||
                           (slashes & (slashes >> 1)) != 0;
        names.shortest = empty ? 0 : 1;
        names.longest = count;
        names.nul = marks.nuls != 0;
        names.wide = marks.wide;
        return names;
    }
    std::size_t nameStart = namesStart;
    const auto ended = [&names, &nameStart](std::size_t end) {
        names.shortest = std::min(names.shortest, end - nameStart);
        names.longest = std::max(names.longest, end - nameStart);
        nameStart = end + 1;
    };
    for (std::size_t block = namesStart; block < units; block += 64) {
        const NameMarks marks = MarkName<kUnit>(data + block * kUnit, std::min<std::size_t>(64, units - block));
        names.nul = names.nul || marks.nuls != 0;
        names.wide = names.wide || marks.wide;
        for (std::uint64_t slashes = marks.backslashes; slashes != 0; slashes &= slashes - 1) {
            ended(block + static_cast<std::size_t>(std::countr_zero(slashes)));
        }
    }
    ended(units);
    return names;
}

inline bool NamesFit(const NameLengths& names)
{
    return names.shortest > 0 && names.longest <= fw::kMaxKeyName;
}

} // namespace regformat
