#pragma once
// Where the dialog and its controls fall on the terminal. A column is four
// horizontal dialog units: dialog units are quarters of the font's character
// cell, and a terminal's cell is that character cell. A row is eight vertical
// units where the terminal has the rows for it; where it has fewer, the
// template's rows are compressed into the rows there are, down to the least
// in which every control keeps a row of its own and each list two names.
// Every edge is mapped the same way, in order, so controls that do not
// overlap in the template do not overlap on the terminal.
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
    int neededColumns = 0;          // the least screen on which it fits
    int neededRows = 0;
};

// The window centred on the screen and kept on it, and its controls.
DialogLayout LayOut(const model::DialogTemplate& dialog, int screenColumns, int screenRows);

// The columns a label may take: its text may run on past its template width
// into free space, up to the next control on its row or the client's edge.
int LabelColumns(const DialogLayout& layout, std::size_t control);

// The window of a centred box of this size; kept on the screen.
Rect Centre(int width, int height, int screenColumns, int screenRows);

} // namespace terminal
