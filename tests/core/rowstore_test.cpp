// The row store: exact bytes through every change, compaction, large cells, a million rows.
#include "core/rowstore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using core::RowStore;
using Table = std::vector<std::vector<std::string>>;

std::vector<std::string_view> views(const std::vector<std::string>& row) {
    return {row.begin(), row.end()};
}

// The store holds exactly the reference table, and its dead bytes stay bounded.
void expectHolds(const RowStore& store, const Table& ref, int cols) {
    ASSERT_EQ(store.size(), ref.size());
    ASSERT_EQ(store.cols(), cols);
    for (std::size_t r = 0; r < ref.size(); ++r) {
        for (int c = 0; c <= cols; ++c) {
            const std::string_view want =
                c < cols ? std::string_view(ref[r][static_cast<std::size_t>(c)]) : "";
            ASSERT_EQ(store.cell(r, c), want) << "row " << r << " col " << c;
            ASSERT_NE(store.cell(r, c).data(), nullptr); // may be handed to memcpy
        }
    }
    const std::size_t live = store.usedBytes() - store.deadBytes();
    EXPECT_LE(store.deadBytes(), std::max<std::size_t>(std::size_t{1} << 16, live));
}

// One step on both the store and the reference table.
struct Step {
    const char* name;
    void (*run)(RowStore&, Table&, int& cols);
};

// clang-format off
const Step steps[] = {
    {"append with missing and extra cells", [](RowStore& s, Table& t, int& cols) {
        const std::array<std::string_view, 5> five{"a", std::string_view("\0b", 2), "\xff\xfe",
                                                   "d", "e"};
        s.append(std::span(five).first(2));
        t.push_back({"a", std::string("\0b", 2)});
        t.back().resize(static_cast<std::size_t>(cols));
        s.append(five);
        const std::size_t kept = std::min<std::size_t>(5, static_cast<std::size_t>(cols));
        t.emplace_back(five.begin(), five.begin() + static_cast<std::ptrdiff_t>(kept));
        t.back().resize(static_cast<std::size_t>(cols));
    }},
    {"append empty rows", [](RowStore& s, Table& t, int& cols) {
        s.appendEmpty(3);
        t.insert(t.end(), 3, std::vector<std::string>(static_cast<std::size_t>(cols)));
    }},
    {"set a cell to invalid UTF-8 and NUL", [](RowStore& s, Table& t, int& cols) {
        const std::string bad("\xd0\0\xc3(\xff", 5);
        s.set(0, cols - 1, bad);
        t[0][static_cast<std::size_t>(cols - 1)] = bad;
    }},
    {"set a cell from another cell of its row", [](RowStore& s, Table& t, int&) {
        s.set(1, 0, s.cell(1, 1));
        t[1][0] = t[1][1];
    }},
    {"set a cell from part of itself", [](RowStore& s, Table& t, int&) {
        s.set(0, 0, s.cell(0, 0).substr(std::min<std::size_t>(1, s.cell(0, 0).size())));
        t[0][0] = t[0][0].substr(std::min<std::size_t>(1, t[0][0].size()));
    }},
    {"set every cell of a row empty", [](RowStore& s, Table& t, int& cols) {
        for (int c = 0; c < cols; ++c)
            s.set(2, c, {});
        t[2].assign(static_cast<std::size_t>(cols), {});
    }},
    {"set beyond the columns is ignored", [](RowStore& s, Table&, int& cols) {
        s.set(0, cols, "x");
        s.set(0, -1, "x");
    }},
    {"erase the first row", [](RowStore& s, Table& t, int&) {
        s.erase(0);
        t.erase(t.begin());
    }},
    {"swap rows", [](RowStore& s, Table& t, int&) {
        s.swapRows(0, t.size() - 1);
        std::swap(t.front(), t.back());
        s.swapRows(1, 1);
    }},
    {"more columns", [](RowStore& s, Table& t, int& cols) {
        cols += 2;
        s.setCols(cols);
        for (auto& row : t)
            row.resize(static_cast<std::size_t>(cols));
    }},
    {"fewer columns", [](RowStore& s, Table& t, int& cols) {
        cols = 2;
        s.setCols(cols);
        for (auto& row : t)
            row.resize(static_cast<std::size_t>(cols));
    }},
    {"cells across every offset width", [](RowStore& s, Table& t, int& cols) {
        for (const std::size_t n : {255u, 256u, 65535u, 65536u, 3u << 20}) {
            std::vector<std::string> row(static_cast<std::size_t>(cols));
            row[0] = std::string(n, 'x');
            row[0][n - 1] = '\0';
            row.back() = "end";
            s.append(views(row));
            t.push_back(row);
        }
    }},
    {"truncate", [](RowStore& s, Table& t, int&) {
        s.truncate(t.size() / 2);
        t.resize(t.size() / 2);
    }},
};
// clang-format on

