// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Two programs on one order file: while one saves, the other's load or save fails with 5 rather
// than interleaving, and the file always holds one program's whole table.
#include "core/inouterror.h"
#include "core/orderfile.h"
#include "faultfs.h"
#include "ordertables.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <chrono>
#include <future>
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using ordertest::Table;

// A table whose every row names its owner, so a mixture shows.
Table ownedBy(const std::string& owner, std::size_t rows) {
    return Table(std::vector<ordertest::Row>(rows, {owner, "7", "7"}));
}

// "A", "B", or "" when the table loaded is not one program's whole table.
std::string wholeTableOf(const Table& loaded, std::size_t rows) {
    if (loaded.rows.size() != rows)
        return "";
    for (const auto& row : loaded.rows)
        if (row[0] != loaded.rows.front()[0])
            return "";
    return loaded.rows.front()[0];
}

// The third program's load, while the two save: one program's whole table, or refused with 5.
void loadOnce(const std::string& path, int& loads, int& refused) {
    Table seen;
    try {
        core::loadOrders(path, seen);
        ++loads;
        const std::string owner = wholeTableOf(seen, 5000);
        EXPECT_TRUE(owner == "A" || owner == "B") << "a load saw a mixed or partial table";
    } catch (const core::EInOutError& e) {
        EXPECT_EQ(e.code(), 5);
        ++refused;
    }
}

// Once both have ended: one program's whole table, and nothing beside the order file (no
// program's unfinished new file).
void expectOneWholeTable(const fs::path& dir, const std::string& path) {
    Table last;
    core::loadOrders(path, last);
    const std::string owner = wholeTableOf(last, 5000);
    EXPECT_TRUE(owner == "A" || owner == "B");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

#ifndef _WIN32

// How a saver ends: 0 when every save either succeeded or was refused with 5.
constexpr int OtherError = 255; // a save failed with another error, or a signal was lost
constexpr int NotRefused = 254; // the save made to meet the other's was not refused

// What a saver did, sent to the parent before it ends.
struct Counts {
    int saves = 0;
    int refused = 0;
};

// A one-byte signal between the two savers.
void send(int fd) {
    const char byte = 1;
    if (::write(fd, &byte, 1) != 1)
        _exit(OtherError);
}
void await(int fd) {
    char byte = 0;
    if (::read(fd, &byte, 1) != 1)
        _exit(OtherError);
}

// One save, counted; any error other than 5 ends the saver with OtherError.
bool saveCounted(const std::string& path, const Table& table, Counts& counts,
                 core::FileSystem& fsys = core::osFileSystem()) {
    ++counts.saves;
    try {
        core::saveOrders(path, table, fsys);
        return true;
    } catch (const core::EInOutError& e) {
        if (e.code() != 5)
            _exit(OtherError);
        ++counts.refused;
        return false;
    } catch (...) {
        _exit(OtherError);
    }
}

// Makes `rounds` saves after one that meets the other saver's for certain: "A" pauses its first
// save halfway through its writes, the order file locked, until "B" has tried one, which must be
// refused with 5. Sends its counts on `report`.
[[noreturn]] void saver(const std::string& path, const std::string& owner, int rounds,
                        const int (&holdingPipe)[2], const int (&triedPipe)[2], int report) {
    // Only the ends this saver uses stay open, so that the other's end shows as an end of file.
    const bool isA = owner == "A";
    ::close(holdingPipe[isA ? 0 : 1]);
    ::close(triedPipe[isA ? 1 : 0]);
    const int holding = holdingPipe[isA ? 1 : 0];
    const int tried = triedPipe[isA ? 0 : 1];
    const Table table = ownedBy(owner, 5000);
    Counts counts;
    if (isA) {
        // Again until the save gets past the lock: a load of the third program may hold it.
        for (bool paused = false; !paused;) {
            faultfs::FaultFs pausing;
            pausing.beforeEach = [&](faultfs::Op op) {
                if (op == faultfs::Op::Write && pausing.calls(op) == 2) {
                    paused = true;
                    send(holding);
                    await(tried);
                }
            };
            if (!saveCounted(path, table, counts, pausing) && paused)
                _exit(OtherError);
        }
    } else {
        await(holding);
        if (saveCounted(path, table, counts))
            _exit(NotRefused);
        send(tried);
    }
    for (int i = 0; i < rounds; ++i)
        saveCounted(path, table, counts);
    if (::write(report, &counts, sizeof counts) != sizeof counts)
        _exit(OtherError);
    _exit(0);
}

TEST(TwoInstances, NeverInterleave) {
    const fs::path dir = fs::temp_directory_path() / ("two-instances-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "nomers.dat").string();
    core::saveOrders(path, ownedBy("A", 5000));

    int holding[2], tried[2], report[2];
    ASSERT_EQ(::pipe(holding), 0);
    ASSERT_EQ(::pipe(tried), 0);
    ASSERT_EQ(::pipe(report), 0);
    const int rounds = 60;
    std::vector<pid_t> children;
    for (const char* owner : {"A", "B"}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(report[0]);
            saver(path, owner, rounds, holding, tried, report[1]);
        }
        children.push_back(pid);
    }
    for (const int fd : {holding[0], holding[1], tried[0], tried[1], report[1]})
        ::close(fd);
    // Meanwhile, a third program loads again and again, until both savers have ended. The status
    // of each is taken when it ends: a child once reaped cannot be waited for again.
    std::vector<int> statuses(children.size());
    std::vector<bool> ended(children.size(), false);
    int loads = 0, refusedLoads = 0;
    while (std::count(ended.begin(), ended.end(), false) > 0) {
        loadOnce(path, loads, refusedLoads);
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (ended[i])
                continue;
            const pid_t reaped = waitpid(children[i], &statuses[i], WNOHANG);
            ASSERT_NE(reaped, -1) << "a saver could not be waited for";
            ended[i] = reaped == children[i];
        }
    }
    for (const int status : statuses) {
        ASSERT_TRUE(WIFEXITED(status)) << "a saver was ended by signal " << WTERMSIG(status);
        ASSERT_EQ(WEXITSTATUS(status), 0)
            << (WEXITSTATUS(status) == NotRefused ? "the save that met the other's was not refused"
                                                  : "a save failed with another error");
    }
    Counts total, one;
    while (::read(report[0], &one, sizeof one) == sizeof one) {
        total.saves += one.saves;
        total.refused += one.refused;
    }
    ::close(report[0]);
    EXPECT_GE(total.saves, 2 * (rounds + 1));
    EXPECT_GE(total.refused, 1) << "the two savers never met";
    expectOneWholeTable(dir, path);
    std::printf("loads: %d whole, %d refused with 5; saves: %d, %d refused with 5\n", loads,
                refusedLoads, total.saves, total.refused);
    fs::remove_all(dir);
}

