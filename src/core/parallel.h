// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Running pieces of work side by side: the one place where the program starts threads.
#pragma once

#include <cstddef>
#include <functional>

namespace core {

// The processors this process may run on: those of its affinity mask (as set with taskset or
// the Windows task manager), else the machine's count; never less than 1.
unsigned usableProcessors();

// Runs work(k) once for every k in [0, n), side by side: piece 0 on the calling thread, each of
// the others on a thread of its own. Where a thread cannot be started (the system has no more,
// or no memory for one), that piece and the ones after it run on the calling thread instead, one
// after another once its own piece is done: the result is the same, only later. Returns when
// every piece has run and every thread has ended. If pieces threw, the exception of the first of
// them (by k) is then thrown here, once; the other pieces still ran to their end.
void runSideBySide(std::size_t n, const std::function<void(std::size_t)>& work);

// While one of these lives, no thread can be started, as on a system out of threads (each start
// throws std::system_error) or out of memory (std::bad_alloc): a test's way to see that
// everything still works on the calling thread alone.
class NoThreadsForTests {
public:
    enum class Failure { OutOfThreads, OutOfMemory };
    explicit NoThreadsForTests(Failure failure = Failure::OutOfThreads);
    ~NoThreadsForTests();
    NoThreadsForTests(const NoThreadsForTests&) = delete;
    NoThreadsForTests& operator=(const NoThreadsForTests&) = delete;

private:
    Failure failure_;
};

} // namespace core
