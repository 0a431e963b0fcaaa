#include "controls/StringGridModel.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

std::uint64_t cellKey(int col, int row) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)) << 32) |
           static_cast<std::uint32_t>(col);
}

constexpr Qt::Alignment horizontalOnly(Qt::Alignment alignment) {
    return alignment & Qt::AlignHorizontal_Mask;
}

} // namespace

StringGridModel::StringGridModel(QObject* parent) : QAbstractTableModel(parent), slots_(1) {}

void StringGridModel::setGridRowCount(int count) {
    count = std::max(count, 1);
    if (count == rows_)
        return;
    flushChanges();
    if (count > rows_) {
        beginInsertRows(QModelIndex(), rows_ - 1, count - 2);
        slots_.resize(static_cast<std::size_t>(count) * cols_);
        rows_ = count;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), count - 1, rows_ - 2);
        for (std::size_t i = static_cast<std::size_t>(count) * cols_; i < slots_.size(); ++i)
            release(slots_[i]);
        slots_.resize(static_cast<std::size_t>(count) * cols_);
        slots_.shrink_to_fit();
        for (auto it = rowAlignment_.begin(); it != rowAlignment_.end();)
            it = it.key() >= count ? rowAlignment_.erase(it) : std::next(it);
        for (auto it = cellAlignment_.begin(); it != cellAlignment_.end();)
            it = static_cast<int>(it.key() >> 32) >= count ? cellAlignment_.erase(it) : std::next(it);
        rows_ = count;
        endRemoveRows();
        compactIfWasteful();
    }
}

void StringGridModel::setGridColCount(int count) {
    count = std::max(count, 1);
    if (count == cols_)
        return;
    flushChanges();
    const bool growing = count > cols_;
    if (growing)
        beginInsertColumns(QModelIndex(), cols_ - 1, count - 2);
    else
        beginRemoveColumns(QModelIndex(), count - 1, cols_ - 2);
    std::vector<Slot> resized(static_cast<std::size_t>(rows_) * count);
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < cols_; ++c) {
            Slot& old = slot(c, r);
            if (c < count)
                resized[static_cast<std::size_t>(r) * count + c] = old;
            else
                release(old);
        }
    slots_ = std::move(resized);
    if (!growing)
        for (auto it = cellAlignment_.begin(); it != cellAlignment_.end();)
            it = static_cast<int>(it.key() & 0xffffffffu) >= count ? cellAlignment_.erase(it) : std::next(it);
    cols_ = count;
    if (growing)
        endInsertColumns();
    else
        endRemoveColumns();
    compactIfWasteful();
}

std::size_t StringGridModel::TextPool::append(const char16_t* text, std::size_t length) {
    const std::size_t offset = size_;
    while (length > 0) {
        const std::size_t within = size_ % kChunkChars;
        if (within == 0 && size_ / kChunkChars == chunks_.size())
            chunks_.push_back(std::make_unique_for_overwrite<char16_t[]>(kChunkChars));
        const std::size_t piece = std::min(length, kChunkChars - within);
        std::copy_n(text, piece, chunks_[size_ / kChunkChars].get() + within);
        text += piece;
        length -= piece;
        size_ += piece;
    }
    return offset;
}

void StringGridModel::TextPool::read(std::size_t offset, std::size_t length, char16_t* out) const {
    while (length > 0) {
        const std::size_t within = offset % kChunkChars;
        const std::size_t piece = std::min(length, kChunkChars - within);
        out = std::copy_n(chunks_[offset / kChunkChars].get() + within, piece, out);
        offset += piece;
        length -= piece;
    }
}

void StringGridModel::TextPool::write(std::size_t offset, const char16_t* text, std::size_t length) {
    while (length > 0) {
        const std::size_t within = offset % kChunkChars;
        const std::size_t piece = std::min(length, kChunkChars - within);
        std::copy_n(text, piece, chunks_[offset / kChunkChars].get() + within);
        text += piece;
        offset += piece;
        length -= piece;
    }
}

QString StringGridModel::cell(int col, int row) const {
    if (!inGrid(col, row))
        return QString();
    const Slot& s = slot(col, row);
    if (s.length == 0)
        return QString();
    QString text(static_cast<qsizetype>(s.length), Qt::Uninitialized);
    pool_.read(s.offset, s.length, reinterpret_cast<char16_t*>(text.data()));
    return text;
}

void StringGridModel::setCell(int col, int row, const QString& text) {
    if (!inGrid(col, row))
        return;
    store(slot(col, row), text);
    noteChanged(QRect(col, row, 1, 1));
}

void StringGridModel::clearRow(int row) {
    if (row < 0 || row >= rows_)
        return;
    for (int c = 0; c < cols_; ++c)
        release(slot(c, row));
    noteChanged(QRect(0, row, cols_, 1));
    compactIfWasteful();
}

