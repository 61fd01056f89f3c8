// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// TStringGrid: the cells, the current-row rules, focus, block selection, keys, bulk appends and
// the sort; GridDelegate paints the cells.
#include "widgets/stringgrid.h"

#include "widgets/collation.h"
#include "widgets/griddelegate.h"
#include "widgets/gridmodel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace widgets {

namespace {

// The user's locale does not change during a run; the collator is made once.
const Collator& userCollator() {
    // Built on the first call and shared by every later sort.
    static const Collator collator;
    return collator;
}

// Always throws, so callers have no return after it. Rows are in grid numbering, with the header
// as row 0: asking for row 0 where only data rows will do, with column 2 focused, reads
// "Cell[Col=2 Row=0]".
void outOfRange(int col, int row) {
    throw std::out_of_range("Index Out of range Cell[Col=" + std::to_string(col) +
                            " Row=" + std::to_string(row) + "]");
}

} // namespace

// The header must be installed and the model set before the settings below. setModel() also
// creates the selection model through which focusCell() works.
TStringGrid::TStringGrid(QWidget* parent)
    : QTableView(parent), model_(new GridModel(5, this)), delegate_(new GridDelegate(this)) {
    header_ = new GridHeader(this, delegate_);
    setHorizontalHeader(header_);
    setModel(model_);
    setItemDelegate(delegate_);

    verticalHeader()->hide();
    // With a minimum of 1 the style's own minimum section size cannot override a small width or
    // height. Fixed mode stops only the user's resizing; resizeSection() still works.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    header_->setMinimumSectionSize(1);
    header_->setSectionResizeMode(QHeaderView::Fixed);
    header_->setSectionsClickable(false);
    header_->setHighlightSections(false);
    // A stretched last section would ignore the width that SetColWidths() gives it.
    header_->setStretchLastSection(false);
    header_->setDefaultSectionSize(defaultColWidth_);

    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab goes on to the next widget instead of the next cell.
    setTabKeyNavigation(false);
    setShowGrid(false); // the grid lines are part of each cell's drawing
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);

    font_ = QApplication::font(this);
    fontHeight_ = QFontMetrics(font_).height();
    updateRowHeight();
}

TStringGrid::~TStringGrid() = default;

// The header counts as row 0, so a grid without data has one row. Rows of an open append are
// counted although the views do not know them yet. The cast holds because the model refuses
// appends that would take this count past INT_MAX.
int TStringGrid::RowCount() const {
    return static_cast<int>(model_->rows()) + 1;
}

int TStringGrid::ColCount() const {
    return model_->cols();
}

// 0 when no cell is focused, which is the case while there are no data rows.
int TStringGrid::Row() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() + 1 : 0;
}

// col_ stands in while no cell is focused, so the column survives the grid being emptied and
// filled again.
int TStringGrid::Col() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.column() : col_;
}

// Grid row 1 is model row 0. The header row, and a row of an append still open, give an invalid
// index, which focusCell() ignores.
QModelIndex TStringGrid::modelIndex(int col, int row) const {
    return model_->index(row - 1, col);
}

void TStringGrid::checkCell(int col, int row) const {
    if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount())
        outOfRange(col, row);
}

