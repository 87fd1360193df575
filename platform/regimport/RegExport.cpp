/*
 * Turns registry keys and values into the text of a .reg file, then into its bytes. ExportValue
 * picks the most readable form that loses nothing: quoted text, then dword, then raw hex for
 * whatever fits neither. The functions share no state and check no names themselves, so a caller
 * asks UncarriedName before it writes a name into a line.
 */
#include "RegExport.h"

#include "platform/regformat/Escapes.h"

#include <algorithm>

namespace regimport {
namespace {

using namespace regformat;

constexpr std::size_t kLineWidth = 80;

// The text of REG_SZ data that is one whole string: UTF-16, one NUL at its
// end and none before, no line break (which regedit's strings cannot hold).
bool WholeString(std::string_view data, String16& text)
{
    if (data.size() < 2 || data.size() % 2 != 0) {
        return false;
    }
    text.clear();
    // The last unit is left out here and must be the NUL tested at the end, so two zero bytes give
    // an empty string and true.
    for (std::size_t i = 0; i + 2 < data.size(); i += 2) {
        // Without the unsigned casts a byte such as E9 could sign-extend and spoil the unit.
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                                (static_cast<unsigned char>(data[i + 1]) << 8));
        if (unit == 0 || unit == u'\r' || unit == u'\n') {
            return false;
        }
        text += unit;
    }
    return data[data.size() - 2] == 0 && data[data.size() - 1] == 0;
}

String16 Hex(std::uint32_t number, int digits)
{
    constexpr char16_t kDigits[] = u"0123456789abcdef";
    String16 out;
    // Highest digit first; digits above the count are dropped, and a count over 8 would shift too
    // far.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        out += kDigits[(number >> shift) & 0xF];
    }
    return out;
}

} // namespace

String16 ExportKeyLine(std::u16string_view path)
{
    return u"[HKEY_LOCAL_MACHINE\\" + String16(path) + u"]\r\n";
}

String16 ExportValue(std::u16string_view name, bool isDefault, std::uint32_t type, std::string_view data)
{
    String16 line(u"@=");
    if (!isDefault) {
        line = u"\"";
        line += Escaped(name);
        line += u"\"=";
    }
    String16 text;
    if (type == kString && WholeString(data, text)) {
        return line + u"\"" + Escaped(text) + u"\"\r\n";
    }
    if (type == kDword && data.size() == 4) {
        std::uint32_t number = 0;
        for (int i = 3; i >= 0; --i) {
            // Data is little-endian, so it is read from the last byte: 01 02 00 00 gives 00000201.
            number = number << 8 | static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
        }
        return line + u"dword:" + Hex(number, 8) + u"\r\n";
    }
    if (type == 3) {
        line += u"hex:";
    } else {
        String16 digits = Hex(type, 8);
        // Leading zeros go but one digit stays: 00000007 becomes 7, and type 0 becomes 0.
        digits.erase(0, std::min(digits.find_first_not_of(u'0'), digits.size() - 1));
        line += u"hex(" + digits + u"):";
    }
    std::size_t column = line.size();
    for (std::size_t i = 0; i < data.size(); ++i) {
        const String16 byte = Hex(static_cast<unsigned char>(data[i]), 2) + (i + 1 < data.size() ? u"," : u"");
        // Room is left for the backslash that carries a line on.
        if (column + byte.size() + 1 > kLineWidth) {
            line += u"\\\r\n  ";
            column = 2;
        }
        line += byte;
        column += byte.size();
    }
    return line + u"\r\n";
}

const char* UncarriedName(std::u16string_view name, bool keyName)
{
    if (name.find(u'\0') != std::u16string_view::npos) {
        return keyName ? "a key name below it holds a NUL, which a .reg file cannot carry"
                       : "a value name below it holds a NUL, which a .reg file cannot carry";
    }
    // ExportKeyLine writes a path unescaped, so either break would split the key line.
    if (name.find_first_of(keyName ? u"\r\n" : u"\r") != std::u16string_view::npos) {
        return keyName ? "a key name below it holds a line break, which a .reg file cannot carry"
                       : "a value name below it holds a carriage return, which a .reg file cannot carry";
    }
    return nullptr;
}

std::string ExportBytes(std::u16string_view text)
{
    // TextStart knows UTF-16LE by these two bytes and refuses the header's text without them.
    return "\xFF\xFE" + fw::ToUtf16Le(text);
}

} // namespace regimport
