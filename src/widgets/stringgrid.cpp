// TStringGrid: a grid of text cells with a fixed header row, owner-drawn cells, block selection,
// row deletion and sorting, over compact byte storage that holds a million rows with ease.
#include "widgets/stringgrid.h"

#include "core/rowsort.h"
#include "widgets/collation.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

namespace widgets {

namespace {

// The rows of the grid below the header: every row's cells lie one after another in one byte
// arena, each as a LEB128 length and its bytes; a row is just its offset there. No per-cell or
// per-row allocations, and exchanging two rows exchanges two offsets.
class RowStore {
public:
    static constexpr std::uint64_t EmptyRow = ~std::uint64_t{0};

    std::size_t size() const { return rows_.size(); }
    int cols() const { return cols_; }

    std::string_view cell(std::size_t row, int col) const {
        const std::uint64_t off = rows_[row];
        if (off == EmptyRow || col >= cols_)
            return {};
        const char* p = arena_.data() + off;
        for (int c = 0; c < col; ++c) {
            const std::size_t len = readLength(p);
            p += len;
        }
        const std::size_t len = readLength(p);
        return {p, len};
    }

    void appendEmpty(std::size_t n) { rows_.insert(rows_.end(), n, EmptyRow); }

    void append(std::span<const std::string_view> cells) {
        rows_.push_back(EmptyRow);
        rows_.back() = write(cells);
    }

    void set(std::size_t row, int col, std::string_view bytes) {
        if (col >= cols_)
            return;
        // Copy the row first: `bytes` may itself lie in the arena.
        std::vector<std::string> copy(static_cast<std::size_t>(cols_));
        for (int c = 0; c < cols_; ++c)
            copy[static_cast<std::size_t>(c)] =
                c == col ? std::string(bytes) : std::string(cell(row, c));
        release(row);
        std::vector<std::string_view> views(copy.begin(), copy.end());
        rows_[row] = write(views);
        compactIfWasteful();
    }

    void erase(std::size_t row) {
        release(row);
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
        compactIfWasteful();
    }

    void truncate(std::size_t n) {
        while (rows_.size() > n) {
            release(rows_.size() - 1);
            rows_.pop_back();
        }
        compactIfWasteful();
    }

    void swapRows(std::size_t a, std::size_t b) { std::swap(rows_[a], rows_[b]); }

    void setCols(int n) {
        if (n == cols_)
            return;
        // Rewrite every row with the new number of cells.
        RowStore fresh;
        fresh.cols_ = n;
        fresh.rows_.reserve(rows_.size());
        std::vector<std::string_view> cells(static_cast<std::size_t>(n));
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            if (rows_[r] == EmptyRow) {
                fresh.rows_.push_back(EmptyRow);
                continue;
            }
            for (int c = 0; c < n; ++c)
                cells[static_cast<std::size_t>(c)] = cell(r, c);
            fresh.append(cells);
        }
        *this = std::move(fresh);
    }

private:
    static std::size_t readLength(const char*& p) {
        std::size_t len = 0;
        int shift = 0;
        for (;;) {
            const auto b = static_cast<unsigned char>(*p++);
            len |= static_cast<std::size_t>(b & 0x7F) << shift;
            if (!(b & 0x80))
                return len;
            shift += 7;
        }
    }

    void writeLength(std::size_t len) {
        do {
            const auto low = static_cast<unsigned char>(len & 0x7F);
            len >>= 7;
            arena_.push_back(static_cast<char>(len ? (low | 0x80) : low));
        } while (len);
    }

    std::size_t rowBytes(std::uint64_t off) const {
        if (off == EmptyRow)
            return 0;
        const char* const start = arena_.data() + off;
        const char* p = start;
        for (int c = 0; c < cols_; ++c)
            p += readLength(p);
        return static_cast<std::size_t>(p - start);
    }

