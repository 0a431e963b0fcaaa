/*
 * Keeps a grid's cell text in a chunked character pool, with one offset and length slot per cell
 * in a row-major vector, and presents every cell beyond row 0 and column 0 to Qt as a table model
 * shifted by one. Writes go through store, which reuses a cell's place when the new text fits and
 * otherwise appends, counting the abandoned characters as garbage until compactIfWasteful rebuilds
 * the pool. Edits only widen a dirty rectangle in grid coordinates and queue one flushChanges,
 * which turns it into header and data change signals. Row and column count changes flush pending
 * notices first, so those notices still use the shape they were recorded against.
 */
#include "gui/grid/StringGridModel.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

// The row goes in the high 32 bits and the column in the low 32: row 3, column 5 gives
// 0x0000000300000005. The resize methods recover the row with >> 32 and the column with the low
// mask.
std::uint64_t cellKey(int col, int row) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)) << 32) |
           static_cast<std::uint32_t>(col);
}

// Only horizontal flags are stored; effectiveAlignment always adds the vertical centring itself.
constexpr Qt::Alignment horizontalOnly(Qt::Alignment alignment) {
    return alignment & Qt::AlignHorizontal_Mask;
}

} // namespace

// One slot for the 1 by 1 grid that m_rows and m_cols start at.
StringGridModel::StringGridModel(QObject* parent) : QAbstractTableModel(parent), m_slots(1) {}

void StringGridModel::setGridRowCount(int count) {
    count = std::max(count, 1);
    if (count == m_rows)
        return;
    // Pending notices name cells of the current shape, so they go out before the row structure
    // changes.
    flushChanges();
    if (count > m_rows) {
        // Model rows are grid rows minus one: growing from 5 to 8 grid rows inserts model rows 4
        // to 6. Because storage is row-major, resize simply appends the new rows as empty slots.
        beginInsertRows(QModelIndex(), m_rows - 1, count - 2);
        m_slots.resize(static_cast<std::size_t>(count) * m_cols);
        m_rows = count;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), count - 1, m_rows - 2);
        // The text of dropped cells is counted as garbage before their slots disappear.
        for (std::size_t i = static_cast<std::size_t>(count) * m_cols; i < m_slots.size(); ++i)
            release(m_slots[i]);
        m_slots.resize(static_cast<std::size_t>(count) * m_cols);
        m_slots.shrink_to_fit();
        // Row settings beyond the new count are dropped, so they cannot come back if the grid
        // later grows again.
        for (auto it = m_rowAlignment.begin(); it != m_rowAlignment.end();)
            it = it.key() >= count ? m_rowAlignment.erase(it) : std::next(it);
        for (auto it = m_cellAlignment.begin(); it != m_cellAlignment.end();)
            it = static_cast<int>(it.key() >> 32) >= count ? m_cellAlignment.erase(it) : std::next(it);
        m_rows = count;
        endRemoveRows();
        compactIfWasteful();
    }
}

void StringGridModel::setGridColCount(int count) {
    count = std::max(count, 1);
    if (count == m_cols)
        return;
    flushChanges();
    const bool growing = count > m_cols;
    if (growing)
        beginInsertColumns(QModelIndex(), m_cols - 1, count - 2);
    else
        beginRemoveColumns(QModelIndex(), count - 1, m_cols - 2);
    // A column change alters the stride of every row, so the slots are copied into a vector of the
    // new width rather than resized in place.
    std::vector<Slot> resized(static_cast<std::size_t>(m_rows) * count);
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < m_cols; ++c) {
            // slot() still uses the old m_cols here, which is why m_cols is updated only after the
            // copy.
            Slot& old = slot(c, r);
            if (c < count)
                resized[static_cast<std::size_t>(r) * count + c] = old;
            else
                release(old);
        }
    m_slots = std::move(resized);
    if (!growing)
        for (auto it = m_cellAlignment.begin(); it != m_cellAlignment.end();)
            it =
                static_cast<int>(it.key() & 0xffffffffu) >= count ? m_cellAlignment.erase(it) : std::next(it);
    m_cols = count;
    if (growing)
        endInsertColumns();
    else
        endRemoveColumns();
    compactIfWasteful();
}

// Fills the last chunk and adds a chunk whenever the size reaches the end of the last one; returns
// where the text starts. With 32760 characters held, 20 more put 8 into chunk 0 and 12 into a new
// chunk 1, and the result is 32760.
std::size_t StringGridModel::TextPool::append(const char16_t* text, std::size_t length) {
    const std::size_t offset = m_size;
    while (length > 0) {
        const std::size_t within = m_size % kChunkChars;
        if (within == 0 && m_size / kChunkChars == m_chunks.size())
            m_chunks.push_back(std::make_unique_for_overwrite<char16_t[]>(kChunkChars));
        const std::size_t piece = std::min(length, kChunkChars - within);
        std::copy_n(text, piece, m_chunks[m_size / kChunkChars].get() + within);
        text += piece;
        length -= piece;
        m_size += piece;
    }
    return offset;
}

