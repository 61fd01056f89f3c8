// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The change journal: what a replay gives back after a run ended without a save, what it refuses,
// and that a journal which cannot be written never costs a change.
#include "core/checksum.h"
#include "core/contacts.h"
#include "core/journal.h"
#include "core/orderfile.h"
#include "crashstates.h"
#include "faultfs.h"
#include "memfs.h"
#include "ordertables.h"
#include "oserrors.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <cstdlib>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using memfs::Flavour;
using ordertest::Row;
using Rows = std::vector<Row>;

const std::string Folder = "/cafe/";
const std::string OrderFile = Folder + "nomers.dat";
const std::string JournalName = ".nomers.dat.journal";

// The table a replay changes, and the commands a user runs on it, each journaled as the orders
// window journals them.
struct Table : core::JournalTable {
    Rows rows;
    std::size_t rowCount() const override { return rows.size(); }
    std::string_view cell(std::size_t row, int column) const override {
        return rows[row][static_cast<std::size_t>(column)];
    }
    void appendRow(const std::array<std::string_view, 3>& cells) override {
        rows.push_back({std::string(cells[0]), std::string(cells[1]), std::string(cells[2])});
    }
    void deleteRow(std::size_t row) override {
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(row));
    }
    void permuteRows(std::span<const std::uint32_t> oldOfNew) override {
        Rows next;
        for (const std::uint32_t old : oldOfNew)
            next.push_back(rows[old]);
        rows = std::move(next);
    }
};

std::array<std::string_view, 3> cellsOf(const Row& row) {
    return {row[0], row[1], row[2]};
}

void add(Table& t, core::Journal& j, const std::string& name) {
    const Row row{name, "3", "Чизкейк"};
    t.rows.push_back(row);
    j.recordAdd(t.rows.size() - 1, cellsOf(row));
}
void remove(Table& t, core::Journal& j, std::size_t row) {
    const Row gone = t.rows[row];
    t.rows.erase(t.rows.begin() + static_cast<std::ptrdiff_t>(row));
    j.recordDelete(row, cellsOf(gone));
}
// Sorted by name, equal names reversed, as a sort may leave them: any permutation serves.
void sort(Table& t, core::Journal& j) {
    std::vector<std::uint32_t> order(t.rows.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return t.rows[a][0] != t.rows[b][0] ? t.rows[a][0] < t.rows[b][0] : a > b;
    });
    t.permuteRows(order);
    j.recordSort(order);
}

Rows baseRows(std::size_t n) {
    Rows rows;
    for (std::size_t i = 0; i < n; ++i)
        rows.push_back(
            {"Клиент " + std::to_string((i * 7) % 11), std::to_string(i % 10 + 1), "Кофе"});
    return rows;
}

std::string recordsOf(const Rows& rows) {
    return ordertest::recordsOf(ordertest::Table(rows));
}

// The stamp a load gives a file of these bytes: its size, the checksum of its whole records.
core::FileStamp stampOf(const std::string& bytes) {
    core::RecordChecksum sum;
    sum.add(0, bytes.data(), bytes.size() / core::RecordSize, core::RecordSize);
    return {bytes.size(), sum.value()};
}

// A folder with an order file of `rows` and nothing else.
memfs::Image folderWith(const Rows& rows) {
    memfs::Image image;
    image.entries["nomers.dat"] = 1;
    image.files[1] = recordsOf(rows);
    return image;
}

// A run that starts from the folder's order file (loaded whole) and replays what is there.
struct Start {
    Table table;
    core::Journal journal;
    core::ReplayResult replayed;
    Start(core::FileSystem& disk, const Rows& loaded, const core::FileStamp& stamp)
        : journal(OrderFile, disk) {
        table.rows = loaded;
        replayed = journal.replay(stamp, table);
    }
};

std::string fileAt(const memfs::MemFs& disk, const std::string& name) {
    const auto entry = disk.image().entries.find(name);
    return entry == disk.image().entries.end() ? std::string()
                                               : disk.image().files.at(entry->second);
}

std::vector<std::string> namesStartingWith(const memfs::MemFs& disk, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& [name, file] : disk.image().entries)
        if (name.starts_with(prefix))
            names.push_back(name);
    return names;
}

class JournalOn : public testing::TestWithParam<Flavour> {};

