// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// TStringGrid: the view of a grid of text cells with a fixed header row: focus, block selection,
// keys, owner-drawn cells; its rows live in GridModel, their bytes in core::RowStore, and
// GridDelegate paints them.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QTableView>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

class QPainter;

namespace core {
class RowStore;
}

namespace widgets {

class TStringGrid;
class GridModel;
class GridDelegate;
class GridHeader;

// The state a cell is drawn in, as the grid works it out.
enum TGridDrawStateFlag : unsigned {
    gdSelected = 0x1, // inside the block selection (the focused cell is always inside it)
    gdFocused = 0x2,  // the focused cell
    gdFixed = 0x4,    // a header cell
};
Q_DECLARE_FLAGS(TGridDrawState, TGridDrawStateFlag)

// The grid's drawing surface while a cell is painted: a brush colour, a font with its colour, and
// the few drawing calls an owner-draw handler needs, in the screen's own pixels. Outside painting
// the calls draw nothing.
class TCanvas {
public:
    QColor BrushColor() const { return brush_; }
    void SetBrushColor(const QColor& c) { brush_ = c; }
    const QFont& Font() const { return font_; }
    QColor FontColor() const { return fontColor_; }
    void SetFont(const QFont& f, const QColor& colour) {
        font_ = f;
        fontColor_ = colour;
    }

    // Fills the rectangle with the brush colour.
    void FillRect(const QRect& r);
    // One line of UTF-8 text, its top-left corner at (x, y), on the brush colour, in the font and
    // its colour; neither wrapped nor shortened, cut only by the cell's clipping.
    void TextOut(int x, int y, std::string_view utf8);

private:
    friend class TStringGrid;
    QPainter* painter_ = nullptr;
    QColor brush_;
    QFont font_;
    QColor fontColor_;
};

class TStringGrid : public QTableView {
    Q_OBJECT
    Q_PROPERTY(int ColCount READ ColCount WRITE SetColCount)
    Q_PROPERTY(int RowCount READ RowCount WRITE SetRowCount)
    Q_PROPERTY(int DefaultColWidth READ DefaultColWidth WRITE SetDefaultColWidth)
    // Column widths as a comma-separated list, so that a window description can hold them.
    Q_PROPERTY(QString ColWidthsList READ ColWidthsList WRITE SetColWidthsList)

public:
    explicit TStringGrid(QWidget* parent = nullptr);
    ~TStringGrid() override;

    // Row 0 is the fixed header row; rows 1 .. RowCount()-1 hold the data. Never below 1.
    int RowCount() const;
    // Adds empty rows at the end, or removes rows from the end.
    void SetRowCount(int n);
    int ColCount() const;
    void SetColCount(int n);

    // The focused cell. Row() is 0 only while there are no data rows.
    int Row() const;
    int Col() const;
    void SetRow(int row); // a data row, 1 .. RowCount()-1
    void SetCol(int col);

    // The bytes a cell holds, exactly as they were stored; valid until the cells next change.
    std::string_view Cells(int col, int row) const;
    void SetCells(int col, int row, std::string_view bytes);
    // The cells of the data rows: grid row r is the store's row r - 1. Plain data that other
    // threads may read too, as long as nothing changes the grid meanwhile (a save does that).
    const core::RowStore& DataRows() const;

    // Removes a data row; the rows below move up by one.
    void DeleteRow(int row);
    // Takes every data row out at once, leaving the header row only: many changes are made
    // faster to the rows on their own and handed back in one bulk append (Appender::AppendRows).
    core::RowStore TakeDataRows();

    int ColWidths(int col) const;
    void SetColWidths(int col, int width);
    int DefaultColWidth() const { return defaultColWidth_; }
    void SetDefaultColWidth(int width);
    QString ColWidthsList() const;
    void SetColWidthsList(const QString& list);

    // The font height: positive, the character cell height in pixels (internal leading
    // included); negative, the character height without it. Setting it outside painting also sets
    // the row height, the height of "Fj" plus 7; while a cell is painted it only changes the font
    // the canvas draws with. While a cell is painted it is counted in screen pixels (the grid's
    // height scaled with the window and rounded: 16 reads 24 at 1.5 times), like the cell's
    // rectangle and the canvas; a handler that leaves it changed changes the grid font.
    int FontHeight() const { return painting_ ? paintHeight_ : fontHeight_; }
    void SetFontHeight(int height);
    const QFont& GridFont() const { return font_; }
    QColor FontColor() const;
    int DefaultRowHeight() const { return rowHeight_; }