#else

// Saves `rounds` times; gives the number of saves refused with 5, or 255 on anything else.
int saver(const std::string& path, const std::string& owner, int rounds) {
    const Table table = ownedBy(owner, 5000);
    int refused = 0;
    for (int i = 0; i < rounds; ++i) {
        try {
            core::saveOrders(path, table);
        } catch (const core::EInOutError& e) {
            if (e.code() != 5)
                return 255;
            ++refused;
        } catch (...) {
            return 255;
        }
    }
    return refused > 254 ? 254 : refused;
}

// Two saving programs: on Windows the sharing of every open handle keeps other handles away, in
// one process or two, so threads serve.
class Savers {
public:
    Savers(const std::string& path, int rounds) {
        for (const char* owner : {"A", "B"})
            children_.push_back(std::async(std::launch::async, saver, path, owner, rounds));
    }
    bool running() {
        bool any = false;
        for (auto& child : children_)
            any |= child.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
        return any;
    }
    std::vector<int> results() {
        std::vector<int> out;
        for (auto& child : children_)
            out.push_back(child.get());
        return out;
    }

private:
    std::vector<std::future<int>> children_;
};

TEST(TwoInstances, NeverInterleave) {
    const int pid = _getpid();
    const fs::path dir = fs::temp_directory_path() / ("two-instances-" + std::to_string(pid));
    fs::create_directories(dir);
    const std::string path = (dir / "nomers.dat").string();
    core::saveOrders(path, ownedBy("A", 5000));

    const int rounds = 60;
    Savers savers(path, rounds);
    // Meanwhile, a third program loads again and again.
    int loads = 0, refusedLoads = 0;
    for (bool running = true; running;) {
        loadOnce(path, loads, refusedLoads);
        running = savers.running();
    }
    int refusedSaves = 0;
    for (const int result : savers.results()) {
        EXPECT_GE(result, 0) << "a saver did not end normally";
        EXPECT_NE(result, 255) << "a save failed with another error";
        if (result >= 0 && result != 255)
            refusedSaves += result;
    }
    expectOneWholeTable(dir, path);
    std::printf("loads: %d whole, %d refused with 5; saves: %d, %d refused with 5\n", loads,
                refusedLoads, 2 * rounds, refusedSaves);
    fs::remove_all(dir);
}

#endif

} // namespace