// Adds, deletes and sorts in any mix come back as the user last saw them, after a run that ended
// without a save; a second run goes on journaling where the first stopped.
TEST_P(JournalOn, GivesBackTheLastTableAfterARunWithoutASave) {
    const Rows base = baseRows(6);
    memfs::MemFs disk(GetParam(), folderWith(base), Folder);
    const core::FileStamp stamp = stampOf(fileAt(disk, "nomers.dat"));
    Rows expected;
    {
        Start first(disk, base, stamp);
        EXPECT_EQ(first.replayed.outcome, core::ReplayResult::Outcome::None);
        add(first.table, first.journal, "Анна");
        remove(first.table, first.journal, 2);
        sort(first.table, first.journal);
        add(first.table, first.journal, ""); // empty cells are cells too
        remove(first.table, first.journal, first.table.rows.size() - 1);
        add(first.table, first.journal, "Борис");
        EXPECT_TRUE(first.journal.active());
        expected = first.table.rows;
    } // killed: no save
    EXPECT_EQ(fileAt(disk, "nomers.dat"), recordsOf(base)) << "the order file is not written";
    {
        Start second(disk, base, stamp);
        EXPECT_EQ(second.replayed.outcome, core::ReplayResult::Outcome::Replayed);
        EXPECT_EQ(second.replayed.applied, 6u);
        EXPECT_FALSE(second.replayed.stopped);
        EXPECT_EQ(second.table.rows, expected);
        sort(second.table, second.journal);
        remove(second.table, second.journal, 0);
        expected = second.table.rows;
    }
    Start third(disk, base, stamp);
    EXPECT_EQ(third.replayed.applied, 8u);
    EXPECT_EQ(third.table.rows, expected);
}

// A save ends the journal, and the next change starts one against the file the save wrote; a
// table left empty ends it too, the file staying as it was.
TEST_P(JournalOn, EndsWithTheSaveAndStartsAgainstTheSavedFile) {
    const Rows base = baseRows(3);
    memfs::MemFs disk(GetParam(), folderWith(base), Folder);
    Rows savedRows, expected;
    {
        Start run(disk, base, stampOf(recordsOf(base)));
        add(run.table, run.journal, "Анна");
        savedRows = run.table.rows;

        run.journal.saved(stampOf(recordsOf(savedRows)));
        EXPECT_EQ(disk.image().entries.count(JournalName), 0u);
        add(run.table, run.journal, "Вера");
        sort(run.table, run.journal);
        expected = run.table.rows;
    }
    {
        Start next(disk, savedRows, stampOf(recordsOf(savedRows)));
        EXPECT_EQ(next.replayed.outcome, core::ReplayResult::Outcome::Replayed);
        EXPECT_EQ(next.replayed.applied, 2u) << "only what followed the save";
        EXPECT_EQ(next.table.rows, expected);
        while (!next.table.rows.empty())
            remove(next.table, next.journal, 0);
        next.journal.discard();
        EXPECT_EQ(disk.image().entries.count(JournalName), 0u);
    }
    Start last(disk, savedRows, stampOf(recordsOf(savedRows)));
    EXPECT_EQ(last.replayed.outcome, core::ReplayResult::Outcome::None);
    EXPECT_EQ(last.table.rows, savedRows) << "deleted to empty, the orders come back";
}

