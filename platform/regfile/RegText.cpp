#include "RegText.h"

#include <algorithm>

namespace regfile {
namespace {

// Windows-1252's 0x80..0x9F; the rest of the high half is Latin-1.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

} // namespace

NameProblem DecodeName(const char* data, std::size_t bytes, Encoding encoding, String16& out)
{
    out.clear();
    if (encoding == Encoding::Utf16Le) {
        NameProblem problem = NameProblem::None;
        const Utf16Units text{reinterpret_cast<const unsigned char*>(data), bytes / 2};
        for (std::size_t i = 0; i < text.size; ++i) {
            const auto unit = static_cast<char16_t>(text[i]);
            const bool high = unit >= 0xD800 && unit <= 0xDBFF;
            const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
            const bool paired = high && i + 1 < text.size && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
            if (low || (high && !paired)) {
                problem = NameProblem::BadUtf16; // the lone unit is kept as it is
            }
            out += unit;
            if (paired) {
                out += static_cast<char16_t>(text[++i]);
            }
        }
        return problem;
    }
    const std::string_view raw(data, bytes);
    if (std::all_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) == 0; })) {
        out.assign(raw.begin(), raw.end());
        return NameProblem::None;
    }
    out = fw::FromUtf8(raw);
    if (fw::ToUtf8(out) == raw) { // valid UTF-8 comes back unchanged
        return NameProblem::None;
    }
    if (encoding == Encoding::Utf8Bom) {
        return NameProblem::BadUtf8;
    }
    out.clear();
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : static_cast<char16_t>(byte);
    }
    return NameProblem::None;
}

} // namespace regfile
