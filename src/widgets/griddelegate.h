// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The string grid's painting: the delegate that paints each cell in the screen's own pixels with
// the draw-cell hook in its middle, the header row painted through it, and the grid's fonts.
#pragma once

#include "widgets/stringgrid.h"

#include <QAbstractItemDelegate>
#include <QFont>
#include <QHeaderView>

class QPaintEvent;

namespace widgets {

// The font of `base` at a height in the sense of TStringGrid::FontHeight(): the largest pixel
// size whose character cell is not higher, the exact height where one exists.
QFont FontOfHeight(const QFont& base, int height);

// Paints a cell the grid's way: the cell's background and text as the grid draws them, then the
// grid's OnDrawCell hook with the canvas prepared, then the grid lines and the focus mark. The
// view hands it the data cells; the header hands it row 0.
class GridDelegate : public QAbstractItemDelegate {
public:
    explicit GridDelegate(TStringGrid* grid);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // One cell of the grid (row 0 is the header) over `rect` of the painter's coordinates.
    void paintCell(QPainter& painter, int col, int row, const QRect& rect) const;

private:
    TGridDrawState stateOf(int col, int row) const;
    // The canvas's brush, font and font colour for a cell in this state.
    void prepareCanvas(TCanvas& canvas, TGridDrawState state, int height) const;

    TStringGrid* grid_;
};

// The header row: a row of cells like the others, painted through the grid's delegate as grid
// row 0, as high as the grid's rows.
class GridHeader : public QHeaderView {
public:
    GridHeader(TStringGrid* grid, const GridDelegate* delegate);

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent* e) override;

private:
    TStringGrid* grid_;
    const GridDelegate* delegate_;
};

} // namespace widgets
