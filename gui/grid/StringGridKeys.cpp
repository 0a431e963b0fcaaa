#include "gui/grid/StringGridKeys.h"

#include <algorithm>

StringGridMove stringGridKey(const StringGridView& view, StringGridKey key, bool ctrl) {
    // A page is one row less than the rows shown whole, so the last row of a page is the first of
    // the next; never less than one row.
    const int page = std::max(view.fullRows - 1, 1);
    int topRow = view.topRow;
    int row = view.row;
    int col = view.col;
    switch (key) {
    case StringGridKey::Home:
        if (ctrl) {
            row = 1;
            col = 1;
        } else if (view.rowSelect) {
            row = 1; // the current column is not shown in this mode; the row is
        } else {
            col = 1;
        }
        break;
    case StringGridKey::End:
        if (ctrl) {
            row = view.rowCount - 1;
            col = view.colCount - 1;
        } else if (view.rowSelect) {
            row = view.rowCount - 1;
        } else {
            col = view.colCount - 1;
        }
        break;
    case StringGridKey::PageUp:
        if (ctrl) {
            row = view.topRow;
        } else {
            row -= page;
            topRow -= page;
        }
        break;
    case StringGridKey::PageDown:
        if (ctrl) {
            row = view.topRow + view.fullRows - 1;
        } else {
            row += page;
            topRow += page;
        }
        break;
    }
    return {std::clamp(topRow, 1, std::max(view.maxTopRow, 1)),
            std::clamp(row, 1, std::max(view.rowCount - 1, 1)),
            std::clamp(col, 1, std::max(view.colCount - 1, 1))};
}
