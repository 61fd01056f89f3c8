// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Order tables and records for the tests: a table that a load fills and a save writes, the bytes a
// correct save of it gives, and one record laid out by hand.
#pragma once

#include "core/contacts.h"
#include "core/orderfile.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ordertest {

using Row = std::array<std::string, 3>;

// An order table in memory: what a load fills and a save writes.
struct Table : core::RowSink, core::RowSource {
    std::vector<Row> rows;

    Table() = default;
    explicit Table(std::vector<Row> r) : rows(std::move(r)) {}
    void appendRow(std::string_view name, std::string_view nomer, std::string_view zakaz) override {
        rows.push_back({std::string(name), std::string(nomer), std::string(zakaz)});
    }
    std::size_t rowCount() const override { return rows.size(); }
    std::string_view cell(std::size_t row, int column) const override {
        return rows[row][static_cast<std::size_t>(column)];
    }
};

// The bytes a correct save of `table` writes.
inline std::string recordsOf(const Table& table) {
    std::string bytes;
    for (const Row& row : table.rows) {
        core::CONTACTS record;
        core::encodeRecord(record, row[0], row[1], row[2]);
        bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
    }
    return bytes;
}

// One record as the file lays it out, written byte by byte without encodeRecord: each length
// byte (at 0, 101 and 122) followed by its text, every other byte zero. The texts must fit their
// fields (100, 20 and 20 bytes).
inline std::string recordByHand(std::string_view name, std::string_view nomer,
                                std::string_view zakaz) {
    std::string bytes(core::RecordSize, '\0');
    const auto field = [&](std::size_t at, std::string_view text) {
        bytes[at] = static_cast<char>(text.size());
        bytes.replace(at + 1, text.size(), text);
    };
    field(0, name);
    field(101, nomer);
    field(122, zakaz);
    return bytes;
}

} // namespace ordertest
