// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// GridModel: the string grid's table model over the row store; its changes notify the views.
#pragma once

#include "core/rowstore.h"

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace widgets {

class Collator;

// Model row r is the grid's data row r + 1; the header texts are the horizontal header's data.
// rowCount() is the rows the views have been told of; the rows of a bulk append join them when
// the append ends. Every change below does its own begin/end notifications, as Qt's own models
// do; one of the rows or columns refuses (std::logic_error) while a bulk append is open, so that
// the views never learn of a row count that does not match.
// A cell's bytes as text to show, never to store: invalid sequences show as replacement
// characters.
inline QString displayText(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

class GridModel : public QAbstractTableModel {
public:
    GridModel(int cols, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Every row stored, those of an open bulk append included.
    std::size_t rows() const { return store_.size(); }
    int cols() const { return store_.cols(); }
    // No range checks: the grid checks its indexes first.
    std::string_view cell(std::size_t row, int col) const { return store_.cell(row, col); }
    const core::RowStore& store() const { return store_; }
    std::string_view headerCell(int col) const { return header_[static_cast<std::size_t>(col)]; }

    void setCell(std::size_t row, int col, std::string_view bytes);
    void setHeaderCell(int col, std::string_view bytes);

    // A bulk append: rows go straight into the store, and the views learn of them all at once
    // when the outermost append ends; endAppend() then says whether there were any.
    void beginAppend() { ++appending_; }
    bool endAppend();
    // A hint for the rows of the open append and the bytes of their cells.
    void reserve(std::size_t rows, std::size_t bytes) { store_.reserve(rows, bytes); }
    // Throws std::length_error once the grid's row count would pass INT_MAX.
    void appendRow(std::span<const std::string_view> cells);
    // Every row of `rows` at the end: its storage is taken over when it has as many columns as
    // the grid, else its cells are copied as appendRow() takes them. As many rows as fit below
    // the limit when they would pass it, then std::length_error.
    void appendRows(core::RowStore&& rows);

    void removeRow(std::size_t row);
    // Every row taken out whole, its storage with it; the model is left without rows.
    core::RowStore takeRows();
    // Empty rows added, or rows removed, at the end.
    void setRows(std::size_t n);
    // False when the grid already had `n` columns.
    bool setCols(int n);
    // Sorts the rows by one column's texts under the collation, by the rows' quicksort with its
    // exact exchanges (core::quickSortRows). Rows are exchanged in place, so a view's current
    // cell and selection keep their row and column: the views are told that every row's data
    // changed, not that the layout did. Returns the permutation the sort applied: for each row
    // (counted from 0, header excluded), the row it held before the sort.
    std::vector<std::uint32_t> sortRows(int col, const Collator& collator);
    // Row i takes the row that was at oldOfNew[i] (a permutation of the rows), as a sort that
    // gave this permutation would; the views are told as after a sort.
    void permuteRows(std::span<const std::uint32_t> oldOfNew);

private:
    // Before a change that moves rows or columns: refuses while an append is open.
    void prepareChange(const char* what);

    core::RowStore store_;
    std::vector<std::string> header_;
    std::size_t announced_ = 0; // rows the views know of
    int appending_ = 0;
};

} // namespace widgets