    // Writes a row at the end of the arena and returns its offset.
    std::uint64_t write(std::span<const std::string_view> cells) {
        const std::uint64_t off = arena_.size();
        for (int c = 0; c < cols_; ++c) {
            const std::string_view v = static_cast<std::size_t>(c) < cells.size()
                                           ? cells[static_cast<std::size_t>(c)]
                                           : std::string_view{};
            writeLength(v.size());
            arena_.insert(arena_.end(), v.begin(), v.end());
        }
        return off;
    }

    // The row's bytes become garbage, or are cut off when they end the arena.
    void release(std::size_t row) {
        const std::uint64_t off = rows_[row];
        if (off == EmptyRow)
            return;
        const std::size_t bytes = rowBytes(off);
        if (off + bytes == arena_.size())
            arena_.resize(off);
        else
            dead_ += bytes;
        rows_[row] = EmptyRow;
    }

    void compactIfWasteful() {
        if (dead_ < (std::size_t{1} << 16) || dead_ < arena_.size() / 2)
            return;
        std::vector<char> fresh;
        fresh.reserve(arena_.size() - dead_);
        for (std::uint64_t& off : rows_) {
            if (off == EmptyRow)
                continue;
            const std::size_t bytes = rowBytes(off);
            const std::uint64_t moved = fresh.size();
            fresh.insert(fresh.end(), arena_.begin() + static_cast<std::ptrdiff_t>(off),
                         arena_.begin() + static_cast<std::ptrdiff_t>(off + bytes));
            off = moved;
        }
        arena_ = std::move(fresh);
        dead_ = 0;
    }

    std::vector<char> arena_;
    std::vector<std::uint64_t> rows_;
    std::size_t dead_ = 0;
    int cols_ = 0;
};

// Decodes for display only; invalid sequences show as replacement characters.
QString decode(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

// The table model over the rows: model row r is grid row r + 1. Rows appended in bulk are kept
// back from the view until the appender commits them.
class GridModel : public QAbstractTableModel {
public:
    explicit GridModel(QObject* parent) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(committed);
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : store.cols();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
            return {};
        return decode(store.cell(static_cast<std::size_t>(index.row()), index.column()));
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
            return {};
        if (o == Qt::Vertical)
            return section + 1;
        if (section < 0 || static_cast<std::size_t>(section) >= header.size())
            return {};
        return decode(header[static_cast<std::size_t>(section)]);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    void beginAppend(int first, int last) { beginInsertRows({}, first, last); }
    void endAppend() { endInsertRows(); }
    void beginRemove(int first, int last) { beginRemoveRows({}, first, last); }
    void endRemove() { endRemoveRows(); }
    void beginCols() { beginResetModel(); }
    void endCols() { endResetModel(); }
    void changed(int firstRow, int lastRow) {
        if (firstRow <= lastRow && store.cols() > 0)
            emit dataChanged(index(firstRow, 0), index(lastRow, store.cols() - 1));
    }
    void headerChanged() {
        if (store.cols() > 0)
            emit headerDataChanged(Qt::Horizontal, 0, store.cols() - 1);
    }

    RowStore store;
    std::vector<std::string> header;
    std::size_t committed = 0; // rows the view knows of
};

// The header row: painted cell by cell through the grid's own drawing, as grid row 0.
class GridHeader : public QHeaderView {
public:
    explicit GridHeader(TStringGrid* grid) : QHeaderView(Qt::Horizontal, grid), grid_(grid) {}

    QSize sizeHint() const override {
        return {QHeaderView::sizeHint().width(), grid_->DefaultRowHeight()};
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        grid_->PaintCell(*painter, logicalIndex, 0, rect);
    }

private:
    TStringGrid* grid_;
};

namespace {

// The font of the given height, in the sense of FontHeight(): the largest pixel size whose
// character cell is not higher, the exact height where one exists.
QFont fontOfHeight(QFont base, int height) {
    if (height < 0) {
        base.setPixelSize(-height);
        return base;
    }
    if (height == 0)
        return base;
    int best = 1;
    for (int px = 1; px <= height; ++px) {
        base.setPixelSize(px);
        const int h = QFontMetrics(base).height();
        if (h == height)
            return base;
        if (h < height)
            best = px;
    }
    base.setPixelSize(best);
    return base;
}

// Pixel sizes are searched once per height; painting asks for two heights per cell.
QFont cachedFontOfHeight(const QFont& base, int height) {
    static QHash<QString, QFont> cache;
    const QString key = base.key() + QLatin1Char('|') + QString::number(height);
    auto it = cache.constFind(key);
    if (it == cache.constEnd())
        it = cache.insert(key, fontOfHeight(base, height));
    return *it;
}

// Where a row's sort key lies in the arena of keys.
struct KeyRef {
    std::size_t offset;
    std::size_t length;
};

// The user's locale does not change during a run; the collator is made once.
const Collator& userCollator() {
    static const Collator collator;
    return collator;
}

void outOfRange(int col, int row) {
    throw std::out_of_range("Index Out of range Cell[Col=" + std::to_string(col) +
                            " Row=" + std::to_string(row) + "]");
}

} // namespace

void TCanvas::FillRect(const QRect& r) {
    if (painter_)
        painter_->fillRect(r, brush_);
}

void TCanvas::TextOut(int x, int y, std::string_view utf8) {
    if (!painter_)
        return;
    const QString text = decode(utf8);
    const QFontMetrics fm(font_);
    painter_->fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), brush_);
    painter_->setFont(font_);
    painter_->setPen(fontColor_);
    painter_->drawText(QPoint(x, y + fm.ascent()), text);
}

