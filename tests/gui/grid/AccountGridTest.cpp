/*
 * Drives AccountGrid and its StringGrid base through real widgets. It covers defaults, clearing
 * rows, the steps range check and its message box, arrow, page and home keys, mouse, key and wheel
 * selection, type-to-find, painting, tool tips and the cell store. Most tests build a grid with
 * wideGrid or accountList, which show it and wait until it is exposed. They then send keys or
 * clicks through QTest and compare row, leftCol, topRow, selectedRows or grabbed images. Grid
 * cells are numbered from the fixed column and row 0, while the view's model indexes are those
 * numbers less one.
 */
#include "gui/grid/AccountGrid.h"

#include "tests/support/KeyTyping.h"
#include "tests/support/WheelTurning.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// What a message box showed before the test pressed its OK button.
struct SeenBox {
    bool shown = false;
    QString title;
    QString text;
    // Number of buttons the box offered; the steps check expects exactly one.
    int buttons = 0;
};

// Answers the next modal message box with OK. The context object cancels the answer when the test
// ends without any box, so a later test never receives it.
void answerNextBox(QObject* context, SeenBox& seen, int triesLeft = 200) {
    // The first try runs as soon as an event loop turns, which the modal box's own loop does.
    // Later tries wait 10 ms each, so a box has about two seconds to appear before the answer
    // gives up.
    QTimer::singleShot(triesLeft == 200 ? 0 : 10, context, [context, &seen, triesLeft] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (triesLeft > 0)
                answerNextBox(context, seen, triesLeft - 1);
            return;
        }
        seen.shown = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.buttons = static_cast<int>(box->buttons().size());
        // A box without an OK button is rejected instead, so its modal loop still ends.
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    });
}

TEST(AccountGridDefaults, GridMadeInCodeHasTheAccountGridDefaults) {
    AccountGrid grid;
    EXPECT_EQ(grid.options(), StringGrid::defaultOptions() | StringGrid::RowMoving |
                                  StringGrid::ColumnMoving | StringGrid::Editing | StringGrid::TabNavigation);
    EXPECT_EQ(grid.defaultRowHeight(), 20);
    EXPECT_EQ(grid.colWidth(0), 30);
    EXPECT_EQ(grid.colWidth(1), grid.defaultColWidth());
    // Indexes past colCount read the default width instead of failing.
    EXPECT_EQ(grid.colWidth(grid.colCount() + 3), grid.defaultColWidth());
    EXPECT_EQ(grid.steps(), 5);
    EXPECT_EQ(grid.editTriggers() & QAbstractItemView::DoubleClicked, QAbstractItemView::DoubleClicked);
    EXPECT_TRUE(grid.tabKeyNavigation());
}

TEST(AccountGridClearRows, TitleRowOnlyChangesNothing) {
    AccountGrid grid;
    grid.setColCount(3);
    grid.setRowCount(1);
    grid.setCell(0, 0, "编号");
    grid.setCell(1, 0, "帐套名称");
    // With only the title row there are no data rows to empty, so row 0 keeps its titles.
    grid.clearRows();
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.cell(0, 0), "编号");
    EXPECT_EQ(grid.cell(1, 0), "帐套名称");
}