// A journal made against another file is never applied, nor removed: a restored backup of the
// same size, or an emptied file, keeps it aside under a name that says so, and the run journals
// on in a journal of its own.
TEST_P(JournalOn, MadeAgainstAnotherFileIsKeptAsideUnapplied) {
    const Rows base = baseRows(4);
    Rows backup = base;
    backup[1][0] = "Клиент X"; // as many bytes as before: the same size
    ASSERT_EQ(recordsOf(backup).size(), recordsOf(base).size());
    for (const Rows& loaded : {backup, Rows{}}) {
        memfs::MemFs disk(GetParam(), folderWith(base), Folder);
        std::string journalBytes;
        {
            Start run(disk, base, stampOf(recordsOf(base)));
            add(run.table, run.journal, "Анна");
            journalBytes = fileAt(disk, JournalName);
        }
        Start start(disk, loaded, stampOf(recordsOf(loaded)));
        EXPECT_EQ(start.replayed.outcome, core::ReplayResult::Outcome::Unmatched);
        EXPECT_EQ(start.table.rows, loaded);
        const auto aside = namesStartingWith(disk, JournalName + ".unmatched-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fileAt(disk, aside[0]), journalBytes);
        EXPECT_EQ(Folder + aside[0], start.replayed.aside);
        add(start.table, start.journal, "Вера");
        EXPECT_TRUE(start.journal.active());
        EXPECT_NE(fileAt(disk, JournalName), journalBytes);
    }
}

// One kept aside never replaces another, also within the same second.
TEST_P(JournalOn, KeptAsideNeverOverAnother) {
    const Rows base = baseRows(2);
    memfs::MemFs disk(GetParam(), folderWith(base), Folder);
    for (int round = 0; round < 3; ++round) {
        {
            Start run(disk, base, stampOf(recordsOf(base)));
            add(run.table, run.journal, "Анна " + std::to_string(round));
        }
        Start other(disk, {}, stampOf(""));
    }
    const auto aside = namesStartingWith(disk, JournalName + ".unmatched-");
    ASSERT_EQ(aside.size(), 3u);
    std::set<std::string> contents;
    for (const auto& name : aside) {
        contents.insert(fileAt(disk, name));
        EXPECT_FALSE(core::isTemporaryName(name, ".nomers.dat.")) << "swept by a save: " << name;
    }
    EXPECT_EQ(contents.size(), 3u);
    EXPECT_FALSE(core::isTemporaryName(JournalName, ".nomers.dat."));
}

// The stamp a journal names its file by is the same from a load as from the save that wrote the
// file, with one reader or several, and differs for a file of other bytes of the same size.
TEST_P(JournalOn, LoadAndSaveStampAFileAlike) {
    Table big;
    big.rows = baseRows(9 * core::LoadBlockRecords + 17); // ranges side by side for 4 readers
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, big.rows.size()}) {
        memfs::MemFs disk(GetParam(), {}, Folder);
        Table rows;
        rows.rows.assign(big.rows.begin(), big.rows.begin() + static_cast<std::ptrdiff_t>(n));
        const ordertest::Table source(rows.rows);
        const core::FileStamp saved =
            core::saveOrders(OrderFile, source, disk, core::SavePlan{n > 1000 ? 2u : 0u});
        EXPECT_EQ(saved, stampOf(recordsOf(rows.rows)));
        for (const unsigned readers : {1u, 4u}) {
            struct Sink : core::RowSink {
                void appendRow(std::string_view, std::string_view, std::string_view) override {}
            } sink;
            const core::LoadedFile loaded =
                core::loadOrders(OrderFile, sink, disk, core::LoadPlan{readers});
            EXPECT_EQ(loaded.stamp(), saved) << n << " rows, " << readers << " readers";
            EXPECT_FALSE(loaded.partialTail);
        }
    }
    EXPECT_NE(stampOf(recordsOf({{"ab", "1", ""}})), stampOf(recordsOf({{"ba", "1", ""}})));
    EXPECT_NE(stampOf(recordsOf({{"a", "1", ""}, {"b", "1", ""}})),
              stampOf(recordsOf({{"b", "1", ""}, {"a", "1", ""}})));
    // A tail shorter than a record counts in the size, and is told.
    memfs::Image image;
    image.entries["nomers.dat"] = 1;
    image.files[1] = recordsOf(baseRows(2)) + "xyz";
    memfs::MemFs disk(GetParam(), image, Folder);
    struct : core::RowSink {
        void appendRow(std::string_view, std::string_view, std::string_view) override {}
    } sink;
    const core::LoadedFile loaded = core::loadOrders(OrderFile, sink, disk);
    EXPECT_TRUE(loaded.partialTail);
    EXPECT_EQ(loaded.size, 2 * core::RecordSize + 3);
    EXPECT_EQ(loaded.checksum, stampOf(recordsOf(baseRows(2))).checksum);
}

// ---- Replay checks ---------------------------------------------------------------------------

using Bytes = std::vector<unsigned char>;

