// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A preloaded library that makes chosen file calls on the order file fail, or hold, for
// whole-program fault tests. Set by the test, never by the program:
//   FAULTSHIM_CALL    write | fsync | rename | open (write covers write and pwrite, fsync
//                     fdatasync too; open is an open for writing, refused as a read-only file's)
//   FAULTSHIM_ERRNO   the error number to fail with, e.g. 28 for ENOSPC
//   FAULTSHIM_MATCH   only calls on paths containing this text; a text ending in '$' matches
//                     only paths that end with the rest (a folder, not the files in it)
//   FAULTSHIM_SWITCH  a file: the fault is on only while it exists
//   FAULTSHIM_HOLD    set: the call waits while the switch exists, then goes on, instead of
//                     failing; while it waits, the file SWITCH.held exists, so that a test
//                     knows the program is inside the call
//   FAULTSHIM_SKIP    a number n: the first n calls that match go on untouched
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

bool envIs(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

bool switchedOn() {
    const char* path = std::getenv("FAULTSHIM_SWITCH");
    struct stat st {};
    return path && ::stat(path, &st) == 0;
}

bool matches(const std::string& path) {
    const char* m = std::getenv("FAULTSHIM_MATCH");
    if (!m)
        return false;
    std::string text = m;
    if (!text.empty() && text.back() == '$') {
        text.pop_back();
        return path.size() >= text.size() &&
               path.compare(path.size() - text.size(), text.size(), text) == 0;
    }
    return path.find(text) != std::string::npos;
}

std::string pathOfFd(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

bool failFd(const char* call, int fd) {
    return envIs("FAULTSHIM_CALL", call) && switchedOn() && matches(pathOfFd(fd));
}

bool failPaths(const char* call, const char* a, const char* b) {
    return envIs("FAULTSHIM_CALL", call) && switchedOn() &&
           ((a && matches(a)) || (b && matches(b)));
}

// Fails the call, or holds it until the switch is off; -1 means "fail", 0 "go on".
int fault() {
    static int skipped = 0;
    const char* skip = std::getenv("FAULTSHIM_SKIP");
    if (skip && skipped < std::atoi(skip)) {
        ++skipped;
        return 0;
    }
    if (std::getenv("FAULTSHIM_HOLD")) {
        const std::string held = std::string(std::getenv("FAULTSHIM_SWITCH")) + ".held";
        ::close(::open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        while (switchedOn())
            ::usleep(10000);
        ::unlink(held.c_str());
        return 0;
    }
    const char* e = std::getenv("FAULTSHIM_ERRNO");
    errno = e ? std::atoi(e) : EIO;
    return -1;
}

template <class F> F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
    static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (failFd("write", fd) && fault() < 0)
        return -1;
    return real(fd, buf, n);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) {
    static auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    if (failFd("write", fd) && fault() < 0)
        return -1;
    return real(fd, buf, n, off);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    static auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (failFd("write", fd) && fault() < 0)
        return -1;
    return real(fd, buf, n, off);
}

int fsync(int fd) {
    static auto real = next<int (*)(int)>("fsync");
    if (failFd("fsync", fd) && fault() < 0)
        return -1;
    return real(fd);
}

int fdatasync(int fd) {
    static auto real = next<int (*)(int)>("fdatasync");
    if (failFd("fsync", fd) && fault() < 0)
        return -1;
    return real(fd);
}

int rename(const char* from, const char* to) {
    static auto real = next<int (*)(const char*, const char*)>("rename");
    if (failPaths("rename", from, to) && fault() < 0)
        return -1;
    return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    if (failPaths("rename", from, to) && fault() < 0)
        return -1;
    return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    if (failPaths("rename", from, to) && fault() < 0)
        return -1;
    return real(fromDir, from, toDir, to, flags);
}

// An open for writing fails as that of a read-only file would; one for reading goes on.
bool refuseOpen(const char* path, int flags) {
    return (flags & O_ACCMODE) != O_RDONLY && failPaths("open", path, nullptr) && fault() < 0;
}

// The mode argument of an open, there only where the flags ask for one.
mode_t modeOf(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

int open(const char* path, int flags, ...) {
    static auto real = next<int (*)(const char*, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return refuseOpen(path, flags) ? -1 : real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    static auto real = next<int (*)(const char*, int, ...)>("open64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return refuseOpen(path, flags) ? -1 : real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    static auto real = next<int (*)(int, const char*, int, ...)>("openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return refuseOpen(path, flags) ? -1 : real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    static auto real = next<int (*)(int, const char*, int, ...)>("openat64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return refuseOpen(path, flags) ? -1 : real(dir, path, flags, mode);
}

} // extern "C"
