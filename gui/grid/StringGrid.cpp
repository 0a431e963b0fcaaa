#include "gui/grid/StringGrid.h"

#include "gui/application/DialogKeys.h"
#include "gui/grid/StringGridKeys.h"
#include "gui/grid/StringGridModel.h"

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
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {

void paintFixedCell(QPainter& painter, const QRect& rect, const StringGrid& grid, int col, int row) {
    const StringGrid::GridOptions options = grid.options();
    const QPalette& palette = grid.palette();
    const QPalette::ColorGroup group = grid.isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.save();
    painter.fillRect(rect, palette.color(group, QPalette::Button));
    painter.setPen(palette.color(group, QPalette::Dark));
    if (options & StringGrid::FixedVerticalLine)
        painter.drawLine(rect.topRight(), rect.bottomRight());
    if (options & StringGrid::FixedHorizontalLine)
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.setFont(grid.font());
    painter.setPen(palette.color(group, QPalette::ButtonText));
    const QRect textRect = rect.adjusted(2, 0, -2 - StringGrid::kGridLineWidth, -StringGrid::kGridLineWidth);
    painter.drawText(textRect, static_cast<int>(grid.cellAlignment(col, row)), grid.cell(col, row));
    painter.restore();
}

} // namespace

// Fixed row 0 (horizontal) or fixed column 0 (vertical), drawn as fixed grid cells.
class FixedCellHeader : public QHeaderView {
public:
    FixedCellHeader(Qt::Orientation orientation, StringGrid* grid)
        : QHeaderView(orientation, grid), m_grid(grid) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        if (!rect.isValid())
            return;
        const bool horizontal = orientation() == Qt::Horizontal;
        paintFixedCell(*painter, rect, *m_grid, horizontal ? logicalIndex + 1 : 0,
                       horizontal ? 0 : logicalIndex + 1);
    }

private:
    StringGrid* m_grid;
};

// Paints the scrollable cells as the toolkit's grid does: a flat background, the text two pixels in
// and cut off at the cell's edge (never shortened with an ellipsis), the grid lines the options ask
// for, and a dotted frame around the current row (or cell) while the grid has the focus. Every pixel
// depends on the cell alone, so cells moved by a scroll match cells painted anew. It also remembers
// the in-place editor for hideEditor().
class GridCellDelegate : public QStyledItemDelegate {
public:
    explicit GridCellDelegate(StringGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QRect cell =
            option.rect.adjusted(0, 0, -StringGrid::kGridLineWidth, -StringGrid::kGridLineWidth);
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        QPalette::ColorGroup group = QPalette::Disabled;
        if (option.state.testFlag(QStyle::State_Enabled))
            group = option.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        painter->save();
        painter->fillRect(cell, option.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));
        painter->setClipRect(cell, Qt::IntersectClip);
        painter->setFont(option.font);
        painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        const auto alignment = static_cast<int>(m_grid->cellAlignment(index.column() + 1, index.row() + 1));
        painter->drawText(cell.adjusted(2, 0, -2, 0), alignment | Qt::TextSingleLine | Qt::TextDontClip,
                          index.data(Qt::DisplayRole).toString());
        if (m_grid->hasFocus() && m_grid->isFocusCell(index))
            paintFocusFrame(
                *painter, cell, index,
                option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->restore();
        const StringGrid::GridOptions options = m_grid->options();
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        if (options & StringGrid::VerticalLine)
            painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        if (options & StringGrid::HorizontalLine)
            painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        m_editor = editor;
        return editor;
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override {
        QStyleOptionViewItem inner = option;
        inner.rect.adjust(0, 0, -StringGrid::kGridLineWidth, -StringGrid::kGridLineWidth);
        QStyledItemDelegate::updateEditorGeometry(editor, inner, index);
    }

    QWidget* activeEditor() const { return m_editor; }

    // A cell whose text is cut at its edge, or by the edge of the grid, shows the whole text as a tip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString text = index.data(Qt::DisplayRole).toString();
        // The text starts two pixels in and ends two before the grid line or the grid's edge.
        const int right =
            std::min(option.rect.right() - StringGrid::kGridLineWidth, view->viewport()->width() - 1);
        const int room = right - 2 - (option.rect.left() + 2) + 1;
        if (text.isEmpty() || QFontMetrics(option.font).horizontalAdvance(text) <= room) {
            QToolTip::hideText();
            event->ignore();
            return false;
        }
        QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
        return true;
    }

private:
    // Every other pixel of the frame's edges, as on a checkerboard laid from the grid's origin rather
    // than the cell's, so that the dots run on from one cell to the next and stay put when cells scroll.
    void paintFocusFrame(QPainter& painter, const QRect& cell, const QModelIndex& index,
                         const QColor& colour) const {
        const bool wholeRow = m_grid->options().testFlag(StringGrid::RowSelect);
        const bool left = !wholeRow || index.column() == 0;
        const bool right = !wholeRow || index.column() == m_grid->model()->columnCount() - 1;
        const QPoint origin(m_grid->horizontalHeader()->offset(), m_grid->verticalHeader()->offset());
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

    StringGrid* m_grid;
    mutable QPointer<QWidget> m_editor;
};

StringGrid::StringGrid(QWidget* parent)
    : QTableView(parent), m_model(new StringGridModel(this)), m_delegate(new GridCellDelegate(this)) {
    setHorizontalHeader(new FixedCellHeader(Qt::Horizontal, this));
    setVerticalHeader(new FixedCellHeader(Qt::Vertical, this));
    setModel(m_model);
    setItemDelegate(m_delegate);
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
    m_corner = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (m_corner)
        m_corner->installEventFilter(this);
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this](int, int oldVisual, int newVisual) {
        headerSectionMoved(Qt::Horizontal, oldVisual, newVisual);
    });
    connect(verticalHeader(), &QHeaderView::sectionMoved, this, [this](int, int oldVisual, int newVisual) {
        headerSectionMoved(Qt::Vertical, oldVisual, newVisual);
    });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int logical, int, int newSize) { headerSectionResized(logical, newSize); });

    // The toolkit's string grid starts with five rows and five columns of 64 x 24 pixels.
    m_colWidths.assign(5, m_defaultColWidth);
    m_model->setGridColCount(5);
    m_model->setGridRowCount(5);
    setOptions(defaultOptions());
    applyColWidths();
    applyRowHeight();
    ensureCurrentCell();
}

