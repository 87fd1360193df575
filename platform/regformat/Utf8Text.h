#pragma once
// Whether 8-bit text is UTF-8: a file without a mark is read as UTF-8
// throughout where all of it is, else as Windows-1252 throughout, by every
// reader alike.
#include "UnitScan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace regformat {

// Whether `size` bytes from `data` are UTF-8 as the readers take it: no
// overlong form, surrogate, value past U+10FFFF or sequence cut short.
inline bool IsUtf8(const unsigned char* data, std::size_t size)
{
    std::size_t at = 0;
    while (at < size) {
        // Most text is ASCII: eight bytes at a time where it is.
        if (at + 8 <= size) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + at, 8);
            if ((word & 0x8080808080808080u) == 0) {
                at += 8;
                continue;
            }
        }
        const unsigned lead = data[at];
        if (lead < 0x80) {
            ++at;
            continue;
        }
        std::size_t length = 0;
        char32_t value = 0;
        char32_t least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, value = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, value = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, value = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (size - at < length) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            const unsigned next = data[at + i];
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            value = (value << 6) | (next & 0x3F);
        }
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return false;
        }
        at += length;
    }
    return true;
}

// Whether text given in pieces, cut anywhere, is UTF-8, and whether it
// holds any byte beyond ASCII.
class Utf8Pieces {
public:
    void Add(const unsigned char* data, std::size_t size)
    {
        std::size_t at = 0;
        // The sequence the piece before cut goes on here.
        while (m_held > 0 && at < size && m_held < Length(m_sequence[0])) {
            m_sequence[m_held++] = data[at++];
        }
        if (m_held > 0) {
            if (m_held < Length(m_sequence[0])) {
                return; // cut again
            }
            m_utf8 = m_utf8 && IsUtf8(m_sequence, m_held);
            m_held = 0;
        }
        if (at == size) {
            return;
        }
        // The piece's last sequence, where its end cuts it, waits for the next.
        std::size_t end = size;
        for (std::size_t back = 1; back <= 4 && back <= size - at; ++back) {
            if ((data[size - back] & 0xC0) != 0x80) {
                const unsigned char lead = data[size - back];
                if ((lead & 0x80) != 0 && back < Length(lead)) {
                    end = size - back;
                }
                break;
            }
        }
        m_beyondAscii = m_beyondAscii || BeyondAscii<1>(data + at, size - at);
        m_utf8 = m_utf8 && IsUtf8(data + at, end - at);
        m_held = size - end;
        std::memcpy(m_sequence, data + end, m_held);
    }
    // Once every piece is given.
    bool Utf8() const { return m_utf8 && (m_held == 0 || IsUtf8(m_sequence, m_held)); }
    bool AnyBeyondAscii() const { return m_beyondAscii; }

private:
    // How many bytes a sequence begun by `lead` takes; 1 for a byte that
    // begins none, which is read (and refused, beyond ASCII) alone.
    static std::size_t Length(unsigned char lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1; }

    unsigned char m_sequence[4] = {};
    std::size_t m_held = 0;
    bool m_utf8 = true;
    bool m_beyondAscii = false;
};

} // namespace regformat