Bytes journalOf(const core::FileStamp& base,
                const std::vector<std::pair<unsigned char, Bytes>>& entries) {
    Bytes out =
        core::journal::frame(0, core::journal::HeaderFrame, core::journal::headerPayload(base));
    std::uint64_t index = 1;
    for (const auto& [type, payload] : entries) {
        const Bytes frame = core::journal::frame(index++, type, payload);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}
std::pair<unsigned char, Bytes> addOf(std::size_t before, const Row& row) {
    return {core::journal::AddFrame, core::journal::rowPayload(before, cellsOf(row))};
}
std::pair<unsigned char, Bytes> deleteOf(std::size_t index, const Row& row) {
    return {core::journal::DeleteFrame, core::journal::rowPayload(index, cellsOf(row))};
}
std::pair<unsigned char, Bytes> sortOf(const std::vector<std::uint32_t>& order) {
    return {core::journal::SortFrame, core::journal::sortPayload(order)};
}

memfs::Image withJournal(const Rows& base, const Bytes& journal) {
    memfs::Image image = folderWith(base);
    image.entries[JournalName] = 2;
    image.files[2] = std::string(journal.begin(), journal.end());
    return image;
}

struct CheckCase {
    const char* what;
    std::vector<std::pair<unsigned char, Bytes>> entries;
    std::size_t applied; // entries that pass their check, from the first
};

// Each entry is checked against the table it meets; the first that does not fit stops the
// replay, and nothing after it is applied, though it would fit. The journal is kept whole aside
// and the new one holds what was applied.
TEST_P(JournalOn, ReplayStopsAtTheFirstEntryThatDoesNotFit) {
    const Rows base = {{"Анна", "1", "Чай"}, {"Борис", "2", "Кофе"}, {"Вера", "3", "Сок"}};
    const Row extra{"Глеб", "4", "Чизкейк"};
    const std::vector<CheckCase> cases = {
        {"all fit", {deleteOf(1, base[1]), sortOf({1, 0}), addOf(2, extra)}, 3},
        {"a delete of another row's cells", {deleteOf(1, base[2]), addOf(3, extra)}, 0},
        {"a delete of a cell that differs in one byte",
         {addOf(3, extra), deleteOf(0, {"Анна", "1", "Чаи"}), sortOf({0, 1, 2, 3})},
         1},
        {"a delete past the last row", {deleteOf(3, extra)}, 0},
        {"an add on another row count", {addOf(2, extra), deleteOf(0, base[0])}, 0},
        {"a sort of another row count", {sortOf({1, 0}), deleteOf(0, base[0])}, 0},
        {"a sort that takes a row twice", {sortOf({0, 0, 2})}, 0},
        {"a sort past the rows", {addOf(3, extra), sortOf({0, 1, 2, 4})}, 1},
        {"a kind unknown here", {addOf(3, extra), {9, Bytes{1, 2, 3}}, addOf(4, extra)}, 1},
        {"a payload cut inside a cell", {{core::journal::AddFrame, Bytes(10, 0)}}, 0},
    };
    const core::FileStamp stamp = stampOf(recordsOf(base));
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes journal = journalOf(stamp, c.entries);
        // What applying the first `applied` entries by hand gives.
        Table expected;
        expected.rows = base;
        {
            memfs::MemFs prefixDisk(
                GetParam(),
                withJournal(base, journalOf(stamp, {c.entries.begin(),
                                                    c.entries.begin() +
                                                        static_cast<std::ptrdiff_t>(c.applied)})),
                Folder);
            Start prefix(prefixDisk, base, stamp);
            ASSERT_EQ(prefix.replayed.applied, c.applied);
            ASSERT_FALSE(prefix.replayed.stopped);
            expected.rows = prefix.table.rows;
        }
        memfs::MemFs disk(GetParam(), withJournal(base, journal), Folder);
        {
            Start start(disk, base, stamp);
            EXPECT_EQ(start.replayed.outcome, core::ReplayResult::Outcome::Replayed);
            EXPECT_EQ(start.replayed.applied, c.applied);
            EXPECT_EQ(start.replayed.stopped, c.applied < c.entries.size());
            EXPECT_EQ(start.table.rows, expected.rows);
            const auto aside = namesStartingWith(disk, JournalName + ".failed-check-");
            EXPECT_EQ(aside.size(), start.replayed.stopped ? 1u : 0u);
            if (!aside.empty()) {
                EXPECT_EQ(fileAt(disk, aside[0]), std::string(journal.begin(), journal.end()));
            }
            add(start.table, start.journal, "Дина");
            expected.rows = start.table.rows;
        }
        Start next(disk, base, stamp);
        EXPECT_FALSE(next.replayed.stopped);
        EXPECT_EQ(next.table.rows, expected.rows)
            << "the new journal goes on from what was applied";
    }
}