// The one place where the focused cell, the block and its fixed corner are changed together. With
// the corner at model row 2, column 1, extending to row 0, column 3 selects rows 0 to 2 of columns
// 1 to 3; the corner stays put for the next extension.
void TStringGrid::focusCell(const QModelIndex& index, bool extend) {
    if (!index.isValid())
        return;
    if (!extend || !anchor_.isValid())
        anchor_ = index;
    const QModelIndex a = anchor_;
    const QItemSelection block(
        model_->index(std::min(a.row(), index.row()), std::min(a.column(), index.column())),
        model_->index(std::max(a.row(), index.row()), std::max(a.column(), index.column())));
    // NoUpdate moves the current cell without touching the selection; the next call then replaces
    // the whole block at once.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    selectionModel()->select(block, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

void TStringGrid::SetRow(int row) {
    if (row < 1 || row >= RowCount())
        outOfRange(Col(), row);
    focusCell(modelIndex(Col(), row), false);
}

void TStringGrid::SetCol(int col) {
    if (col < 0 || col >= ColCount())
        outOfRange(col, Row());
    // Stored first, so that the choice is kept even when there is no data row to focus.
    col_ = col;
    if (Row() > 0)
        focusCell(modelIndex(col, Row()), false);
}

// The result refers to the grid's own bytes and is not a copy: do not hold it across a change to
// the grid.
std::string_view TStringGrid::Cells(int col, int row) const {
    checkCell(col, row);
    if (row == 0)
        return model_->headerCell(col);
    return model_->cell(static_cast<std::size_t>(row - 1), col);
}

const core::RowStore& TStringGrid::DataRows() const {
    return model_->store();
}

void TStringGrid::SetCells(int col, int row, std::string_view bytes) {
    checkCell(col, row);
    if (row == 0)
        model_->setHeaderCell(col, bytes);
    else
        model_->setCell(static_cast<std::size_t>(row - 1), col, bytes);
}

// The focus is read before the change, because the views move or drop their current cell as rows
// go. If the change throws, or leaves the row count as it was, the focus and the block are not
// touched here.
template <class Change> void TStringGrid::changeRows(Change change) {
    const int oldRow = Row();
    const int oldCol = Col();
    const std::size_t before = model_->rows();
    change();
    if (model_->rows() != before)
        applyRowRules(oldRow, oldCol);
}

void TStringGrid::SetRowCount(int n) {
    if (n < 1)
        throw std::out_of_range("Row count below 1");
    // The count includes the header: 4 means three data rows, and 1 leaves none.
    changeRows([&] { model_->setRows(static_cast<std::size_t>(n - 1)); });
}

void TStringGrid::DeleteRow(int row) {
    if (row < 1 || row >= RowCount())
        outOfRange(Col(), row);
    changeRows([&] { model_->removeRow(static_cast<std::size_t>(row - 1)); });
}

core::RowStore TStringGrid::TakeDataRows() {
    core::RowStore rows;
    changeRows([&] { rows = model_->takeRows(); });
    return rows;
}

// Keeps the row number, not the row's contents: with row 2 focused, deleting row 1 leaves row 2
// focused, now showing what was row 3. With row 5 of 5 focused, deleting it focuses row 4. Where
// nothing was focused, the first data row to arrive gets the focus.
void TStringGrid::applyRowRules(int oldRow, int oldCol) {
    const int last = RowCount() - 1;
    int row = oldRow;
    if (row > last)
        row = last;
    else if (row == 0 && last >= 1)
        row = 1;
    col_ = oldCol;
    // The focused cell alone: any block selection collapses.
    if (row >= 1) {
        focusCell(modelIndex(oldCol, row), false);
    } else {
        // clear() drops the current cell as well as the selection, so Row() gives 0 from here on
        // and Col() falls back to col_.
        selectionModel()->clear();
        anchor_ = QPersistentModelIndex();
    }
}

void TStringGrid::SetColCount(int n) {
    if (n < 0)
        throw std::out_of_range("Column count below 0");
    const int oldRow = Row();
    // Clamped to the columns that will remain: column 4 becomes 2 when three are left, and 0 when
    // none are.
    const int oldCol = std::min(Col(), std::max(n - 1, 0));
    // With the count unchanged, the focused cell and any block stay as they are.
    if (!model_->setCols(n))
        return;
    if (n > 0 && oldRow > 0)
        focusCell(modelIndex(oldCol, oldRow), false);
    col_ = oldCol;
}

int TStringGrid::ColWidths(int col) const {
    if (col < 0 || col >= ColCount())
        outOfRange(col, 0);
    return header_->sectionSize(col);
}

void TStringGrid::SetColWidths(int col, int width) {
    if (col < 0 || col >= ColCount())
        outOfRange(col, 0);
    header_->resizeSection(col, width);
}

// Columns that already exist take this width too, so widths for single columns must be set
// afterwards.
void TStringGrid::SetDefaultColWidth(int width) {
    defaultColWidth_ = width;
    header_->setDefaultSectionSize(width);
}

QString TStringGrid::ColWidthsList() const {
    QStringList parts;
    for (int c = 0; c < ColCount(); ++c)
        parts << QString::number(ColWidths(c));
    return parts.join(QLatin1Char(','));
}

// Columns beyond the list keep their width and surplus entries are ignored. Empty entries hold no
// place: "50,,70" sets the first two columns.
void TStringGrid::SetColWidthsList(const QString& list) {
    const QStringList parts = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (int c = 0; c < std::min<int>(ColCount(), static_cast<int>(parts.size())); ++c)
        SetColWidths(c, parts[c].trimmed().toInt());
}

QColor TStringGrid::FontColor() const {
    return palette().color(QPalette::Text);
}

void TStringGrid::SetFontHeight(int height) {
    if (painting_) {
        // While a cell is painted, a font change makes the canvas take the grid font over as a
        // whole, its colour included, at a height in screen pixels; the layout is left alone.
        paintHeight_ = height;
        canvas_.SetFont(FontOfHeight(QApplication::font(this), height), FontColor());
        return;
    }
    fontHeight_ = height;
    font_ = FontOfHeight(QApplication::font(this), height);
    updateRowHeight();
}

void TStringGrid::updateRowHeight() {
    // One text line plus 7 pixels: a line height of 16 gives rows of 23.
    const int h = QFontMetrics(font_).size(Qt::TextSingleLine, QStringLiteral("Fj")).height() + 7;
    if (h == rowHeight_)
        return;
    rowHeight_ = h;
    verticalHeader()->setDefaultSectionSize(h);
    // The header row is kept as high as the data rows; updateGeometries() then moves the viewport
    // to fit below it.
    header_->setFixedHeight(h);
    updateGeometries();
    viewport()->update();
}

// While an Appender lives, the model refuses to remove, sort or permute rows or to change the
// columns.
TStringGrid::Appender::Appender(TStringGrid& grid) : grid_(grid) {
    grid_.model_->beginAppend();
}

// Runs on an exception too, so begin and end stay paired and the rows appended so far are still
// announced.
TStringGrid::Appender::~Appender() {
    grid_.endAppend();
}

void TStringGrid::Appender::Reserve(std::size_t rows, std::size_t bytes) {
    grid_.model_->reserve(rows, bytes);
}

void TStringGrid::Appender::AppendRow(std::span<const std::string_view> cells) {
    grid_.model_->appendRow(cells);
}

void TStringGrid::Appender::AppendRows(core::RowStore&& rows) {
    grid_.model_->appendRows(std::move(rows));
}

void TStringGrid::endAppend() {
    // The views know nothing of the appended rows yet: their focused cell is the one before them.
    const int oldRow = Row();
    const int oldCol = Col();
    // Appending to an empty grid focuses row 1. With row 3 focused, row 3 stays focused, but a
    // block collapses to that cell.
    if (model_->endAppend())
        applyRowRules(oldRow, oldCol);
}

std::vector<std::uint32_t> TStringGrid::SortColRow(bool isColumn, int index) {
    if (!isColumn)
        throw std::invalid_argument("Only rows can be sorted");
    if (index < 0 || index >= ColCount())
        outOfRange(index, 0);
    // Entries count data rows from 0: order[0] == 4 means that grid row 1 now holds what was in
    // grid row 5.
    std::vector<std::uint32_t> order = model_->sortRows(index, userCollator());
    // Rows were exchanged in place: the focused cell and the block keep their row and column.
    viewport()->update();
    return order;
}

// Takes a permutation in the form SortColRow() returns: {2, 0, 1} turns rows a, b, c into c, a, b.
void TStringGrid::PermuteRows(std::span<const std::uint32_t> oldOfNew) {
    model_->permuteRows(oldOfNew);
    viewport()->update();
}

// Gives the cell's rectangle in screen pixels so that neighbours meet without gap or overlap.
// Columns are laid out by adding up rounded widths: at scale 1.5, columns 33 wide become 50 each
// and start at 0, 50 and 100, where rounding the third position directly would give 99.
QRect TStringGrid::CellOnScreen(const QTransform& toScreen, int col, const QRect& rect) const {
    const QRectF mapped = toScreen.mapRect(QRectF(rect));
    const qreal scale = toScreen.m11();
    // Halves always go up, below zero too (-2.5 gives -2), so scrolled positions round the same
    // way as others.
    const auto rounded = [](qreal v) { return static_cast<int>(std::floor(v + 0.5)); };
    // The first column's left edge, where the view's scrolling has put it.
    const int origin = rect.left() - header_->sectionPosition(col);
    int left = rounded(toScreen.map(QPointF(origin, rect.top())).x());
    for (int c = 0; c < col; ++c)
        left += rounded(header_->sectionSize(c) * scale);
    // Rows round their edges instead: at scale 1.5, rows 23 high have edges at 0, 35 and 69, so
    // heights of 35 and 34 alternate.
    const int top = rounded(mapped.top());
    return {left, top, rounded(rect.width() * scale), rounded(mapped.bottom()) - top};
}

// Pairs with endCellPaint(), which must get the same height to tell whether the painting changed
// it. In between, SetFontHeight() acts on the canvas and not on the layout.
TCanvas& TStringGrid::beginCellPaint(QPainter& painter, int height) {
    canvas_.painter_ = &painter;
    painting_ = true;
    paintHeight_ = height;
    return canvas_;
}

void TStringGrid::endCellPaint(int height, qreal scale) {
    painting_ = false;
    // The painter is only borrowed for this one cell.
    canvas_.painter_ = nullptr;
    if (paintHeight_ == height)
        return;
    // The painted height is in screen pixels and the grid's is not: 24 at scale 1.5 is stored as
    // 16.
    fontHeight_ = scale == 1 ? paintHeight_ : static_cast<int>(std::lround(paintHeight_ / scale));
    font_ = FontOfHeight(QApplication::font(this), fontHeight_);
    // The layout must not change in the middle of a paint, so the row height waits for the event
    // loop. With the grid as context, the call is dropped if the grid is destroyed first.
    QTimer::singleShot(0, this, [this] { updateRowHeight(); });
}

void TStringGrid::PaintCell(QPainter& painter, int col, int row, const QRect& rect) {
    delegate_->paintCell(painter, col, row, rect);
}

void TStringGrid::keyPressEvent(QKeyEvent* e) {
    CursorAction action;
    switch (e->key()) {
    case Qt::Key_Up:
        action = MoveUp;
        break;
    case Qt::Key_Down:
        action = MoveDown;
        break;
    case Qt::Key_Left:
        action = MoveLeft;
        break;
    case Qt::Key_Right:
        action = MoveRight;
        break;
    case Qt::Key_Home:
        action = MoveHome;
        break;
    case Qt::Key_End:
        action = MoveEnd;
        break;
    case Qt::Key_PageUp:
        action = MovePageUp;
        break;
    case Qt::Key_PageDown:
        action = MovePageDown;
        break;
    case Qt::Key_Space:
    case Qt::Key_Select:
        e->accept(); // taken, as the item view takes it, but the block stays as it is
        return;
    default:
        if (e->matches(QKeySequence::SelectAll)) {
            e->ignore(); // a block comes only from the mouse or Shift with movement
            return;
        }
        // The item view's own handling of the rest (Enter passed on to the window, copying)
        // cannot reach the selection: see selectionCommand().
        QTableView::keyPressEvent(e);
        return;
    }
    e->accept();
    // Counts the rows the views know of, so keys do nothing while only an open append has rows.
    if (model_->rowCount() == 0)
        return;
    // moveCursor() only works out the target; focusCell() does the move, extending the block from
    // its fixed corner when Shift is held.
    const QModelIndex next = moveCursor(action, e->modifiers());
    focusCell(next, e->modifiers() & Qt::ShiftModifier);
}

void TStringGrid::keyboardSearch(const QString&) {} // typing does not move the focused cell

QItemSelectionModel::SelectionFlags TStringGrid::selectionCommand(const QModelIndex& index,
                                                                  const QEvent* event) const {
    // The block and its fixed corner are set together by focusCell() only; a key the grid does
    // not handle itself must not change the block behind the corner's back.
    if (event && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
        return QItemSelectionModel::NoUpdate;
    // Other calls, such as the view's setCurrentIndex(), which passes no event, follow the view's
    // usual rule.
    return QTableView::selectionCommand(index, event);
}

void TStringGrid::focusInEvent(QFocusEvent* e) {
    QTableView::focusInEvent(e);
    viewport()->update();
}

void TStringGrid::focusOutEvent(QFocusEvent* e) {
    QTableView::focusOutEvent(e);
    viewport()->update();
}

// The base class is not called, so its own selection by mouse never competes with focusCell().
void TStringGrid::mousePressEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() != Qt::LeftButton)
        return; // only the left button moves the focused cell
    const QModelIndex index = indexAt(e->position().toPoint());
    if (!index.isValid())
        return; // beside the cells
    // Set only by a press on a cell, so a drag begun beside the cells selects nothing.
    dragging_ = true;
    focusCell(index, e->modifiers() & Qt::ShiftModifier);
}