TStringGrid::TStringGrid(QWidget* parent) : QTableView(parent), model_(new GridModel(this)) {
    model_->store.setCols(colCount_);
    model_->header.resize(static_cast<std::size_t>(colCount_));
    header_ = new GridHeader(this);
    setHorizontalHeader(header_);
    setModel(model_);

    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    header_->setMinimumSectionSize(1);
    header_->setSectionResizeMode(QHeaderView::Fixed);
    header_->setSectionsClickable(false);
    header_->setHighlightSections(false);
    header_->setStretchLastSection(false);
    header_->setDefaultSectionSize(defaultColWidth_);

    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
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

int TStringGrid::RowCount() const {
    return static_cast<int>(model_->store.size()) + 1;
}

int TStringGrid::Row() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() + 1 : 0;
}

int TStringGrid::Col() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.column() : col_;
}

QModelIndex TStringGrid::modelIndex(int col, int row) const {
    return model_->index(row - 1, col);
}

void TStringGrid::checkCell(int col, int row) const {
    if (col < 0 || col >= colCount_ || row < 0 || row >= RowCount())
        outOfRange(col, row);
}

void TStringGrid::focusCell(const QModelIndex& index, bool extend) {
    if (!index.isValid())
        return;
    if (!extend || !anchor_.isValid())
        anchor_ = index;
    const QModelIndex a = anchor_;
    const QItemSelection block(
        model_->index(std::min(a.row(), index.row()), std::min(a.column(), index.column())),
        model_->index(std::max(a.row(), index.row()), std::max(a.column(), index.column())));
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
    if (col < 0 || col >= colCount_)
        outOfRange(col, Row());
    col_ = col;
    if (Row() > 0)
        focusCell(modelIndex(col, Row()), false);
}

std::string_view TStringGrid::Cells(int col, int row) const {
    checkCell(col, row);
    if (row == 0)
        return model_->header[static_cast<std::size_t>(col)];
    return model_->store.cell(static_cast<std::size_t>(row - 1), col);
}

void TStringGrid::SetCells(int col, int row, std::string_view bytes) {
    checkCell(col, row);
    if (row == 0) {
        model_->header[static_cast<std::size_t>(col)] = std::string(bytes);
        model_->headerChanged();
        return;
    }
    model_->store.set(static_cast<std::size_t>(row - 1), col, bytes);
    if (static_cast<std::size_t>(row - 1) < model_->committed)
        model_->changed(row - 1, row - 1);
}

