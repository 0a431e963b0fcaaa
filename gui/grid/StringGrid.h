#pragma once

#include <QElapsedTimer>
#include <QItemSelection>
#include <QTableView>

#include <vector>

class StringGridModel;
class GridCellDelegate;

// A string grid with one fixed row and one fixed column, alignment per cell and per row, and the
// grid options of the toolkit the tool was designed on. Coordinates are (column, row) and include
// the fixed row 0 and column 0, which are drawn as the view's headers so that they stay in place
// while the other cells scroll; they are read and written like every other cell. Column widths and
// the row height are given without the one-pixel grid line, which the grid adds.
class StringGrid : public QTableView {
    Q_OBJECT
public:
    enum GridOption {
        FixedVerticalLine = 1 << 0,
        FixedHorizontalLine = 1 << 1,
        VerticalLine = 1 << 2,
        HorizontalLine = 1 << 3,
        RangeSelect = 1 << 4,
        DrawFocusSelected = 1 << 5, // accepted and ignored: the focus frame is painted the same either way
        RowSizing = 1 << 6,
        ColumnSizing = 1 << 7,
        RowMoving = 1 << 8,
        ColumnMoving = 1 << 9,
        Editing = 1 << 10,
        TabNavigation = 1 << 11, // Tab moves from cell to cell rather than to the next control
        RowSelect = 1 << 12,
        AlwaysShowEditor = 1 << 13,
        ThumbTracking = 1 << 14, // the cells follow the scroll bar's thumb while it is dragged
    };
    Q_DECLARE_FLAGS(GridOptions, GridOption)
    Q_FLAG(GridOptions)

    static constexpr int kGridLineWidth = 1;

    explicit StringGrid(QWidget* parent = nullptr);
    ~StringGrid() override;

    static GridOptions defaultOptions();

    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString& text);
    // Empties every cell of one row.
    void clearRow(int row);

    int rowCount() const;
    void setRowCount(int count);
    int colCount() const;
    void setColCount(int count);

    // Reads as defaultColWidth() for an index at or past colCount().
    int colWidth(int index) const;
    void setColWidth(int index, int width);
    int defaultColWidth() const { return m_defaultColWidth; }
    // Sets every column, as the toolkit did.
    void setDefaultColWidth(int width);
    int defaultRowHeight() const { return m_defaultRowHeight; }
    void setDefaultRowHeight(int height);

    GridOptions options() const { return m_options; }
    void setOptions(GridOptions options);

    // The first scrollable column shown; setting it scrolls by whole columns and keeps the current cell.
    int leftCol() const;
    void setLeftCol(int col);
    // The first scrollable row shown, likewise.
    int topRow() const;
    void setTopRow(int row);
    // The current cell; setting it chooses it alone and scrolls its row into view.
    int col() const;
    void setCol(int col);
    int row() const;
    void setRow(int row);

    // Whether the scrollable row is shown whole, or at least in part; showRow() scrolls it into view
    // whole, the fewest rows it takes.
    bool rowShown(int row) const;
    bool rowInSight(int row) const;
    void showRow(int row);

    // Closes the in-place editor, keeping what was typed.
    void hideEditor();

    Qt::Alignment cellAlignment(int col, int row) const;
    void setCellAlignment(int col, int row, Qt::Alignment alignment);
    Qt::Alignment rowAlignment(int row) const;
    void setRowAlignment(int row, Qt::Alignment alignment);

    StringGridModel* gridModel() const { return m_model; }

    // In row-select mode, lets the user choose several rows: Ctrl+click adds or removes a row, Shift+click
    // and Shift with the arrow and page keys choose the rows from the last one clicked. Off by default.
    void setMultiSelect(bool on);
    bool multiSelect() const { return m_multiSelect; }
    // The chosen rows in ascending order: the current row and any others chosen with it.
    std::vector<int> selectedRows() const;

    // Typing jumps to the next row whose text in this column starts with what was typed within
    // kTypingInterval milliseconds, case aside; column 1 unless set.
    static constexpr int kTypingInterval = 1000;
    void setSearchCol(int col) { m_searchCol = col; }
    int searchCol() const { return m_searchCol; }
    void keyboardSearch(const QString& text) override;

    // Whether the cell at a model index lies in the dotted focus frame: the current cell, or in
    // row-select mode the current row.
    bool isFocusCell(const QModelIndex& index) const;

signals:
    // Emitted for a double-click anywhere on the cells, after the current cell followed the click.
    void cellDoubleClicked(int col, int row);
    // Enter or Return on the grid outside the in-place editor.
    void returnPressed();

protected:
    // Home, End, Page Up and Page Down as the toolkit's string grid has them; other keys are Qt's.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent* event) override;
    // The wheel moves the current row, one row a notch.
    void wheelEvent(QWheelEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // The row that is or becomes current keeps its highlight, whatever keys or clicks come with Ctrl.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void alignHeadersToScrollBars();
    void applyColWidths();
    void applyRowHeight();
    void headerSectionMoved(Qt::Orientation orientation, int oldVisual, int newVisual);
    void headerSectionResized(int logical, int newSize);
    void ensureCurrentCell();
    // Scrollable rows shown whole from topRow() on, at least 1, and the greatest topRow().
    int fullRows() const;
    int maxTopRow();
    void setCurrentCell(int col, int row);
    void updateFocusFrame(const QModelIndex& index);
    void applySelectionMode();

    StringGridModel* m_model;
    GridCellDelegate* m_delegate;
    QWidget* m_corner = nullptr;
    GridOptions m_options;
    std::vector<int> m_colWidths;
    int m_defaultColWidth = 64;
    int m_defaultRowHeight = 24;
    bool m_syncingHeaders = false;
    bool m_multiSelect = false;
    bool m_choosingCurrentAlone = false;
    int m_wheelTurn = 0;
    int m_searchCol = 1;
    QString m_searchText;
    QElapsedTimer m_searchTyped;
    // The rows chosen when a press landed on one of several chosen rows: the press's release chooses
    // that row alone, and a double-click that follows acts on them all again.
    QItemSelection m_pressChoice;
    QPersistentModelIndex m_pressIndex;
    QElapsedTimer m_pressTime;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(StringGrid::GridOptions)
