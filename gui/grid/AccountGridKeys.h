#pragma once

#include <vector>

// The account grid's own Left and Right keys as plain arithmetic over the grid's measurements, so
// that every case can be checked without a window. Column 0 is the one fixed column; widths are
// added without grid lines and compared with the control's outer width.

struct AccountGridView {
    std::vector<int> colWidths; // entries past the vector read as defaultColWidth
    int defaultColWidth = 64;
    int width = 0;
    int colCount = 0;
    int leftCol = 1;
    int col = 1;
    bool rowSelect = false;

    int colWidth(int index) const;
};

enum class AccountGridArrow { Left, Right };

// The view after the key: only these two of the grid's settings ever change.
struct AccountGridPlace {
    int leftCol;
    int col;
    bool operator==(const AccountGridPlace&) const = default;
};

// True while columns remain hidden on the right of the view.
bool canScrollRight(const AccountGridView& view);
// The first column, counting from leftCol, whose left edge lies beyond `width`, or `colCount`.
int firstColPastRightEdge(const AccountGridView& view);
AccountGridPlace accountGridArrowKey(const AccountGridView& view, AccountGridArrow arrow);
