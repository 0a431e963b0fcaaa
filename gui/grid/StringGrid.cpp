#include "controls/StringAlignGrid.h"

#include "controls/StringGridKeys.h"
#include "controls/StringGridModel.h"
#include "platform/DialogKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

void paintFixedCell(QPainter& painter, const QRect& rect, const StringAlignGrid& grid, int col, int row) {
    const StringAlignGrid::GridOptions options = grid.options();
    const QPalette& palette = grid.palette();
    const QPalette::ColorGroup group = grid.isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.save();
    painter.fillRect(rect, palette.color(group, QPalette::Button));
    painter.setPen(palette.color(group, QPalette::Dark));
    if (options & StringAlignGrid::goFixedVertLine)
        painter.drawLine(rect.topRight(), rect.bottomRight());
    if (options & StringAlignGrid::goFixedHorzLine)
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.setFont(grid.font());
    painter.setPen(palette.color(group, QPalette::ButtonText));
    const QRect textRect =
        rect.adjusted(2, 0, -2 - StringAlignGrid::kGridLineWidth, -StringAlignGrid::kGridLineWidth);
    painter.drawText(textRect, static_cast<int>(grid.cellAlignment(col, row)), grid.cell(col, row));
    painter.restore();
}

} // namespace

// Fixed row 0 (horizontal) or fixed column 0 (vertical), drawn as fixed grid cells.
class FixedCellHeader : public QHeaderView {
public:
    FixedCellHeader(Qt::Orientation orientation, StringAlignGrid* grid)
        : QHeaderView(orientation, grid), grid_(grid) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        if (!rect.isValid())
            return;
        const bool horizontal = orientation() == Qt::Horizontal;
        paintFixedCell(*painter, rect, *grid_, horizontal ? logicalIndex + 1 : 0,
                       horizontal ? 0 : logicalIndex + 1);
    }

private:
    StringAlignGrid* grid_;
};

