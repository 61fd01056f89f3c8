// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Sorting an order file's orders by client name as the orders window does, timed: the same
// program built for Linux and for Windows, so that bench/windows_sort.sh can run both side by side.
// usage: sort_orders FILE [ROUNDS]   (FILE: an order file, e.g. from bench/make_orders.py)
#include "widgets/collation.h"
#include "widgets/gridmodel.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t RecordBytes = 143;

// One field of a record: a length byte, then the text in a fixed area.
std::string_view field(const char* at, std::size_t capacity) {
    const auto length = std::min<std::size_t>(static_cast<unsigned char>(at[0]), capacity);
    return {at + 1, length};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [ROUNDS]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    std::vector<char> bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!in || bytes.size() < RecordBytes) {
        std::fprintf(stderr, "cannot read orders from %s\n", argv[1]);
        return 1;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::size_t orders = bytes.size() / RecordBytes;
    const widgets::Collator collator; // the user's, as the orders window's
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        // The table as loaded, in file order, at every round.
        widgets::GridModel model(3, nullptr);
        for (std::size_t r = 0; r < orders; ++r) {
            const char* record = bytes.data() + r * RecordBytes;
            const std::array<std::string_view, 3> cells = {
                field(record, 100), field(record + 101, 20), field(record + 122, 20)};
            model.appendRow(cells);
        }
        const auto start = std::chrono::steady_clock::now();
        model.sortRows(0, collator);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        best = round == 0 ? took.count() : std::min(best, took.count());
        std::printf("round %d: %.0f ms\n", round + 1, took.count());
    }
    std::printf("sort of %zu orders (collation \"%s\"): %.0f ms, the best of %d\n", orders,
                collator.name().toUtf8().constData(), best, rounds);
    return 0;
}
