#pragma once

// The aligned string grid's Home, End, Page Up and Page Down keys as plain arithmetic, so that
// every case can be checked without a window. Rows and columns count the fixed row and column 0,
// as the grid's own coordinates do.

struct StringGridView {
    int rowCount = 2;
    int colCount = 2;
    int row = 1;
    int col = 1;
    int topRow = 1;
    // Scrollable rows shown whole from topRow on; at least 1.
    int fullRows = 1;
    // The greatest topRow: the first of the last rows that fit whole.
    int maxTopRow = 1;
    bool rowSelect = false;
};

enum class StringGridKey { Home, End, PageUp, PageDown };

// The view and the current cell after the key.
struct StringGridMove {
    int topRow;
    int row;
    int col;
    bool operator==(const StringGridMove&) const = default;
};

StringGridMove stringGridKey(const StringGridView& view, StringGridKey key, bool ctrl);
