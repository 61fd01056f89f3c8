// The change journal: what a replay gives back after a run ended without a save, what it refuses,
// and that a journal which cannot be written never costs a change.
#include "core/checksum.h"
#include "core/contacts.h"
#include "core/journal.h"
#include "crashstates.h"
#include "faultfs.h"
#include "memfs.h"
#include "oserrors.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <cstdlib>
#endif

#include <algorithm>
#include <array>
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
using Row = std::array<std::string, 3>;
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
    std::string bytes;
    for (const Row& row : rows) {
        core::CONTACTS record;
        core::encodeRecord(record, row[0], row[1], row[2]);
        bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
    }
    return bytes;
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
    for (const auto& name : aside)
        contents.insert(fileAt(disk, name));
    EXPECT_EQ(contents.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Layers, JournalOn, testing::Values(Flavour::Posix, Flavour::Windows),
                         [](const auto& info) {
                             return std::string(info.param == Flavour::Posix ? "POSIX" : "Windows");
                         });

} // namespace