// A last entry cut anywhere (a kill or a power loss in the middle of its write), or with any
// byte changed, is ignored whole and cut off; the next entry follows the last whole one.
TEST_P(JournalOn, ATornLastEntryIsIgnoredWhole) {
    const Rows base = baseRows(3);
    const core::FileStamp stamp = stampOf(recordsOf(base));
    const Row extra{"Глеб", "4", "Чизкейк"};
    const Bytes whole = journalOf(stamp, {addOf(3, extra), sortOf({3, 2, 1, 0})});
    const Bytes kept = journalOf(stamp, {addOf(3, extra)});
    Rows expected = base;
    expected.push_back(extra);
    std::vector<Bytes> torn;
    for (std::size_t cut = kept.size() + 1; cut < whole.size(); ++cut)
        torn.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    for (std::size_t at = kept.size(); at < whole.size(); ++at) {
        Bytes changed = whole;
        changed[at] ^= 0x40;
        torn.push_back(changed);
    }
    for (const Bytes& journal : torn) {
        SCOPED_TRACE(journal.size());
        memfs::MemFs disk(GetParam(), withJournal(base, journal), Folder);
        Rows after;
        {
            Start start(disk, base, stamp);
            EXPECT_EQ(start.replayed.applied, 1u);
            EXPECT_FALSE(start.replayed.stopped);
            EXPECT_TRUE(start.replayed.tornTail);
            EXPECT_EQ(start.table.rows, expected);
            EXPECT_EQ(fileAt(disk, JournalName), std::string(kept.begin(), kept.end()));
            remove(start.table, start.journal, 0);
            after = start.table.rows;
        }
        Start next(disk, base, stamp);
        EXPECT_EQ(next.replayed.applied, 2u);
        EXPECT_FALSE(next.replayed.tornTail);
        EXPECT_EQ(next.table.rows, after);
    }
}

// A journal whose header never reached the disk whole holds no entry: it is removed. One that
// is longer than a header but whose header is unreadable might hold orders: kept aside.
TEST_P(JournalOn, AnUnreadableHeader) {
    const Rows base = baseRows(2);
    const core::FileStamp stamp = stampOf(recordsOf(base));
    const Bytes header = journalOf(stamp, {});
    for (std::size_t cut = 0; cut < header.size(); ++cut) {
        memfs::MemFs disk(
            GetParam(),
            withJournal(base,
                        Bytes(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(cut))),
            Folder);
        Start start(disk, base, stamp);
        EXPECT_EQ(start.replayed.outcome, core::ReplayResult::Outcome::Empty) << cut;
        EXPECT_EQ(disk.image().entries.count(JournalName), 0u);
        EXPECT_EQ(start.table.rows, base);
    }
    Bytes damaged = journalOf(stamp, {addOf(2, {"Анна", "1", "Чай"})});
    damaged[3] ^= 1;
    memfs::MemFs disk(GetParam(), withJournal(base, damaged), Folder);
    Start start(disk, base, stamp);
    EXPECT_EQ(start.replayed.outcome, core::ReplayResult::Outcome::Unmatched);
    EXPECT_EQ(start.table.rows, base);
    EXPECT_EQ(namesStartingWith(disk, JournalName + ".unmatched-").size(), 1u);
}

// ---- Power loss ------------------------------------------------------------------------------

// Every state a power loss may leave while `change` runs on a start from `before` (held durably),
// replayed by the next start: each gives one of `allowedAfter()`; once `change` returned, the last
// of them unless `lastOnceReturned` is false. Returns how many states were explored.
std::size_t expectEveryState(Flavour flavour, const memfs::Image& before, const Rows& loaded,
                             const std::function<void(memfs::MemFs&, Start&)>& change,
                             const std::function<std::vector<Rows>()>& allowedAfter,
                             bool lastOnceReturned,
                             const std::function<void(memfs::MemFs&, Rows&)>& load = nullptr) {
    memfs::MemFs disk(flavour, before, Folder);
    {
        Start run(disk, loaded, stampOf(fileAt(disk, "nomers.dat")));
        change(disk, run);
    }
    const std::vector<Rows> allowed = allowedAfter(); // known once `change` ran
    std::size_t broken = 0;
    std::string firstBreak;
    const std::size_t states = crashstates::forEachState(
        before, disk.trace(),
        [&](const memfs::Image& image, const std::function<std::string()>& how, bool returned) {
            memfs::MemFs after(flavour, image, Folder);
            Rows rows = loaded;
            if (load)
                load(after, rows);
            Start next(after, rows, stampOf(fileAt(after, "nomers.dat")));
            const auto found = std::find(allowed.begin(), allowed.end(), next.table.rows);
            const bool ok = found != allowed.end() &&
                            (!returned || !lastOnceReturned || found + 1 == allowed.end());
            if (!ok && broken++ == 0)
                firstBreak = how() + ": the replay gave " + std::to_string(next.table.rows.size()) +
                             " rows, another table";
        });
    EXPECT_EQ(broken, 0u) << firstBreak;
    return states;
}

