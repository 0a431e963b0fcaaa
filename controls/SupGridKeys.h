#pragma once

#include <vector>

// The account grid's own Left and Right keys as plain arithmetic over the grid's measurements, so
// that every case can be checked without a window. Column 0 is the one fixed column; widths are
// added without grid lines and compared with the control's outer width.

struct SupGridView {
    std::vector<int> ColWidths; // entries past the vector read as DefaultColWidth
    int DefaultColWidth = 64;
    int Width = 0;
    int ColCount = 0;
    int LeftCol = 1;
    int Col = 1;
    bool RowSelect = false;

    int ColWidth(int Index) const;
};

enum class SupGridArrow { Left, Right };

// The view after the key: only these two of the grid's settings ever change.
struct SupGridPlace {
    int LeftCol;
    int Col;
    bool operator==(const SupGridPlace&) const = default;
};

// True while columns remain hidden on the right of the view.
bool CanScrollRight(const SupGridView& View);
// The first column, counting from LeftCol, whose left edge lies beyond Width, or ColCount.
int FirstColPastRightEdge(const SupGridView& View);
SupGridPlace SupGridArrowKey(const SupGridView& View, SupGridArrow Key);
