// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Links every order file operation into a Windows executable, so that a missing Windows import
// shows in the cross-build, not first on a user's machine.
#include "core/orderfile.h"

#include <cstdio>

namespace {
struct NoRows : core::RowSource, core::RowSink {
    std::size_t rowCount() const override { return 0; }
    std::string_view cell(std::size_t, int) const override { return {}; }
    void appendRow(std::string_view, std::string_view, std::string_view) override {}
};
} // namespace

int main() {
    NoRows rows;
    const std::string path = core::programDirectory() + std::string(core::OrderFileName);
    core::loadOrders(path, rows);
    core::saveOrders(path, rows);
    std::puts(path.c_str());
}