StringGrid::~StringGrid() = default;

StringGrid::GridOptions StringGrid::defaultOptions() {
    return FixedVerticalLine | FixedHorizontalLine | VerticalLine | HorizontalLine | RangeSelect;
}

QString StringGrid::cell(int col, int row) const {
    return m_model->cell(col, row);
}

void StringGrid::setCell(int col, int row, const QString& text) {
    m_model->setCell(col, row, text);
}

void StringGrid::clearRow(int row) {
    m_model->clearRow(row);
}

int StringGrid::rowCount() const {
    return m_model->gridRowCount();
}

void StringGrid::setRowCount(int count) {
    m_model->setGridRowCount(count);
    ensureCurrentCell();
}

int StringGrid::colCount() const {
    return m_model->gridColCount();
}

void StringGrid::setColCount(int count) {
    count = std::max(count, 1);
    m_colWidths.resize(static_cast<std::size_t>(count), m_defaultColWidth);
    m_model->setGridColCount(count);
    applyColWidths();
    ensureCurrentCell();
}

int StringGrid::colWidth(int index) const {
    if (index < 0 || index >= colCount())
        return m_defaultColWidth;
    return m_colWidths[static_cast<std::size_t>(index)];
}

void StringGrid::setColWidth(int index, int width) {
    if (index < 0 || index >= colCount())
        return;
    m_colWidths[static_cast<std::size_t>(index)] = std::max(width, 0);
    applyColWidths();
}

void StringGrid::setDefaultColWidth(int width) {
    m_defaultColWidth = std::max(width, 0);
    std::fill(m_colWidths.begin(), m_colWidths.end(), m_defaultColWidth);
    applyColWidths();
}

void StringGrid::setDefaultRowHeight(int height) {
    m_defaultRowHeight = std::max(height, 0);
    applyRowHeight();
}

