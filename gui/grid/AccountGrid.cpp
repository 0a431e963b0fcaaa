#include "gui/grid/AccountGrid.h"

#include "gui/application/Application.h"

#include <QKeyEvent>

AccountGrid::AccountGrid(QWidget* Owner) : StringGrid(Owner) {
    setOptions(options() | goRowMoving | goColMoving | goEditing | goTabs);
    setDefaultRowHeight(20);
    setColWidth(0, 30);
    m_steps = 5;
}

void AccountGrid::ClearRows() {
    hideEditor();
    for (int i = 1; i <= rowCount() - 1; ++i)
        clearRow(i);
}

void AccountGrid::SetSteps(int Value) {
    if (Value > 100) {
        gui::applicationMessageBox(QStringLiteral("ERROR"), QStringLiteral("Too Long Steps"));
        return;
    }
    if (Value < 5) {
        gui::applicationMessageBox(QStringLiteral("ERROR"), QStringLiteral("Too Small steps"));
        return;
    }
    m_steps = Value;
}

bool AccountGrid::CanScrollRight() const {
    return ::CanScrollRight(View());
}

int AccountGrid::FirstColPastRightEdge() const {
    return ::FirstColPastRightEdge(View());
}

AccountGridView AccountGrid::View() const {
    AccountGridView Result;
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

void AccountGrid::KeyDown(AccountGridArrow Key) {
    const AccountGridView Before = View();
    const AccountGridPlace After = accountGridArrowKey(Before, Key);
    if (After.leftCol != Before.leftCol)
        setLeftCol(After.leftCol);
    if (After.col != Before.col)
        setCol(After.col);
}

void AccountGrid::keyPressEvent(QKeyEvent* event) {
    // Left and Right never reach the base grid, whatever Shift, Ctrl or Alt come with them.
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        KeyDown(event->key() == Qt::Key_Left ? AccountGridArrow::Left : AccountGridArrow::Right);
        event->accept();
        return;
    }
    StringGrid::keyPressEvent(event);
}