void TStringGrid::SetRowCount(int n) {
    if (appending_)
        throw std::logic_error("The grid's rows cannot change while rows are appended");
    if (n < 1)
        throw std::out_of_range("Row count below 1");
    const int oldRow = Row();
    const int oldCol = Col();
    const int have = static_cast<int>(model_->store.size());
    const int want = n - 1;
    if (want > have) {
        model_->beginAppend(have, want - 1);
        model_->store.appendEmpty(static_cast<std::size_t>(want - have));
        model_->committed = model_->store.size();
        model_->endAppend();
    } else if (want < have) {
        model_->beginRemove(want, have - 1);
        model_->store.truncate(static_cast<std::size_t>(want));
        model_->committed = model_->store.size();
        model_->endRemove();
    } else {
        return;
    }
    applyRowRules(oldRow, oldCol);
}

void TStringGrid::DeleteRow(int row) {
    if (appending_)
        throw std::logic_error("The grid's rows cannot change while rows are appended");
    if (row < 1 || row >= RowCount())
        outOfRange(Col(), row);
    const int oldRow = Row();
    const int oldCol = Col();
    model_->beginRemove(row - 1, row - 1);
    model_->store.erase(static_cast<std::size_t>(row - 1));
    model_->committed = model_->store.size();
    model_->endRemove();
    applyRowRules(oldRow, oldCol);
}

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
        selectionModel()->clear();
        anchor_ = QPersistentModelIndex();
    }
}

void TStringGrid::SetColCount(int n) {
    if (appending_)
        throw std::logic_error("The grid's columns cannot change while rows are appended");
    if (n < 0)
        throw std::out_of_range("Column count below 0");
    if (n == colCount_)
        return;
    const int oldRow = Row();
    const int oldCol = std::min(Col(), std::max(n - 1, 0));
    model_->beginCols();
    model_->store.setCols(n);
    model_->header.resize(static_cast<std::size_t>(n));
    colCount_ = n;
    model_->endCols();
    if (n > 0 && oldRow > 0)
        focusCell(modelIndex(oldCol, oldRow), false);
    col_ = oldCol;
}

int TStringGrid::ColWidths(int col) const {
    if (col < 0 || col >= colCount_)
        outOfRange(col, 0);
    return header_->sectionSize(col);
}

void TStringGrid::SetColWidths(int col, int width) {
    if (col < 0 || col >= colCount_)
        outOfRange(col, 0);
    header_->resizeSection(col, width);
}

void TStringGrid::SetDefaultColWidth(int width) {
    defaultColWidth_ = width;
    header_->setDefaultSectionSize(width);
}

QString TStringGrid::ColWidthsList() const {
    QStringList parts;
    for (int c = 0; c < colCount_; ++c)
        parts << QString::number(ColWidths(c));
    return parts.join(QLatin1Char(','));
}

void TStringGrid::SetColWidthsList(const QString& list) {
    const QStringList parts = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (int c = 0; c < std::min<int>(colCount_, static_cast<int>(parts.size())); ++c)
        SetColWidths(c, parts[c].trimmed().toInt());
}

QColor TStringGrid::FontColor() const {
    return palette().color(QPalette::Text);
}

void TStringGrid::SetFontHeight(int height) {
    fontHeight_ = height;
    font_ = cachedFontOfHeight(QApplication::font(this), height);
    if (painting_) {
        // While a cell is painted, a font change makes the canvas take the grid font over as a
        // whole, its colour included; the layout is left alone.
        canvas_.SetFont(font_, FontColor());
        return;
    }
    updateRowHeight();
}

