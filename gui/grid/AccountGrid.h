#pragma once

#include "controls/StringAlignGrid.h"
#include "controls/SupGridKeys.h"

// The account grid: the aligned string grid with its own defaults, ClearRows, Left and Right keys
// that in row-select mode scroll the view one column at a time, and a Steps setting.
class TSupGrids : public StringAlignGrid {
    Q_OBJECT
    Q_PROPERTY(int Steps READ Steps WRITE SetSteps)
public:
    explicit TSupGrids(QWidget* Owner = nullptr);

    // Empties every row but the title row; counts, widths, current cell and scroll position stay.
    void ClearRows();

    int Steps() const { return FSteps; }
    // Values outside 5..100 are refused with the application's standard message box.
    void SetSteps(int Value);

    bool CanScrollRight() const;
    int FirstColPastRightEdge() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    SupGridView View() const;
    void KeyDown(SupGridArrow Key);

    int FSteps;
};