// Paints the scrollable cells as the toolkit's grid does: a flat background, the text two pixels in
// and cut off at the cell's edge (never shortened with an ellipsis), the grid lines the options ask
// for, and a dotted frame around the current row (or cell) while the grid has the focus. Every pixel
// depends on the cell alone, so cells moved by a scroll match cells painted anew. It also remembers
// the in-place editor for hideEditor().
class GridCellDelegate : public QStyledItemDelegate {
public:
    explicit GridCellDelegate(StringAlignGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QRect cell =
            option.rect.adjusted(0, 0, -StringAlignGrid::kGridLineWidth, -StringAlignGrid::kGridLineWidth);
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        QPalette::ColorGroup group = QPalette::Disabled;
        if (option.state.testFlag(QStyle::State_Enabled))
            group = option.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        painter->save();
        painter->fillRect(cell, option.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));
        painter->setClipRect(cell, Qt::IntersectClip);
        painter->setFont(option.font);
        painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        const auto alignment = static_cast<int>(grid_->cellAlignment(index.column() + 1, index.row() + 1));
        painter->drawText(cell.adjusted(2, 0, -2, 0), alignment | Qt::TextSingleLine | Qt::TextDontClip,
                          index.data(Qt::DisplayRole).toString());
        if (grid_->hasFocus() && grid_->isFocusCell(index))
            paintFocusFrame(
                *painter, cell, index,
                option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->restore();
        const StringAlignGrid::GridOptions options = grid_->options();
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        if (options & StringAlignGrid::goVertLine)
            painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        if (options & StringAlignGrid::goHorzLine)
            painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        editor_ = editor;
        return editor;
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override {
        QStyleOptionViewItem inner = option;
        inner.rect.adjust(0, 0, -StringAlignGrid::kGridLineWidth, -StringAlignGrid::kGridLineWidth);
        QStyledItemDelegate::updateEditorGeometry(editor, inner, index);
    }

    QWidget* activeEditor() const { return editor_; }

private:
    // Every other pixel of the frame's edges, as on a checkerboard laid from the grid's origin rather
    // than the cell's, so that the dots run on from one cell to the next and stay put when cells scroll.
    void paintFocusFrame(QPainter& painter, const QRect& cell, const QModelIndex& index,
                         const QColor& colour) const {
        const bool wholeRow = grid_->options().testFlag(StringAlignGrid::goRowSelect);
        const bool left = !wholeRow || index.column() == 0;
        const bool right = !wholeRow || index.column() == grid_->model()->columnCount() - 1;
        const QPoint origin(grid_->horizontalHeader()->offset(), grid_->verticalHeader()->offset());
        const auto dot = [&](int x, int y) {
            if (((x + origin.x() + y + origin.y()) & 1) == 0)
                painter.fillRect(QRect(x, y, 1, 1), colour);
        };
        for (int x = cell.left(); x <= cell.right(); ++x) {
            dot(x, cell.top());
            dot(x, cell.bottom());
        }
        for (int y = cell.top() + 1; y < cell.bottom(); ++y) {
            if (left)
                dot(cell.left(), y);
            if (right)
                dot(cell.right(), y);
        }
    }

    StringAlignGrid* grid_;
    mutable QPointer<QWidget> editor_;
};

StringAlignGrid::StringAlignGrid(QWidget* parent)
    : QTableView(parent), model_(new StringGridModel(this)), delegate_(new GridCellDelegate(this)) {
    setHorizontalHeader(new FixedCellHeader(Qt::Horizontal, this));
    setVerticalHeader(new FixedCellHeader(Qt::Vertical, this));
    setModel(model_);
    setItemDelegate(delegate_);
    setShowGrid(false);
    setWordWrap(false);
    setHorizontalScrollMode(ScrollPerItem);
    setVerticalScrollMode(ScrollPerItem);
    setCornerButtonEnabled(false);
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        header->setMinimumSectionSize(0);
        header->setHighlightSections(false);
        header->setSectionsClickable(false);
    }
    // The view's corner button is private to the view; it is painted here as the fixed cell (0, 0).
    corner_ = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (corner_)
        corner_->installEventFilter(this);
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this](int, int oldVisual, int newVisual) {
        headerSectionMoved(Qt::Horizontal, oldVisual, newVisual);
    });
    connect(verticalHeader(), &QHeaderView::sectionMoved, this, [this](int, int oldVisual, int newVisual) {
        headerSectionMoved(Qt::Vertical, oldVisual, newVisual);
    });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int logical, int, int newSize) { headerSectionResized(logical, newSize); });

    // The toolkit's string grid starts with five rows and five columns of 64 x 24 pixels.
    colWidths_.assign(5, defaultColWidth_);
    model_->setGridColCount(5);
    model_->setGridRowCount(5);
    setOptions(defaultOptions());
    applyColWidths();
    applyRowHeight();
    ensureCurrentCell();
}

StringAlignGrid::~StringAlignGrid() = default;

StringAlignGrid::GridOptions StringAlignGrid::defaultOptions() {
    return goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
}

QString StringAlignGrid::cell(int col, int row) const {
    return model_->cell(col, row);
}

void StringAlignGrid::setCell(int col, int row, const QString& text) {
    model_->setCell(col, row, text);
}

void StringAlignGrid::clearRow(int row) {
    model_->clearRow(row);
}

int StringAlignGrid::rowCount() const {
    return model_->gridRowCount();
}

void StringAlignGrid::setRowCount(int count) {
    model_->setGridRowCount(count);
    ensureCurrentCell();
}

int StringAlignGrid::colCount() const {
    return model_->gridColCount();
}

void StringAlignGrid::setColCount(int count) {
    count = std::max(count, 1);
    colWidths_.resize(static_cast<std::size_t>(count), defaultColWidth_);
    model_->setGridColCount(count);
    applyColWidths();
    ensureCurrentCell();
}