void StringGrid::setOptions(GridOptions options) {
    m_options = options;
    const bool rowSelect = options.testFlag(RowSelect);
    setSelectionBehavior(rowSelect ? SelectRows : SelectItems);
    applySelectionMode();
    horizontalHeader()->setSectionResizeMode(options.testFlag(ColumnSizing) ? QHeaderView::Interactive
                                                                            : QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(options.testFlag(RowSizing) ? QHeaderView::Interactive
                                                                       : QHeaderView::Fixed);
    horizontalHeader()->setSectionsMovable(options.testFlag(ColumnMoving));
    verticalHeader()->setSectionsMovable(options.testFlag(RowMoving));
    // Whole-row selection leaves no single cell to edit.
    const bool editing = options.testFlag(Editing) && !rowSelect;
    if (!editing)
        hideEditor();
    m_model->setEditable(editing);
    EditTriggers triggers = NoEditTriggers;
    if (editing) {
        triggers = DoubleClicked | EditKeyPressed | AnyKeyPressed;
        if (options.testFlag(AlwaysShowEditor))
            triggers |= CurrentChanged;
    }
    setEditTriggers(triggers);
    setTabKeyNavigation(options.testFlag(TabNavigation));
    horizontalScrollBar()->setTracking(options.testFlag(ThumbTracking));
    verticalScrollBar()->setTracking(options.testFlag(ThumbTracking));
    if (currentIndex().isValid())
        setCurrentCell(col(), row());
    viewport()->update();
    horizontalHeader()->viewport()->update();
    verticalHeader()->viewport()->update();
}

int StringGrid::leftCol() const {
    return horizontalScrollBar()->value() + 1;
}

void StringGrid::setLeftCol(int col) {
    // The scroll range follows the layout lazily; bring it up to date before moving within it.
    updateGeometries();
    horizontalScrollBar()->setValue(std::clamp(col, 1, std::max(colCount() - 1, 1)) - 1);
}

int StringGrid::topRow() const {
    return verticalScrollBar()->value() + 1;
}

void StringGrid::setTopRow(int row) {
    updateGeometries();
    verticalScrollBar()->setValue(std::clamp(row, 1, std::max(rowCount() - 1, 1)) - 1);
}

int StringGrid::col() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.column() + 1 : 1;
}

void StringGrid::setCol(int col) {
    setCurrentCell(col, row());
}

int StringGrid::row() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : 1;
}

void StringGrid::setRow(int row) {
    setCurrentCell(col(), row);
}

void StringGrid::hideEditor() {
    QWidget* editor = m_delegate->activeEditor();
    if (editor && state() == EditingState) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

Qt::Alignment StringGrid::cellAlignment(int col, int row) const {
    return m_model->effectiveAlignment(col, row);
}

void StringGrid::setCellAlignment(int col, int row, Qt::Alignment alignment) {
    m_model->setCellAlignment(col, row, alignment);
}

Qt::Alignment StringGrid::rowAlignment(int row) const {
    return m_model->rowAlignment(row);
}

void StringGrid::setRowAlignment(int row, Qt::Alignment alignment) {
    m_model->setRowAlignment(row, alignment);
}

QModelIndex StringGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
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
    view.rowSelect = m_options.testFlag(RowSelect);
    const StringGridMove move = stringGridKey(view, *key, modifiers.testFlag(Qt::ControlModifier));
    // The view moves first; the new current cell is then scrolled into view only if it is not shown.
    setTopRow(move.topRow);
    return m_model->index(move.row - 1, move.col - 1);
}

void StringGrid::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    alignHeadersToScrollBars();
}

void StringGrid::updateGeometries() {
    // Qt also sets the headers' offsets here, without scrolling or repainting the cells: left as Qt
    // sets them, the next scroll would move the cells painted at the grid's own offset by Qt's distance.
    QTableView::updateGeometries();
    alignHeadersToScrollBars();
}

void StringGrid::alignHeadersToScrollBars() {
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

void StringGrid::setMultiSelect(bool on) {
    m_multiSelect = on;
    applySelectionMode();
    if (currentIndex().isValid())
        setCurrentCell(col(), row());
}

void StringGrid::applySelectionMode() {
    if (m_multiSelect && m_options.testFlag(RowSelect))
        setSelectionMode(ExtendedSelection);
    else
        setSelectionMode(m_options.testFlag(RangeSelect) ? ContiguousSelection : SingleSelection);
}

std::vector<int> StringGrid::selectedRows() const {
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

bool StringGrid::isFocusCell(const QModelIndex& index) const {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !index.isValid())
        return false;
    return m_options.testFlag(RowSelect) ? index.row() == current.row() : index == current;
}

QItemSelectionModel::SelectionFlags StringGrid::selectionCommand(const QModelIndex& index,
                                                                 const QEvent* event) const {
    const QItemSelectionModel::SelectionFlags command = QTableView::selectionCommand(index, event);
    if (selectionMode() == NoSelection || !index.isValid())
        return command;
    const QItemSelectionModel::SelectionFlags chooseOnly =
        QItemSelectionModel::ClearAndSelect |
        (m_options.testFlag(RowSelect) ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate);
    if (m_choosingCurrentAlone)
        return chooseOnly;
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

void StringGrid::mousePressEvent(QMouseEvent* event) {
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
            m_pressChoice = selectionModel()->selection();
            m_pressIndex = index;
            m_pressTime.start();
        }
    }
    QTableView::mousePressEvent(event);
}

void StringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double-click on one of several chosen rows acts on all of them, although its first click
    // chose that row alone.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!m_pressChoice.isEmpty() && m_pressTime.isValid() &&
        m_pressTime.elapsed() <= QApplication::doubleClickInterval() && index.isValid() &&
        index.row() == m_pressIndex.row()) {
        selectionModel()->select(m_pressChoice, QItemSelectionModel::ClearAndSelect);
    }
    m_pressChoice.clear();
    QTableView::mouseDoubleClickEvent(event);
    emit cellDoubleClicked(col(), row());
}

void StringGrid::keyPressEvent(QKeyEvent* event) {
    if (gui::isEnterKey(event) && state() != EditingState) {
        event->accept();
        emit returnPressed();
        return;
    }
    QTableView::keyPressEvent(event);
    // Qt scrolls only to a row that becomes current: Home on the first row, Ctrl+End on the last or
    // Ctrl+Space bring the current row into sight as well.
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
    case Qt::Key_Select:
        showRow(row());
        break;
    default:
        break;
    }
}

void StringGrid::keyboardSearch(const QString& text) {
    if (text.isEmpty() || m_model->rowCount() == 0)
        return;
    const bool goesOn = m_searchTyped.isValid() && m_searchTyped.elapsed() < kTypingInterval;
    if (!goesOn && (text.at(0).isSpace() || !text.at(0).isPrint()))
        return;
    m_searchText = goesOn ? m_searchText + text : text;
    m_searchTyped.start();
    // A new search begins below the current row, so that typing one letter again goes to the next row
    // that starts with it; a longer text first tries the current row itself.
    const auto find = [this](const QString& prefix, int from) {
        const int rows = rowCount() - 1;
        for (int i = 0; i < rows; ++i) {
            const int r = (from - 1 + i) % rows + 1;
            if (cell(m_searchCol, r).startsWith(prefix, Qt::CaseInsensitive))
                return r;
        }
        return 0;
    };
    int found = find(m_searchText, goesOn ? row() : row() + 1);
    if (!found && m_searchText.size() > 1 && m_searchText.count(m_searchText.at(0)) == m_searchText.size())
        found = find(m_searchText.left(1), row() + 1); // the same letter again: the next row with it
    if (found)
        setCurrentCell(col(), found);
}

void StringGrid::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    updateFocusFrame(currentIndex());
}

void StringGrid::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    updateFocusFrame(currentIndex());
}

void StringGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    updateFocusFrame(previous);
    updateFocusFrame(current);
}

void StringGrid::updateFocusFrame(const QModelIndex& index) {
    if (!index.isValid())
        return;
    QRect area = visualRect(index);
    if (m_options.testFlag(RowSelect))
        area = QRect(0, area.top(), viewport()->width(), area.height());
    viewport()->update(area);
}

