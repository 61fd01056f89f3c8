// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What memory and the page cache cost on this machine, the parts a large load is made of: reading
// a file the page cache holds, and writing memory the process never touched before. Fresh memory
// is measured twice: made of pages the system freed moments ago, and of pages it has had free
// for a while (a virtual machine may have handed those back to its host, which must find them
// again on the first write to each). The long-free case is measured again with the pages shared
// among more and more threads, as a load's readers share theirs.
// usage: memory_bench [FILE] [--mib=N]
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Writes one byte in every page of `bytes` of new memory (in huge pages where the system has
// them, as the program's row store asks), `threads` threads each taking one slice of whole huge
// pages; the milliseconds it took.
double touchFresh(std::size_t bytes, unsigned threads = 1) {
    constexpr std::size_t Huge = std::size_t{2} << 20;
    void* p = mmap(nullptr, bytes + Huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                   0);
    if (p == MAP_FAILED) {
        std::perror("mmap");
        std::exit(1);
    }
    auto* base = reinterpret_cast<unsigned char*>(
        (reinterpret_cast<std::uintptr_t>(p) + Huge - 1) / Huge * Huge);
    madvise(base, bytes, MADV_HUGEPAGE);
    const std::size_t slice = (bytes / Huge + threads - 1) / threads * Huge;
    auto touch = [&](unsigned k) {
        const std::size_t end = std::min(bytes, (k + 1) * slice);
        for (std::size_t at = k * slice; at < end; at += 4096)
            static_cast<volatile unsigned char*>(base)[at] = 1;
    };
    const double t0 = nowMs();
    std::vector<std::thread> others;
    for (unsigned k = 1; k < threads; ++k)
        others.emplace_back(touch, k);
    touch(0);
    for (std::thread& t : others)
        t.join();
    const double ms = nowMs() - t0;
    munmap(p, bytes + Huge);
    return ms;
}

double readFile(const char* path, std::size_t& bytes) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) {
        std::perror(path);
        std::exit(1);
    }
    std::vector<char> buffer(std::size_t{1} << 20);
    bytes = 0;
    const double t0 = nowMs();
    for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;)
        bytes += static_cast<std::size_t>(n);
    const double ms = nowMs() - t0;
    close(fd);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    const char* file = nullptr;
    std::size_t mib = 64;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--mib=", 6) == 0)
            mib = std::strtoul(argv[i] + 6, nullptr, 10);
        else
            file = argv[i];
    }
    if (file) {
        std::size_t bytes = 0;
        readFile(file, bytes); // into the page cache, if it was not there
        const double ms = readFile(file, bytes);
        std::printf("page-cache read of %s: %.1f MiB in %.1f ms\n", file, bytes / 1048576.0, ms);
    }
    const std::size_t bytes = mib << 20;
    // Pages free for a while: the system's own bookkeeping of free memory has had time to act.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double settled = touchFresh(bytes);
    const double recycled = touchFresh(bytes); // the pages the first touch just gave back
    std::printf("first write to %zu MiB of new memory, pages long free: %.1f ms\n", mib, settled);
    std::printf("first write to %zu MiB of new memory, pages freed just before: %.1f ms\n", mib,
                recycled);

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const unsigned processors =
        sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
    std::printf("the same long-free first write, shared among threads (%u processors):\n",
                processors);
    for (unsigned threads = 2; threads <= 16; threads *= 2) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::printf("  %2u threads: %.1f ms\n", threads, touchFresh(bytes, threads));
    }
}