// The journal as the disk holds it after these commands on a start from `base`, all returned.
memfs::Image afterCommands(Flavour flavour, const Rows& base,
                           const std::function<void(Start&)>& commands, Rows& table) {
    memfs::MemFs disk(flavour, folderWith(base), Folder);
    Start run(disk, base, stampOf(recordsOf(base)));
    commands(run);
    table = run.table.rows;
    return disk.image();
}

// A power loss in the middle of any journal append (the journal's first, which makes it, a later
// one, one after a torn end was cut off) leaves a journal whose replay gives the table with that
// entry or without it, never another; on POSIX, with it once the command has returned.
TEST_P(JournalOn, EveryPowerLossOfAnAppendGivesTheTableWithOrWithoutIt) {
    const Flavour flavour = GetParam();
    // Windows has no sync of the folder: the journal's creation itself may be lost after its
    // first command returned (as a save may be), so that command may come back undone.
    const bool posix = flavour == Flavour::Posix;
    const Rows base = baseRows(5);
    const std::string longName(5000, 'x'); // an entry over two blocks of the disk
    std::size_t states = 0;

    // The first entry, which creates the journal.
    Rows before = base, after;
    states += expectEveryState(
        flavour, folderWith(base), base,
        [&](memfs::MemFs&, Start& run) {
            add(run.table, run.journal, longName);
            after = run.table.rows;
        },
        [&] {
            return std::vector<Rows>{before, after};
        },
        posix);

    // Each later append on its own, from a journal of two entries.
    Rows table;
    const memfs::Image two = afterCommands(
        flavour, base,
        [&](Start& run) {
            add(run.table, run.journal, "Анна");
            remove(run.table, run.journal, 0);
        },
        table);
    const std::vector<std::function<void(Start&)>> appends = {
        [&](Start& run) { add(run.table, run.journal, longName); },
        [&](Start& run) { remove(run.table, run.journal, 2); },
        [&](Start& run) { sort(run.table, run.journal); },
    };
    for (const auto& append : appends) {
        Rows result;
        states += expectEveryState(
            flavour, two, base,
            [&](memfs::MemFs&, Start& run) {
                append(run);
                result = run.table.rows;
            },
            [&] {
                return std::vector<Rows>{table, result};
            },
            true);
    }

    // A torn end cut off at the start, then an append over where it lay.
    memfs::Image torn = two;
    const int journalFile = torn.entries.at(JournalName);
    torn.files[journalFile] += std::string(300, '\x5a');
    Rows result;
    states += expectEveryState(
        flavour, torn, base,
        [&](memfs::MemFs&, Start& run) {
            EXPECT_TRUE(run.replayed.tornTail);
            add(run.table, run.journal, "Вера");
            result = run.table.rows;
        },
        [&] {
            return std::vector<Rows>{table, result};
        },
        true);
    std::printf("journal appends, %s: %zu power-loss states explored\n",
                posix ? "POSIX" : "Windows", states);
}

