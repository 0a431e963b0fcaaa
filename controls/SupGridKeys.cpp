/*
 * Performs the grid's arrow-key arithmetic. ColWidth falls back to DefaultColWidth for any index
 * outside ColCount or the vector. Both scroll tests sum the fixed column 0 and then columns from
 * LeftCol onward against Width. SupGridArrowKey works on a copy and returns only LeftCol and Col.
 */
#include "controls/SupGridKeys.h"

int SupGridView::ColWidth(int Index) const {
    if (Index >= 0 && Index < ColCount && Index < static_cast<int>(ColWidths.size()))
        return ColWidths[Index];
    return DefaultColWidth;
}

bool CanScrollRight(const SupGridView& View) {
    // long long: a few thousand wide columns must not overflow the sum.
    long long Total = View.ColWidth(0);
    for (int i = View.LeftCol; i < View.ColCount; ++i)
        Total += View.ColWidth(i);
    return Total > View.Width;
}

int FirstColPastRightEdge(const SupGridView& View) {
    long long Total = View.ColWidth(0);
    int i = View.LeftCol;
    while (i <= View.ColCount - 1 && Total <= View.Width) {
        Total += View.ColWidth(i);
        ++i;
    }
    return i;
}

SupGridPlace SupGridArrowKey(const SupGridView& View, SupGridArrow Key) {
    SupGridView V = View;
    if (Key == SupGridArrow::Left) {
        if (V.RowSelect) {
            if (V.LeftCol > 1)
                --V.LeftCol;
        } else {
            if (V.Col == V.LeftCol && V.LeftCol > 1)
                --V.LeftCol;
            if (V.Col > V.LeftCol && V.Col > 1)
                --V.Col;
        }
        return {V.LeftCol, V.Col};
    }

    if (V.RowSelect) {
        if (V.LeftCol < V.ColCount - 1 && CanScrollRight(V))
            ++V.LeftCol;
        return {V.LeftCol, V.Col};
    }
    // With every width 64, Width 200, LeftCol 1 and ColCount 10, the sum passes 200 at 256 after
    // column 3, so this returns 4; a cursor on column 4 scrolls LeftCol to 2.
    if (V.Col == FirstColPastRightEdge(V) && V.LeftCol < V.ColCount - 1)
        ++V.LeftCol;
    if (FirstColPastRightEdge(V) > V.LeftCol && V.Col < V.ColCount - 1)
        ++V.Col;
    else if (V.Col != V.ColCount - 1)
        V.Col = V.LeftCol;
    return {V.LeftCol, V.Col};
}