    // Valid for drawing only inside the draw-cell hook.
    TCanvas& Canvas() { return canvas_; }

    // Sorts the data rows by the cells of one column, ascending, with the collation of the user's
    // locale ignoring case. Only column sorts (isColumn = true) are supported. The focused cell
    // keeps its row and column. Returns the permutation it applied: for each data row (counted
    // from 0), the data row it held before the sort.
    std::vector<std::uint32_t> SortColRow(bool isColumn, int index);
    // Moves the data rows as a sort that applied `oldOfNew` would (see SortColRow): data row i
    // takes the one that was at oldOfNew[i]. The focused cell keeps its row and column.
    void PermuteRows(std::span<const std::uint32_t> oldOfNew);

    // Appends rows in bulk: the views learn of them once, when the appender ends (also when it
    // ends by an exception, so that every row appended before a failure stays).
    class Appender {
    public:
        explicit Appender(TStringGrid& grid);
        ~Appender();
        Appender(const Appender&) = delete;
        Appender& operator=(const Appender&) = delete;
        // A hint: about `rows` rows will follow, with `bytes` bytes of cells in all, so that the
        // storage is made ready once. An estimate is enough; more or fewer rows may follow.
        void Reserve(std::size_t rows, std::size_t bytes);
        // One row; missing cells are empty, extra ones are ignored.
        void AppendRow(std::span<const std::string_view> cells);
        // Every row of `rows`, as many columns as the grid or not, its storage taken over
        // where it can be.
        void AppendRows(core::RowStore&& rows);

    private:
        TStringGrid& grid_;
    };

    // Paints one cell the grid's way onto `painter` (grid row 0 is the header), as the view and the
    // header have it painted through the grid's delegate.
    void PaintCell(QPainter& painter, int col, int row, const QRect& rect);
    // The screen pixels of the cell of column `col` at `rect` in the coordinates that `toScreen`
    // maps onto the screen. Down, its edges are rounded halves up. Across, each column is its
    // width scaled and rounded, halves up, as every size of a scaled window is (170 at 1.25 times
    // is 213 pixels, as the window's 802.5 is 803), the columns side by side from where the first
    // one starts on the screen. Used by the delegate and by the header.
    QRect CellOnScreen(const QTransform& toScreen, int col, const QRect& rect) const;

signals:
    // Called for every painted cell after the grid's own drawing, with the canvas prepared. The
    // rectangle and the canvas are in the screen's own pixels, also when the window is scaled.
    void OnDrawCell(int aCol, int aRow, const QRect& aRect, widgets::TGridDrawState aState);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyboardSearch(const QString& search) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    friend class GridDelegate;
    // Around the painting of one cell: the canvas draws with `painter`, and the font height reads
    // and sets the canvas font's `height` in screen pixels. A font height left changed by the
    // draw hook becomes the grid's, its layout following once painting is over.
    TCanvas& beginCellPaint(QPainter& painter, int height);
    void endCellPaint(int height, qreal scale);
    void endAppend();
    // Runs a change of the number of rows, then applies the current-row rules to the focused
    // cell as it was before the change.
    template <class Change> void changeRows(Change change);
    void applyRowRules(int oldRow, int oldCol);
    void updateRowHeight();
    QModelIndex modelIndex(int col, int row) const;
    void checkCell(int col, int row) const;
    // Focuses a cell; with `extend`, the block from the anchor to it is selected, otherwise the
    // cell alone and it becomes the anchor.
    void focusCell(const QModelIndex& index, bool extend);

    GridModel* model_ = nullptr; // owned as a child, as are the delegate and the header
    GridDelegate* delegate_ = nullptr;
    GridHeader* header_ = nullptr;
    int col_ = 0; // the focused column while there is no data row
    int defaultColWidth_ = 64;
    int fontHeight_ = 0;
    int paintHeight_ = 0; // the canvas font's height in screen pixels while a cell is painted
    int rowHeight_ = 0;
    QFont font_;
    TCanvas canvas_;
    QPersistentModelIndex anchor_; // the fixed corner of the block selection
    bool dragging_ = false;
    bool painting_ = false;
};

} // namespace widgets

Q_DECLARE_OPERATORS_FOR_FLAGS(widgets::TGridDrawState)
