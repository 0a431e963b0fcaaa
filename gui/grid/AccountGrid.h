#pragma once

#include "gui/grid/AccountGridKeys.h"
#include "gui/grid/StringGrid.h"

// The account grid: the aligned string grid with its own defaults, ClearRows, Left and Right keys
// that in row-select mode scroll the view one column at a time, and a Steps setting.
class AccountGrid : public StringGrid {
    Q_OBJECT
    Q_PROPERTY(int Steps READ Steps WRITE SetSteps)
public:
    explicit AccountGrid(QWidget* Owner = nullptr);

    // Empties every row but the title row; counts, widths, current cell and scroll position stay.
    void ClearRows();

    int Steps() const { return m_steps; }
    // Values outside 5..100 are refused with the application's standard message box.
    void SetSteps(int Value);

    bool CanScrollRight() const;
    int FirstColPastRightEdge() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    AccountGridView View() const;
    void KeyDown(AccountGridArrow Key);

    int m_steps;
};
