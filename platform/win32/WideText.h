#pragma once
// The tool's UTF-16 text as the Windows calls take it: the same units.
#include "framework/Text.h"

namespace win32 {

inline const wchar_t* Wide(const char16_t* text)
{
    return reinterpret_cast<const wchar_t*>(text);
}

inline const wchar_t* Wide(const String16& text)
{
    return Wide(text.c_str());
}

} // namespace win32