// A power loss while the window's close saves and ends the journal: every state gives the saved
// table (the file saved, or the old one with its journal). On Windows, as for any save, the
// replace may be lost after the save returned: then the orders before it come back whole.
TEST_P(JournalOn, EveryPowerLossOfASaveThatEndsTheJournalGivesTheSavedTable) {
    const Flavour flavour = GetParam();
    const Rows base = baseRows(40);
    Rows table;
    const memfs::Image journaled = afterCommands(
        flavour, base,
        [&](Start& run) {
            add(run.table, run.journal, "Анна");
            sort(run.table, run.journal);
            remove(run.table, run.journal, 3);
        },
        table);
    const auto loadFile = [](memfs::MemFs& disk, Rows& rows) {
        ordertest::Table sink;
        core::loadOrders(OrderFile, sink, disk);
        rows = std::move(sink.rows);
    };
    Rows loaded;
    memfs::MemFs start(flavour, journaled, Folder);
    loadFile(start, loaded);
    ASSERT_EQ(loaded, base);
    std::vector<Rows> allowed = {table};
    if (flavour == Flavour::Windows)
        allowed.insert(allowed.begin(), base);
    const std::size_t states = expectEveryState(
        flavour, journaled, base,
        [&](memfs::MemFs& disk, Start& run) {
            run.table.rows = table; // what the replay gave
            run.journal.saved(core::saveOrders(OrderFile, ordertest::Table(run.table.rows), disk));
        },
        [&] { return allowed; }, flavour == Flavour::Posix, loadFile);
    std::printf("a save that ends the journal, %s: %zu power-loss states explored\n",
                flavour == Flavour::Posix ? "POSIX" : "Windows", states);
}

INSTANTIATE_TEST_SUITE_P(Layers, JournalOn, testing::Values(Flavour::Posix, Flavour::Windows),
                         [](const auto& info) {
                             return std::string(info.param == Flavour::Posix ? "POSIX" : "Windows");
                         });

// ---- On the real file system ------------------------------------------------------------------

// A fresh folder per test, with an order file of three orders.
class JournalOnDisk : public testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        std::string pattern;
        do
            pattern = core::temporaryName(testing::TempDir(), "ventola-journal.");
        while (!fs::create_directory(ostest::path(pattern)));
#else
        std::string pattern = testing::TempDir() + "ventola-journal.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
#endif
        dir = pattern + "/";
        file = dir + "nomers.dat";
        base = baseRows(3);
        const std::string bytes = recordsOf(base);
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
        std::fclose(out);
        stamp = stampOf(bytes);
    }
    void TearDown() override {
        fs::remove_all(ostest::path(dir));
    }

    std::size_t entries() const {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(ostest::path(dir)))
            n += entry.path().filename() != "nomers.dat" ? 1 : 0;
        return n;
    }

    std::string dir, file;
    Rows base;
    core::FileStamp stamp;
};

// What a user runs in one session: the table after each command is one state of the history.
std::vector<Rows> session(Table& table, core::Journal& journal) {
    std::vector<Rows> states{table.rows};
    add(table, journal, "Анна");
    states.push_back(table.rows);
    remove(table, journal, 1);
    states.push_back(table.rows);
    sort(table, journal);
    states.push_back(table.rows);
    add(table, journal, "Борис");
    states.push_back(table.rows);
    return states;
}

// A journal that cannot be written (each of its calls failing in turn, with a full disk) changes
// no command: each still changes the table as it would without a journal. What the next start
// gets back is the table after one of the session's commands, never a mixture; and after the
// next save the journal works again.
TEST_F(JournalOnDisk, ThatCannotBeWrittenChangesNoCommand) {
    Table plain;
    plain.rows = base;
    core::Journal unused(file); // never told of a load: journals nothing
    const std::vector<Rows> states = session(plain, unused);
    for (const faultfs::Op op :
         {faultfs::Op::PathKind, faultfs::Op::OpenHeld, faultfs::Op::WriteAt, faultfs::Op::SyncData,
          faultfs::Op::SyncDirectory, faultfs::Op::Remove}) {
        const int met =
            faultfs::eachCallFailing(op, oserr::DiskFull, [&](faultfs::FaultFs& faulty, int k) {
                SCOPED_TRACE(std::string(faultfs::opName(op)) + " #" + std::to_string(k));
                // A session with one command of each kind, then a save, then one more command.
                Rows afterSave;
                {
                    Table table;
                    table.rows = base;
                    core::Journal journal(file, faulty);
                    journal.replay(stamp, table);
                    EXPECT_EQ(session(table, journal), states);
                    journal.saved(stamp); // as if the file had been written with the same orders
                    table.rows = base;
                    add(table, journal, "Вера");
                    afterSave = table.rows;
                    if (!faulty.fired() || op == faultfs::Op::Remove) {
                        EXPECT_TRUE(journal.active());
                    }
                }
                Table next;
                next.rows = base;
                core::Journal again(file);
                again.replay(stamp, next);
                if (faulty.fired()) {
                    EXPECT_TRUE(next.rows == afterSave || next.rows == base) << "at most the add";
                } else {
                    EXPECT_EQ(next.rows, afterSave);
                }
                again.discard();
                for (const auto& entry : fs::directory_iterator(ostest::path(dir)))
                    if (entry.path().filename() != "nomers.dat")
                        fs::remove(entry.path());
            });
        EXPECT_GT(met, 0) << faultfs::opName(op);
    }
    // A session cut short by the kill: what the journal held by then, a state of the session.
    for (int k = 1; k <= 5; ++k) {
        faultfs::FaultFs faulty;
        faulty.failAt(faultfs::Op::WriteAt, k, oserr::DiskFull);
        {
            Table table;
            table.rows = base;
            core::Journal journal(file, faulty);
            journal.replay(stamp, table);
            EXPECT_EQ(session(table, journal), states);
        }
        Table next;
        next.rows = base;
        core::Journal again(file);
        again.replay(stamp, next);
        // The first write is the journal's header: its failure leaves no entry at all.
        EXPECT_EQ(next.rows, states[static_cast<std::size_t>(std::max(k - 2, 0))])
            << "the entries before it";
        again.discard();
    }
}

