/*
 * Fills and empties a list box by sending messages to its window.
 */
#pragma once
#include "CWnd.h"
#include "Text.h"

class CListBox : public CWnd {
public:
    void ResetContent() const { Send(fw::kListResetContent); }
    void AddString(const String16& text) const
    {
        Send(fw::kListAddString, 0, reinterpret_cast<fw::LParam>(text.c_str()));
    }
};