void TStringGrid::mouseMoveEvent(QMouseEvent* e) {
    e->accept();
    if (!dragging_ || !(e->buttons() & Qt::LeftButton))
        return;
    // Outside the cells the block follows the nearest cell, scrolling towards it.
    const QRect area = viewport()->rect();
    const QPoint p = e->position().toPoint();
    // The inner maximum keeps the upper bound from falling below the lower one in an empty
    // viewport, which std::clamp does not allow.
    const int x = std::clamp(p.x(), 0, std::max(area.width() - 1, 0));
    const int y = std::clamp(p.y(), 0, std::max(area.height() - 1, 0));
    int row = rowAt(y);
    int col = columnAt(x);
    // Below the last row or right of the last column there is no cell, so the last one is taken.
    if (row < 0)
        row = model_->rowCount() - 1;
    if (col < 0)
        col = ColCount() - 1;
    // One row beyond the visible edge, which focusCell() then scrolls into view: with row 10 at
    // the top and the pointer above the viewport, the block reaches row 9, and each further move
    // event takes one more.
    if (p.y() < 0 && row > 0)
        --row;
    else if (p.y() >= area.height() && row + 1 < model_->rowCount())
        ++row;
    focusCell(model_->index(row, col), true);
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() == Qt::LeftButton)
        dragging_ = false;
}

// Qt sends the second press of a double click here instead of to mousePressEvent(); treated as a
// press, it can start a drag or extend the block as well.
void TStringGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    mousePressEvent(e);
}

} // namespace widgets
