#pragma once
// Where the dialog and its controls fall on the terminal. A column is four
// horizontal dialog units and a row eight vertical ones: dialog units are
// quarters and eighths of the font's character cell, and a terminal's cell is
// that character cell. Every edge is rounded down, the same way, so controls
// that do not overlap in the template do not overlap on the terminal.
#include "platform/common/ResourceScript.h"

#include <vector>

namespace terminal {

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    int Right() const { return left + width; }   // exclusive
    int Bottom() const { return top + height; }  // exclusive
    bool Contains(int x, int y) const { return x >= left && x < Right() && y >= top && y < Bottom(); }
};

inline int ColumnsOf(int dialogUnits) { return dialogUnits / 4; }
inline int RowsOf(int dialogUnits) { return dialogUnits / 8; }

struct DialogLayout {
    Rect window;                    // frame included
    Rect client;                    // inside the frame
    Rect okBox;                     // on the caption: command 1
    Rect closeBox;                  // on the caption: command 2
    std::vector<Rect> controls;     // template order
    bool fits = true;               // the whole window is on the screen
};

// The window centred on the screen and kept on it, and its controls.
DialogLayout LayOut(const model::DialogTemplate& dialog, int screenColumns, int screenRows);

// The columns a label may take: its text may run on past its template width
// into free space, up to the next control on its row or the client's edge.
int LabelColumns(const DialogLayout& layout, std::size_t control);

// The window of a centred box of this size; kept on the screen.
Rect Centre(int width, int height, int screenColumns, int screenRows);

} // namespace terminal
