/*
 * Checks stringGridKey, which takes a snapshot of a grid's size, scroll position and current cell
 * plus a key and a Ctrl flag, and returns where the top row and current cell end up. Each expected
 * move reads top row, row, column. In row-select mode Home and End change the row, and in cell
 * mode the column. Ctrl goes to a corner cell. PageUp and PageDown step by one less than the rows
 * shown whole, held within row 1, the last row and maxTopRow.
 */
#include "gui/grid/StringGridKeys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 300 rows under the title row, six shown whole: a page is five rows; the last top row is 295.
StringGridView tallGrid(int row, int topRow, bool rowSelect, int col = 1) {
    StringGridView v;
    v.rowCount = 301;
    // Home in cell mode lands on column 1 and End on column 2, so of these three columns the cases
    // never expect column 0.
    v.colCount = 3;
    v.row = row;
    v.col = col;
    v.topRow = topRow;
    v.fullRows = 6;
    v.maxTopRow = 295;
    v.rowSelect = rowSelect;
    return v;
}

// Each case's name labels its failure output through the EXPECT message and PrintTo.
struct KeyCase {
    const char* name;
    StringGridView view;
    StringGridKey key;
    bool ctrl;
    StringGridMove expected;
};

// Without this, GoogleTest would print a failing parameter as a raw byte dump of the struct.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class StringGridKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(StringGridKeyTest, MovesViewAndCurrentCellAsTheToolkitGridDoes) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(stringGridKey(c.view, c.key, c.ctrl), c.expected) << c.name;
}

using K = StringGridKey;
constexpr bool kRowSelect = true;
constexpr bool kCellSelect = false;

// Tests are named Case0, Case1 and so on by index, because the descriptive names hold spaces and
// punctuation that GoogleTest does not allow in test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringGridKeyTest,
    ::testing::Values(
        KeyCase{"row-select Home: first row", tallGrid(120, 118, kRowSelect, 2), K::Home, false, {118, 1, 2}},
        KeyCase{"row-select End: last row", tallGrid(3, 1, kRowSelect, 2), K::End, false, {1, 300, 2}},
        KeyCase{"cell Home: first column", tallGrid(120, 118, kCellSelect, 2), K::Home, false, {118, 120, 1}},
        KeyCase{"cell End: last column", tallGrid(3, 1, kCellSelect), K::End, false, {1, 3, 2}},
        KeyCase{"Ctrl+Home: first cell in either mode",
                tallGrid(120, 118, kRowSelect, 2),
                K::Home,
                true,
                {118, 1, 1}},
        KeyCase{"Ctrl+End: last cell in either mode", tallGrid(3, 1, kCellSelect), K::End, true, {1, 300, 2}},
        KeyCase{
            "PgDn moves row and view by a page", tallGrid(3, 1, kRowSelect), K::PageDown, false, {6, 8, 1}},
        KeyCase{
            "PgUp moves row and view by a page", tallGrid(13, 11, kRowSelect), K::PageUp, false, {6, 8, 1}},
        KeyCase{"PgDn near the end: the view stops at the last top row, the row at the last",
                tallGrid(298, 294, kRowSelect),
                K::PageDown,
                false,
                {295, 300, 1}},
        KeyCase{
            "PgUp near the start stops at row 1", tallGrid(4, 2, kRowSelect), K::PageUp, false, {1, 1, 1}},
        KeyCase{
            "Ctrl+PgDn: last row shown whole", tallGrid(3, 10, kRowSelect), K::PageDown, true, {10, 15, 1}},
        KeyCase{"Ctrl+PgUp: top row", tallGrid(13, 10, kRowSelect), K::PageUp, true, {10, 10, 1}},
        KeyCase{"one row shown: a page is still one row",
                [] {
                    // With fullRows 1 the page of fullRows − 1 would be zero rows; the expected
                    // {4, 4, 1} shows the step is held at one row.
                    StringGridView v = tallGrid(3, 3, kRowSelect);
                    v.fullRows = 1;
                    return v;
                }(),
                K::PageDown,
                false,
                {4, 4, 1}},
        KeyCase{"title row only: nothing to move to",
                [] {
                    // Only the title row is left, so End has no data row to reach and everything
                    // stays at 1.
                    StringGridView v = tallGrid(1, 1, kRowSelect);
                    v.rowCount = 1;
                    return v;
                }(),
                K::End,
                false,
                {1, 1, 1}}),
    [](const ::testing::TestParamInfo<KeyCase>& param) { return "Case" + std::to_string(param.index); });

} // namespace
