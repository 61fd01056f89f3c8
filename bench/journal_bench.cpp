// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Benchmarks of the change journal on this machine's disk: what one add, delete or sort costs the
// command (a durable append), and what the checksum costs a load of a million orders.
// usage: journal_bench [--orders=N] [--folder=DIR] [Google Benchmark flags]; N defaults to
// 1,000,000 (the rows a sort's entry names), DIR to the working directory (the disk measured).
#include "core/checksum.h"
#include "core/contacts.h"
#include "core/journal.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

std::size_t orders = 1'000'000;
std::string folder = ".";

// A table that takes what the journal records and gives nothing back: only the appends count.
struct NoRows : core::JournalTable {
    std::size_t rowCount() const override { return 0; }
    std::string_view cell(std::size_t, int) const override { return {}; }
    void appendRow(const std::array<std::string_view, 3>&) override {}
    void deleteRow(std::size_t) override {}
    void permuteRows(std::span<const std::uint32_t>) override {}
};

// A journal of its own for each benchmark, beside a made-up order file of that folder.
struct Fresh {
    std::string file;
    core::Journal journal;
    explicit Fresh(const std::string& name) : file(folder + "/" + name), journal(file) {
        std::filesystem::remove(core::journalPath(file));
        NoRows none;
        journal.replay({}, none);
    }
    ~Fresh() { journal.discard(); }
};

const std::array<std::string_view, 3> Order{"Анна Петровна", "7", "Кофе с моло"};

void BM_AppendAdd(benchmark::State& state) {
    Fresh j("bench-add.dat");
    j.journal.recordAdd(0, Order); // the journal made, as at the first change
    std::size_t rows = 1;
    for (auto _ : state)
        j.journal.recordAdd(rows++, Order);
    if (!j.journal.active())
        state.SkipWithError("the journal was given up");
}

void BM_AppendDelete(benchmark::State& state) {
    Fresh j("bench-delete.dat");
    j.journal.recordAdd(0, Order);
    for (auto _ : state)
        j.journal.recordDelete(12345, Order);
    if (!j.journal.active())
        state.SkipWithError("the journal was given up");
}

// A sort's entry: the permutation of every row, four bytes each.
void BM_AppendSort(benchmark::State& state) {
    Fresh j("bench-sort.dat");
    j.journal.recordAdd(0, Order);
    std::vector<std::uint32_t> order(orders);
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (auto _ : state)
        j.journal.recordSort(order);
    if (!j.journal.active())
        state.SkipWithError("the journal was given up");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(orders) * 4);
}

// What the load's checksum adds to reading a million records: the checksum alone, over records
// already in memory (a load reads each block once, then sums it while it is in the cache).
void BM_RecordChecksum(benchmark::State& state) {
    std::vector<unsigned char> records(orders * core::RecordSize);
    std::mt19937 rng(3);
    for (unsigned char& b : records)
        b = static_cast<unsigned char>(rng());
    constexpr std::size_t Block = (std::size_t{1} << 20) / core::RecordSize;
    for (auto _ : state) {
        core::RecordChecksum sum;
        for (std::size_t first = 0; first < orders; first += Block)
            sum.add(first, records.data() + first * core::RecordSize,
                    std::min(Block, orders - first), core::RecordSize);
        benchmark::DoNotOptimize(sum.value());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}

BENCHMARK(BM_AppendAdd)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_AppendDelete)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_AppendSort)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_RecordChecksum)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

} // namespace

int main(int argc, char** argv) {
    // Our own flags first, out of the way of Google Benchmark's.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--orders=", 9) == 0)
            orders = static_cast<std::size_t>(std::strtoull(argv[i] + 9, nullptr, 10));
        else if (std::strncmp(argv[i], "--folder=", 9) == 0)
            folder = argv[i] + 9;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("orders", std::to_string(orders));
    benchmark::AddCustomContext("folder", std::filesystem::absolute(folder).string());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
