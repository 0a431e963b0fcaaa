#include "gui/grid/AccountGridKeys.h"

#include <gtest/gtest.h>

namespace {

struct KeyCase {
    const char* name;
    AccountGridView view;
    AccountGridArrow key;
    AccountGridPlace expected;
};

AccountGridView Grid(std::vector<int> widths, int width, int leftCol, int col, bool rowSelect) {
    AccountGridView v;
    v.colCount = static_cast<int>(widths.size());
    v.colWidths = std::move(widths);
    v.width = width;
    v.leftCol = leftCol;
    v.col = col;
    v.rowSelect = rowSelect;
    return v;
}

constexpr auto L = AccountGridArrow::Left;
constexpr auto R = AccountGridArrow::Right;
constexpr bool RowSel = true;
constexpr bool CellSel = false;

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
const std::vector<int> Four = {30, 100, 100, 60};

INSTANTIATE_TEST_SUITE_P(
    Cases, AccountGridArrowKeyTest,
    ::testing::Values(
        KeyCase{"row-select, LeftCol 1: Left does nothing", Grid(Four, 200, 1, 1, RowSel), L, {1, 1}},
        KeyCase{
            "row-select, LeftCol 3: Left scrolls back one column", Grid(Four, 200, 3, 1, RowSel), L, {2, 1}},
        KeyCase{"row-select, everything fits: Right does nothing", Grid(Four, 300, 1, 1, RowSel), R, {1, 1}},
        KeyCase{"row-select, exactly fits: Right does nothing", Grid(Four, 290, 1, 1, RowSel), R, {1, 1}},
        KeyCase{
            "row-select, one column too many: Right scrolls one", Grid(Four, 200, 1, 2, RowSel), R, {2, 2}},
        KeyCase{"row-select, rest fits after scrolling: second Right does nothing",
                Grid(Four, 200, 2, 2, RowSel),
                R,
                {2, 2}},
        KeyCase{"row-select, LeftCol is the last column even if too wide",
                Grid({30, 10, 10, 500}, 100, 3, 1, RowSel),
                R,
                {3, 1}},
        KeyCase{"cell, Col = LeftCol = 1: Left does nothing", Grid(Four, 200, 1, 1, CellSel), L, {1, 1}},
        KeyCase{"cell, Col = LeftCol = 3: Left scrolls and moves to 2",
                Grid(Four, 200, 3, 3, CellSel),
                L,
                {2, 2}},
        KeyCase{"cell, Col right of LeftCol: Left moves only", Grid(Four, 200, 1, 3, CellSel), L, {1, 2}},
        KeyCase{"cell, Col in view: Right moves only", Grid(Four, 400, 1, 1, CellSel), R, {1, 2}},
        KeyCase{"cell, Col = ColCount - 1: Right does nothing", Grid(Four, 400, 1, 3, CellSel), R, {1, 3}},
        KeyCase{"cell, Col at the right edge: Right scrolls and moves",
                Grid(Four, 100, 1, 2, CellSel),
                R,
                {2, 3}},
        KeyCase{"cell, fixed column wider than the grid: Col goes to LeftCol",
                Grid({300, 50, 50, 50}, 200, 2, 1, CellSel),
                R,
                {2, 2}}),
    [](const ::testing::TestParamInfo<KeyCase>& param) { return "Case" + std::to_string(param.index); });

TEST(AccountGridMeasurements, CountOnTheFixedColumnAndCompareWithWidth) {
    const AccountGridView v = Grid(Four, 200, 1, 1, RowSel);
    EXPECT_TRUE(CanScrollRight(v));
    // 30 + 100 = 130 <= 200, + 100 = 230 > 200: column 3 is the first past the edge.
    EXPECT_EQ(FirstColPastRightEdge(v), 3);
    EXPECT_EQ(FirstColPastRightEdge(Grid(Four, 1000, 1, 1, RowSel)), 4);
    EXPECT_EQ(FirstColPastRightEdge(Grid(Four, 20, 2, 1, RowSel)), 2);
}

TEST(AccountGridMeasurements, WidthsPastTheListReadAsDefault) {
    AccountGridView v = Grid({30}, 100, 1, 1, RowSel);
    v.colCount = 4;
    v.defaultColWidth = 40;
    EXPECT_EQ(v.colWidth(2), 40);
    EXPECT_EQ(v.colWidth(7), 40);
    EXPECT_TRUE(CanScrollRight(v)); // 30 + 3 * 40 = 150 > 100
}

} // namespace
