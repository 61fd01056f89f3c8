// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Running pieces of work side by side, and how many processors there are to do it.
#include "core/parallel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "core/win32.h"
#elif defined(__linux__)
#include <sched.h>
#endif

namespace core {

namespace {

// While above 0, every thread start fails; while memory is "out" too, with std::bad_alloc.
std::atomic<int> threadsRefused{0};
std::atomic<int> memoryRefused{0};

} // namespace

unsigned usableProcessors() {
#ifdef _WIN32
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1)
            ++count;
        return count;
    }
#elif defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    return std::max(1u, std::thread::hardware_concurrency()); // 0 when it cannot tell
}

void runSideBySide(std::size_t n, const std::function<void(std::size_t)>& work) {
    if (n == 0)
        return;
    std::vector<std::exception_ptr> failures(n);
    const auto run = [&](std::size_t k) noexcept {
        try {
            work(k);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    std::size_t started = 1; // pieces 1 .. started-1 have a thread of their own
    {
        std::vector<std::jthread> threads; // each joins as the vector goes
        try {
            threads.reserve(n - 1);
            for (; started < n; ++started) {
                if (memoryRefused.load() > 0)
                    throw std::bad_alloc();
                if (threadsRefused.load() > 0)
                    throw std::system_error(EAGAIN, std::generic_category());
                threads.emplace_back(run, started);
            }
        } catch (...) {
            // No thread for piece `started`: it and the rest run here.
        }
        run(0);
        for (std::size_t k = started; k < n; ++k)
            run(k);
    }
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

NoThreadsForTests::NoThreadsForTests(Failure failure) : failure_(failure) {
    ++(failure_ == Failure::OutOfMemory ? memoryRefused : threadsRefused);
}

NoThreadsForTests::~NoThreadsForTests() {
    --(failure_ == Failure::OutOfMemory ? memoryRefused : threadsRefused);
}

} // namespace core