int StringAlignGrid::colWidth(int index) const {
    if (index < 0 || index >= colCount())
        return defaultColWidth_;
    return colWidths_[static_cast<std::size_t>(index)];
}

void StringAlignGrid::setColWidth(int index, int width) {
    if (index < 0 || index >= colCount())
        return;
    colWidths_[static_cast<std::size_t>(index)] = std::max(width, 0);
    applyColWidths();
}

void StringAlignGrid::setDefaultColWidth(int width) {
    defaultColWidth_ = std::max(width, 0);
    std::fill(colWidths_.begin(), colWidths_.end(), defaultColWidth_);
    applyColWidths();
}

void StringAlignGrid::setDefaultRowHeight(int height) {
    defaultRowHeight_ = std::max(height, 0);
    applyRowHeight();
}

void StringAlignGrid::setOptions(GridOptions options) {
    options_ = options;
    const bool rowSelect = options.testFlag(goRowSelect);
    setSelectionBehavior(rowSelect ? SelectRows : SelectItems);
    applySelectionMode();
    horizontalHeader()->setSectionResizeMode(options.testFlag(goColSizing) ? QHeaderView::Interactive
                                                                           : QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(options.testFlag(goRowSizing) ? QHeaderView::Interactive
                                                                         : QHeaderView::Fixed);
    horizontalHeader()->setSectionsMovable(options.testFlag(goColMoving));
    verticalHeader()->setSectionsMovable(options.testFlag(goRowMoving));
    // Whole-row selection leaves no single cell to edit.
    const bool editing = options.testFlag(goEditing) && !rowSelect;
    if (!editing)
        hideEditor();
    model_->setEditable(editing);
    EditTriggers triggers = NoEditTriggers;
    if (editing) {
        triggers = DoubleClicked | EditKeyPressed | AnyKeyPressed;
        if (options.testFlag(goAlwaysShowEditor))
            triggers |= CurrentChanged;
    }
    setEditTriggers(triggers);
    setTabKeyNavigation(options.testFlag(goTabs));
    horizontalScrollBar()->setTracking(options.testFlag(goThumbTracking));
    verticalScrollBar()->setTracking(options.testFlag(goThumbTracking));
    if (currentIndex().isValid())
        setCurrentCell(col(), row());
    viewport()->update();
    horizontalHeader()->viewport()->update();
    verticalHeader()->viewport()->update();
}

int StringAlignGrid::leftCol() const {
    return horizontalScrollBar()->value() + 1;
}

void StringAlignGrid::setLeftCol(int col) {
    // The scroll range follows the layout lazily; bring it up to date before moving within it.
    updateGeometries();
    horizontalScrollBar()->setValue(std::clamp(col, 1, std::max(colCount() - 1, 1)) - 1);
}

int StringAlignGrid::topRow() const {
    return verticalScrollBar()->value() + 1;
}

void StringAlignGrid::setTopRow(int row) {
    updateGeometries();
    verticalScrollBar()->setValue(std::clamp(row, 1, std::max(rowCount() - 1, 1)) - 1);
}

int StringAlignGrid::col() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.column() + 1 : 1;
}

void StringAlignGrid::setCol(int col) {
    setCurrentCell(col, row());
}

int StringAlignGrid::row() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : 1;
}

void StringAlignGrid::setRow(int row) {
    setCurrentCell(col(), row);
}

