// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Sorting a large order table by client name: collation keys computed once per row vs compare().
#include "core/rowsort.h"
#include "widgets/collation.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Client names as staff type them: Cyrillic and Latin, first name and surname, any case.
std::vector<std::string> makeNames(std::size_t n) {
    static const char* const first[] = {
        "Анна",  "анна",   "Борис",  "Виктор",  "Галина", "Дмитрий", "Елена", "Ёлка",
        "Жанна", "Зоя",    "Иван",   "ИВАН",    "Кирилл", "Людмила", "Мария", "Наталья",
        "Ольга", "Пётр",   "Сергей", "Татьяна", "Юлия",   "Яков",    "Anna",  "anna",
        "Boris", "Claire", "David",  "Émile",   "John",   "Maria",   "Zoë",   "zoe"};
    static const char* const last[] = {"Иванов",    "иванова", "Петров",  "Сидорова", "Смирнов",
                                       "Кузнецова", "Попов",   "Волков",  "Фёдорова", "Морозов",
                                       "Лебедев",   "Орлова",  "Ёлкин",   "Щукин",    "Smith",
                                       "smith",     "Müller",  "O'Brien", "Dubois",   "García",
                                       "Nowak",     "Petrov",  "Ivanova", "van Dijk"};
    // The fixed seed gives the same names on each run. The rows are drawn in order, so the
    // 100,000-row table is also the beginning of the 1,000,000-row one.
    std::mt19937 rng(12345);
    // Both ends of the distribution are included, hence the - 1: the highest index drawn is the
    // last element.
    std::uniform_int_distribution<std::size_t> f(0, std::size(first) - 1);
    std::uniform_int_distribution<std::size_t> l(0, std::size(last) - 1);
    std::uniform_int_distribution<int> number(0, 999);
    std::vector<std::string> names;
    names.reserve(n + 1);
    names.emplace_back("Клиент"); // the header row
    for (std::size_t i = 0; i < n; ++i) {
        std::string s = std::string(first[f(rng)]) + ' ' + last[l(rng)];
        // Two separate draws: the first, 0 to 499 out of 0 to 999, decides whether there is a tag,
        // and the second is the tag itself.
        if (number(rng) < 500) // half of them carry a table tag, so few names are equal
            s += ' ' + std::to_string(number(rng));
        names.push_back(std::move(s));
    }
    return names;
}

// Times the key building alone, the vector's allocation and release included. Set against
// sortWithKeys at the same size, it shows how much of that time goes into keys rather than
// sorting.
void keysOnly(benchmark::State& state) {
    const auto names = makeNames(static_cast<std::size_t>(state.range(0)));
    const widgets::Collator collator;
    for (auto _ : state) {
        std::vector<QByteArray> keys;
        keys.reserve(names.size());
        for (const auto& s : names)
            keys.push_back(collator.key(s));
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void sortWithKeys(benchmark::State& state) {
    const auto original = makeNames(static_cast<std::size_t>(state.range(0)));
    const widgets::Collator collator;
    for (auto _ : state) {
        // Each iteration must start from the unsorted names, or from the second one on it would
        // sort a table already in order. The copy is made with the clock stopped.
        state.PauseTiming();
        auto names = original;
        state.ResumeTiming();
        std::vector<QByteArray> keys; // computed once per row, moved with it
        keys.reserve(names.size());
        for (const auto& s : names)
            keys.push_back(collator.key(s));
        // Index 0 is the header and stays where it is: for 100,000 names the vector holds 100,001,
        // and rows 1 to 100,000 are sorted. The callbacks get row indices, not values.
        core::quickSortRows(
            1, static_cast<int>(names.size()) - 1,
            [&](int a, int b) { return widgets::Collator::compareKeys(keys[a], keys[b]); },
            [&](int a, int b) {
                // Name and key must move together, since the comparison looks only at keys[a] and
                // keys[b].
                std::swap(names[a], names[b]);
                std::swap(keys[a], keys[b]);
            });
        benchmark::DoNotOptimize(names.data());
    }
}

// Same table and same sort as sortWithKeys, but each comparison collates two strings anew and no
// keys are held.
void sortWithCompare(benchmark::State& state) {
    const auto original = makeNames(static_cast<std::size_t>(state.range(0)));
    const widgets::Collator collator;
    std::int64_t comparisons = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto names = original;
        state.ResumeTiming();
        core::quickSortRows(
            1, static_cast<int>(names.size()) - 1,
            [&](int a, int b) {
                ++comparisons;
                return collator.compare(names[a], names[b]);
            },
            [&](int a, int b) { std::swap(names[a], names[b]); });
        benchmark::DoNotOptimize(names.data());
    }
    // The count runs on over all iterations, and kAvgIterations divides it by their number:
    // 6,000,000 over 3 iterations is reported as 2,000,000.
    state.counters["comparisons"] =
        benchmark::Counter(static_cast<double>(comparisons), benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(keysOnly)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(sortWithKeys)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(sortWithCompare)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
