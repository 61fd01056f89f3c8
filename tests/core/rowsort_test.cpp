// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The row quicksort: its exact exchanges, known results, inconsistent comparisons, deep inputs.
#include "core/rowsort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#if defined(__unix__)
#include <pthread.h>
#endif

namespace {

// One row of a table: the value compared and where the row started.
struct Row {
    int value;
    int id;
    bool operator==(const Row&) const = default;
};

// Rows 1..n as in the order table; row 0 stands for the header.
std::vector<Row> makeTable(const std::vector<int>& values) {
    std::vector<Row> rows{{-1, 0}};
    for (int v : values)
        rows.push_back({v, static_cast<int>(rows.size())});
    return rows;
}

std::vector<int> ids(const std::vector<Row>& rows) {
    std::vector<int> out;
    for (std::size_t i = 1; i < rows.size(); ++i)
        out.push_back(rows[i].id);
    return out;
}

int sign(int a, int b) {
    return (a > b) - (a < b);
}

// Every call the sort makes, in order: ('c', a, b) compare, ('x', a, b) exchange.
using Trace = std::vector<std::tuple<char, int, int>>;

// The sort's steps written down literally (recursive, scans without bounds), as the yardstick.
// `at()` makes any step outside the table fail loudly.
template <class C, class E>
void literalSort(int L, int R, C& cmp, E& exch, int depth, int& deepest) {
    deepest = std::max(deepest, depth);
    int I = 0;
    do {
        I = L;
        int J = R;
        int P = (L + R) / 2;
        do {
            while (cmp(P, I) > 0)
                ++I;
            while (cmp(P, J) < 0)
                --J;
            if (I <= J) {
                if (I != J)
                    exch(I, J);
                if (P == I)
                    P = J;
                else if (P == J)
                    P = I;
                ++I;
                --J;
            }
        } while (I <= J);
        if (L < J)
            literalSort(L, J, cmp, exch, depth + 1, deepest);
        L = I;
    } while (I < R);
}

struct Sorted {
    std::vector<Row> rows;
    Trace trace;
    int deepest = 0;
};

Sorted sortLiterally(std::vector<Row> rows) {
    Sorted s;
    auto cmp = [&](int a, int b) {
        s.trace.emplace_back('c', a, b);
        return sign(rows.at(a).value, rows.at(b).value);
    };
    auto exch = [&](int a, int b) {
        s.trace.emplace_back('x', a, b);
        std::swap(rows.at(a), rows.at(b));
    };
    literalSort(1, static_cast<int>(rows.size()) - 1, cmp, exch, 1, s.deepest);
    s.rows = std::move(rows);
    return s;
}

Sorted sortRows(std::vector<Row> rows) {
    Sorted s;
    core::quickSortRows(
        1, static_cast<int>(rows.size()) - 1,
        [&](int a, int b) {
            s.trace.emplace_back('c', a, b);
            return sign(rows.at(a).value, rows.at(b).value);
        },
        [&](int a, int b) {
            s.trace.emplace_back('x', a, b);
            std::swap(rows.at(a), rows.at(b));
        });
    s.rows = std::move(rows);
    return s;
}

std::vector<int> randomValues(std::mt19937& rng, int n, int range) {
    std::uniform_int_distribution<int> d(1, range);
    std::vector<int> v(static_cast<std::size_t>(n));
    for (int& x : v)
        x = d(rng);
    return v;
}

// Row orders for which the steps recurse R - L times: every pivot is the greatest row of its
// range, so the left part loses one row per level and the whole sort costs n * n / 2 comparisons.
std::vector<int> deepestOrder(int n) {
    std::vector<int> value(static_cast<std::size_t>(n) + 1);
    std::vector<int> slot(static_cast<std::size_t>(n) + 1);
    for (int k = 1; k <= n; ++k)
        slot[k] = k;
    for (int r = n; r >= 2; --r) {
        const int m = (1 + r) / 2;
        value[slot[m]] = r;
        std::swap(slot[m], slot[r]);
    }
    value[slot[1]] = 1;
    return {value.begin() + 1, value.end()};
}

TEST(RowSort, MakesExactlyTheCallsOfTheSteps) {
    std::mt19937 rng(20240611);
    std::vector<std::vector<int>> inputs;
    for (int n = 1; n <= 60; ++n) {
        for (int range : {1, 2, 3, 10, 1000})
            inputs.push_back(randomValues(rng, n, range));
        std::vector<int> up(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            up[i] = i;
        inputs.push_back(up);
        inputs.push_back({up.rbegin(), up.rend()});
        inputs.push_back(deepestOrder(n));
    }
    for (const auto& values : inputs) {
        const auto table = makeTable(values);
        const Sorted expected = sortLiterally(table);
        const Sorted actual = sortRows(table);
        ASSERT_EQ(actual.trace, expected.trace) << "n = " << values.size();
        ASSERT_EQ(actual.rows, expected.rows);
        ASSERT_TRUE(std::is_sorted(actual.rows.begin() + 1, actual.rows.end(),
                                   [](const Row& a, const Row& b) { return a.value < b.value; }));
        ASSERT_EQ(actual.rows[0], table[0]) << "the header row moved";
    }
}

TEST(RowSort, KnownResults) {
    struct Case {
        const char* what;
        std::vector<int> values;
        std::vector<int> idsAfter;
        int exchanges;
    };
    const Case cases[] = {
        {"two equal rows change places", {5, 5}, {2, 1}, 1},
        {"three equal rows appear reversed", {5, 5, 5}, {3, 2, 1}, 1},
        {"four equal rows", {5, 5, 5, 5}, {3, 4, 1, 2}, 4},
        {"sorted distinct rows stay", {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}, 0},
        {"one row stays", {9}, {1}, 0},
        {"reversed rows", {3, 2, 1}, {3, 2, 1}, 1},
        {"mixed", {3, 1, 2}, {2, 3, 1}, 2},
    };
    for (const Case& c : cases) {
        const Sorted s = sortRows(makeTable(c.values));
        EXPECT_EQ(ids(s.rows), c.idsAfter) << c.what;
        EXPECT_EQ(std::count_if(s.trace.begin(), s.trace.end(),
                                [](const auto& t) { return std::get<0>(t) == 'x'; }),
                  c.exchanges)
            << c.what;
    }
}

TEST(RowSort, TwoEqualRowsChangePlacesOnEverySort) {
    std::vector<Row> rows = makeTable({7, 7});
    for (int round = 1; round <= 4; ++round) {
        rows = sortRows(rows).rows;
        EXPECT_EQ(ids(rows), (round % 2 ? std::vector<int>{2, 1} : std::vector<int>{1, 2}));
    }
}

TEST(RowSort, NoRowsMakesNoCalls) {
    int calls = 0;
    core::quickSortRows(
        1, 0, [&](int, int) { return ++calls, 0; }, [&](int, int) { ++calls; });
    EXPECT_EQ(calls, 0);
}

// A comparison that is no order at all must still keep every call inside L..R, end, and only
// move rows (the table stays a permutation of itself).
TEST(RowSort, InconsistentComparisonStaysInsideTheRange) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coin(-1, 1);
    const std::vector<std::pair<const char*, std::function<int(int, int)>>> answers = {
        {"random", [&](int, int) { return coin(rng); }},
        {"always greater", [](int, int) { return 1; }},
        {"always less", [](int, int) { return -1; }},
        {"greater unless equal index", [](int a, int b) { return a == b ? 0 : 1; }},
        {"by position", [](int a, int b) { return sign(a, b); }},
        {"by position, reversed", [](int a, int b) { return sign(b, a); }},
    };
    for (const auto& [what, answer] : answers) {
        for (int n : {1, 2, 3, 5, 17, 100, 1000}) {
            for (int L : {1, 4}) {
                const int R = L + n - 1;
                // Rows outside L..R are there so that a step outside the range cannot go unseen.
                std::vector<int> table(static_cast<std::size_t>(R + 4));
                for (std::size_t i = 0; i < table.size(); ++i)
                    table[i] = static_cast<int>(i);
                bool outside = false;
                bool selfExchange = false;
                auto inside = [&](int i) {
                    if (i < L || i > R)
                        outside = true;
                    return !outside;
                };
                core::quickSortRows(
                    L, R,
                    [&](int a, int b) {
                        inside(a);
                        inside(b);
                        return answer(a, b);
                    },
                    [&](int a, int b) {
                        if (inside(a) && inside(b))
                            std::swap(table[a], table[b]);
                        selfExchange = selfExchange || a == b;
                    });
                ASSERT_FALSE(outside) << what << ", n = " << n << ", L = " << L;
                ASSERT_FALSE(selfExchange) << what;
                std::vector<int> sorted = table;
                std::sort(sorted.begin() + L, sorted.begin() + R + 1);
                for (std::size_t i = 0; i < sorted.size(); ++i)
                    ASSERT_EQ(sorted[i], static_cast<int>(i)) << what << ": rows lost or outside";
            }
        }
    }
}

#if defined(__unix__)
// Runs `job` on a thread whose stack is `bytes` large.
void runOnStack(std::size_t bytes, const std::function<void()>& job) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    auto run = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&job)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}
#endif

TEST(RowSort, DeepestOrderNeedsNoDeepStack) {
    // The order really is the deepest one for these steps: one level per row.
    EXPECT_EQ(sortLiterally(makeTable(deepestOrder(2000))).deepest, 1999);

#if defined(__unix__)
    // 10,000 levels of a recursive sort do not fit in 256 KiB of stack.
    const int n = 10000;
    std::vector<int> values = deepestOrder(n);
    values.insert(values.begin(), 0);
    runOnStack(256 * 1024, [&] {
        core::quickSortRows(
            1, n, [&](int a, int b) { return sign(values[a], values[b]); },
            [&](int a, int b) { std::swap(values[a], values[b]); });
    });
    for (int i = 1; i <= n; ++i)
        ASSERT_EQ(values[i], i);
#else
    GTEST_SKIP() << "needs a thread with a chosen stack size";
#endif
}

} // namespace