TEST(AccountGridClearRows, EmptiesEveryDataRowAndKeepsTitlesCountsAndPlace) {
    AccountGrid grid;
    grid.resize(200, 150);
    grid.setColCount(3);
    grid.setRowCount(18);
    grid.setColWidth(1, 129);
    for (int c = 0; c < 3; ++c)
        grid.setCell(c, 0, QString("title%1").arg(c));
    for (int r = 1; r < 18; ++r)
        for (int c = 0; c < 3; ++c)
            grid.setCell(c, r, QString("帐套 %1,%2").arg(c).arg(r));
    // A current row other than 1 is set before the clear, to show that clearRows leaves it where
    // it was.
    grid.setRow(5);
    grid.clearRows();
    for (int r = 1; r < 18; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(grid.cell(c, r), QString()) << c << "," << r;
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(grid.cell(c, 0), QString("title%1").arg(c));
    EXPECT_EQ(grid.rowCount(), 18);
    EXPECT_EQ(grid.colCount(), 3);
    EXPECT_EQ(grid.colWidth(1), 129);
    EXPECT_EQ(grid.row(), 5);
}

TEST(AccountGridSteps, RefusesOutOfRangeValuesWithTheStandardBox) {
    struct Case {
        int value;
        const char* message; // nullptr: stored without a message
        int after;
    };
    // Valid steps run from 5 to 100 inclusive. Below 5, negatives included, or above 100, an ERROR
    // box with one button shows the message and steps keep the earlier 5.
    const Case cases[] = {{4, "Too Small steps", 5}, {101, "Too Long Steps", 5}, {-3, "Too Small steps", 5},
                          {5, nullptr, 5},           {100, nullptr, 100},        {42, nullptr, 42}};
    for (const Case& c : cases) {
        // A fresh grid and context for each case. The context dies at the end of the iteration,
        // which cancels any answer still waiting when no box appeared.
        AccountGrid grid;
        QObject context;
        SeenBox seen;
        // The answer is queued before setSteps, because a modal box keeps setSteps from returning
        // until it is closed.
        answerNextBox(&context, seen);
        grid.setSteps(c.value);
        EXPECT_EQ(grid.steps(), c.after) << c.value;
        if (c.message) {
            EXPECT_TRUE(seen.shown) << c.value;
            EXPECT_EQ(seen.title, "ERROR");
            EXPECT_EQ(seen.text, c.message);
            EXPECT_EQ(seen.buttons, 1);
        } else {
            EXPECT_FALSE(seen.shown) << c.value;
        }
    }
}

// Four columns 30 | 100 100 60 in a grid 200 pixels wide: one column too many to fit.
std::unique_ptr<AccountGrid> wideGrid(bool rowSelect) {
    auto grid = std::make_unique<AccountGrid>();
    grid->setColCount(4);
    grid->setRowCount(5);
    grid->setColWidth(1, 100);
    grid->setColWidth(2, 100);
    grid->setColWidth(3, 60);
    // defaultOptions alone gives cell mode; adding RowSelect gives row mode.
    StringGrid::GridOptions options = StringGrid::defaultOptions();
    if (rowSelect)
        options |= StringGrid::RowSelect;
    grid->setOptions(options);
    grid->resize(200, 150);
    grid->show();
    // EXPECT rather than ASSERT, since a gtest ASSERT can only be used in a function returning
    // void.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    return grid;
}

TEST(AccountGridKeys, RowSelectRightScrollsOneColumnAndLeftScrollsBack) {
    auto grid = wideGrid(true);
    grid->setFocus();
    // Ctrl and Shift go along with Right to show they change nothing. 30 + 100 + 100 + 60 = 290 >
    // 200, so Right scrolls to leftCol 2 and col stays 1.
    QTest::keyClick(grid.get(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(grid->leftCol(), 2);
    EXPECT_EQ(grid->col(), 1);
    QTest::keyClick(grid.get(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(grid->leftCol(), 2) << "the rest fits: a second Right does nothing";
    QTest::keyClick(grid.get(), Qt::Key_Left);
    EXPECT_EQ(grid->leftCol(), 1);
    QTest::keyClick(grid.get(), Qt::Key_Left);
    // At leftCol 1, Left does nothing, and neither key moves the current row.
    EXPECT_EQ(grid->leftCol(), 1);
    EXPECT_EQ(grid->row(), 1);
}

TEST(AccountGridKeys, CellModeMovesTheCurrentColumnAndStopsAtTheEnds) {
    auto grid = wideGrid(false);
    grid->setFocus();
    // col equals leftCol 1 here, so Left has nowhere to go.
    QTest::keyClick(grid.get(), Qt::Key_Left);
    EXPECT_EQ(grid->col(), 1);
    QTest::keyClick(grid.get(), Qt::Key_Right);
    EXPECT_EQ(grid->col(), 2);
    // Reaching col 3 puts its right edge past 200 pixels (30 + 100 + 100 + 60), so the view
    // scrolls to leftCol 2 to show it.
    QTest::keyClick(grid.get(), Qt::Key_Right);
    EXPECT_EQ(grid->col(), 3);
    EXPECT_EQ(grid->leftCol(), 2) << "the current column is scrolled into view";
    QTest::keyClick(grid.get(), Qt::Key_Right);
    EXPECT_EQ(grid->col(), 3);
    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(grid->row(), 2) << "other keys are the base grid's";
}

// An account list as the tool window shows it, with its name column widened to 217 pixels.
std::unique_ptr<AccountGrid> accountList(int rows) {
    auto grid = std::make_unique<AccountGrid>();
    grid->setColCount(3);
    // Row 0 holds the titles, so rows data rows need rows + 1.
    grid->setRowCount(rows + 1);
    grid->setDefaultRowHeight(17);
    grid->setOptions(StringGrid::FixedVerticalLine | StringGrid::FixedHorizontalLine |
                     StringGrid::VerticalLine | StringGrid::HorizontalLine | StringGrid::ColumnSizing |
                     StringGrid::RowSelect);
    grid->setColWidth(0, 30);
    grid->setColWidth(1, 217);
    grid->setColWidth(2, 146);
    for (int r = 1; r <= rows; ++r) {
        grid->setCell(0, r, QString::number(r));
        grid->setCell(1, r, QString("帐套 %1").arg(r));
    }
    // 30 + 217 + 146 = 393 pixels of columns in a widget 337 wide, so the grid scrolls sideways as
    // well as down.
    grid->resize(337, 130);
    grid->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    grid->setFocus();
    return grid;
}

// The first scrollable column and row shown begin at the view's edge: nothing is shown cut there.
void expectWholeColumnAndRowAtTheEdges(const AccountGrid& grid, const std::string& after) {
    // leftCol and topRow count from 1, while view sections count from 0. The fixed column and row
    // are headers outside the viewport, so the first scrollable section must start at 0.
    EXPECT_EQ(grid.columnViewportPosition(grid.leftCol() - 1), 0) << "after " << after;
    EXPECT_EQ(grid.rowViewportPosition(grid.topRow() - 1), 0) << "after " << after;
}

// The current row lies whole within the view.
bool currentRowShownWhole(const AccountGrid& grid) {
    const int top = grid.rowViewportPosition(grid.row() - 1);
    // Both the row's top and bottom edge must lie inside the viewport; a row cut at either edge
    // fails.
    return top >= 0 && top + grid.rowHeight(grid.row() - 1) <= grid.viewport()->height();
}

TEST(StringGridScrolling, NoScrollKeyLeavesAColumnOrRowCut) {
    struct Step {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Step steps[] = {{"Right", Qt::Key_Right, {}},
                          {"Ctrl+End", Qt::Key_End, Qt::ControlModifier},
                          {"Left", Qt::Key_Left, {}},
                          {"PgUp", Qt::Key_PageUp, {}},
                          {"Up", Qt::Key_Up, {}},
                          {"Home", Qt::Key_Home, {}},
                          {"PgDn", Qt::Key_PageDown, {}},
                          {"Down", Qt::Key_Down, {}},
                          {"End", Qt::Key_End, {}},
                          {"Right", Qt::Key_Right, {}},
                          {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier}};
    // 300 rows in a 130-pixel widget give many pages. The steps mix column and row moves, so each
    // scroll direction is checked at both ends.
    auto grid = accountList(300);
    std::string after;
    for (const Step& step : steps) {
        QTest::keyClick(grid.get(), step.key, step.modifiers);
        // Step names accumulate, so a failure shows the whole key sequence that led to it.
        after += std::string(" ") + step.name;
        expectWholeColumnAndRowAtTheEdges(*grid, after);
        EXPECT_TRUE(currentRowShownWhole(*grid)) << "after " << after;
    }
}

// What the window shows of a widget, as painted step by step into its backing store, and the same
// widget painted from scratch.
QImage shownOnScreen(QWidget* widget) {
    // Three rounds of posted and pending events, so repaints queued by a scroll are done before
    // the window is grabbed.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QWidget* window = widget->window();
    const qreal ratio = window->devicePixelRatio();
    // The widget's place in its window is scaled by the device pixel ratio to match the pixels of
    // the grabbed window.
    const QRect area(widget->mapTo(window, QPoint(0, 0)) * ratio, widget->size() * ratio);
    // Both images are converted to RGB32, so the pixel comparison does not depend on image format.
    return window->screen()
        ->grabWindow(window->winId())
        .copy(area)
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage repainted(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Empty when both images are equal; else where they first differ.
std::string difference(const QImage& shown, const QImage& repainted) {
    if (shown.size() != repainted.size())
        return "sizes differ";
    // Scans row by row, so the reported pixel is the first in reading order.
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != repainted.pixel(x, y))
                return "first differing pixel at " + std::to_string(x) + "," + std::to_string(y);
    return {};
}

// One step of a key-by-key check: what the user does to the grid, and its name for the failure text.
struct KeyStep {
    const char* name;
    std::function<void(AccountGrid&)> act;
};

std::function<void(AccountGrid&)> key(Qt::Key k, Qt::KeyboardModifiers m = {}) {
    return [k, m](AccountGrid& g) { QTest::keyClick(&g, k, m); };
}

TEST(StringGridScrolling, EveryScrollKeyPaintsWhatARepaintFromScratchPaints) {
    // dragThumb moves the vertical bar as a drag would, holding the slider down around the move;
    // -1 stands for the bar's maximum.
    const auto dragThumb = [](int to) {
        return [to](AccountGrid& g) {
            QScrollBar* bar = g.verticalScrollBar();
            bar->setSliderDown(true);
            bar->setSliderPosition(to < 0 ? bar->maximum() : to);
            bar->setSliderDown(false);
        };
    };
    const KeyStep steps[] = {{"End", key(Qt::Key_End)},
                             {"PgUp", key(Qt::Key_PageUp)},
                             {"PgUp", key(Qt::Key_PageUp)},
                             {"Down", key(Qt::Key_Down)},
                             {"Ctrl+End", key(Qt::Key_End, Qt::ControlModifier)},
                             {"Up", key(Qt::Key_Up)},
                             {"PgDn", key(Qt::Key_PageDown)},
                             {"Home", key(Qt::Key_Home)},
                             {"thumb to the bottom", dragThumb(-1)},
                             {"PgUp", key(Qt::Key_PageUp)},
                             {"Up", key(Qt::Key_Up)},
                             {"thumb to the bottom", dragThumb(-1)},
                             {"Right", key(Qt::Key_Right)},
                             {"PgDn", key(Qt::Key_PageDown)},
                             {"Left", key(Qt::Key_Left)},
                             {"thumb to row 100", dragThumb(99)},
                             {"Ctrl+PgDn", key(Qt::Key_PageDown, Qt::ControlModifier)},
                             {"PgDn", key(Qt::Key_PageDown)},
                             {"Ctrl+Home", key(Qt::Key_Home, Qt::ControlModifier)}};
    // Heights that leave a part of a row over at the bottom, and one that leaves none.
    for (int height : {130, 139, 1 + 18 * 6 + 19}) {
        auto grid = accountList(300);
        grid->resize(337, height);
        // A first grab before any step flushes the grid's initial paint, so any later difference
        // comes from the steps.
        shownOnScreen(grid.get());
        std::string after = "height " + std::to_string(height) + ":";
        for (const KeyStep& step : steps) {
            step.act(*grid);
            after += std::string(" ") + step.name;
            // ASSERT ends the test at the first differing step; the steps after it are not
            // checked.
            ASSERT_EQ(difference(shownOnScreen(grid.get()), repainted(grid.get())), "") << "after " << after;
        }
    }
}

// A point of a row's background that no text reaches: near the right edge of the last column, as far
// as it is shown.
QPoint background(const AccountGrid& grid, int row) {
    // colCount() - 2 is the view index of the last grid column. Clipping to the viewport keeps the
    // point on the shown part when that column runs past the right edge.
    const QRect cell = grid.visualRect(grid.model()->index(row - 1, grid.colCount() - 2))
                           .intersected(grid.viewport()->rect());
    return {cell.right() - 4, cell.center().y()};
}

bool highlighted(AccountGrid& grid, int row) {
    const QImage image = grid.viewport()->grab().toImage();
    // background is in logical pixels, and the grabbed image is scaled by its device pixel ratio.
    const QPoint at = background(grid, row) * image.devicePixelRatio();
    // The selection model and the painted colour must agree. A row selected but painted otherwise,
    // or painted but not selected, counts as not highlighted.
    return grid.selectionModel()->isRowSelected(row - 1) &&
           image.pixelColor(at) == grid.palette().color(QPalette::Active, QPalette::Highlight);
}

void click(AccountGrid& grid, int row, int col, Qt::KeyboardModifiers modifiers = {}) {
    // row and col are grid numbers; less one gives the view index, so col 1 is the first
    // scrollable column.
    const QRect cell = grid.visualRect(grid.model()->index(row - 1, col - 1));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, cell.center());
}

TEST(StringGridSelection, TheCurrentRowKeepsItsHighlightWhateverCtrlComesWith) {
    const KeyStep steps[] = {
        {"click in column 2 of row 3", [](AccountGrid& g) { click(g, 3, 2); }},
        {"Home", key(Qt::Key_Home)},
        {"Ctrl+Home", key(Qt::Key_Home, Qt::ControlModifier)},
        {"click in column 2 of row 4", [](AccountGrid& g) { click(g, 4, 2); }},
        {"End", key(Qt::Key_End)},
        {"Ctrl+End", key(Qt::Key_End, Qt::ControlModifier)},
        {"Ctrl+Space", key(Qt::Key_Space, Qt::ControlModifier)},
        {"Ctrl+PgUp", key(Qt::Key_PageUp, Qt::ControlModifier)},
        {"Ctrl+PgUp", key(Qt::Key_PageUp, Qt::ControlModifier)},
        {"Ctrl+Up", key(Qt::Key_Up, Qt::ControlModifier)},
        {"Ctrl+click on the current row", [](AccountGrid& g) { click(g, g.row(), 1, Qt::ControlModifier); }},
        {"Ctrl+click on the current row again",
         [](AccountGrid& g) { click(g, g.row(), 2, Qt::ControlModifier); }},
        {"Space", key(Qt::Key_Space)},
    };
    // The same steps run once with one row at a time and once with multi-select. In both, every
    // Ctrl combination and Space must leave exactly the current row chosen and painted.
    for (bool multi : {false, true}) {
        auto grid = accountList(300);
        grid->setMultiSelect(multi);
        std::string after = multi ? "several rows may be chosen:" : "one row at a time:";
        for (const KeyStep& step : steps) {
            step.act(*grid);
            after += std::string(" ") + step.name;
            EXPECT_TRUE(highlighted(*grid, grid->row())) << "after " << after << ", row " << grid->row();
            EXPECT_EQ(grid->selectedRows(), std::vector<int>{grid->row()}) << "after " << after;
        }
    }
}

TEST(StringGridSelection, SeveralRowsAreChosenAsInADesktopList) {
    auto grid = accountList(300);
    grid->setMultiSelect(true);
    click(*grid, 2, 1);
    click(*grid, 4, 2, Qt::ControlModifier);
    click(*grid, 6, 1, Qt::ControlModifier);
    EXPECT_EQ(grid->selectedRows(), (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(grid->row(), 6);
    click(*grid, 4, 1, Qt::ControlModifier);
    EXPECT_EQ(grid->selectedRows(), (std::vector<int>{2, 6})) << "Ctrl+click takes a chosen row out";
    EXPECT_EQ(grid->row(), 6) << "and leaves the current row where it was";
    for (int r : {2, 6})
        EXPECT_TRUE(highlighted(*grid, r)) << r;
    EXPECT_FALSE(highlighted(*grid, 4));

    // Shift+click ranges from 6, the last clicked row, not from row 2 of the first plain click,
    // and drops the Ctrl-chosen row 2.
    click(*grid, 9, 2, Qt::ShiftModifier);
    EXPECT_EQ(grid->selectedRows(), (std::vector<int>{6, 7, 8, 9}))
        << "Shift+click: from the last clicked row";
    QTest::keyClick(grid.get(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(grid.get(), Qt::Key_Down, Qt::ShiftModifier);
    // Shift+Down twice extends the range from 6 to 11, and Shift+Up shrinks it back to 10,
    // following the current row.
    EXPECT_EQ(grid->selectedRows(), (std::vector<int>{6, 7, 8, 9, 10, 11}));
    QTest::keyClick(grid.get(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(grid->selectedRows(), (std::vector<int>{6, 7, 8, 9, 10}));
    EXPECT_EQ(grid->row(), 10);

    QSignalSpy doubleClicked(grid.get(), &StringGrid::cellDoubleClicked);
    std::vector<int> chosenWhenDoubleClicked;
    QObject::connect(grid.get(), &StringGrid::cellDoubleClicked, grid.get(),
                     [&] { chosenWhenDoubleClicked = grid->selectedRows(); });
    // index(7, 0) is grid row 8, column 1. The slot records the chosen rows at the moment the
    // signal fires.
    const QRect cell = grid->visualRect(grid->model()->index(7, 0));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(doubleClicked.count(), 1);
    EXPECT_EQ(chosenWhenDoubleClicked, (std::vector<int>{6, 7, 8, 9, 10}))
        << "a double-click acts on them all";
    // The double-click makes row 8 current without narrowing the choice to it.
    EXPECT_EQ(grid->row(), 8);

    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(grid->selectedRows(), std::vector<int>{9}) << "a key alone chooses the new row alone";
    click(*grid, 3, 1, Qt::ControlModifier);
    click(*grid, 3, 2);
    EXPECT_EQ(grid->selectedRows(), std::vector<int>{3}) << "a plain click chooses that row alone";

    // With multi-select off, Ctrl and Shift clicks act as plain clicks.
    grid->setMultiSelect(false);
    click(*grid, 5, 1, Qt::ControlModifier);
    click(*grid, 7, 1, Qt::ShiftModifier);
    EXPECT_EQ(grid->selectedRows(), std::vector<int>{7}) << "one row at a time unless asked for";
}

TEST(StringGridKeys, EnterIsReportedAndTypingFindsTheNextRowStartingWithIt) {
    auto grid = accountList(0);
    const char* names[] = {"Beta", "alpha", "Alpine", "beta 2", "Gamma", "alps", "12月", "帐套"};
    grid->setRowCount(int(std::size(names)) + 3); // empty rows after the names
    for (int r = 1; r <= int(std::size(names)); ++r)
        grid->setCell(1, r, names[r - 1]);
    QSignalSpy entered(grid.get(), &StringGrid::returnPressed);
    QTest::keyClick(grid.get(), Qt::Key_Return);
    // Return and the keypad Enter both emit returnPressed.
    QTest::keyClick(grid.get(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(entered.count(), 2);

    struct Step {
        const char* typed;
        int row;    // where the current row is after it
        bool pause; // typed after more than kTypingInterval
    };
    // Matching ignores case. From row 1, "A" finds "alpha" at 2, "al" and "alp" stay there, and
    // "alps" skips alpha and Alpine to 6. After a pause, "b" wraps round to "Beta" at 1. The same
    // letter again steps to the next row starting with it, 4, then back to 1. "gamx" and "12帐"
    // match nothing, so the row stays where the last match left it.
    const Step steps[] = {
        {"A", 2, false}, {"l", 2, false}, {"p", 2, false},  {"s", 6, false}, // "alps", past "alpha"
        {"b", 1, true},  {"b", 4, false}, {"b", 1, false},                   // one letter again: the next
        {"g", 5, true},  {"a", 5, false}, {"m", 5, false},  {"x", 5, false}, // "gam" stays, "gamx" finds none
        {"1", 7, true},  {"2", 7, false}, {"帐", 7, false}, {"帐", 8, true},
        {" ", 8, true}, // a blank starts no search
    };
    grid->setRow(1);
    for (const Step& step : steps) {
        // Waiting past kTypingInterval ends the typed prefix, so the next character starts a new
        // search.
        if (step.pause)
            QTest::qWait(StringGrid::kTypingInterval + 50);
        typeText(grid.get(), QString::fromUtf8(step.typed));
        EXPECT_EQ(grid->row(), step.row) << "after typing '" << step.typed << "'";
        EXPECT_EQ(grid->selectedRows(), std::vector<int>{grid->row()});
    }
}

TEST(StringGridPainting, LongTextIsCutAtTheCellEdgeNotShortened) {
    auto grid = accountList(3);
    const QString text =
        QStringLiteral("一个非常非常长的帐套名称，比它的列宽得多 ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    grid->setCell(1, 2, text);
    grid->setRow(3);
    grid->setColWidth(1, 90);
    shownOnScreen(grid.get());
    const QRect narrow = grid->visualRect(grid->model()->index(1, 0)).adjusted(0, 0, -1, -1);
    const QImage cut = grid->viewport()->grab(narrow).toImage();
    // The same area is grabbed again with the column wide enough for the text. Equal images mean
    // the narrow cell drew the left part of the unchanged text, not a shortened one.
    grid->setColWidth(1, 900);
    shownOnScreen(grid.get());
    const QImage whole = grid->viewport()->grab(narrow).toImage();
    EXPECT_EQ(difference(cut, whole), "") << "the narrow cell shows the left part of the same text";
    // And the text does reach the edge: the cell's last columns are not all background.
    bool inked = false;
    const QColor base = grid->palette().color(QPalette::Base);
    // The last six pixel columns of the narrow cell are searched for any pixel not of the base
    // colour.
    for (int x = cut.width() - 6; x < cut.width(); ++x)
        for (int y = 0; y < cut.height(); ++y)
            inked = inked || cut.pixelColor(x, y) != base;
    EXPECT_TRUE(inked);
}

TEST(StringGridPainting, TheFocusedGridFramesItsCurrentRowWithDots) {
    auto grid = accountList(20);
    grid->setRow(2);
    const auto frameDots = [&] {
        const QImage image = shownOnScreen(grid.get());
        // shownOnScreen grabs the whole widget while visualRect is in viewport coordinates, so the
        // viewport's offset is added.
        const QPoint origin = grid->viewport()->mapTo(grid.get(), QPoint(0, 0));
        const QRect row = grid->visualRect(grid->model()->index(1, 0)).translated(origin);
        const QColor dot = grid->palette().color(QPalette::Active, QPalette::HighlightedText);
        int dots = 0;
        // Twenty pixels along the row's top edge, from 10 to 30 past its left. A dotted line
        // lights every other one, giving 10.
        for (int x = row.left() + 10; x < row.left() + 30; ++x)
            dots += image.pixelColor(x, row.top()) == dot;
        return dots;
    };
    ASSERT_TRUE(grid->hasFocus());
    EXPECT_EQ(frameDots(), 10) << "every other pixel of the row's top edge";
    // Another window takes activation and the grid loses focus, after which no dot may remain.
    QLineEdit elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    grid->clearFocus();
    EXPECT_EQ(frameDots(), 0);
}

TEST(StringGridScrolling, RightInRowSelectShowsTheNextColumnFromTheLeftEdge) {
    auto grid = accountList(3);
    QTest::keyClick(grid.get(), Qt::Key_Right);
    ASSERT_EQ(grid->leftCol(), 2);
    // Column 1's right edge at or left of 0 means it is wholly out of view, not partly scrolled.
    EXPECT_LE(grid->columnViewportPosition(0) + grid->columnWidth(0), 0) << "column 1 is out of view whole";
    // From leftCol 2, only the 146-pixel column remains beside the fixed 30, which fits.
    QTest::keyClick(grid.get(), Qt::Key_Right);
    EXPECT_EQ(grid->leftCol(), 2) << "the rest fits";
}

TEST(StringGridScrolling, CtrlEndShowsTheLastRowsWholeUnderTheTitle) {
    auto grid = accountList(300);
    QTest::keyClick(grid.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid->row(), 300);
    EXPECT_TRUE(currentRowShownWhole(*grid));
    EXPECT_EQ(grid->rowViewportPosition(grid->topRow() - 1), 0);
    // The rows from the top row to the last fill the view but one more would not fit.
    const int rowsShown = 300 - grid->topRow() + 1;
    // Every row has the default height set in accountList, so one height stands for each.
    EXPECT_LE(rowsShown * grid->rowHeight(0), grid->viewport()->height());
    EXPECT_GT((rowsShown + 1) * grid->rowHeight(0), grid->viewport()->height());
}

TEST(StringGridKeys, RowSelectHomeAndEndGoToTheFirstAndLastRow) {
    auto grid = accountList(300);
    grid->setRow(120);
    // In row-select mode End goes to the last row, not the last column. Home then returns to row 1
    // and topRow 1, with col still 1.
    QTest::keyClick(grid.get(), Qt::Key_End);
    EXPECT_EQ(grid->row(), 300);
    EXPECT_TRUE(currentRowShownWhole(*grid));
    QTest::keyClick(grid.get(), Qt::Key_Home);
    EXPECT_EQ(grid->row(), 1);
    EXPECT_EQ(grid->topRow(), 1);
    EXPECT_EQ(grid->col(), 1);
}

TEST(StringGridKeys, PageKeysMoveRowAndViewByOnePage) {
    auto grid = accountList(300);
    grid->setRow(3);
    // The current row's offset in the view before paging; PgDn must keep it.
    const int rowTop = grid->rowViewportPosition(2);
    int lastWhole = 1;
    // lastWhole ends as the view index of the first row not wholly shown, which is also the grid
    // number of the last whole row. For example, if six rows fit whole, lastWhole is 6 and page is
    // 5, so PgDn from row 3 gives topRow 6 and row 8.
    while (grid->rowViewportPosition(lastWhole) + grid->rowHeight(lastWhole) <= grid->viewport()->height())
        ++lastWhole;
    const int page = lastWhole - 1; // the last row shown whole becomes the top row
    ASSERT_GE(page, 2);

    QTest::keyClick(grid.get(), Qt::Key_PageDown);
    EXPECT_EQ(grid->topRow(), 1 + page);
    EXPECT_EQ(grid->row(), 3 + page);
    EXPECT_EQ(grid->rowViewportPosition(grid->row() - 1), rowTop) << "the current row keeps its place";
    QTest::keyClick(grid.get(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(grid->row(), grid->topRow() + page) << "Ctrl+PgDn: the last row shown whole";
    QTest::keyClick(grid.get(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(grid->row(), grid->topRow()) << "Ctrl+PgUp: the top row";
    // A full page back from there clamps at row 1 and topRow 1.
    QTest::keyClick(grid.get(), Qt::Key_PageUp);
    EXPECT_EQ(grid->topRow(), 1);
    EXPECT_EQ(grid->row(), 1);
}

TEST(StringGrid, FixedCellsAreReadAndWrittenLikeAnyCellAndShownAsHeaders) {
    AccountGrid grid;
    grid.setColCount(3);
    grid.setRowCount(3);
    grid.setCell(0, 0, "编号");
    grid.setCell(2, 0, "数据库名称");
    // Cell (col, row) maps to model index (row − 1, col − 1), with column 0 as the vertical header
    // and row 0 as the horizontal one. So cell (2, 0) is horizontal section 1, and cell (0, 2) is
    // vertical section 1.
    grid.setCell(0, 2, "2");
    grid.setCell(1, 1, "帐套");
    EXPECT_EQ(grid.cell(0, 0), "编号");
    EXPECT_EQ(grid.model()->headerData(1, Qt::Horizontal).toString(), "数据库名称");
    EXPECT_EQ(grid.model()->headerData(1, Qt::Vertical).toString(), "2");
    EXPECT_EQ(grid.model()->data(grid.model()->index(0, 0)).toString(), "帐套");
    EXPECT_EQ(grid.cell(7, 7), QString()) << "outside the grid reads empty";
}

TEST(StringGrid, CellAlignmentWinsOverRowAlignment) {
    StringGrid grid;
    grid.setRowAlignment(0, Qt::AlignHCenter);
    // Cell (1, 0) overrides row 0's centring, while cell (2, 0) falls back to it.
    grid.setCellAlignment(1, 0, Qt::AlignRight);
    // Vertical centring is added to every alignment; with nothing set, cells align left.
    EXPECT_EQ(grid.cellAlignment(2, 0), Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(grid.cellAlignment(1, 0), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(grid.cellAlignment(1, 1), Qt::AlignLeft | Qt::AlignVCenter);
}

TEST(StringGrid, OverwritingAndShrinkingKeepsTheOtherCells) {
    StringGrid grid;
    grid.setColCount(3);
    grid.setRowCount(2000);
    for (int r = 0; r < 2000; ++r)
        grid.setCell(1, r, QString("row %1 with some text").arg(r));
    // Even rows get shorter text than before and odd rows longer, so both kinds of overwrite are
    // read back later.
    for (int r = 0; r < 2000; r += 2)
        grid.setCell(1, r, QString("n%1").arg(r));
    for (int r = 1; r < 2000; r += 2)
        grid.setCell(1, r, QString("a much longer replacement for row %1").arg(r));
    grid.setRowCount(10); // drops most of the text, which compacts the pool
    // Growing back to 20 rows leaves rows 10 to 19 empty, not holding the text they had before the
    // shrink.
    grid.setRowCount(20);
    EXPECT_EQ(grid.cell(1, 4), "n4");
    EXPECT_EQ(grid.cell(1, 9), "a much longer replacement for row 9");
    EXPECT_EQ(grid.cell(1, 15), QString());
    const QString longer(70000, QChar(u'帐')); // longer than one block of the text store
    grid.setCell(1, 3, longer);
    EXPECT_EQ(grid.cell(1, 3), longer);
    // Dropping column 2 leaves column 1 as it was, and column 2 now reads empty as outside the
    // grid.
    grid.setColCount(2);
    EXPECT_EQ(grid.cell(1, 9), "a much longer replacement for row 9");
    EXPECT_EQ(grid.cell(2, 9), QString());
}

TEST(StringGrid, MovingARowOrColumnMovesItsCells) {
    AccountGrid grid; // row and column moving are among its defaults
    grid.setColCount(4);
    grid.setRowCount(5);
    grid.setColWidth(1, 50);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c)
            grid.setCell(c, r, QString("%1,%2").arg(c).arg(r));
    // moveSection(0, 2) moves grid row 1 to view position 2. The grid moves the cells and puts the
    // header back in logical order, so rows 2 and 3 shift up and row 1's cells land in row 3.
    grid.verticalHeader()->moveSection(0, 2); // dragging row 1 below row 3
    EXPECT_EQ(grid.cell(2, 1), "2,2");
    EXPECT_EQ(grid.cell(2, 3), "2,1");
    EXPECT_EQ(grid.cell(0, 3), "0,1") << "the fixed column moves with its row";
    EXPECT_EQ(grid.verticalHeader()->visualIndex(0), 0) << "the header keeps its order";
    // View column 0 to position 1 swaps grid columns 1 and 2, and the width of 50 goes with the
    // moved column.
    grid.horizontalHeader()->moveSection(0, 1); // column 1 after column 2
    EXPECT_EQ(grid.cell(2, 0), "1,0");
    EXPECT_EQ(grid.cell(1, 0), "2,0");
    EXPECT_EQ(grid.colWidth(2), 50) << "the width moves with the column";
}

TEST(StringGrid, DoubleClickReportsTheCurrentCell) {
    auto grid = wideGrid(true);
    QSignalSpy spy(grid.get(), &StringGrid::cellDoubleClicked);
    // index(2, 0) is grid row 3, column 1, which the signal reports as col 1 then row 3.
    const QRect cellRect = grid->visualRect(grid->model()->index(2, 0));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellRect.center());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
    EXPECT_EQ(spy.at(0).at(1).toInt(), 3);
}

} // namespace

namespace {

// The view scrolled away from the current row, as the scroll bar leaves it.
void scrollAway(AccountGrid& grid) {
    // Chooses a scroll value on the far side from the current row, so that row leaves view.
    grid.verticalScrollBar()->setValue(grid.row() > 150 ? 10 : 200);
    // A fatal failure in this void helper returns from the helper only, and the test goes on.
    ASSERT_FALSE(grid.rowInSight(grid.row()));
}

} // namespace

TEST(StringGridSight, EveryKeyThatSetsTheCurrentRowBringsItIntoSight) {
    const struct {
        const char* what;
        int from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int row;
    } cases[] = {
        {"Home on the first row", 1, Qt::Key_Home, Qt::NoModifier, 1},
        {"Ctrl+Home on the first row", 1, Qt::Key_Home, Qt::ControlModifier, 1},
        {"End on the last row", 300, Qt::Key_End, Qt::NoModifier, 300},
        {"Ctrl+End on the last row", 300, Qt::Key_End, Qt::ControlModifier, 300},
        {"Up on the first row", 1, Qt::Key_Up, Qt::NoModifier, 1},
        {"Down on the last row", 300, Qt::Key_Down, Qt::NoModifier, 300},
        {"Page Up on the first row", 1, Qt::Key_PageUp, Qt::NoModifier, 1},
        {"Ctrl+Space", 120, Qt::Key_Space, Qt::ControlModifier, 120},
        {"Space", 120, Qt::Key_Space, Qt::NoModifier, 120},
        {"Down", 120, Qt::Key_Down, Qt::NoModifier, 121},
        {"Shift+Down", 120, Qt::Key_Down, Qt::ShiftModifier, 121},
    };
    auto grid = accountList(300);
    grid->setMultiSelect(true);
    // Each case starts from a set row with the view scrolled away. Even a key that leaves the row
    // where it is, such as Home on row 1, must bring it back into sight.
    for (const auto& c : cases) {
        grid->setRow(c.from);
        scrollAway(*grid);
        QTest::keyClick(grid.get(), c.key, c.modifiers);
        EXPECT_EQ(grid->row(), c.row) << c.what;
        EXPECT_TRUE(currentRowShownWhole(*grid)) << c.what;
    }
}

TEST(StringGridSight, TheWheelMovesTheCurrentRowOneRowANotchAndTheViewFollows) {
    auto grid = accountList(300);
    grid->setMultiSelect(true);
    // turnWheel takes angle deltas, 120 to a notch; negative turns move down the rows.
    turnWheel(grid.get(), -3 * 120);
    EXPECT_EQ(grid->row(), 4) << "three notches down";
    // A fine-grained wheel: parts of a notch add up to one row.
    turnWheel(grid.get(), -60);
    EXPECT_EQ(grid->row(), 4);
    turnWheel(grid.get(), -60);
    EXPECT_EQ(grid->row(), 5);
    // Forty more notches down from row 5 reach 45.
    turnWheel(grid.get(), -40 * 120);
    EXPECT_EQ(grid->row(), 45);
    EXPECT_TRUE(currentRowShownWhole(*grid));
    turnWheel(grid.get(), 100 * 120);
    EXPECT_EQ(grid->row(), 1) << "stops at the first row";
    EXPECT_EQ(grid->topRow(), 1);
    grid->setRow(299);
    turnWheel(grid.get(), -5 * 120);
    EXPECT_EQ(grid->row(), 300) << "stops at the last row";
    EXPECT_TRUE(currentRowShownWhole(*grid));

    // The row the wheel reached is where a choice starts from: Shift+Down chooses it and the next,
    // not the rows from one chosen before, out of sight.
    grid->setRow(2);
    QTest::keyClick(grid.get(), Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_EQ(grid->selectedRows(), (std::vector<int>{2, 3}));
    // Fifty notches down from row 3 reach 53 and drop the earlier choice of 2 and 3.
    turnWheel(grid.get(), -50 * 120);
    EXPECT_EQ(grid->selectedRows(), (std::vector<int>{53})) << "the wheel chooses its row alone";
    QTest::keyClick(grid.get(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(grid->selectedRows(), (std::vector<int>{53, 54}));
    for (int row : grid->selectedRows())
        EXPECT_TRUE(grid->rowShown(row)) << row;
}

TEST(StringGridSight, SettingTheCurrentRowShowsItAndStartsChoicesFromIt) {
    auto grid = accountList(300);
    grid->setMultiSelect(true);
    // A reload sets the first row current while the view is far down.
    grid->setRow(1);
    scrollAway(*grid);
    // Setting the row that is already current must still scroll it into view.
    grid->setRow(1);
    EXPECT_EQ(grid->topRow(), 1);
    EXPECT_TRUE(currentRowShownWhole(*grid));
    grid->setRow(250);
    EXPECT_TRUE(currentRowShownWhole(*grid));
    // Shift+Up starts its range at 250, the row setRow made current.
    QTest::keyClick(grid.get(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(grid->selectedRows(), (std::vector<int>{249, 250}));
}

TEST(StringGridPainting, ACellWhoseTextIsCutShowsTheWholeTextAsATip) {
    auto grid = accountList(3);
    const QString longName =
        QStringLiteral("一个非常非常长的帐套名称，比它的列宽得多 ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    grid->setCell(1, 2, longName);
    grid->setCell(2, 2, QStringLiteral("ztdb_with_a_name_that_runs_past_the_edge_of_the_grid"));
    const auto tipAt = [&](int col, int row) {
        const QPoint at = grid->visualRect(grid->model()->index(row - 1, col - 1)).center();
        // A tool-tip help event at the cell's centre, given in viewport and in global coordinates.
        QHelpEvent help(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
        // Taken only where a tip is shown; a tip hidden fades out a while, still visible.
        QApplication::sendEvent(grid->viewport(), &help);
        return help.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(1, 2), longName);
    EXPECT_EQ(tipAt(1, 1), QString()) << "a name that fits has no tip";
    EXPECT_EQ(tipAt(2, 2), grid->cell(2, 2)) << "cut by the grid's edge";
    grid->setColWidth(1, 900);
    // At 900 pixels the column holds the text but reaches past the viewport's edge, so the tip
    // still shows.
    EXPECT_EQ(tipAt(1, 2), longName) << "wide enough, but past the grid's edge";
    // Hides the tip so it does not carry into later tests.
    QToolTip::hideText();
}