// Two programs on one folder never write one journal, nor apply one's changes to the other's
// table: the one that holds it journals, the other neither replays nor journals in this run.
TEST_F(JournalOnDisk, TwoProgramsNeverShareOne) {
    Rows expected;
    {
        Table a, b;
        a.rows = b.rows = base;
        core::Journal ja(file), jb(file);
        EXPECT_EQ(ja.replay(stamp, a).outcome, core::ReplayResult::Outcome::None);
        EXPECT_EQ(jb.replay(stamp, b).outcome, core::ReplayResult::Outcome::None);
        add(a, ja, "Анна"); // a's journal from here on
        add(b, jb, "Борис");
        remove(b, jb, 0);
        EXPECT_TRUE(ja.active());
        EXPECT_FALSE(jb.active());
        sort(a, ja);
        expected = a.rows;
        // A third program started now finds it held: no replay, no journal.
        Table c;
        c.rows = base;
        core::Journal jc(file);
        EXPECT_EQ(jc.replay(stamp, c).outcome, core::ReplayResult::Outcome::Held);
        EXPECT_EQ(c.rows, base);
        add(c, jc, "Вера");
        EXPECT_FALSE(jc.active());
        // b's save ends no journal of a's.
        jb.saved(stampOf(recordsOf(b.rows)));
        EXPECT_EQ(entries(), 1u);
    }
    Table next;
    next.rows = base;
    core::Journal j(file);
    EXPECT_EQ(j.replay(stamp, next).applied, 2u);
    EXPECT_EQ(next.rows, expected);
}

#ifndef _WIN32
// The journal holds the orders too: it is never readable by more people than the order file.
TEST_F(JournalOnDisk, IsNeverWiderThanTheOrderFile) {
    for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0664)}) {
        fs::permissions(ostest::path(file), mode);
        Table table;
        table.rows = base;
        core::Journal journal(file);
        journal.replay(stamp, table);
        add(table, journal, "Анна");
        const fs::perms made = fs::status(ostest::path(core::journalPath(file))).permissions();
        EXPECT_EQ(made & ~mode, fs::perms::none) << std::oct << static_cast<int>(made);
        journal.discard();
    }
}
#endif

// A journal left by a program that ended without a save, found by another that had started
// before it was made: kept aside whole, never taken over nor mixed with this program's entries.
TEST_F(JournalOnDisk, OneLeftByAnotherRunIsKeptAside) {
    Table a, b;
    a.rows = b.rows = base;
    core::Journal jb(file);
    EXPECT_EQ(jb.replay(stamp, b).outcome, core::ReplayResult::Outcome::None);
    {
        core::Journal ja(file);
        ja.replay(stamp, a);
        add(a, ja, "Анна");
    } // a killed
    std::vector<std::string> names;
    add(b, jb, "Борис");
    EXPECT_TRUE(jb.active());
    for (const auto& entry : fs::directory_iterator(ostest::path(dir)))
        names.push_back(ostest::text(entry.path().filename()));
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], JournalName);
    EXPECT_TRUE(names[1].starts_with(JournalName + ".unreplayed-")) << names[1];
    EXPECT_EQ(names[2], "nomers.dat");
}

} // namespace