void TStringGrid::updateRowHeight() {
    const int h = QFontMetrics(font_).size(Qt::TextSingleLine, QStringLiteral("Fj")).height() + 7;
    if (h == rowHeight_)
        return;
    rowHeight_ = h;
    verticalHeader()->setDefaultSectionSize(h);
    header_->setFixedHeight(h);
    updateGeometries();
    viewport()->update();
}

TStringGrid::Appender::Appender(TStringGrid& grid) : grid_(grid) {
    ++grid_.appending_;
}

TStringGrid::Appender::~Appender() {
    if (--grid_.appending_ == 0)
        grid_.commitAppended();
}

void TStringGrid::Appender::AppendRow(std::span<const std::string_view> cells) {
    if (grid_.RowCount() == INT_MAX)
        throw std::length_error("Too many rows");
    grid_.model_->store.append(cells);
}

void TStringGrid::commitAppended() {
    const std::size_t total = model_->store.size();
    if (total == model_->committed)
        return;
    const int oldRow = Row();
    const int oldCol = Col();
    model_->beginAppend(static_cast<int>(model_->committed), static_cast<int>(total) - 1);
    model_->committed = total;
    model_->endAppend();
    applyRowRules(oldRow, oldCol);
}

void TStringGrid::SortColRow(bool isColumn, int index) {
    if (!isColumn)
        throw std::invalid_argument("Only rows can be sorted");
    if (index < 0 || index >= colCount_)
        outOfRange(index, 0);
    if (appending_)
        throw std::logic_error("The grid's rows cannot be sorted while rows are appended");
    RowStore& store = model_->store;
    const int n = static_cast<int>(store.size());
    // Grid row r is store row r - 1; the header row never takes part.
    auto row = [](int r) { return static_cast<std::size_t>(r - 1); };
    const Collator& collator = userCollator();
    if (collator.keysAgree()) {
        // Each text's sort key once, all in one arena; a row and its key move together.
        std::string arena;
        std::vector<KeyRef> keys(static_cast<std::size_t>(n));
        for (int r = 0; r < n; ++r) {
            const QByteArray k = collator.key(store.cell(static_cast<std::size_t>(r), index));
            keys[static_cast<std::size_t>(r)] = {arena.size(), static_cast<std::size_t>(k.size())};
            arena.append(k.constData(), static_cast<std::size_t>(k.size()));
        }
        core::quickSortRows(
            1, n,
            [&](int a, int b) {
                const KeyRef& ka = keys[row(a)];
                const KeyRef& kb = keys[row(b)];
                return std::string_view(arena)
                    .substr(ka.offset, ka.length)
                    .compare(std::string_view(arena).substr(kb.offset, kb.length));
            },
            [&](int a, int b) {
                store.swapRows(row(a), row(b));
                std::swap(keys[row(a)], keys[row(b)]);
            });
    } else {
        core::quickSortRows(
            1, n,
            [&](int a, int b) {
                return collator.compare(store.cell(row(a), index), store.cell(row(b), index));
            },
            [&](int a, int b) { store.swapRows(row(a), row(b)); });
    }
    // Rows were exchanged in place: the focused cell and the block keep their row and column.
    model_->changed(0, n - 1);
    viewport()->update();
}

