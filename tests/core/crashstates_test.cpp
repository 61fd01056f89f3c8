// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Power loss during a save: every crash state of the recorded POSIX and Windows sequences, loaded
// with the real loader, holds the old orders whole or the new ones whole, and saves again.
#include "core/contacts.h"
#include "core/inouterror.h"
#include "core/orderfile.h"
#include "crashstates.h"
#include "memfs.h"
#include "ordertables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using memfs::Event;
using memfs::Flavour;
using memfs::Image;
using ordertest::recordsOf;
using ordertest::Table;

Table tableOf(std::size_t count, const std::string& tag) {
    Table table;
    for (std::size_t i = 0; i < count; ++i)
        table.rows.push_back(
            {"Клиент " + tag + std::to_string(i), std::to_string(i % 10 + 1), "Чизкейк"});
    return table;
}

const char* nameOf(Flavour flavour) {
    return flavour == Flavour::Posix ? "POSIX" : "Windows";
}

const std::string Folder = "/cafe/";
const std::string OrderFile = Folder + "nomers.dat";

// The error code of an operation, 0 when it raised none.
int codeOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const core::EInOutError& e) {
        return e.code();
    }
    return 0;
}

// One save: the disk before it, and what the save did, operation by operation.
struct Recording {
    Image before;
    std::vector<Event> trace;
};

// Saves `next` over `old` (none: no order file yet), beside a leftover of a dead save if asked.
Recording record(Flavour flavour, const std::optional<Table>& old, const Table& next,
                 bool leftover) {
    Image before;
    if (old) {
        before.entries["nomers.dat"] = 1;
        before.files[1] = recordsOf(*old);
    }
    if (leftover) {
        before.entries[".nomers.dat.k1lled.tmp"] = 2;
        before.files[2] = recordsOf(tableOf(3, "dead")).substr(0, 300);
    }
    memfs::MemFs fs(flavour, before, Folder);
    const int code = codeOf([&] { core::saveOrders(OrderFile, next, fs); });
    if (code != 0 || fs.openHandles() != 0)
        throw std::logic_error("the recorded save failed");
    return {before, fs.trace()};
}

struct Figures {
    std::size_t states = 0;                    // every state of every crash point
    std::size_t distinct = 0;                  // of them, the different disks
    std::size_t old = 0, fresh = 0, other = 0; // per distinct disk
    std::size_t oldOnceReturned = 0; // the save had returned, yet the old orders came back
    std::size_t failedNextSaves = 0; // the next save failed, or left more than the order file
    std::string firstBreak;          // the first state that breaks the rule, and how it came
};

// Loads every state of `recording` and saves `next` there again.
Figures explore(Flavour flavour, const Recording& recording, const Table& old, const Table& fresh) {
    enum class Found { Old, New, Other };
    std::map<std::string, Found> seen; // a disk's bytes -> what it held
    Figures figures;
    const Table next = tableOf(2, "next");
    figures.states = crashstates::forEachState(
        recording.before, recording.trace,
        [&](const Image& image, const std::function<std::string()>& how, bool returned) {
            std::string key;
            for (const auto& [name, file] : image.entries)
                key += name + '\0' + image.files.at(file) + '\0';
            auto known = seen.find(key);
            if (known == seen.end()) {
                ++figures.distinct;
                memfs::MemFs disk(flavour, image, Folder);
                Table loaded;
                const int code = codeOf([&] { core::loadOrders(OrderFile, loaded, disk); });
                const Found found = code == 0 && loaded.rows == old.rows     ? Found::Old
                                    : code == 0 && loaded.rows == fresh.rows ? Found::New
                                                                             : Found::Other;
                (found == Found::Old   ? figures.old
                 : found == Found::New ? figures.fresh
                                       : figures.other)++;
                if (found == Found::Other && figures.firstBreak.empty())
                    figures.firstBreak = how() + "; the load gave " +
                                         (code ? "error " + std::to_string(code)
                                               : std::to_string(loaded.rows.size()) + " rows") +
                                         ", neither the old " + std::to_string(old.rows.size()) +
                                         " nor the new " + std::to_string(fresh.rows.size());
                // The next save there succeeds and leaves the order file alone in the folder.
                Table again;
                const bool saved = codeOf([&] { core::saveOrders(OrderFile, next, disk); }) == 0 &&
                                   codeOf([&] { core::loadOrders(OrderFile, again, disk); }) == 0 &&
                                   again.rows == next.rows && disk.image().entries.size() == 1;
                if (!saved) {
                    ++figures.failedNextSaves;
                    if (figures.firstBreak.empty())
                        figures.firstBreak = how() + "; the next save failed there";
                }
                known = seen.emplace(key, found).first;
            }
            if (returned && known->second == Found::Old)
                ++figures.oldOnceReturned;
        });
    return figures;
}