TEST(RowStore, EachChangeKeepsEveryByte) {
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        int cols = 3;
        RowStore store(cols);
        Table ref;
        for (int r = 0; r < 4; ++r) {
            std::vector<std::string> row{"n" + std::to_string(r), std::to_string(r), ""};
            store.append(views(row));
            ref.push_back(row);
        }
        step.run(store, ref, cols);
        expectHolds(store, ref, cols);
        store.compact();
        EXPECT_EQ(store.deadBytes(), 0u);
        expectHolds(store, ref, cols);
    }
}

// A large reservation: its chunk has its pages brought in on another thread while rows are
// written. Rows keep every byte, and moving, compacting, clearing or ending the store while that
// runs is safe (the sanitizer build checks the memory).
TEST(RowStore, LargeReservationKeepsBytesWhileItsPagesComeIn) {
    for (int ending = 0; ending < 4; ++ending) {
        SCOPED_TRACE(ending);
        RowStore store(3);
        Table ref;
        store.reserve(200'000, 200'000 * 140);
        for (int r = 0; r < 100'000; ++r) {
            std::vector<std::string> row{"Клиент " + std::to_string(r), std::to_string(r % 10 + 1),
                                         r % 7 ? "Чизкейк" : ""};
            store.append(views(row));
            ref.push_back(row);
        }
        expectHolds(store, ref, 3);
        switch (ending) {
        case 0: {
            RowStore moved = std::move(store);
            expectHolds(moved, ref, 3);
            break;
        }
        case 1:
            store.compact();
            expectHolds(store, ref, 3);
            break;
        case 2:
            store.clear();
            EXPECT_EQ(store.size(), 0u);
            break;
        default:
            break; // ends with the populating perhaps still under way
        }
    }
}

TEST(RowStore, RandomChangesMatchPlainVectors) {
    std::mt19937 rng(2024);
    auto bytes = [&] {
        std::string s(rng() % 4 == 0 ? rng() % 700 : rng() % 40, '\0');
        for (char& ch : s)
            ch = static_cast<char>(rng() % 256);
        return s;
    };
    int cols = 3;
    RowStore store(cols);
    Table ref;
    std::size_t compactions = 0;
    for (int i = 0; i < 30000; ++i) {
        const unsigned op = rng() % 20;
        const std::size_t deadBefore = store.deadBytes();
        if (op < 10 && !ref.empty()) {
            const std::size_t r = rng() % ref.size();
            const int c = static_cast<int>(rng() % static_cast<unsigned>(cols));
            if (rng() % 4 == 0) { // from a cell of the store itself
                const std::size_t from = rng() % ref.size();
                const int fc = static_cast<int>(rng() % static_cast<unsigned>(cols));
                store.set(r, c, store.cell(from, fc));
                ref[r][static_cast<std::size_t>(c)] = ref[from][static_cast<std::size_t>(fc)];
            } else {
                const std::string v = bytes();
                store.set(r, c, v);
                ref[r][static_cast<std::size_t>(c)] = v;
            }
        } else if (op < 12 && !ref.empty()) {
            const std::size_t r = rng() % ref.size();
            store.erase(r);
            ref.erase(ref.begin() + static_cast<std::ptrdiff_t>(r));
        } else if (op == 12) {
            const std::size_t n = rng() % (ref.size() + 1);
            store.truncate(n);
            ref.resize(n);
        } else if (op == 13 && !ref.empty()) {
            const std::size_t a = rng() % ref.size(), b = rng() % ref.size();
            store.swapRows(a, b);
            std::swap(ref[a], ref[b]);
        } else if (op == 14 && i % 50 == 0) {
            cols = 1 + static_cast<int>(rng() % 4);
            store.setCols(cols);
            for (auto& row : ref)
                row.resize(static_cast<std::size_t>(cols));
        } else if (op == 15) {
            store.appendEmpty(2);
            ref.insert(ref.end(), 2, std::vector<std::string>(static_cast<std::size_t>(cols)));
        } else {
            std::vector<std::string> row;
            for (int c = 0; c < cols; ++c)
                row.push_back(bytes());
            store.append(views(row));
            ref.push_back(row);
        }
        if (store.deadBytes() < deadBefore)
            ++compactions;
        if (i % 1000 == 0)
            expectHolds(store, ref, cols);
    }
    expectHolds(store, ref, cols);
    EXPECT_GT(compactions, 0u);
}