void TStringGrid::PaintCell(QPainter& painter, int col, int row, const QRect& rect) {
    const bool fixed = row == 0;
    const QModelIndex index = fixed ? QModelIndex() : modelIndex(col, row);
    const bool focused = !fixed && index == currentIndex();
    const bool selected = !fixed && (focused || selectionModel()->isSelected(index));
    TGridDrawState state;
    if (fixed)
        state |= gdFixed;
    if (selected)
        state |= gdSelected;
    if (focused)
        state |= gdFocused;

    const QPalette& pal = palette();
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);

    // Prepare the canvas for the cell's state.
    canvas_.painter_ = &painter;
    if (fixed) {
        canvas_.SetBrushColor(pal.color(QPalette::Button));
        canvas_.SetFont(font_, pal.color(QPalette::ButtonText)); // the title font, a copy
    } else if (selected && !focused) {
        canvas_.SetBrushColor(pal.color(QPalette::Highlight));
        canvas_.SetFont(font_, pal.color(QPalette::HighlightedText));
    } else {
        canvas_.SetBrushColor(pal.color(QPalette::Base));
        canvas_.SetFont(font_, FontColor());
    }

    struct Painting {
        TStringGrid* grid;
        int height;
        ~Painting() {
            grid->painting_ = false;
            grid->canvas_.painter_ = nullptr;
            // A handler that left the font changed: the layout follows once painting is over.
            if (grid->fontHeight_ != height)
                QTimer::singleShot(0, grid, [g = grid] { g->updateRowHeight(); });
        }
    } painting{this, fontHeight_};
    painting_ = true;

    // The grid's own drawing: background, then the text left-aligned and centred vertically.
    canvas_.FillRect(rect);
    painter.setFont(canvas_.Font());
    painter.setPen(canvas_.FontColor());
    painter.drawText(rect.adjusted(3, 0, -1, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     decode(Cells(col, row)));

    emit OnDrawCell(col, row, rect, state);

    // Grid lines on the right and bottom edges, then the focus mark.
    painter.setPen(fixed ? pal.color(QPalette::Dark) : pal.color(QPalette::Midlight));
    painter.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
    painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    if (focused && hasFocus()) {
        painter.setPen(QColor(Qt::red));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect.left(), rect.top(), rect.width() - 2, rect.height() - 2);
    }
    painter.restore();
}

void TStringGrid::paintEvent(QPaintEvent* e) {
    QPainter painter(viewport());
    const QRect area = e->rect();
    painter.fillRect(area, palette().color(QPalette::Base));
    const int rows = model_->rowCount();
    if (rows == 0 || colCount_ == 0)
        return;
    const int firstRow = rowAt(area.top());
    if (firstRow < 0)
        return;
    int lastRow = rowAt(area.bottom());
    if (lastRow < 0)
        lastRow = rows - 1;
    int firstCol = columnAt(area.left());
    if (firstCol < 0)
        return;
    int lastCol = columnAt(area.right());
    if (lastCol < 0)
        lastCol = colCount_ - 1;
    for (int r = firstRow; r <= lastRow; ++r) {
        const int y = rowViewportPosition(r);
        const int h = rowHeight(r);
        for (int c = firstCol; c <= lastCol; ++c)
            PaintCell(painter, c, r + 1, QRect(columnViewportPosition(c), y, columnWidth(c), h));
    }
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
    default:
        if (e->matches(QKeySequence::SelectAll)) {
            e->ignore(); // a block comes only from the mouse or Shift with movement
            return;
        }
        QTableView::keyPressEvent(e);
        return;
    }
    e->accept();
    if (model_->rowCount() == 0)
        return;
    const QModelIndex next = moveCursor(action, e->modifiers());
    focusCell(next, e->modifiers() & Qt::ShiftModifier);
}

void TStringGrid::keyboardSearch(const QString&) {} // typing does not move the focused cell

void TStringGrid::focusInEvent(QFocusEvent* e) {
    QTableView::focusInEvent(e);
    viewport()->update();
}

void TStringGrid::focusOutEvent(QFocusEvent* e) {
    QTableView::focusOutEvent(e);
    viewport()->update();
}

void TStringGrid::mousePressEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() != Qt::LeftButton)
        return; // only the left button moves the focused cell
    const QModelIndex index = indexAt(e->position().toPoint());
    if (!index.isValid())
        return; // beside the cells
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
    const int x = std::clamp(p.x(), 0, std::max(area.width() - 1, 0));
    const int y = std::clamp(p.y(), 0, std::max(area.height() - 1, 0));
    int row = rowAt(y);
    int col = columnAt(x);
    if (row < 0)
        row = model_->rowCount() - 1;
    if (col < 0)
        col = colCount_ - 1;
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

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    mousePressEvent(e);
}

} // namespace widgets
