// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The row store: exact bytes through every change, compaction, large cells, a million rows.
#include "core/rowstore.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' runtime allocates in their stead; g++ ships no header that declares this.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#elif defined(_WIN32)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using core::RowStore;
using Table = std::vector<std::vector<std::string>>;

std::vector<std::string_view> views(const std::vector<std::string>& row) {
    return {row.begin(), row.end()};
}

// The bytes this process holds allocated from the heap now: what a store costs is the difference
// made while it is built. On Windows every block of the heap is committed memory, touched or not.
std::optional<std::size_t> heapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd; // small blocks in the arenas, large ones mapped apart
#elif defined(_WIN32)
    _HEAPINFO entry{};
    std::size_t bytes = 0;
    int status = _HEAPOK;
    while ((status = _heapwalk(&entry)) == _HEAPOK)
        if (entry._useflag == _USEDENTRY)
            bytes += entry._size;
    if (status != _HEAPEND)
        return std::nullopt;
    return bytes;
#else
    return std::nullopt;
#endif
}

// Makes the store compact itself, as a change does that leaves more dead bytes than live ones
// (and at least 64 KiB): a row larger than all the others is appended and erased again, with a
// small row after it so that its bytes cannot serve again at the end of the storage.
void compactNow(RowStore& store) {
    const std::string filler(store.usedBytes() + (std::size_t{1} << 16), 'x');
    std::vector<std::string_view> row(static_cast<std::size_t>(store.cols()), "");
    row.at(0) = filler;
    store.append(row);
    row.at(0) = "after";
    store.append(row);
    store.erase(store.size() - 2);
    ASSERT_EQ(store.deadBytes(), 0u) << "the store has not compacted itself";
    store.erase(store.size() - 1); // the last row written: its bytes serve again, none are dead
    ASSERT_EQ(store.deadBytes(), 0u);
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
    {"append from areas", [](RowStore& s, Table& t, int& cols) {
        const std::string name(100, '#'), nomer(20, '$'), zakaz(20, '%');
        for (const std::array<std::size_t, 3>& lengths :
             {std::array<std::size_t, 3>{5, 1, 7}, {0, 0, 0}, {0, 20, 0}, {100, 20, 20}}) {
            const std::array<std::string_view, 3> areas{name, nomer, zakaz};
            s.appendFromAreas(areas, lengths);
            t.push_back({name.substr(0, lengths[0]), nomer.substr(0, lengths[1]),
                         zakaz.substr(0, lengths[2])});
            t.back().resize(static_cast<std::size_t>(cols));
        }
    }},
    {"append the rows of other stores", [](RowStore& s, Table& t, int& cols) {
        for (int n = 0; n < 3; ++n) {
            RowStore other(cols);
            for (int r = 0; r < 3 + n; ++r) {
                std::vector<std::string> row(static_cast<std::size_t>(cols));
                row[0] = "o" + std::to_string(n) + "." + std::to_string(r);
                other.append(views(row));
                t.push_back(row);
            }
            other.appendEmpty(1);
            t.emplace_back(static_cast<std::size_t>(cols));
            other.set(0, 1, "changed there"); // leaves dead bytes behind
            t[t.size() - static_cast<std::size_t>(4 + n)][1] = "changed there";
            s.appendRows(std::move(other));
            EXPECT_EQ(other.size(), 0u);
        }
        s.set(t.size() - 1, 0, "changed here");
        t.back()[0] = "changed here";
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
        compactNow(store);
        expectHolds(store, ref, cols);
    }
}

// A large reservation: one chunk for many rows, mostly unwritten. Rows keep every byte through
// moving, compacting, clearing, ending the store, and joining it with another one that has a
// large reservation of its own (the sanitizer build checks the memory).
TEST(RowStore, LargeReservationKeepsEveryByte) {
    // Another store with a large reservation, holding rows already.
    auto another = [](Table& ref) {
        RowStore other(3);
        other.reserve(200'000, 200'000 * 140);
        for (int r = 0; r < 50'000; ++r) {
            std::vector<std::string> row{"Другой " + std::to_string(r), "", "Чай"};
            other.append(views(row));
            ref.push_back(row);
        }
        return other;
    };
    for (int ending = 0; ending < 6; ++ending) {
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
            compactNow(store);
            expectHolds(store, ref, 3);
            break;
        case 2:
            store.clear();
            EXPECT_EQ(store.size(), 0u);
            break;
        case 3: { // taken over by another store, which goes on writing into its own chunk
            Table joined;
            RowStore other = another(joined);
            other.appendRows(std::move(store));
            joined.insert(joined.end(), ref.begin(), ref.end());
            const std::vector<std::string> row{"после", "1", "Кофе"};
            other.append(views(row));
            joined.push_back(row);
            expectHolds(other, joined, 3);
            break;
        }
        case 4: { // takes another store over, and goes on writing into that one's chunk
            Table more;
            store.appendRows(another(more));
            ref.insert(ref.end(), more.begin(), more.end());
            for (int r = 0; r < 20'000; ++r) {
                std::vector<std::string> row{"после " + std::to_string(r), "2", ""};
                store.append(views(row));
                ref.push_back(row);
            }
            expectHolds(store, ref, 3);
            break;
        }
        default:
            break; // ends as it is
        }
    }
}

