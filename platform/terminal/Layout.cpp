#include "Layout.h"

#include <algorithm>
#include <map>

namespace terminal {
namespace {

// One row of caption at the top, one row of frame at the bottom, a column of
// frame at each side.
constexpr int kFrameRows = 2;
constexpr int kFrameColumns = 2;

// The rows a control needs to stay whole: a list its frame and two names.
int MinimumRows(const model::ControlTemplate& control)
{
    return control.className == u"ListBox" ? 4 : 1;
}

// The earliest row each vertical edge of the template (each control's top
// and bottom, the client's top and bottom) can take, from the top, with
// every control above it at its least height. The client's bottom edge
// gives the least rows the dialog can be drawn in.
std::map<int, int> EarliestRows(const model::DialogTemplate& dialog)
{
    std::map<int, int> earliest{{0, 0}, {dialog.height, 0}};
    for (const model::ControlTemplate& control : dialog.controls) {
        earliest.emplace(control.y, 0);
        earliest.emplace(control.y + control.height, 0);
    }
    int previous = 0;
    for (auto& [edge, row] : earliest) {
        row = previous;
        for (const model::ControlTemplate& control : dialog.controls) {
            if (control.y + control.height == edge && control.height > 0) {
                row = std::max(row, earliest[control.y] + MinimumRows(control));
            }
        }
        previous = row;
    }
    return earliest;
}

// The least client rows in which every control keeps its least height.
int LeastRows(const model::DialogTemplate& dialog)
{
    return std::max(1, EarliestRows(dialog).at(dialog.height));
}

// Maps every vertical edge of the template to a row of a client that is
// `rows` high, at least LeastRows. Each edge goes where the template's
// proportion puts it, moved only as far as the controls' least heights
// need, the earlier edges first. Edges keep their order.
std::map<int, int> CompressedRows(const model::DialogTemplate& dialog, int rows)
{
    const std::map<int, int> earliest = EarliestRows(dialog);
    // The latest row of each edge, from the bottom.
    std::map<int, int> latest;
    int next = rows;
    for (auto it = earliest.rbegin(); it != earliest.rend(); ++it) {
        int row = next;
        for (const model::ControlTemplate& control : dialog.controls) {
            if (control.y == it->first && control.height > 0) {
                row = std::min(row, latest[control.y + control.height] - MinimumRows(control));
            }
        }
        latest[it->first] = row;
        next = row;
    }
    std::map<int, int> placed;
    int previous = 0;
    for (const auto& [edge, low] : earliest) {
        int row = std::max(std::clamp(edge * rows / std::max(1, dialog.height), low, latest[edge]), previous);
        for (const model::ControlTemplate& control : dialog.controls) {
            if (control.y + control.height == edge && control.height > 0) {
                row = std::max(row, placed[control.y] + MinimumRows(control));
            }
        }
        placed[edge] = row;
        previous = row;
    }
    return placed;
}

} // namespace

Rect Centre(int width, int height, int screenColumns, int screenRows)
{
    // Against the left or top edge when larger than the screen.
    return Rect{std::max(0, (screenColumns - width) / 2), std::max(0, (screenRows - height) / 2), width, height};
}

DialogLayout LayOut(const model::DialogTemplate& dialog, int screenColumns, int screenRows)
{
    DialogLayout layout;
    const int clientWidth = ColumnsOf(dialog.width);
    const int fullHeight = RowsOf(dialog.height);
    const int leastHeight = std::min(fullHeight, LeastRows(dialog));
    const int clientHeight = std::clamp(screenRows - kFrameRows, leastHeight, fullHeight);
    layout.neededColumns = clientWidth + kFrameColumns;
    layout.neededRows = leastHeight + kFrameRows;
    layout.window = Centre(clientWidth + kFrameColumns, clientHeight + kFrameRows, screenColumns, screenRows);
    layout.client = Rect{layout.window.left + 1, layout.window.top + 1, clientWidth, clientHeight};
    layout.closeBox = Rect{layout.window.Right() - 4, layout.window.top, 3, 1};  // "[X]"
    layout.okBox = Rect{layout.closeBox.left - 5, layout.window.top, 4, 1};      // "[OK]"
    layout.fits = layout.window.width <= screenColumns && layout.window.height <= screenRows;

    // Eight units a row when there are the rows for it, as the template is drawn everywhere else.
    const std::map<int, int> compressed =
        clientHeight < fullHeight ? CompressedRows(dialog, clientHeight) : std::map<int, int>{};
    const auto rowOf = [&](int units) { return compressed.empty() ? RowsOf(units) : compressed.at(units); };
    for (const model::ControlTemplate& control : dialog.controls) {
        const int left = ColumnsOf(control.x);
        const int top = rowOf(control.y);
        layout.controls.push_back(Rect{layout.client.left + left, layout.client.top + top,
                                       ColumnsOf(control.x + control.width) - left,
                                       rowOf(control.y + control.height) - top});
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
