#include "gui/grid/StringGridKeys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 300 rows under the title row, six shown whole: a page is five rows; the last top row is 295.
StringGridView Rows(int row, int topRow, bool rowSelect, int col = 1) {
    StringGridView v;
    v.rowCount = 301;
    v.colCount = 3;
    v.row = row;
    v.col = col;
    v.topRow = topRow;
    v.fullRows = 6;
    v.maxTopRow = 295;
    v.rowSelect = rowSelect;
    return v;
}

struct KeyCase {
    const char* name;
    StringGridView view;
    StringGridKey key;
    bool ctrl;
    StringGridMove expected;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class StringGridKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(StringGridKeyTest, MovesViewAndCurrentCellAsTheToolkitGridDoes) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(stringGridKey(c.view, c.key, c.ctrl), c.expected) << c.name;
}

using K = StringGridKey;
constexpr bool RowSel = true;
constexpr bool CellSel = false;

INSTANTIATE_TEST_SUITE_P(
    Cases, StringGridKeyTest,
    ::testing::Values(
        KeyCase{"row-select Home: first row", Rows(120, 118, RowSel, 2), K::Home, false, {118, 1, 2}},
        KeyCase{"row-select End: last row", Rows(3, 1, RowSel, 2), K::End, false, {1, 300, 2}},
        KeyCase{"cell Home: first column", Rows(120, 118, CellSel, 2), K::Home, false, {118, 120, 1}},
        KeyCase{"cell End: last column", Rows(3, 1, CellSel), K::End, false, {1, 3, 2}},
        KeyCase{
            "Ctrl+Home: first cell in either mode", Rows(120, 118, RowSel, 2), K::Home, true, {118, 1, 1}},
        KeyCase{"Ctrl+End: last cell in either mode", Rows(3, 1, CellSel), K::End, true, {1, 300, 2}},
        KeyCase{"PgDn moves row and view by a page", Rows(3, 1, RowSel), K::PageDown, false, {6, 8, 1}},
        KeyCase{"PgUp moves row and view by a page", Rows(13, 11, RowSel), K::PageUp, false, {6, 8, 1}},
        KeyCase{"PgDn near the end: the view stops at the last top row, the row at the last",
                Rows(298, 294, RowSel),
                K::PageDown,
                false,
                {295, 300, 1}},
        KeyCase{"PgUp near the start stops at row 1", Rows(4, 2, RowSel), K::PageUp, false, {1, 1, 1}},
        KeyCase{"Ctrl+PgDn: last row shown whole", Rows(3, 10, RowSel), K::PageDown, true, {10, 15, 1}},
        KeyCase{"Ctrl+PgUp: top row", Rows(13, 10, RowSel), K::PageUp, true, {10, 10, 1}},
        KeyCase{"one row shown: a page is still one row",
                [] {
                    StringGridView v = Rows(3, 3, RowSel);
                    v.fullRows = 1;
                    return v;
                }(),
                K::PageDown,
                false,
                {4, 4, 1}},
        KeyCase{"title row only: nothing to move to",
                [] {
                    StringGridView v = Rows(1, 1, RowSel);
                    v.rowCount = 1;
                    return v;
                }(),
                K::End,
                false,
                {1, 1, 1}}),
    [](const ::testing::TestParamInfo<KeyCase>& param) { return "Case" + std::to_string(param.index); });

} // namespace