// A row released at the end of the storage gives its bytes back; elsewhere they are dead until
// compaction, which runs once they pass 64 KiB and the live bytes.
TEST(RowStore, DeadBytesAreReusedOrCompacted) {
    RowStore store(3);
    const std::array<std::string_view, 3> row{"Иван Петров", "7", "Борщ"};
    store.append(row);
    const std::size_t one = store.usedBytes();
    store.append(row);
    EXPECT_EQ(store.usedBytes(), 2 * one);
    store.truncate(1);
    EXPECT_EQ(store.usedBytes(), one);
    EXPECT_EQ(store.deadBytes(), 0u);
    store.set(0, 1, "8"); // the last row rewritten in its own place
    EXPECT_EQ(store.usedBytes(), one);

    for (int i = 0; i < 100; ++i)
        store.append(row);
    const std::size_t live = store.usedBytes();
    store.erase(0);
    EXPECT_EQ(store.deadBytes(), one);
    // Rewriting the first row again and again: every old copy is dead, the store stays bounded.
    for (int i = 0; i < 20000; ++i) {
        store.set(0, 0, std::to_string(i % 10) + "Иван Петров");
        ASSERT_LE(store.usedBytes(),
                  live + std::max<std::size_t>(std::size_t{1} << 16, live) + one);
    }
    EXPECT_EQ(store.cell(0, 0), "9Иван Петров");
    EXPECT_EQ(store.cell(99, 2), "Борщ");
    // An all-empty row takes no bytes.
    RowStore empty(3);
    empty.appendEmpty(1000);
    empty.append(std::array<std::string_view, 3>{"", "", ""});
    EXPECT_EQ(empty.usedBytes(), 0u);
    EXPECT_TRUE(empty.cell(1000, 2).empty());
}

// A million orders of three cells, 40 to 60 bytes of text a row: the store takes well under the
// 143 bytes a row the order file takes, with or without a hint. Also prints the time of reading a
// cell of each column once the rows are shuffled, as after a sort.
TEST(RowStore, MillionOrdersStayCompact) {
    constexpr std::size_t n = 1'000'000;
    std::mt19937 rng(1);
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i)
        names.push_back("Клиент " + std::string(rng() % 20, 'a') + std::to_string(i));
    const std::string dishes[] = {"Борщ", "Пельмени со сметаной", "Чай", "Салат Оливье"};
    for (const bool hint : {false, true}) {
        SCOPED_TRACE(hint ? "with a hint" : "without a hint");
        RowStore store(3);
        std::size_t text = 0;
        if (hint)
            store.reserve(n, n * 50);
        for (std::size_t r = 0; r < n; ++r) {
            const std::string table = std::to_string(1 + r % 10);
            const std::array<std::string_view, 3> row{names[r % names.size()], table,
                                                      dishes[r % std::size(dishes)]};
            text += row[0].size() + row[1].size() + row[2].size();
            store.append(row);
        }
        const double perRow = static_cast<double>(store.memoryBytes()) / n;
        std::printf("%s: %.1f bytes of text, %.1f bytes of memory a row\n",
                    hint ? "hint" : "no hint", static_cast<double>(text) / n, perRow);
        EXPECT_LE(perRow, 0.6 * 143);

        for (std::size_t r = 0; r + 1 < n; ++r)
            store.swapRows(r, r + rng() % (n - r));
        for (int col = 0; col < 3; ++col) {
            const auto start = std::chrono::steady_clock::now();
            std::size_t sum = 0;
            for (std::size_t r = 0; r < n; ++r)
                sum += store.cell(r, col).size();
            const std::chrono::duration<double, std::nano> t =
                std::chrono::steady_clock::now() - start;
            std::printf("  column %d after shuffling: %.1f ns a cell (%zu bytes)\n", col,
                        t.count() / n, sum);
        }
    }
}

} // namespace