// The range must lie inside text already appended, since chunks are allocated uninitialised and
// only written parts are meaningful.
void StringGridModel::TextPool::read(std::size_t offset, std::size_t length, char16_t* out) const {
    while (length > 0) {
        const std::size_t within = offset % kChunkChars;
        const std::size_t piece = std::min(length, kChunkChars - within);
        out = std::copy_n(m_chunks[offset / kChunkChars].get() + within, piece, out);
        offset += piece;
        length -= piece;
    }
}

// Overwrites in place inside existing chunks and never allocates.
void StringGridModel::TextPool::write(std::size_t offset, const char16_t* text, std::size_t length) {
    while (length > 0) {
        const std::size_t within = offset % kChunkChars;
        const std::size_t piece = std::min(length, kChunkChars - within);
        std::copy_n(text, piece, m_chunks[offset / kChunkChars].get() + within);
        text += piece;
        offset += piece;
        length -= piece;
    }
}

// Empty cells return without touching the pool; otherwise the text is read straight into the
// QString's buffer.
QString StringGridModel::cell(int col, int row) const {
    if (!inGrid(col, row))
        return QString();
    const Slot& s = slot(col, row);
    if (s.length == 0)
        return QString();
    QString text(static_cast<qsizetype>(s.length), Qt::Uninitialized);
    m_pool.read(s.offset, s.length, reinterpret_cast<char16_t*>(text.data()));
    return text;
}

// Out-of-grid cells are ignored, and the change notice is deferred to the next flush.
void StringGridModel::setCell(int col, int row, const QString& text) {
    if (!inGrid(col, row))
        return;
    store(slot(col, row), text);
    noteChanged(QRect(col, row, 1, 1));
}

void StringGridModel::clearRow(int row) {
    if (row < 0 || row >= m_rows)
        return;
    for (int c = 0; c < m_cols; ++c)
        release(slot(c, row));
    noteChanged(QRect(0, row, m_cols, 1));
    compactIfWasteful();
}

// Rotates the block of rows between from and to by one row: moving row 1 to 3 shifts rows 2 and 3
// up and puts row 1 last. Only slots move; alignment settings stay keyed by position.
void StringGridModel::moveGridRow(int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= m_rows || to >= m_rows)
        return;
    const auto first = m_slots.begin() + static_cast<std::ptrdiff_t>(std::min(from, to)) * m_cols;
    const auto last = m_slots.begin() + static_cast<std::ptrdiff_t>(std::max(from, to) + 1) * m_cols;
    if (from < to)
        std::rotate(first, first + m_cols, last);
    else
        std::rotate(first, last - m_cols, last);
    noteChanged(QRect(QPoint(0, std::min(from, to)), QPoint(m_cols - 1, std::max(from, to))));
}

// The same one-step rotation as for rows, applied to one slot range in each row.
void StringGridModel::moveGridCol(int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= m_cols || to >= m_cols)
        return;
    for (int r = 0; r < m_rows; ++r) {
        const auto first = m_slots.begin() + static_cast<std::ptrdiff_t>(r) * m_cols + std::min(from, to);
        const auto last = m_slots.begin() + static_cast<std::ptrdiff_t>(r) * m_cols + std::max(from, to) + 1;
        if (from < to)
            std::rotate(first, first + 1, last);
        else
            std::rotate(first, last - 1, last);
    }
    noteChanged(QRect(QPoint(std::min(from, to), 0), QPoint(std::max(from, to), m_rows - 1)));
}

void StringGridModel::setCellAlignment(int col, int row, Qt::Alignment alignment) {
    if (!inGrid(col, row))
        return;
    m_cellAlignment.insert(cellKey(col, row), horizontalOnly(alignment));
    noteChanged(QRect(col, row, 1, 1));
}

void StringGridModel::setRowAlignment(int row, Qt::Alignment alignment) {
    if (row < 0 || row >= m_rows)
        return;
    m_rowAlignment.insert(row, horizontalOnly(alignment));
    noteChanged(QRect(0, row, m_cols, 1));
}

Qt::Alignment StringGridModel::rowAlignment(int row) const {
    return m_rowAlignment.value(row, Qt::AlignLeft);
}

// A cell's own setting wins, then its row's, then left.
Qt::Alignment StringGridModel::effectiveAlignment(int col, int row) const {
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (auto it = m_cellAlignment.constFind(cellKey(col, row)); it != m_cellAlignment.constEnd())
        horizontal = *it;
    else if (auto r = m_rowAlignment.constFind(row); r != m_rowAlignment.constEnd())
        horizontal = *r;
    return horizontal | Qt::AlignVCenter;
}

int StringGridModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : m_rows - 1;
}

int StringGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_cols - 1;
}

// Model indices are shifted by one to reach grid coordinates.
QVariant StringGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return QVariant();
    const int col = index.column() + 1;
    const int row = index.row() + 1;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cell(col, row);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(effectiveAlignment(col, row));
    default:
        return QVariant();
    }
}

bool StringGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    setCell(index.column() + 1, index.row() + 1, value.toString());
    return true;
}

// Section s of the horizontal header is cell (s + 1, 0), and section s of the vertical header is
// cell (0, s + 1).
QVariant StringGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    const int col = orientation == Qt::Horizontal ? section + 1 : 0;
    const int row = orientation == Qt::Horizontal ? 0 : section + 1;
    switch (role) {
    case Qt::DisplayRole:
        return cell(col, row);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(effectiveAlignment(col, row));
    default:
        return QVariant();
    }
}

Qt::ItemFlags StringGridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (m_editable && index.isValid())
        result |= Qt::ItemIsEditable;
    return result;
}

// A cell of 10 characters set to 4 overwrites its first 4 and adds 6 to garbage; set to 12, the
// text is appended and all 10 old characters become garbage. An empty slot always appends. Offsets
// are 32-bit, so when the pool would pass that range the cell's own text is released and
// compaction is tried before giving up with length_error.
void StringGridModel::store(Slot& target, const QString& text) {
    const auto length = static_cast<std::size_t>(text.size());
    if (length > target.length || target.length == 0) {
        if (m_pool.size() + length > std::numeric_limits<std::uint32_t>::max()) {
            release(target);
            compactIfWasteful();
            if (m_pool.size() + length > std::numeric_limits<std::uint32_t>::max())
                throw std::length_error("grid text too large");
        }
        m_garbage += target.length;
        target.offset = static_cast<std::uint32_t>(
            m_pool.append(reinterpret_cast<const char16_t*>(text.utf16()), length));
    } else {
        // Shorter or equal text reuses the cell's place in the pool.
        m_pool.write(target.offset, reinterpret_cast<const char16_t*>(text.utf16()), length);
        m_garbage += target.length - length;
    }
    // An empty cell always has offset 0, the same as a default Slot.
    target.length = static_cast<std::uint32_t>(length);
    if (length == 0)
        target.offset = 0;
}

void StringGridModel::release(Slot& target) {
    m_garbage += target.length;
    target = Slot();
}

// With 10000 characters pooled, 4500 of garbage waits and 5000 compacts. Live texts are copied in
// slot order into a fresh pool through a scratch buffer.
void StringGridModel::compactIfWasteful() {
    // Compacting is linear in the text held, so it waits until at least half of the pool is waste.
    if (m_garbage < 4096 || m_garbage * 2 < m_pool.size())
        return;
    TextPool compacted;
    std::vector<char16_t> text;
    for (Slot& s : m_slots) {
        if (s.length == 0)
            continue;
        text.resize(s.length);
        m_pool.read(s.offset, s.length, text.data());
        s.offset = static_cast<std::uint32_t>(compacted.append(text.data(), s.length));
    }
    m_pool = std::move(compacted);
    m_garbage = 0;
}

// Rectangles are united, so setting (2,3) and then (5,1) marks columns 2 to 5 and rows 1 to 3,
// including the untouched cells between. Only the first change of a batch queues a call.
void StringGridModel::noteChanged(const QRect& cells) {
    m_dirty = m_dirty.isNull() ? cells : m_dirty.united(cells);
    if (m_flushQueued)
        return;
    m_flushQueued = true;
    QMetaObject::invokeMethod(this, &StringGridModel::flushChanges, Qt::QueuedConnection);
}

void StringGridModel::flushChanges() {
    m_flushQueued = false;
    // Clipping drops dirty cells that a later shrink left outside the grid.
    const QRect changed = m_dirty.intersected(QRect(0, 0, m_cols, m_rows));
    m_dirty = QRect();
    if (changed.isEmpty())
        return;
    // Row 0 maps to horizontal header sections, column 0 to vertical ones, and the rest to model
    // cells, all shifted by one. Dirty columns 0 to 3 and rows 0 to 2 give horizontal sections 0
    // to 2, vertical sections 0 to 1, and data from (0,0) to (1,2).
    if (changed.top() == 0 && changed.right() >= 1)
        emit headerDataChanged(Qt::Horizontal, std::max(changed.left(), 1) - 1, changed.right() - 1);
    if (changed.left() == 0 && changed.bottom() >= 1)
        emit headerDataChanged(Qt::Vertical, std::max(changed.top(), 1) - 1, changed.bottom() - 1);
    if (changed.right() >= 1 && changed.bottom() >= 1)
        emit dataChanged(index(std::max(changed.top(), 1) - 1, std::max(changed.left(), 1) - 1),
                         index(changed.bottom() - 1, changed.right() - 1));
}
