// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Pieces of work side by side: each runs once, on threads where they can be had and on the
// calling thread where not, and a piece's exception reaches the caller once, after all are done.
#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace {

struct Pieces {
    std::vector<int> times;          // how often each piece ran
    std::vector<std::thread::id> on; // the thread it ran on (last time)
    std::vector<int> order;          // without threads: the pieces in the order they ran
};

// With threads: every piece once, piece 0 on the calling thread, the others each on a thread of
// its own, all of them under way at once. Without (no thread to be had, or no memory for one):
// every piece once, all on the calling thread, in order.
TEST(RunSideBySide, EachPieceOnceWithThreadsOrWithout) {
    using Failure = core::NoThreadsForTests::Failure;
    for (const int kind : {0, 1, 2}) {
        const bool threads = kind == 0;
        SCOPED_TRACE(threads ? "threads" : kind == 1 ? "out of threads" : "out of memory");
        std::optional<core::NoThreadsForTests> none;
        if (!threads)
            none.emplace(kind == 1 ? Failure::OutOfThreads : Failure::OutOfMemory);
        constexpr std::size_t N = 5;
        Pieces run{std::vector<int>(N), std::vector<std::thread::id>(N), {}};
        std::mutex mutex;
        std::condition_variable all;
        std::size_t waiting = 0;
        bool together = false;
        core::runSideBySide(N, [&](std::size_t k) {
            std::unique_lock<std::mutex> lock(mutex);
            ++run.times[k];
            run.on[k] = std::this_thread::get_id();
            if (!threads)
                run.order.push_back(static_cast<int>(k));
            if (threads) { // each waits for all the others: they must be side by side
                ++waiting;
                all.notify_all();
                together =
                    all.wait_for(lock, std::chrono::seconds(10), [&] { return waiting == N; }) ||
                    together;
            }
        });
        EXPECT_EQ(run.times, std::vector<int>(N, 1));
        EXPECT_EQ(run.on[0], std::this_thread::get_id());
        const std::set<std::thread::id> distinct(run.on.begin(), run.on.end());
        if (threads) {
            EXPECT_TRUE(together) << "the pieces did not run side by side";
            EXPECT_EQ(distinct.size(), N);
        } else {
            EXPECT_EQ(distinct, std::set<std::thread::id>{std::this_thread::get_id()});
            EXPECT_EQ(run.order, (std::vector<int>{0, 1, 2, 3, 4}));
        }
    }
    core::runSideBySide(0, [](std::size_t) { FAIL() << "no pieces, no call"; });
}

// Pieces that throw: the first of them (by number) is thrown to the caller, once, after every
// piece has run to its end, also the ones after it; with threads and without.
TEST(RunSideBySide, FirstExceptionAfterAllPiecesRan) {
    for (const bool threads : {true, false}) {
        SCOPED_TRACE(threads ? "threads" : "no threads");
        std::optional<core::NoThreadsForTests> none;
        if (!threads)
            none.emplace();
        std::atomic<int> ended{0};
        std::string thrown;
        int catches = 0;
        try {
            core::runSideBySide(6, [&](std::size_t k) {
                if (k == 2 || k == 4) {
                    ++ended;
                    throw std::runtime_error("piece " + std::to_string(k));
                }
                if (k == 5)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the slowest
                ++ended;
            });
        } catch (const std::runtime_error& e) {
            thrown = e.what();
            ++catches;
            EXPECT_EQ(ended.load(), 6) << "thrown before every piece had ended";
        }
        EXPECT_EQ(catches, 1);
        EXPECT_EQ(thrown, "piece 2");
    }
}

// At least one processor, and on Linux exactly those of the affinity mask (as with taskset).
TEST(UsableProcessors, FollowsTheAffinityMask) {
    EXPECT_GE(core::usableProcessors(), 1u);
#ifdef __linux__
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(core::usableProcessors(), static_cast<unsigned>(CPU_COUNT(&saved)));
    int first = 0;
    while (!CPU_ISSET(first, &saved))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(core::usableProcessors(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
#endif
}

} // namespace
