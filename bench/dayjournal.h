// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A day's work in an order file and its change journal: the file of the first orders, then
// 1,000 adds, 100 deletes and 20 sorts journaled against it, as a start after a killed run finds
// them.
#pragma once

#include "core/journal.h"
#include "core/orderfile.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace dayjournal {

using Row = std::array<std::string, 3>;

// The table the journal's commands change, and a save's source.
struct Table : core::JournalTable, core::RowSource {
    std::vector<Row> rows;
    std::size_t rowCount() const override { return rows.size(); }
    std::string_view cell(std::size_t row, int column) const override {
        return rows[row][static_cast<std::size_t>(column)];
    }
    void appendRow(const std::array<std::string_view, 3>& c) override {
        rows.push_back({std::string(c[0]), std::string(c[1]), std::string(c[2])});
    }
    void deleteRow(std::size_t row) override {
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(row));
    }
    void permuteRows(std::span<const std::uint32_t> oldOfNew) override {
        std::vector<Row> next;
        for (const std::uint32_t old : oldOfNew)
            next.push_back(rows[old]);
        rows = std::move(next);
    }
};

// Saves the first `first` of `orders` to `file`; unless `fileOnly`, journals beside it the day's
// adds (the next 1,000 of `orders`, over and over if there are fewer), deletes and sorts.
// Returns the rows of the day's last table.
inline std::size_t make(const std::string& file, const std::vector<Row>& orders, std::size_t first,
                        bool fileOnly) {
    Table table;
    table.rows.assign(orders.begin(), orders.begin() + static_cast<std::ptrdiff_t>(first));
    const core::FileStamp stamp = core::saveOrders(file, table);
    if (fileOnly)
        return table.rows.size();
    core::Journal journal(file);
    journal.replay(stamp, table);
    std::mt19937 rng(5);
    std::size_t next = first;
    for (std::size_t k = 0; k < 1120; ++k) {
        if (k % 56 == 55) { // 20 sorts, spread over the day
            std::vector<std::uint32_t> order(table.rows.size());
            std::iota(order.begin(), order.end(), 0u);
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return table.rows[a][0] < table.rows[b][0];
            });
            table.permuteRows(order);
            journal.recordSort(order);
        } else if (k % 11 == 10) { // 100 deletes
            const std::size_t row = rng() % table.rows.size();
            const Row gone = table.rows[row];
            table.deleteRow(row);
            journal.recordDelete(row, {gone[0], gone[1], gone[2]});
        } else { // 1,000 adds
            const Row& add = orders[next < orders.size() ? next++ : (next = first)];
            table.rows.push_back(add);
            journal.recordAdd(table.rows.size() - 1, {add[0], add[1], add[2]});
        }
    }
    return table.rows.size();
}

} // namespace dayjournal
