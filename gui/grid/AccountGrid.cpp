/*
 * Sets a StringGrid up for account entry and takes over its Left and Right keys. keyPressEvent
 * hands them to pressArrow, which snapshots the grid into an AccountGridView and lets
 * accountGridArrowKey compute the new left column and current column. pressArrow then applies only
 * the values that changed. canScrollRight and firstColPastRightEdge measure the same snapshot, so
 * the widget and the pure arithmetic always agree.
 */
#include "gui/grid/AccountGrid.h"

#include "gui/application/Application.h"

#include <QKeyEvent>

AccountGrid::AccountGrid(QWidget* parent) : StringGrid(parent) {
    setOptions(options() | RowMoving | ColumnMoving | Editing | TabNavigation);
    setDefaultRowHeight(20);
    setColWidth(0, 30);
    m_steps = 5;
}

void AccountGrid::clearRows() {
    hideEditor();
    // Row 0 is the fixed title row, so clearing starts at 1; with a row count of 1 the loop does
    // nothing.
    for (int i = 1; i <= rowCount() - 1; ++i)
        clearRow(i);
}

void AccountGrid::setSteps(int steps) {
    if (steps > 100) {
        gui::applicationMessageBox(QStringLiteral("ERROR"), QStringLiteral("Too Long Steps"));
        return;
    }
    // A refused value leaves m_steps as it was; 5 and 100 themselves are accepted.
    if (steps < 5) {
        gui::applicationMessageBox(QStringLiteral("ERROR"), QStringLiteral("Too Small steps"));
        return;
    }
    m_steps = steps;
}

bool AccountGrid::canScrollRight() const {
    return ::canScrollRight(keyView());
}

int AccountGrid::firstColPastRightEdge() const {
    return ::firstColPastRightEdge(keyView());
}

AccountGridView AccountGrid::keyView() const {
    AccountGridView view;
    view.colWidths.reserve(static_cast<std::size_t>(colCount()));
    for (int i = 0; i < colCount(); ++i)
        view.colWidths.push_back(colWidth(i));
    view.defaultColWidth = defaultColWidth();
    // The control's outer width, frame and fixed column included, as the arithmetic expects.
    view.width = width();
    view.colCount = colCount();
    view.leftCol = leftCol();
    view.col = col();
    view.rowSelect = options().testFlag(RowSelect);
    return view;
}

void AccountGrid::pressArrow(AccountGridArrow arrow) {
    const AccountGridView before = keyView();
    const AccountGridPlace after = accountGridArrowKey(before, arrow);
    // Each setter runs only on a change, so an arrow at either end of the grid touches nothing.
    if (after.leftCol != before.leftCol)
        setLeftCol(after.leftCol);
    if (after.col != before.col)
        setCol(after.col);
}

void AccountGrid::keyPressEvent(QKeyEvent* event) {
    // Left and Right never reach the base grid, whatever Shift, Ctrl or Alt come with them.
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        pressArrow(event->key() == Qt::Key_Left ? AccountGridArrow::Left : AccountGridArrow::Right);
        event->accept();
        return;
    }
    StringGrid::keyPressEvent(event);
}
