/*
 * Pure functions behind AccountGrid's Left and Right keys. accountGridArrowKey works on a copy of
 * the view and returns only leftCol and col. It measures what fits with canScrollRight and
 * firstColPastRightEdge, whose sums both start with the fixed column 0.
 */
#include "gui/grid/AccountGridKeys.h"

int AccountGridView::colWidth(int index) const {
    // Negative indices, indices at or past colCount, and entries missing from the vector all fall
    // back to defaultColWidth.
    if (index >= 0 && index < colCount && index < static_cast<int>(colWidths.size()))
        return colWidths[index];
    return defaultColWidth;
}

bool canScrollRight(const AccountGridView& view) {
    // long long: a few thousand wide columns must not overflow the sum.
    long long total = view.colWidth(0);
    for (int i = view.leftCol; i < view.colCount; ++i)
        total += view.colWidth(i);
    return total > view.width;
}

int firstColPastRightEdge(const AccountGridView& view) {
    long long total = view.colWidth(0);
    int i = view.leftCol;
    // With widths 30, 64, 64, 64, width 150 and leftCol 1, the total goes 30, 94, 158 and then
    // stops, so the result is 3.
    while (i <= view.colCount - 1 && total <= view.width) {
        total += view.colWidth(i);
        ++i;
    }
    return i;
}

AccountGridPlace accountGridArrowKey(const AccountGridView& view, AccountGridArrow arrow) {
    AccountGridView v = view;
    if (arrow == AccountGridArrow::Left) {
        if (v.rowSelect) {
            if (v.leftCol > 1)
                --v.leftCol;
        } else {
            if (v.col == v.leftCol && v.leftCol > 1)
                --v.leftCol;
            if (v.col > v.leftCol && v.col > 1)
                --v.col;
        }
        return {v.leftCol, v.col};
    }

    if (v.rowSelect) {
        if (v.leftCol < v.colCount - 1 && canScrollRight(v))
            ++v.leftCol;
        return {v.leftCol, v.col};
    }
    // In cell mode, Right on the first column past the edge scrolls one column first. If no column
    // then starts past leftCol, the cursor goes back to leftCol unless it is on the last column.
    if (v.col == firstColPastRightEdge(v) && v.leftCol < v.colCount - 1)
        ++v.leftCol;
    if (firstColPastRightEdge(v) > v.leftCol && v.col < v.colCount - 1)
        ++v.col;
    else if (v.col != v.colCount - 1)
        v.col = v.leftCol;
    return {v.leftCol, v.col};
}
