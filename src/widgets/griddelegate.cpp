// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The string grid's painting: each cell in the screen's own pixels, the draw-cell hook between
// the grid's own drawing and its lines; the header row through the same drawing.
#include "widgets/griddelegate.h"

#include "widgets/gridmodel.h"
#include "widgets/stringgrid.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHash>
#include <QPaintEvent>
#include <QPainter>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace widgets {

namespace {

QFont searchFontOfHeight(QFont base, int height) {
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

// A font height of the grid's layout as the screen has it: scaled with the window and rounded.
int screenHeight(int height, qreal scale) {
    return static_cast<int>(std::lround(height * scale));
}

// A one-pixel frame just inside `r`, filled rather than stroked so that no pen straddles a
// pixel's edge.
void frame(QPainter& painter, const QRect& r, const QColor& colour) {
    painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), colour);
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), colour);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), colour);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), colour);
}

} // namespace

// Pixel sizes are searched once per face and height; painting asks for two heights per cell.
QFont FontOfHeight(const QFont& base, int height) {
    static QHash<QString, QFont> cache;
    const QString key = base.key() + QLatin1Char('|') + QString::number(height);
    auto it = cache.constFind(key);
    if (it == cache.constEnd())
        it = cache.insert(key, searchFontOfHeight(base, height));
    return *it;
}

void TCanvas::FillRect(const QRect& r) {
    if (painter_)
        painter_->fillRect(r, brush_);
}

void TCanvas::TextOut(int x, int y, std::string_view utf8) {
    if (!painter_)
        return;
    const QString text = displayText(utf8);
    const QFontMetrics fm(font_);
    painter_->fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), brush_);
    painter_->setFont(font_);
    painter_->setPen(fontColor_);
    painter_->drawText(QPoint(x, y + fm.ascent()), text);
}

GridDelegate::GridDelegate(TStringGrid* grid) : QAbstractItemDelegate(grid), grid_(grid) {}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    paintCell(*painter, index.column(), index.row() + 1, option.rect);
}

QSize GridDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    return {grid_->ColWidths(index.column()), grid_->DefaultRowHeight()};
}

TGridDrawState GridDelegate::stateOf(int col, int row) const {
    if (row == 0)
        return gdFixed;
    const QModelIndex index = grid_->model()->index(row - 1, col);
    if (index == grid_->currentIndex())
        return gdSelected | gdFocused;
    return grid_->selectionModel()->isSelected(index) ? TGridDrawState(gdSelected)
                                                      : TGridDrawState();
}

void GridDelegate::prepareCanvas(TCanvas& canvas, TGridDrawState state, int height) const {
    const QPalette& pal = grid_->palette();
    const QFont font = FontOfHeight(QApplication::font(grid_), height);
    if (state & gdFixed) {
        canvas.SetBrushColor(pal.color(QPalette::Button));
        canvas.SetFont(font, pal.color(QPalette::ButtonText)); // the title font, a copy
    } else if ((state & gdSelected) && !(state & gdFocused)) {
        canvas.SetBrushColor(pal.color(QPalette::Highlight));
        canvas.SetFont(font, pal.color(QPalette::HighlightedText));
    } else {
        canvas.SetBrushColor(pal.color(QPalette::Base));
        canvas.SetFont(font, grid_->FontColor());
    }
}

void GridDelegate::paintCell(QPainter& painter, int col, int row, const QRect& rect) const {
    const TGridDrawState state = stateOf(col, row);
    painter.save();
    // Also when the draw hook throws: a painter ended with a saved state warns, and the clip of
    // this cell would cut everything painted after it.
    const auto restorePainter = qScopeGuard([&painter] { painter.restore(); });

    // A cell is painted in the screen's own pixels, also when the window is scaled: the cell's
    // rectangle, the draw hook's offsets and font heights, the grid lines and the focus mark are
    // all counted in them, so that each is whole pixels wide and nothing is cut by the clip.
    const QTransform toScreen = painter.deviceTransform();
    const qreal scale = toScreen.m22();
    const QRect cell = grid_->CellOnScreen(toScreen, col, rect);
    painter.setWorldTransform(toScreen.inverted() * painter.worldTransform());
    painter.setClipRect(cell, Qt::IntersectClip);

    const int height = screenHeight(grid_->FontHeight(), scale);
    TCanvas& canvas = grid_->beginCellPaint(painter, height);
    const auto endPainting =
        qScopeGuard([this, height, scale] { grid_->endCellPaint(height, scale); });
    prepareCanvas(canvas, state, height);

    // The grid's own drawing: background, then the text left-aligned and centred vertically.
    canvas.FillRect(cell);
    painter.setFont(canvas.Font());
    painter.setPen(canvas.FontColor());
    painter.drawText(cell.adjusted(3, 0, -1, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     displayText(grid_->Cells(col, row)));

    emit grid_->OnDrawCell(col, row, cell, state);

    // Grid lines on the right and bottom edges, then the focus mark inside them: one screen pixel
    // wide each.
    const QPalette& pal = grid_->palette();
    const QColor line =
        (state & gdFixed) ? pal.color(QPalette::Dark) : pal.color(QPalette::Midlight);
    painter.fillRect(QRect(cell.right(), cell.top(), 1, cell.height()), line);
    painter.fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), line);
    if ((state & gdFocused) && grid_->hasFocus())
        frame(painter, cell.adjusted(0, 0, -1, -1), QColor(Qt::red)); // the grid lines stay
}

GridHeader::GridHeader(TStringGrid* grid, const GridDelegate* delegate)
    : QHeaderView(Qt::Horizontal, grid), grid_(grid), delegate_(delegate) {}

QSize GridHeader::sizeHint() const {
    return {QHeaderView::sizeHint().width(), grid_->DefaultRowHeight()};
}

void GridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    delegate_->paintCell(*painter, logicalIndex, 0, rect);
}

// Where the columns end, so does the band, and the rest shows the grid's empty area as the rows
// below do. (The header view would carry the band on without its grid lines, from where the last
// column ends in the layout; on a scaled screen that may be a pixel inside its last cell, which is
// painted once more.)
void GridHeader::paintEvent(QPaintEvent* e) {
    QHeaderView::paintEvent(e);
    QPainter painter(viewport());
    const QTransform toScreen = painter.deviceTransform();
    int end = static_cast<int>(std::floor(toScreen.map(QPointF(-offset(), 0)).x() + 0.5));
    if (const int last = count() - 1; last >= 0) {
        const QRect lastCell(sectionViewportPosition(last), 0, sectionSize(last), height());
        if (lastCell.adjusted(0, 0, 1, 0).intersects(e->rect()))
            delegate_->paintCell(painter, last, 0, lastCell);
        end = grid_->CellOnScreen(toScreen, last, lastCell).right() + 1;
    }
    QRect rest = toScreen.mapRect(QRectF(e->rect())).toAlignedRect();
    rest.setLeft(std::max(rest.left(), end));
    if (rest.isEmpty())
        return;
    painter.setWorldTransform(toScreen.inverted() * painter.worldTransform());
    painter.fillRect(rest, grid_->palette().color(QPalette::Base));
}

} // namespace widgets
