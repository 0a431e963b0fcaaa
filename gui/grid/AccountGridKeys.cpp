#include "gui/grid/AccountGridKeys.h"

int AccountGridView::colWidth(int Index) const {
    if (Index >= 0 && Index < colCount && Index < static_cast<int>(colWidths.size()))
        return colWidths[Index];
    return defaultColWidth;
}

bool CanScrollRight(const AccountGridView& View) {
    // long long: a few thousand wide columns must not overflow the sum.
    long long Total = View.colWidth(0);
    for (int i = View.leftCol; i < View.colCount; ++i)
        Total += View.colWidth(i);
    return Total > View.width;
}

int FirstColPastRightEdge(const AccountGridView& View) {
    long long Total = View.colWidth(0);
    int i = View.leftCol;
    while (i <= View.colCount - 1 && Total <= View.width) {
        Total += View.colWidth(i);
        ++i;
    }
    return i;
}

AccountGridPlace accountGridArrowKey(const AccountGridView& View, AccountGridArrow Key) {
    AccountGridView V = View;
    if (Key == AccountGridArrow::Left) {
        if (V.rowSelect) {
            if (V.leftCol > 1)
                --V.leftCol;
        } else {
            if (V.col == V.leftCol && V.leftCol > 1)
                --V.leftCol;
            if (V.col > V.leftCol && V.col > 1)
                --V.col;
        }
        return {V.leftCol, V.col};
    }

    if (V.rowSelect) {
        if (V.leftCol < V.colCount - 1 && CanScrollRight(V))
            ++V.leftCol;
        return {V.leftCol, V.col};
    }
    if (V.col == FirstColPastRightEdge(V) && V.leftCol < V.colCount - 1)
        ++V.leftCol;
    if (FirstColPastRightEdge(V) > V.leftCol && V.col < V.colCount - 1)
        ++V.col;
    else if (V.col != V.colCount - 1)
        V.col = V.leftCol;
    return {V.leftCol, V.col};
}
