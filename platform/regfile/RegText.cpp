#include "RegText.h"


namespace regfile {

NameProblem DecodeName(const char* data, std::size_t bytes, Encoding encoding, String16& out)
{
    out.clear();
    if (encoding == Encoding::Utf16Le && !BeyondAscii<2>(reinterpret_cast<const unsigned char*>(data), bytes / 2)) {
        out.resize(bytes / 2);
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = static_cast<char16_t>(UnitIn<2>(reinterpret_cast<const unsigned char*>(data), i));
        }
        return NameProblem::None;
    }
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
    if (!BeyondAscii<1>(reinterpret_cast<const unsigned char*>(data), bytes)) {
        // Widened in place: assigning the bytes would build a string of them first.
        out.resize(bytes);
        for (std::size_t i = 0; i < bytes; ++i) {
            out[i] = static_cast<char16_t>(raw[i]);
        }
        return NameProblem::None;
    }
    if (encoding == Encoding::Utf8Bom) {
        out = fw::FromUtf8(raw);
        return fw::ToUtf8(out) == raw ? NameProblem::None : NameProblem::BadUtf8;
    }
    out = fw::FromEightBit(raw);
    return NameProblem::None;
}

} // namespace regfile
