// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A preloaded library that makes every large allocation fail, to see how the program copes when
// memory runs out for big blocks only. Set by bench/memory_limits.sh, never by the program:
//   FAILALLOC_FROM   a size in bytes: heap allocations (malloc and its kin, so also new) of at
//                    least this many bytes, and anonymous mappings as large that are not thread
//                    stacks, fail with ENOMEM
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

// glibc's own allocator under its internal names: calling these needs no dlsym, which itself
// allocates.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {

std::size_t limit() {
    // Read once; until then (the loader's first allocations) nothing fails.
    static const std::size_t from = [] {
        const char* v = std::getenv("FAILALLOC_FROM");
        const unsigned long long n = v ? std::strtoull(v, nullptr, 10) : 0;
        return n ? static_cast<std::size_t>(n) : ~std::size_t{0};
    }();
    return from;
}

bool refused(std::size_t size) {
    if (size < limit())
        return false;
    errno = ENOMEM;
    return true;
}

} // namespace

extern "C" {

void* malloc(std::size_t size) {
    return refused(size) ? nullptr : __libc_malloc(size);
}

void* calloc(std::size_t n, std::size_t size) {
    const std::size_t total = size && n > ~std::size_t{0} / size ? ~std::size_t{0} : n * size;
    return refused(total) ? nullptr : __libc_calloc(n, size);
}

void* realloc(void* p, std::size_t size) {
    return refused(size) ? nullptr : __libc_realloc(p, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    return refused(size) ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (refused(size))
        return ENOMEM;
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void* mmap(void* addr, std::size_t length, int prot, int flags, int fd, off_t offset) {
    // Thread stacks are left alone: a thread that cannot start is another failure.
    if ((flags & MAP_ANONYMOUS) && !(flags & MAP_STACK) && refused(length))
        return MAP_FAILED;
    return reinterpret_cast<void*>(syscall(SYS_mmap, addr, length, prot, flags, fd, offset));
}

} // extern "C"
