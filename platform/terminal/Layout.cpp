#include "Layout.h"

#include <algorithm>

namespace terminal {

Rect Centre(int width, int height, int screenColumns, int screenRows)
{
    // Against the left or top edge when larger than the screen.
    return Rect{std::max(0, (screenColumns - width) / 2), std::max(0, (screenRows - height) / 2), width, height};
}

DialogLayout LayOut(const model::DialogTemplate& dialog, int screenColumns, int screenRows)
{
    DialogLayout layout;
    const int clientWidth = ColumnsOf(dialog.width);
    const int clientHeight = RowsOf(dialog.height);
    // One row of caption at the top, one row of frame at the bottom, a column of frame at each side.
    layout.window = Centre(clientWidth + 2, clientHeight + 2, screenColumns, screenRows);
    layout.client = Rect{layout.window.left + 1, layout.window.top + 1, clientWidth, clientHeight};
    layout.closeBox = Rect{layout.window.Right() - 4, layout.window.top, 3, 1};  // "[X]"
    layout.okBox = Rect{layout.closeBox.left - 5, layout.window.top, 4, 1};      // "[OK]"
    layout.fits = layout.window.width <= screenColumns && layout.window.height <= screenRows;
    for (const model::ControlTemplate& control : dialog.controls) {
        const int left = ColumnsOf(control.x);
        const int top = RowsOf(control.y);
        layout.controls.push_back(Rect{layout.client.left + left, layout.client.top + top,
                                       ColumnsOf(control.x + control.width) - left,
                                       RowsOf(control.y + control.height) - top});
    }
    return layout;
}

int LabelColumns(const DialogLayout& layout, std::size_t control)
{
    const Rect& label = layout.controls[control];
    int right = layout.client.Right();
    for (std::size_t other = 0; other < layout.controls.size(); ++other) {
        const Rect& rect = layout.controls[other];
        const bool sameRows = rect.top < label.Bottom() && label.top < rect.Bottom();
        if (other != control && sameRows && rect.left >= label.Right()) {
            right = std::min(right, rect.left);
        }
    }
    return right - label.left;
}

} // namespace terminal