struct AreaCase {
    const char* name;
    int cols;
    std::vector<std::string> areas;
    std::vector<std::size_t> lengths;
    std::size_t nullArea = 99; // this area is an empty view without data
};

// Garbage after each cell's bytes in its area, which must never show in a cell.
std::string area(std::size_t size, char fill) {
    std::string a(size, fill);
    for (std::size_t i = 0; i < size; i += 7)
        a[i] = '\0';
    return a;
}

// appendFromAreas() stores the same row as append() of the cells cut from the areas: the same
// cells and the same bytes, wherever the row falls in its chunk (the rows before it vary, so that
// rows end at every place in a chunk and cross into the next one), and the cells of the rows
// before it stay as they were.
TEST(RowStore, AppendFromAreasStoresTheRowOfAppend) {
    const AreaCase cases[] = {
        {"a record", 3, {area(100, 'n'), area(20, 't'), area(20, 'z')}, {12, 1, 9}},
        {"empty cells", 3, {area(100, 'n'), area(20, 't'), area(20, 'z')}, {0, 3, 0}},
        {"all empty", 3, {area(100, 'n'), area(20, 't'), area(20, 'z')}, {0, 0, 0}},
        {"whole areas", 3, {area(30, 'n'), area(20, 't'), area(20, 'z')}, {30, 20, 20}},
        {"cells of whole pieces and a byte more",
         3,
         {area(100, 'n'), area(16, 't'), area(33, 'z')},
         {32, 16, 17}},
        {"areas just below and at a piece",
         3,
         {area(15, 'n'), area(16, 't'), area(17, 'z')},
         {15, 1, 17}},
        {"255 bytes", 3, {area(200, 'n'), area(40, 't'), area(20, 'z')}, {200, 40, 15}},
        {"256 bytes", 3, {area(200, 'n'), area(40, 't'), area(20, 'z')}, {200, 40, 16}},
        {"areas larger than a chunk", 3, {area(300'000, 'n'), "ab", "c"}, {10, 2, 1}},
        {"empty areas", 3, {"", "", area(5, 'z')}, {0, 0, 4}, 1},
        {"fewer areas than columns", 3, {area(10, 'n'), area(10, 't')}, {4, 10}},
        {"more areas than columns", 3, {"a", "b", "c", "d"}, {1, 1, 1, 1}},
        {"fewer lengths than areas", 3, {"ab", "cd", "ef"}, {2, 1}},
        {"one column", 1, {area(100, 'n')}, {99}},
        {"eight columns", 8, std::vector<std::string>(8, area(10, 'x')), {1, 0, 2, 3, 0, 10, 5, 1}},
        {"nine columns",
         9,
         std::vector<std::string>(9, area(10, 'x')),
         {1, 0, 2, 3, 0, 10, 5, 1, 9}},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string_view> areas(c.areas.begin(), c.areas.end());
        if (c.nullArea < areas.size())
            areas[c.nullArea] = std::string_view();
        std::vector<std::string> cells;
        for (std::size_t a = 0; a < areas.size(); ++a)
            cells.push_back(
                std::string(areas[a].substr(0, a < c.lengths.size() ? c.lengths[a] : 0)));
        std::vector<std::string> row = cells;
        row.resize(static_cast<std::size_t>(c.cols));

        RowStore fromAreas(c.cols), appended(c.cols);
        Table ref;
        std::vector<std::vector<std::string_view>> early; // views taken right after each append
        for (int i = 0; i < 1500; ++i) {
            std::vector<std::string> filler(static_cast<std::size_t>(c.cols));
            filler[0] = std::string(static_cast<std::size_t>(i % 9 * 7), 'f');
            fromAreas.append(views(filler));
            appended.append(views(filler));
            ref.push_back(filler);
            fromAreas.appendFromAreas(areas, c.lengths);
            appended.append(views(cells));
            ref.push_back(row);
            early.emplace_back();
            for (int col = 0; col < c.cols; ++col)
                early.back().push_back(fromAreas.cell(fromAreas.size() - 1, col));
        }
        expectHolds(fromAreas, ref, c.cols);
        expectHolds(appended, ref, c.cols);
        EXPECT_EQ(fromAreas.usedBytes(), appended.usedBytes());
        for (std::size_t i = 0; i < early.size(); ++i)
            for (int col = 0; col < c.cols; ++col)
                ASSERT_EQ(early[i][static_cast<std::size_t>(col)],
                          row[static_cast<std::size_t>(col)])
                    << "row " << 2 * i + 1 << " col " << col;
    }
}

// appendRows() puts the rows of other stores after its own in their order, taking their storage
// over: the cells stay where they were, no byte is copied, and the others are left empty (and
// usable). The joined rows change, go and compact as any others.
TEST(RowStore, AppendRowsJoinsStoresWithoutCopying) {
    auto filled = [](const std::string& tag, int n, Table& ref) {
        RowStore store(3);
        for (int r = 0; r < n; ++r) {
            std::vector<std::string> row{tag + std::to_string(r), std::to_string(r % 10),
                                         r % 3 ? "Борщ" : ""};
            store.append(views(row));
            ref.push_back(row);
        }
        return store;
    };
    Table ref;
    RowStore joined = filled("a", 300, ref);

    Table second;
    RowStore b = filled("b", 2000, second);
    b.appendEmpty(2);
    second.insert(second.end(), 2, std::vector<std::string>(3));
    const std::vector<std::string> large{std::string(70'000, 'L'), "9", "end"}; // its own width
    b.append(views(large));
    second.push_back(large);
    b.erase(5); // dead bytes that go along
    second.erase(second.begin() + 5);
    b.set(7, 2, "Пельмени");
    second[7][2] = "Пельмени";
    const std::string_view before = b.cell(100, 0);
    const std::size_t used = joined.usedBytes() + b.usedBytes();
    const std::size_t dead = joined.deadBytes() + b.deadBytes();

    joined.appendRows(std::move(b));
    ref.insert(ref.end(), second.begin(), second.end());
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.cols(), 3);
    EXPECT_EQ(joined.cell(300 + 100, 0).data(), before.data());
    EXPECT_EQ(joined.usedBytes(), used);
    EXPECT_EQ(joined.deadBytes(), dead);
    expectHolds(joined, ref, 3);

    RowStore nothing(3), emptyRows(3);
    emptyRows.appendEmpty(4);
    joined.appendRows(std::move(nothing));
    joined.appendRows(std::move(emptyRows));
    ref.insert(ref.end(), 4, std::vector<std::string>(3));
    joined.appendRows(filled("c", 50, ref));
    joined.appendRows(std::move(joined)); // itself: nothing
    expectHolds(joined, ref, 3);

    RowStore two(2);
    EXPECT_THROW(joined.appendRows(std::move(two)), std::invalid_argument);
    expectHolds(joined, ref, 3);

    // A store left empty takes rows again.
    const std::vector<std::string> again{"снова", "1", "Чай"};
    b.append(views(again));
    expectHolds(b, Table{again}, 3);

    // Changes in every part, and at the very end, where the last chunk is another store's.
    for (const std::size_t r :
         {std::size_t{0}, std::size_t{299}, std::size_t{300}, std::size_t{1500}, ref.size() - 1}) {
        joined.set(r, 1, "новый " + std::to_string(r));
        ref[r][1] = "новый " + std::to_string(r);
    }
    joined.erase(301);
    ref.erase(ref.begin() + 301);
    expectHolds(joined, ref, 3);
    joined.truncate(ref.size() - 10);
    ref.resize(ref.size() - 10);
    joined.appendFromAreas(std::array<std::string_view, 3>{"Имя....", "12", "Суп"},
                           std::array<std::size_t, 3>{3 * 2, 2, 6});
    ref.push_back({"Имя", "12", "Суп"});
    expectHolds(joined, ref, 3);

    // Rows to an empty store; then most rows gone, so that the store compacts itself.
    RowStore all(3);
    all.appendRows(std::move(joined));
    expectHolds(all, ref, 3);
    const std::size_t compactedBefore = all.usedBytes();
    while (ref.size() > 100) {
        all.erase(100);
        ref.erase(ref.begin() + 100);
    }
    EXPECT_LT(all.usedBytes(), compactedBefore / 2);
    expectHolds(all, ref, 3);
    compactNow(all);
    expectHolds(all, ref, 3);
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
        const unsigned op = rng() % 22;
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
        } else if (op == 20) { // a prefix of each of fixed areas
            std::vector<std::string> areas;
            std::vector<std::size_t> lengths;
            std::vector<std::string> row;
            for (int c = 0; c < cols; ++c) {
                areas.push_back(bytes());
                lengths.push_back(areas.back().empty() ? 0 : rng() % (areas.back().size() + 1));
                row.push_back(areas.back().substr(0, lengths.back()));
            }
            const std::vector<std::string_view> spans(areas.begin(), areas.end());
            store.appendFromAreas(spans, lengths);
            ref.push_back(row);
        } else if (op == 21) { // the rows of another store, some changed there first
            RowStore other(cols);
            const std::size_t n = rng() % 40;
            for (std::size_t r = 0; r < n; ++r) {
                std::vector<std::string> row;
                for (int c = 0; c < cols; ++c)
                    row.push_back(bytes());
                other.append(views(row));
                ref.push_back(row);
            }
            if (n > 0 && rng() % 2 == 0) {
                const std::size_t r = rng() % n;
                const std::string v = bytes();
                other.set(r, 0, v);
                ref[ref.size() - n + r][0] = v;
            }
            store.appendRows(std::move(other));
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
        const std::optional<std::size_t> heapBefore = heapBytesInUse();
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
        const std::optional<std::size_t> heapAfter = heapBytesInUse();
        if (heapBefore && heapAfter) {
            const double perRow = (static_cast<double>(*heapAfter) - *heapBefore) / n;
            std::printf("%s: %.1f bytes of text, %.1f bytes of memory a row\n",
                        hint ? "hint" : "no hint", static_cast<double>(text) / n, perRow);
            EXPECT_LE(perRow, 0.6 * 143);
        }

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
