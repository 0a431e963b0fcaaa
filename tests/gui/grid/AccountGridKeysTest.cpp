/*
 * Tests the account grid's arrow-key logic as plain values, with no widget. accountGridArrowKey
 * takes an AccountGridView snapshot and returns an AccountGridPlace with the new leftCol and col
 * for Left or Right. The snapshot holds column widths, grid width, first scrollable column,
 * current column and row-select flag. gridView builds each snapshot, and every KeyCase pairs one
 * snapshot and key with the expected place. canScrollRight and firstColPastRightEdge are checked
 * on their own, counting from the fixed column 0 onward.
 */
#include "gui/grid/AccountGridKeys.h"

#include <gtest/gtest.h>

namespace {

struct KeyCase {
    const char* name;
    AccountGridView view;
    AccountGridArrow key;
    AccountGridPlace expected;
};

AccountGridView gridView(std::vector<int> widths, int width, int leftCol, int col, bool rowSelect) {
    AccountGridView v;
    // colCount is read from widths before the move below can leave the vector empty.
    v.colCount = static_cast<int>(widths.size());
    v.colWidths = std::move(widths);
    v.width = width;
    v.leftCol = leftCol;
    v.col = col;
    v.rowSelect = rowSelect;
    return v;
}

constexpr auto kLeft = AccountGridArrow::Left;
constexpr auto kRight = AccountGridArrow::Right;
constexpr bool kRowSelect = true;
constexpr bool kCellSelect = false;

// gtest calls this to print a failing parameter by its case name instead of its raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class AccountGridArrowKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(AccountGridArrowKeyTest, MovesViewAndCurrentColumnAsTheKeyTableSays) {
    const KeyCase& c = GetParam();
    const AccountGridPlace got = accountGridArrowKey(c.view, c.key);
    EXPECT_EQ(got.leftCol, c.expected.leftCol) << c.name;
    EXPECT_EQ(got.col, c.expected.col) << c.name;
}

// Widths 30 | 100 100 60 total 290; from column 2 on 190.
const std::vector<int> kFourColumns = {30, 100, 100, 60};

// In row-select mode, Right scrolls only while the fixed column plus the columns from leftCol on
// exceed the width. From leftCol 1, 30 + 100 + 100 + 60 = 290 > 200, so it scrolls to 2; 290
// against a width of 290 does not scroll. In cell mode, Right at col 2 in a width of 100 moves to
// 3 and scrolls to 2. When col lies left of leftCol, as under a 300-pixel fixed column, Right puts
// col at leftCol.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountGridArrowKeyTest,
    ::testing::Values(KeyCase{"row-select, leftCol 1: Left does nothing",
                              gridView(kFourColumns, 200, 1, 1, kRowSelect),
                              kLeft,
                              {1, 1}},
                      KeyCase{"row-select, leftCol 3: Left scrolls back one column",
                              gridView(kFourColumns, 200, 3, 1, kRowSelect),
                              kLeft,
                              {2, 1}},
                      KeyCase{"row-select, everything fits: Right does nothing",
                              gridView(kFourColumns, 300, 1, 1, kRowSelect),
                              kRight,
                              {1, 1}},
                      KeyCase{"row-select, exactly fits: Right does nothing",
                              gridView(kFourColumns, 290, 1, 1, kRowSelect),
                              kRight,
                              {1, 1}},
                      KeyCase{"row-select, one column too many: Right scrolls one",
                              gridView(kFourColumns, 200, 1, 2, kRowSelect),
                              kRight,
                              {2, 2}},
                      KeyCase{"row-select, rest fits after scrolling: second Right does nothing",
                              gridView(kFourColumns, 200, 2, 2, kRowSelect),
                              kRight,
                              {2, 2}},
                      KeyCase{"row-select, leftCol is the last column even if too wide",
                              gridView({30, 10, 10, 500}, 100, 3, 1, kRowSelect),
                              kRight,
                              {3, 1}},
                      KeyCase{"cell, col = leftCol = 1: Left does nothing",
                              gridView(kFourColumns, 200, 1, 1, kCellSelect),
                              kLeft,
                              {1, 1}},
                      KeyCase{"cell, col = leftCol = 3: Left scrolls and moves to 2",
                              gridView(kFourColumns, 200, 3, 3, kCellSelect),
                              kLeft,
                              {2, 2}},
                      KeyCase{"cell, col right of leftCol: Left moves only",
                              gridView(kFourColumns, 200, 1, 3, kCellSelect),
                              kLeft,
                              {1, 2}},
                      KeyCase{"cell, col in view: Right moves only",
                              gridView(kFourColumns, 400, 1, 1, kCellSelect),
                              kRight,
                              {1, 2}},
                      KeyCase{"cell, col = colCount - 1: Right does nothing",
                              gridView(kFourColumns, 400, 1, 3, kCellSelect),
                              kRight,
                              {1, 3}},
                      KeyCase{"cell, col at the right edge: Right scrolls and moves",
                              gridView(kFourColumns, 100, 1, 2, kCellSelect),
                              kRight,
                              {2, 3}},
                      KeyCase{"cell, fixed column wider than the grid: col goes to leftCol",
                              gridView({300, 50, 50, 50}, 200, 2, 1, kCellSelect),
                              kRight,
                              {2, 2}}),
    [](const ::testing::TestParamInfo<KeyCase>& param) { return "Case" + std::to_string(param.index); });

TEST(AccountGridMeasurements, CountOnTheFixedColumnAndCompareWithWidth) {
    const AccountGridView v = gridView(kFourColumns, 200, 1, 1, kRowSelect);
    EXPECT_TRUE(canScrollRight(v));
    // 30 + 100 = 130 <= 200, + 100 = 230 > 200: column 3 is the first past the edge.
    EXPECT_EQ(firstColPastRightEdge(v), 3);
    // When every column fits, the result is colCount, 4 here, meaning no column lies past the
    // edge.
    EXPECT_EQ(firstColPastRightEdge(gridView(kFourColumns, 1000, 1, 1, kRowSelect)), 4);
    // The fixed column's 30 alone exceeds 20, so leftCol 2 itself is the first column past the
    // edge.
    EXPECT_EQ(firstColPastRightEdge(gridView(kFourColumns, 20, 2, 1, kRowSelect)), 2);
}

TEST(AccountGridMeasurements, WidthsPastTheListReadAsDefault) {
    AccountGridView v = gridView({30}, 100, 1, 1, kRowSelect);
    // colCount is raised above the one listed width, so columns 1 to 3, and any index past
    // colCount, read defaultColWidth.
    v.colCount = 4;
    v.defaultColWidth = 40;
    EXPECT_EQ(v.colWidth(2), 40);
    EXPECT_EQ(v.colWidth(7), 40);
    EXPECT_TRUE(canScrollRight(v)); // 30 + 3 * 40 = 150 > 100
}

} // namespace