void add(Figures& sum, const Figures& f) {
    sum.states += f.states;
    sum.distinct += f.distinct;
    sum.old += f.old;
    sum.fresh += f.fresh;
    sum.other += f.other;
    sum.oldOnceReturned += f.oldOnceReturned;
    sum.failedNextSaves += f.failedNextSaves;
    if (sum.firstBreak.empty())
        sum.firstBreak = f.firstBreak;
}

// Tables of a few 4 KiB blocks keep every combination enumerable: the new tables end inside a
// block, just past one, and on four; the old ones are missing, one record, three blocks.
struct Scenario {
    std::size_t oldRows; // 0: no order file yet
    std::size_t newRows;
    bool leftover;
};
constexpr std::array<Scenario, 10> Scenarios = {{{0, 1, false},
                                                 {0, 86, false},
                                                 {1, 1, false},
                                                 {1, 29, false},
                                                 {1, 86, false},
                                                 {60, 1, false},
                                                 {60, 29, false},
                                                 {60, 86, false},
                                                 {60, 29, true},
                                                 {0, 29, true}}};

Figures exploreAll(Flavour flavour,
                   const std::function<void(std::vector<Event>&)>& change = nullptr) {
    Figures sum;
    for (const Scenario& s : Scenarios) {
        const std::optional<Table> old =
            s.oldRows ? std::optional<Table>(tableOf(s.oldRows, "old")) : std::nullopt;
        Recording recording = record(flavour, old, tableOf(s.newRows, "new"), s.leftover);
        if (change)
            change(recording.trace);
        add(sum, explore(flavour, recording, old.value_or(Table{}), tableOf(s.newRows, "new")));
    }
    return sum;
}

void print(const char* what, Flavour flavour, const Figures& f) {
    std::printf("crash states, %s, %s save: %zu explored (%zu different disks): %zu old, %zu new, "
                "%zu neither; once the save had returned, %zu held the old orders\n",
                what, nameOf(flavour), f.states, f.distinct, f.old, f.fresh, f.other,
                f.oldOnceReturned);
}

class CrashStates : public testing::TestWithParam<Flavour> {};

// The save as it is.
// POSIX: every state holds the old orders whole or the new ones whole, and once the save has
// returned, the new ones: the sync of the folder made the rename durable.
// Windows (replace through MoveFileExW or ReplaceFileW, no sync of the folder): the new file's
// data is flushed (FlushFileBuffers) before the replace is issued, so whatever entries land, the
// order file holds the old orders whole or the new ones whole, and a new file left beside it is
// removed by the next save. Not guaranteed: that a save which returned survives a power loss
// soon after. With nothing to sync the folder, the replace may still be lost and the old orders
// come back whole (the states counted "once the save had returned"); MOVEFILE_WRITE_THROUGH is
// documented to flush only a move made as a copy and a delete, and is not relied on here.
TEST_P(CrashStates, EveryStateHoldsTheOldOrdersOrTheNew) {
    const Figures f = exploreAll(GetParam());
    print("the order file", GetParam(), f);
    EXPECT_EQ(f.other, 0u) << f.firstBreak;
    EXPECT_EQ(f.failedNextSaves, 0u) << f.firstBreak;
    EXPECT_GT(f.old, 0u);
    EXPECT_GT(f.fresh, 0u);
    if (GetParam() == Flavour::Posix) {
        EXPECT_EQ(f.oldOnceReturned, 0u);
    }
}

// The explorer itself: saves made unsafe by dropping or moving an operation are reported, with
// the state that breaks them.
struct Breakage {
    const char* what;
    std::function<void(std::vector<Event>&)> change;
    bool mixes;      // some state holds neither table
    bool losesSaves; // some save that returned comes back old (where none mixes)
};

void dropAll(std::vector<Event>& trace, Event::Kind kind) {
    std::erase_if(trace, [&](const Event& e) { return e.kind == kind; });
}

void renameBeforeFlush(std::vector<Event>& trace) {
    const auto flush = std::find_if(trace.begin(), trace.end(),
                                    [](const Event& e) { return e.kind == Event::Flush; });
    const auto rename = std::find_if(trace.begin(), trace.end(),
                                     [](const Event& e) { return e.kind == Event::Rename; });
    if (flush < rename)
        std::rotate(flush, rename, rename + 1);
}

TEST_P(CrashStates, AnUnsafeSaveIsFound) {
    const std::vector<Breakage> breakages = {
        {"without its flush", [](auto& t) { dropAll(t, Event::Flush); }, true, false},
        {"with the rename before the flush", renameBeforeFlush, true, false},
        {"without the folder's sync", [](auto& t) { dropAll(t, Event::SyncDirectory); }, false,
         GetParam() == Flavour::Posix}};
    for (const Breakage& b : breakages) {
        const Figures f = exploreAll(GetParam(), b.change);
        print(b.what, GetParam(), f);
        EXPECT_EQ(f.other > 0, b.mixes) << b.what;
        if (b.mixes) {
            EXPECT_FALSE(f.firstBreak.empty());
            std::printf("  breaks: %s\n", f.firstBreak.c_str());
        }
        if (!b.mixes && GetParam() == Flavour::Posix) {
            EXPECT_EQ(f.oldOnceReturned > 0, b.losesSaves) << b.what;
        }
    }
}

