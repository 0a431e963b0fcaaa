#include "controls/New_grid.h"

#include "platform/Application.h"

#include <QKeyEvent>

TSupGrids::TSupGrids(QWidget* Owner) : StringAlignGrid(Owner) {
    setOptions(options() | goRowMoving | goColMoving | goEditing | goTabs);
    setDefaultRowHeight(20);
    setColWidth(0, 30);
    FSteps = 5;
}

void TSupGrids::ClearRows() {
    hideEditor();
    for (int i = 1; i <= rowCount() - 1; ++i)
        clearRow(i);
}

void TSupGrids::SetSteps(int Value) {
    if (Value > 100) {
        platform::applicationMessageBox(QStringLiteral("ERROR"), QStringLiteral("Too Long Steps"));
        return;
    }
    if (Value < 5) {
        platform::applicationMessageBox(QStringLiteral("ERROR"), QStringLiteral("Too Small steps"));
        return;
    }
    FSteps = Value;
}

bool TSupGrids::CanScrollRight() const {
    return ::CanScrollRight(View());
}

int TSupGrids::FirstColPastRightEdge() const {
    return ::FirstColPastRightEdge(View());
}

SupGridView TSupGrids::View() const {
    SupGridView Result;
    Result.colWidths.reserve(static_cast<std::size_t>(colCount()));
    for (int i = 0; i < colCount(); ++i)
        Result.colWidths.push_back(colWidth(i));
    Result.defaultColWidth = defaultColWidth();
    Result.width = width();
    Result.colCount = colCount();
    Result.leftCol = leftCol();
    Result.col = col();
    Result.rowSelect = options().testFlag(goRowSelect);
    return Result;
}

void TSupGrids::KeyDown(SupGridArrow Key) {
    const SupGridView Before = View();
    const SupGridPlace After = supGridArrowKey(Before, Key);
    if (After.leftCol != Before.leftCol)
        setLeftCol(After.leftCol);
    if (After.col != Before.col)
        setCol(After.col);
}

void TSupGrids::keyPressEvent(QKeyEvent* event) {
    // Left and Right never reach the base grid, whatever Shift, Ctrl or Alt come with them.
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        KeyDown(event->key() == Qt::Key_Left ? SupGridArrow::Left : SupGridArrow::Right);
        event->accept();
        return;
    }
    StringAlignGrid::keyPressEvent(event);
}