void StringGridModel::moveGridRow(int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= rows_ || to >= rows_)
        return;
    const auto first = slots_.begin() + static_cast<std::ptrdiff_t>(std::min(from, to)) * cols_;
    const auto last = slots_.begin() + static_cast<std::ptrdiff_t>(std::max(from, to) + 1) * cols_;
    if (from < to)
        std::rotate(first, first + cols_, last);
    else
        std::rotate(first, last - cols_, last);
    noteChanged(QRect(QPoint(0, std::min(from, to)), QPoint(cols_ - 1, std::max(from, to))));
}

void StringGridModel::moveGridCol(int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= cols_ || to >= cols_)
        return;
    for (int r = 0; r < rows_; ++r) {
        const auto first = slots_.begin() + static_cast<std::ptrdiff_t>(r) * cols_ + std::min(from, to);
        const auto last = slots_.begin() + static_cast<std::ptrdiff_t>(r) * cols_ + std::max(from, to) + 1;
        if (from < to)
            std::rotate(first, first + 1, last);
        else
            std::rotate(first, last - 1, last);
    }
    noteChanged(QRect(QPoint(std::min(from, to), 0), QPoint(std::max(from, to), rows_ - 1)));
}

void StringGridModel::setCellAlignment(int col, int row, Qt::Alignment alignment) {
    if (!inGrid(col, row))
        return;
    cellAlignment_.insert(cellKey(col, row), horizontalOnly(alignment));
    noteChanged(QRect(col, row, 1, 1));
}

void StringGridModel::setRowAlignment(int row, Qt::Alignment alignment) {
    if (row < 0 || row >= rows_)
        return;
    rowAlignment_.insert(row, horizontalOnly(alignment));
    noteChanged(QRect(0, row, cols_, 1));
}

Qt::Alignment StringGridModel::rowAlignment(int row) const {
    return rowAlignment_.value(row, Qt::AlignLeft);
}

Qt::Alignment StringGridModel::effectiveAlignment(int col, int row) const {
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (auto it = cellAlignment_.constFind(cellKey(col, row)); it != cellAlignment_.constEnd())
        horizontal = *it;
    else if (auto r = rowAlignment_.constFind(row); r != rowAlignment_.constEnd())
        horizontal = *r;
    return horizontal | Qt::AlignVCenter;
}

int StringGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_ - 1;
}

int StringGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : cols_ - 1;
}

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
    if (editable_ && index.isValid())
        result |= Qt::ItemIsEditable;
    return result;
}

void StringGridModel::store(Slot& target, const QString& text) {
    const auto length = static_cast<std::size_t>(text.size());
    if (length > target.length || target.length == 0) {
        if (pool_.size() + length > std::numeric_limits<std::uint32_t>::max()) {
            release(target);
            compactIfWasteful();
            if (pool_.size() + length > std::numeric_limits<std::uint32_t>::max())
                throw std::length_error("grid text too large");
        }
        garbage_ += target.length;
        target.offset =
            static_cast<std::uint32_t>(pool_.append(reinterpret_cast<const char16_t*>(text.utf16()), length));
    } else {
        // Shorter or equal text reuses the cell's place in the pool.
        pool_.write(target.offset, reinterpret_cast<const char16_t*>(text.utf16()), length);
        garbage_ += target.length - length;
    }
    target.length = static_cast<std::uint32_t>(length);
    if (length == 0)
        target.offset = 0;
}

void StringGridModel::release(Slot& target) {
    garbage_ += target.length;
    target = Slot();
}

void StringGridModel::compactIfWasteful() {
    // Compacting is linear in the text held, so it waits until at least half of the pool is waste.
    if (garbage_ < 4096 || garbage_ * 2 < pool_.size())
        return;
    TextPool compacted;
    std::vector<char16_t> text;
    for (Slot& s : slots_) {
        if (s.length == 0)
            continue;
        text.resize(s.length);
        pool_.read(s.offset, s.length, text.data());
        s.offset = static_cast<std::uint32_t>(compacted.append(text.data(), s.length));
    }
    pool_ = std::move(compacted);
    garbage_ = 0;
}

void StringGridModel::noteChanged(const QRect& cells) {
    dirty_ = dirty_.isNull() ? cells : dirty_.united(cells);
    if (flushQueued_)
        return;
    flushQueued_ = true;
    QMetaObject::invokeMethod(this, &StringGridModel::flushChanges, Qt::QueuedConnection);
}

void StringGridModel::flushChanges() {
    flushQueued_ = false;
    const QRect changed = dirty_.intersected(QRect(0, 0, cols_, rows_));
    dirty_ = QRect();
    if (changed.isEmpty())
        return;
    if (changed.top() == 0 && changed.right() >= 1)
        emit headerDataChanged(Qt::Horizontal, std::max(changed.left(), 1) - 1, changed.right() - 1);
    if (changed.left() == 0 && changed.bottom() >= 1)
        emit headerDataChanged(Qt::Vertical, std::max(changed.top(), 1) - 1, changed.bottom() - 1);
    if (changed.right() >= 1 && changed.bottom() >= 1)
        emit dataChanged(index(std::max(changed.top(), 1) - 1, std::max(changed.left(), 1) - 1),
                         index(changed.bottom() - 1, changed.right() - 1));
}