// A save that keeps the old file aside (its load failed, or it ends in a partial record): every
// state has an order file holding the old orders whole or the new ones whole, and wherever the
// order file holds the new ones, the old bytes, exactly, are under a second name beside it.
struct KeepFigures {
    std::size_t states = 0;
    std::size_t old = 0, fresh = 0, other = 0;
    std::size_t lost = 0; // the new orders in place, the old bytes nowhere
    std::size_t returnedWithoutKept = 0;
    std::string firstBreak;
};

KeepFigures exploreKeeping(Flavour flavour, crashstates::EntryOrder order, bool hardLinks) {
    KeepFigures figures;
    for (const std::size_t newRows : {std::size_t{1}, std::size_t{29}, std::size_t{86}}) {
        for (const bool tail : {false, true}) {
            const Table old = tableOf(60, "old");
            const std::string oldBytes = recordsOf(old) + (tail ? "tail" : "");
            const Table fresh = tableOf(newRows, "new");
            Image before;
            before.entries["nomers.dat"] = 1;
            before.files[1] = oldBytes;
            memfs::MemFs fs(flavour, before, Folder);
            fs.hardLinks = hardLinks; // without: the old file is copied under its second name
            const int code = codeOf([&] {
                core::saveOrders(OrderFile, fresh, fs, core::SavePlan{0},
                                 tail ? core::OldContent::Read : core::OldContent::Unread);
            });
            if (code != 0 || fs.openHandles() != 0 || fs.image().entries.size() != 2)
                throw std::logic_error("the recorded save failed or kept nothing");
            figures.states += crashstates::forEachState(
                before, fs.trace(),
                [&](const Image& image, const std::function<std::string()>& how, bool returned) {
                    memfs::MemFs disk(flavour, image, Folder);
                    Table loaded;
                    const int loadCode = codeOf([&] { core::loadOrders(OrderFile, loaded, disk); });
                    const bool hasOld = image.entries.count("nomers.dat") != 0 &&
                                        image.files.at(image.entries.at("nomers.dat")) == oldBytes;
                    bool keptOld = false;
                    for (const auto& [name, file] : image.entries)
                        keptOld =
                            keptOld || (name != "nomers.dat" && image.files.at(file) == oldBytes);
                    const bool isNew = !hasOld && loadCode == 0 && loaded.rows == fresh.rows;
                    (hasOld ? figures.old : isNew ? figures.fresh : figures.other)++;
                    const bool broken = !hasOld && (!isNew || !keptOld);
                    figures.lost += isNew && !keptOld ? 1 : 0;
                    figures.returnedWithoutKept += returned && !keptOld ? 1 : 0;
                    if (broken && figures.firstBreak.empty())
                        figures.firstBreak = how();
                },
                order);
        }
    }
    return figures;
}

TEST_P(CrashStates, AKeepingSaveNeverLosesTheOldBytes) {
    using crashstates::EntryOrder;
    for (const bool hardLinks : {true, false}) {
        const char* const how = hardLinks ? "a link" : "a copy";
        const KeepFigures any = exploreKeeping(GetParam(), EntryOrder::Any, hardLinks);
        std::printf(
            "crash states, a save that keeps the old file as %s, %s: %zu explored: %zu old, "
            "%zu new, %zu neither; %zu with the new orders and the old bytes lost\n",
            how, nameOf(GetParam()), any.states, any.old, any.fresh, any.other, any.lost);
        EXPECT_EQ(any.other, 0u) << any.firstBreak;
        EXPECT_GT(any.old, 0u);
        EXPECT_GT(any.fresh, 0u);
        if (GetParam() == Flavour::Posix) {
            // The sync after the link puts the second name on the disk before the rename is made.
            EXPECT_EQ(any.lost, 0u) << any.firstBreak;
            EXPECT_EQ(any.returnedWithoutKept, 0u);
        } else {
            // Windows has no sync of a folder: where its entries may land in any order, the rename
            // may land without the link. Where they land in the order made, as a file system that
            // journals them does, the old bytes are never lost.
            EXPECT_GT(any.lost, 0u) << "the weak model no longer finds the lost link";
            const KeepFigures inOrder = exploreKeeping(GetParam(), EntryOrder::AsMade, hardLinks);
            std::printf("  with the entries landing in the order made: %zu explored, %zu lost\n",
                        inOrder.states, inOrder.lost);
            EXPECT_EQ(inOrder.other, 0u) << inOrder.firstBreak;
            EXPECT_EQ(inOrder.lost, 0u) << inOrder.firstBreak;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, CrashStates, testing::Values(Flavour::Posix, Flavour::Windows),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

} // namespace