void StringAlignGrid::hideEditor() {
    QWidget* editor = delegate_->activeEditor();
    if (editor && state() == EditingState) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

Qt::Alignment StringAlignGrid::cellAlignment(int col, int row) const {
    return model_->effectiveAlignment(col, row);
}

void StringAlignGrid::setCellAlignment(int col, int row, Qt::Alignment alignment) {
    model_->setCellAlignment(col, row, alignment);
}

Qt::Alignment StringAlignGrid::rowAlignment(int row) const {
    return model_->rowAlignment(row);
}

void StringAlignGrid::setRowAlignment(int row, Qt::Alignment alignment) {
    model_->setRowAlignment(row, alignment);
}

QModelIndex StringAlignGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    std::optional<StringGridKey> key;
    switch (action) {
    case MoveHome:
        key = StringGridKey::Home;
        break;
    case MoveEnd:
        key = StringGridKey::End;
        break;
    case MovePageUp:
        key = StringGridKey::PageUp;
        break;
    case MovePageDown:
        key = StringGridKey::PageDown;
        break;
    default:
        break;
    }
    if (!key || rowCount() < 2 || colCount() < 2)
        return QTableView::moveCursor(action, modifiers);
    StringGridView view;
    view.rowCount = rowCount();
    view.colCount = colCount();
    view.row = row();
    view.col = col();
    view.maxTopRow = maxTopRow();
    view.topRow = topRow();
    view.fullRows = fullRows();
    view.rowSelect = options_.testFlag(goRowSelect);
    const StringGridMove move = stringGridKey(view, *key, modifiers.testFlag(Qt::ControlModifier));
    // The view moves first; the new current cell is then scrolled into view only if it is not shown.
    setTopRow(move.topRow);
    return model_->index(move.row - 1, move.col - 1);
}

void StringAlignGrid::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    alignHeadersToScrollBars();
}

void StringAlignGrid::updateGeometries() {
    // Qt also sets the headers' offsets here, without scrolling or repainting the cells: left as Qt
    // sets them, the next scroll would move the cells painted at the grid's own offset by Qt's distance.
    QTableView::updateGeometries();
    alignHeadersToScrollBars();
}

void StringAlignGrid::alignHeadersToScrollBars() {
    // At the end of its range Qt lines the last column or row up with the far edge, which leaves
    // the first one shown cut; the grid always begins with a whole column and a whole row and
    // leaves any space over after the last.
    bool realigned = false;
    for (const auto& [header, bar] : {std::pair{horizontalHeader(), horizontalScrollBar()},
                                      std::pair{verticalHeader(), verticalScrollBar()}}) {
        if (bar->value() >= header->count())
            continue;
        const int start = header->sectionPosition(header->logicalIndex(bar->value()));
        if (header->offset() != start) {
            header->setOffset(start);
            realigned = true;
        }
    }
    if (realigned)
        viewport()->update();
}

void StringAlignGrid::setMultiSelect(bool on) {
    multiSelect_ = on;
    applySelectionMode();
    if (currentIndex().isValid())
        setCurrentCell(col(), row());
}

void StringAlignGrid::applySelectionMode() {
    if (multiSelect_ && options_.testFlag(goRowSelect))
        setSelectionMode(ExtendedSelection);
    else
        setSelectionMode(options_.testFlag(goRangeSelect) ? ContiguousSelection : SingleSelection);
}

std::vector<int> StringAlignGrid::selectedRows() const {
    std::vector<int> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.push_back(r + 1);
    if (currentIndex().isValid())
        rows.push_back(row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

bool StringAlignGrid::isFocusCell(const QModelIndex& index) const {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !index.isValid())
        return false;
    return options_.testFlag(goRowSelect) ? index.row() == current.row() : index == current;
}

QItemSelectionModel::SelectionFlags StringAlignGrid::selectionCommand(const QModelIndex& index,
                                                                      const QEvent* event) const {
    const QItemSelectionModel::SelectionFlags command = QTableView::selectionCommand(index, event);
    if (selectionMode() == NoSelection || !index.isValid())
        return command;
    const QItemSelectionModel::SelectionFlags chooseOnly =
        QItemSelectionModel::ClearAndSelect |
        (options_.testFlag(goRowSelect) ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate);
    // Qt would take the highlight off a row that Ctrl+Space, Ctrl+click or a Ctrl key lands on when it
    // is already chosen, and leave the current row without it.
    const bool keepsOthers = selectionMode() == ExtendedSelection;
    if (event && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Select)
            return keepsOthers ? QItemSelectionModel::NoUpdate : chooseOnly;
        const bool extends = key->modifiers().testFlag(Qt::ShiftModifier) &&
                             (selectionMode() == ExtendedSelection || selectionMode() == ContiguousSelection);
        // Ctrl moves as the key alone does; Shift chooses the rows from the last one chosen alone (or
        // clicked) to the new current row, where several rows can be chosen.
        if (!extends)
            return chooseOnly;
        return keepsOthers ? chooseOnly | QItemSelectionModel::Current : command;
    }
    // Shift+click chooses the rows from the last one clicked to this one, and no others.
    if (keepsOthers && event && event->type() == QEvent::MouseButtonPress &&
        (static_cast<const QMouseEvent*>(event)->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) ==
            Qt::ShiftModifier)
        return chooseOnly | QItemSelectionModel::Current;
    if ((command & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)) &&
        selectionModel()->isSelected(index))
        return keepsOthers ? QItemSelectionModel::NoUpdate : chooseOnly;
    return command;
}

