// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// GridModel: reads cells for the views, carries out the grid's changes with their notifications.
#include "widgets/gridmodel.h"

#include "core/rowsort.h"
#include "widgets/collation.h"

#include <climits>
#include <stdexcept>

namespace widgets {

namespace {

// The grid's row count (data rows + the header) may not pass INT_MAX.
constexpr std::size_t MaxRows = static_cast<std::size_t>(INT_MAX) - 1;

} // namespace

GridModel::GridModel(int cols, QObject* parent) : QAbstractTableModel(parent), store_(cols) {
    header_.resize(static_cast<std::size_t>(cols));
}

int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(announced_);
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : store_.cols();
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    return displayText(store_.cell(static_cast<std::size_t>(index.row()), index.column()));
}

QVariant GridModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    if (o == Qt::Vertical)
        return section + 1;
    if (section < 0 || static_cast<std::size_t>(section) >= header_.size())
        return {};
    return displayText(header_[static_cast<std::size_t>(section)]);
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void GridModel::prepareChange(const char* what) {
    if (appending_)
        throw std::logic_error(std::string("The grid's ") + what + " while rows are appended");
}

void GridModel::setCell(std::size_t row, int col, std::string_view bytes) {
    store_.set(row, col, bytes);
    // A row not yet announced is read afresh when it is.
    if (row < announced_) {
        const QModelIndex i = index(static_cast<int>(row), col);
        emit dataChanged(i, i);
    }
}

void GridModel::setHeaderCell(int col, std::string_view bytes) {
    header_[static_cast<std::size_t>(col)] = std::string(bytes);
    emit headerDataChanged(Qt::Horizontal, col, col);
}

bool GridModel::endAppend() {
    if (--appending_ > 0 || store_.size() == announced_)
        return false;
    // Into an empty grid (the load at start-up) the views start afresh: a reset lays out all the
    // rows at once, where an insertion has them shift each row they knew into place. The column
    // count is the same, so the column header keeps its widths; the grid sets its focused cell
    // after either.
    if (announced_ == 0) {
        beginResetModel();
        announced_ = store_.size();
        endResetModel();
        return true;
    }
    beginInsertRows({}, static_cast<int>(announced_), static_cast<int>(store_.size()) - 1);
    announced_ = store_.size();
    endInsertRows();
    return true;
}

void GridModel::appendRow(std::span<const std::string_view> cells) {
    if (store_.size() >= MaxRows)
        throw std::length_error("Too many rows");
    store_.append(cells);
}

void GridModel::appendRows(core::RowStore&& rows) {
    if (rows.cols() != store_.cols() || rows.size() > MaxRows - store_.size()) {
        std::vector<std::string_view> cells(static_cast<std::size_t>(rows.cols()));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < rows.cols(); ++c)
                cells[static_cast<std::size_t>(c)] = rows.cell(r, c);
            appendRow(cells); // throws at the limit
        }
        return;
    }
    store_.appendRows(std::move(rows));
}

void GridModel::removeRow(std::size_t row) {
    prepareChange("rows cannot change");
    beginRemoveRows({}, static_cast<int>(row), static_cast<int>(row));
    store_.erase(row);
    announced_ = store_.size();
    endRemoveRows();
}

core::RowStore GridModel::takeRows() {
    prepareChange("rows cannot change");
    core::RowStore taken(store_.cols());
    if (store_.size() == 0)
        return taken;
    beginRemoveRows({}, 0, static_cast<int>(store_.size()) - 1);
    std::swap(taken, store_);
    announced_ = 0;
    endRemoveRows();
    return taken;
}

void GridModel::setRows(std::size_t n) {
    prepareChange("rows cannot change");
    const std::size_t have = store_.size();
    if (n > have) {
        beginInsertRows({}, static_cast<int>(have), static_cast<int>(n) - 1);
        store_.appendEmpty(n - have);
        announced_ = n;
        endInsertRows();
    } else if (n < have) {
        beginRemoveRows({}, static_cast<int>(n), static_cast<int>(have) - 1);
        store_.truncate(n);
        announced_ = n;
        endRemoveRows();
    }
}

bool GridModel::setCols(int n) {
    prepareChange("columns cannot change");
    if (n == store_.cols())
        return false;
    beginResetModel();
    store_.setCols(n);
    header_.resize(static_cast<std::size_t>(n));
    endResetModel();
    return true;
}

std::vector<std::uint32_t> GridModel::sortRows(int col, const Collator& collator) {
    prepareChange("rows cannot be sorted");
    const int n = static_cast<int>(store_.size());
    // Each text's sort key once, built on several threads; a row and its key move together.
    // Comparing keys gives the sign of comparing the texts (the collation library guarantees it,
    // and the collation's tests check it); KeyView::compare gives exactly the sign of comparing
    // the whole keys, mostly from their first eight bytes.
    SortKeys keys = collator.keys(static_cast<std::size_t>(n),
                                  [&](std::size_t r) { return store_.cell(r, col); });
    std::vector<KeyView>& views = keys.views();
    // The quicksort counts grid rows: grid row r is store row r - 1; the header never takes part.
    auto row = [](int r) { return static_cast<std::size_t>(r - 1); };
    // Which row each position held before the sort, exchanged along with the rows.
    std::vector<std::uint32_t> order(static_cast<std::size_t>(n));
    for (std::size_t r = 0; r < order.size(); ++r)
        order[r] = static_cast<std::uint32_t>(r);
    core::quickSortRows(
        1, n, [&](int a, int b) { return KeyView::compare(views[row(a)], views[row(b)]); },
        [&](int a, int b) {
            store_.swapRows(row(a), row(b));
            std::swap(views[row(a)], views[row(b)]);
            std::swap(order[row(a)], order[row(b)]);
        });
    if (n > 0 && store_.cols() > 0)
        emit dataChanged(index(0, 0), index(n - 1, store_.cols() - 1));
    return order;
}

void GridModel::permuteRows(std::span<const std::uint32_t> oldOfNew) {
    prepareChange("rows cannot be moved");
    store_.permute(oldOfNew);
    const int n = static_cast<int>(store_.size());
    if (n > 0 && store_.cols() > 0)
        emit dataChanged(index(0, 0), index(n - 1, store_.cols() - 1));
}

} // namespace widgets
