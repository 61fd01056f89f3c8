// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Fuzz target: any bytes loaded as an order file, the rows saved back and loaded again.
// Nothing may crash or trip a sanitizer, every loaded row must match its record, and every row
// must come back from the save unchanged. The file lives in a folder in memory (the tests' own
// file system, POSIX-like), fresh for every input: the real decoding and encoding run, while
// nothing another process does to real files (such as reading /proc/<pid>/fd, which can make a
// closed file's lock outlive its close for a moment) can fail a run.
#include "core/contacts.h"
#include "core/orderfile.h"
#include "memfs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Rows : core::RowSink, core::RowSource {
    std::vector<std::string> cells; // three per row
    void appendRow(std::string_view a, std::string_view b, std::string_view c) override {
        cells.emplace_back(a);
        cells.emplace_back(b);
        cells.emplace_back(c);
    }
    std::size_t rowCount() const override { return cells.size() / 3; }
    std::string_view cell(std::size_t row, int column) const override {
        return cells[row * 3 + static_cast<std::size_t>(column)];
    }
};

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "order file fuzz: %s\n", what);
        std::abort();
    }
}

// The text a record's field holds: min(length byte, capacity) bytes of its area.
std::string_view fieldOf(const std::uint8_t* record, std::size_t offset, std::size_t capacity) {
    const std::size_t length = std::min<std::size_t>(record[offset], capacity);
    return {reinterpret_cast<const char*>(record + offset + 1), length};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    memfs::Image disk;
    disk.entries["nomers.dat"] = 1;
    disk.files[1].assign(reinterpret_cast<const char*>(data), size);
    memfs::MemFs folder(memfs::Flavour::Posix, std::move(disk));
    const std::string path = folder.folder() + "nomers.dat";
    Rows loaded;
    core::loadOrders(path, loaded, folder); // a regular file of any content loads without an error
    require(loaded.rowCount() == size / core::RecordSize, "not one row per whole record");
    for (std::size_t r = 0; r < loaded.rowCount(); ++r) {
        const std::uint8_t* record = data + r * core::RecordSize;
        require(loaded.cell(r, 0) == fieldOf(record, 0, core::NameCapacity), "name differs");
        require(loaded.cell(r, 1) == fieldOf(record, 101, core::NomerCapacity), "number differs");
        require(loaded.cell(r, 2) == fieldOf(record, 122, core::ZakazCapacity), "dish differs");
    }
    if (loaded.rowCount() == 0)
        return 0;
    core::saveOrders(path, loaded, folder);
    require(folder.openHandles() == 0, "the save left a file open");
    Rows again;
    core::loadOrders(path, again, folder);
    require(again.cells == loaded.cells, "a row did not survive the save");
    return 0;
}