bool StringGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_corner && event->type() == QEvent::Paint) {
        QPainter painter(m_corner);
        paintFixedCell(painter, m_corner->rect(), *this, 0, 0);
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void StringGrid::applyColWidths() {
    const QScopedValueRollback<bool> guard(m_syncingHeaders, true);
    QHeaderView* header = horizontalHeader();
    header->setDefaultSectionSize(m_defaultColWidth + kGridLineWidth);
    for (int c = 1; c < colCount(); ++c)
        if (header->sectionSize(c - 1) != colWidth(c) + kGridLineWidth)
            header->resizeSection(c - 1, colWidth(c) + kGridLineWidth);
    verticalHeader()->setFixedWidth(colWidth(0) + kGridLineWidth);
}

void StringGrid::applyRowHeight() {
    verticalHeader()->setDefaultSectionSize(m_defaultRowHeight + kGridLineWidth);
    horizontalHeader()->setFixedHeight(m_defaultRowHeight + kGridLineWidth);
}

void StringGrid::headerSectionMoved(Qt::Orientation orientation, int oldVisual, int newVisual) {
    if (m_syncingHeaders)
        return;
    const QScopedValueRollback<bool> guard(m_syncingHeaders, true);
    // Moving a row or column moves its cells, as in the toolkit's grid; the header keeps its order.
    QHeaderView* header = orientation == Qt::Horizontal ? horizontalHeader() : verticalHeader();
    header->moveSection(newVisual, oldVisual);
    if (orientation == Qt::Horizontal) {
        m_model->moveGridCol(oldVisual + 1, newVisual + 1);
        const auto first = m_colWidths.begin() + std::min(oldVisual, newVisual) + 1;
        const auto last = m_colWidths.begin() + std::max(oldVisual, newVisual) + 2;
        if (oldVisual < newVisual)
            std::rotate(first, first + 1, last);
        else
            std::rotate(first, last - 1, last);
        applyColWidths();
    } else {
        m_model->moveGridRow(oldVisual + 1, newVisual + 1);
    }
}

void StringGrid::headerSectionResized(int logical, int newSize) {
    if (m_syncingHeaders || logical + 1 >= colCount())
        return;
    m_colWidths[static_cast<std::size_t>(logical) + 1] = std::max(newSize - kGridLineWidth, 0);
}

void StringGrid::ensureCurrentCell() {
    if (!currentIndex().isValid() && m_model->rowCount() > 0 && m_model->columnCount() > 0)
        setCurrentCell(1, 1);
}

int StringGrid::fullRows() const {
    const int height = viewport()->height();
    int rows = 0;
    for (int r = topRow(); r < rowCount(); ++r) {
        if (rowViewportPosition(r - 1) + rowHeight(r - 1) > height)
            break;
        ++rows;
    }
    return std::max(rows, 1);
}

int StringGrid::maxTopRow() {
    // The scroll range ends where the last rows fit whole, as the toolkit's grid limits its top row.
    updateGeometries();
    return verticalScrollBar()->maximum() + 1;
}

void StringGrid::setCurrentCell(int col, int row) {
    if (m_model->rowCount() == 0 || m_model->columnCount() == 0)
        return;
    col = std::clamp(col, 1, colCount() - 1);
    row = std::clamp(row, 1, rowCount() - 1);
    // Through the view, so that the row becomes where Shift extends a choice from, as a row reached
    // by a key or a click is: a choice never reaches back to a row chosen before, out of sight.
    const QScopedValueRollback<bool> choosingAlone(m_choosingCurrentAlone, true);
    setCurrentIndex(m_model->index(row - 1, col - 1));
    showRow(row);
}

bool StringGrid::rowInSight(int row) const {
    // Part of a row counts: a click on the row cut at the bottom edge makes it current, and it is seen.
    return row >= topRow() && rowViewportPosition(row - 1) < viewport()->height();
}

bool StringGrid::rowShown(int row) const {
    return row >= topRow() && row < topRow() + fullRows();
}

void StringGrid::showRow(int row) {
    if (row < 1 || row >= rowCount() || rowShown(row))
        return;
    if (row < topRow()) {
        setTopRow(row);
        return;
    }
    // The row at the bottom, whole: the fewest rows scrolled that show it.
    int top = topRow();
    while (top < row && !rowShown(row)) {
        setTopRow(++top);
        if (topRow() != top)
            break;
    }
}

void StringGrid::wheelEvent(QWheelEvent* event) {
    // As the toolkit's grid: each notch moves the current row one row, the view following it, so that
    // the row a key or a button acts on is always the one in sight. Sideways turns scroll as Qt's do.
    const QPoint turn = event->angleDelta();
    if (turn.y() == 0 || std::abs(turn.x()) > std::abs(turn.y()) || rowCount() < 2 || colCount() < 2) {
        QTableView::wheelEvent(event);
        return;
    }
    event->accept();
    // Fine-grained wheels and touchpads send parts of a notch.
    m_wheelTurn += turn.y();
    const int notches = m_wheelTurn / QWheelEvent::DefaultDeltasPerStep;
    m_wheelTurn %= QWheelEvent::DefaultDeltasPerStep;
    if (notches != 0)
        setCurrentCell(col(), std::clamp(row() - notches, 1, rowCount() - 1));
}