void StringAlignGrid::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool chosen = index.isValid() && selectionModel()->isSelected(index);
    if (selectionMode() == ExtendedSelection && chosen && event->button() == Qt::LeftButton) {
        const Qt::KeyboardModifiers modifiers =
            event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
        if (modifiers == Qt::ControlModifier) {
            // Ctrl+click on a chosen row takes it out of the choice; the current row always stays in.
            if (index.row() != currentIndex().row())
                selectionModel()->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
            event->accept();
            return;
        }
        if (modifiers == Qt::NoModifier && selectedRows().size() > 1) {
            pressChoice_ = selectionModel()->selection();
            pressIndex_ = index;
            pressTime_.start();
        }
    }
    QTableView::mousePressEvent(event);
}

void StringAlignGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double-click on one of several chosen rows acts on all of them, although its first click
    // chose that row alone.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!pressChoice_.isEmpty() && pressTime_.isValid() &&
        pressTime_.elapsed() <= QApplication::doubleClickInterval() && index.isValid() &&
        index.row() == pressIndex_.row()) {
        selectionModel()->select(pressChoice_, QItemSelectionModel::ClearAndSelect);
    }
    pressChoice_.clear();
    QTableView::mouseDoubleClickEvent(event);
    emit cellDoubleClicked(col(), row());
}

void StringAlignGrid::keyPressEvent(QKeyEvent* event) {
    if (platform::isEnterKey(event) && state() != EditingState) {
        event->accept();
        emit returnPressed();
        return;
    }
    QTableView::keyPressEvent(event);
}

void StringAlignGrid::keyboardSearch(const QString& text) {
    if (text.isEmpty() || model_->rowCount() == 0)
        return;
    const bool goesOn = searchTyped_.isValid() && searchTyped_.elapsed() < kTypingInterval;
    if (!goesOn && (text.at(0).isSpace() || !text.at(0).isPrint()))
        return;
    searchText_ = goesOn ? searchText_ + text : text;
    searchTyped_.start();
    // A new search begins below the current row, so that typing one letter again goes to the next row
    // that starts with it; a longer text first tries the current row itself.
    const auto find = [this](const QString& prefix, int from) {
        const int rows = rowCount() - 1;
        for (int i = 0; i < rows; ++i) {
            const int r = (from - 1 + i) % rows + 1;
            if (cell(searchCol_, r).startsWith(prefix, Qt::CaseInsensitive))
                return r;
        }
        return 0;
    };
    int found = find(searchText_, goesOn ? row() : row() + 1);
    if (!found && searchText_.size() > 1 && searchText_.count(searchText_.at(0)) == searchText_.size())
        found = find(searchText_.left(1), row() + 1); // the same letter again: the next row with it
    if (found)
        setCurrentCell(col(), found);
}

void StringAlignGrid::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    updateFocusFrame(currentIndex());
}

void StringAlignGrid::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    updateFocusFrame(currentIndex());
}

void StringAlignGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    updateFocusFrame(previous);
    updateFocusFrame(current);
}

void StringAlignGrid::updateFocusFrame(const QModelIndex& index) {
    if (!index.isValid())
        return;
    QRect area = visualRect(index);
    if (options_.testFlag(goRowSelect))
        area = QRect(0, area.top(), viewport()->width(), area.height());
    viewport()->update(area);
}

bool StringAlignGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == corner_ && event->type() == QEvent::Paint) {
        QPainter painter(corner_);
        paintFixedCell(painter, corner_->rect(), *this, 0, 0);
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void StringAlignGrid::applyColWidths() {
    const QScopedValueRollback<bool> guard(syncingHeaders_, true);
    QHeaderView* header = horizontalHeader();
    header->setDefaultSectionSize(defaultColWidth_ + kGridLineWidth);
    for (int c = 1; c < colCount(); ++c)
        if (header->sectionSize(c - 1) != colWidth(c) + kGridLineWidth)
            header->resizeSection(c - 1, colWidth(c) + kGridLineWidth);
    verticalHeader()->setFixedWidth(colWidth(0) + kGridLineWidth);
}

void StringAlignGrid::applyRowHeight() {
    verticalHeader()->setDefaultSectionSize(defaultRowHeight_ + kGridLineWidth);
    horizontalHeader()->setFixedHeight(defaultRowHeight_ + kGridLineWidth);
}

void StringAlignGrid::headerSectionMoved(Qt::Orientation orientation, int oldVisual, int newVisual) {
    if (syncingHeaders_)
        return;
    const QScopedValueRollback<bool> guard(syncingHeaders_, true);
    // Moving a row or column moves its cells, as in the toolkit's grid; the header keeps its order.
    QHeaderView* header = orientation == Qt::Horizontal ? horizontalHeader() : verticalHeader();
    header->moveSection(newVisual, oldVisual);
    if (orientation == Qt::Horizontal) {
        model_->moveGridCol(oldVisual + 1, newVisual + 1);
        const auto first = colWidths_.begin() + std::min(oldVisual, newVisual) + 1;
        const auto last = colWidths_.begin() + std::max(oldVisual, newVisual) + 2;
        if (oldVisual < newVisual)
            std::rotate(first, first + 1, last);
        else
            std::rotate(first, last - 1, last);
        applyColWidths();
    } else {
        model_->moveGridRow(oldVisual + 1, newVisual + 1);
    }
}

void StringAlignGrid::headerSectionResized(int logical, int newSize) {
    if (syncingHeaders_ || logical + 1 >= colCount())
        return;
    colWidths_[static_cast<std::size_t>(logical) + 1] = std::max(newSize - kGridLineWidth, 0);
}

void StringAlignGrid::ensureCurrentCell() {
    if (!currentIndex().isValid() && model_->rowCount() > 0 && model_->columnCount() > 0)
        setCurrentCell(1, 1);
}

int StringAlignGrid::fullRows() const {
    const int height = viewport()->height();
    int rows = 0;
    for (int r = topRow(); r < rowCount(); ++r) {
        if (rowViewportPosition(r - 1) + rowHeight(r - 1) > height)
            break;
        ++rows;
    }
    return std::max(rows, 1);
}

int StringAlignGrid::maxTopRow() {
    // The scroll range ends where the last rows fit whole, as the toolkit's grid limits its top row.
    updateGeometries();
    return verticalScrollBar()->maximum() + 1;
}

void StringAlignGrid::setCurrentCell(int col, int row) {
    if (model_->rowCount() == 0 || model_->columnCount() == 0)
        return;
    col = std::clamp(col, 1, colCount() - 1);
    row = std::clamp(row, 1, rowCount() - 1);
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
    if (options_.testFlag(goRowSelect))
        flags |= QItemSelectionModel::Rows;
    selectionModel()->setCurrentIndex(model_->index(row - 1, col - 1), flags);
}
