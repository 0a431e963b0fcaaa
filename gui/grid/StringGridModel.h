#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QRect>

#include <cstdint>
#include <memory>
#include <vector>

// The cells of a string grid, addressed as (column, row) with the fixed row 0 and fixed column 0
// included. The text of all cells lives in one character pool with an offset and a length per
// cell, so that a grid of a hundred thousand rows costs little more than its text.
//
// As a Qt model it exposes only the scrollable cells (model row i is grid row i + 1, the same for
// columns); row 0 and column 0 are its header data. Changes made by setCell are announced once per
// pass of the event loop, so filling a large grid costs one repaint, not one per cell.
class StringGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit StringGridModel(QObject* parent = nullptr);

    int gridRowCount() const { return m_rows; }
    int gridColCount() const { return m_cols; }
    // Both counts include the fixed row and column, so neither goes below 1.
    void setGridRowCount(int count);
    void setGridColCount(int count);

    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString& text);
    void clearRow(int row);
    void moveGridRow(int from, int to);
    void moveGridCol(int from, int to);

    // Horizontal alignment of one cell or one whole row; a cell's own setting wins over its row's.
    void setCellAlignment(int col, int row, Qt::Alignment alignment);
    void setRowAlignment(int row, Qt::Alignment alignment);
    Qt::Alignment rowAlignment(int row) const;
    // The alignment a cell is drawn with: its own, else its row's, else left; always vertically centred.
    Qt::Alignment effectiveAlignment(int col, int row) const;

    void setEditable(bool editable) { m_editable = editable; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Delivers the pending change notices now rather than at the next pass of the event loop.
    void flushChanges();

private:
    // Characters in fixed-size chunks: growing never moves text already stored, and a text may run
    // on from one chunk into the next.
    class TextPool {
    public:
        std::size_t size() const { return m_size; }
        std::size_t append(const char16_t* text, std::size_t length);
        void read(std::size_t offset, std::size_t length, char16_t* out) const;
        void write(std::size_t offset, const char16_t* text, std::size_t length);

    private:
        static constexpr std::size_t kChunkChars = 32 * 1024;
        std::vector<std::unique_ptr<char16_t[]>> m_chunks;
        std::size_t m_size = 0;
    };

    struct Slot {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };

    bool inGrid(int col, int row) const { return col >= 0 && row >= 0 && col < m_cols && row < m_rows; }
    Slot& slot(int col, int row) { return m_slots[static_cast<std::size_t>(row) * m_cols + col]; }
    const Slot& slot(int col, int row) const { return m_slots[static_cast<std::size_t>(row) * m_cols + col]; }
    void store(Slot& target, const QString& text);
    void release(Slot& target);
    void compactIfWasteful();
    void noteChanged(const QRect& cells);

    int m_rows = 1;
    int m_cols = 1;
    TextPool m_pool;
    std::vector<Slot> m_slots; // row-major, m_cols per row
    std::size_t m_garbage = 0; // pool characters no cell refers to any more
    QHash<std::uint64_t, Qt::Alignment> m_cellAlignment;
    QHash<int, Qt::Alignment> m_rowAlignment;
    bool m_editable = false;
    QRect m_dirty; // grid coordinates: x = column, y = row
    bool m_flushQueued = false;
};
