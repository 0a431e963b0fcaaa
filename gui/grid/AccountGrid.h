#pragma once

#include "gui/grid/AccountGridKeys.h"
#include "gui/grid/StringGrid.h"

// The account grid: the aligned string grid with its own defaults, clearRows, Left and Right keys
// that in row-select mode scroll the view one column at a time, and a steps setting.
class AccountGrid : public StringGrid {
    Q_OBJECT
    Q_PROPERTY(int steps READ steps WRITE setSteps)
public:
    explicit AccountGrid(QWidget* parent = nullptr);

    // Empties every row but the title row; counts, widths, current cell and scroll position stay.
    void clearRows();

    int steps() const { return m_steps; }
    // Values outside 5..100 are refused with the application's standard message box.
    void setSteps(int steps);

    bool canScrollRight() const;
    int firstColPastRightEdge() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    AccountGridView keyView() const;
    void pressArrow(AccountGridArrow arrow);

    int m_steps;
};
