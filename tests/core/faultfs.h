// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A file system for tests: the real one, except that chosen calls fail with chosen OS errors.
#pragma once

#include "core/osfile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace faultfs {

// How many calls all fault-injecting file systems of this process have made to fail.
inline int faultsInjected = 0;

// The kinds of call that can be counted and failed.
enum class Op {
    ExecutablePath,
    PathKind,
    FinalPath,
    Open,
    Lock,
    Create,
    Read,
    Write,
    Size,
    Flush,
    CopyPermissions,
    Close,
    Replace,
    Remove,
    SyncDirectory,
    CopyOwner,
    ListDirectory,
    RemoveLeftover,
    ReadAt, // a read at an offset, one of several side by side
    // Keeping an old file aside, and rewriting a file in place.
    Link,
    Truncate, // also the journal's
    CreateNew,
    // The change journal's calls.
    OpenHeld,
    WriteAt,
    SyncData,
    RenameNew,
};
inline constexpr std::size_t OpCount = static_cast<std::size_t>(Op::RenameNew) + 1;

inline const char* opName(Op op) {
    static constexpr std::array<const char*, OpCount> Names = {
        "ExecutablePath",  "PathKind",      "FinalPath",      "Open",     "Lock",
        "Create",          "Read",          "Write",          "Size",     "Flush",
        "CopyPermissions", "Close",         "Replace",        "Remove",   "SyncDirectory",
        "CopyOwner",       "ListDirectory", "RemoveLeftover", "ReadAt",   "Link",
        "Truncate",        "CreateNew",     "OpenHeld",       "WriteAt",  "SyncData",
        "RenameNew"};
    return Names[static_cast<std::size_t>(op)];
}

// Passes every call on to `real`, counting calls per kind. A failing call does nothing and
// returns its error, except close, which still closes (so no handle leaks) and then fails, and
// pathKind, which answers Unreadable.
//
// Calls may come from several threads at once (the reads side by side of a load): counting, the
// hook and the choice of a fault happen under one lock, one call at a time, so that a hook sees
// exact counts; the real call runs outside it, so the reads still overlap.
class FaultFs : public core::FileSystem {
public:
    // One readAt() call: where and how much, and whether it was made to fail.
    struct ReadAtCall {
        std::uint64_t offset;
        std::size_t size;
        bool failed;
    };

    // One call of a save's writing as the file system sees it: a write of `size` bytes, or a
    // startFlush() of `size` bytes from `offset`.
    struct WriteCall {
        bool startFlush;
        std::uint64_t offset;
        std::uint64_t size;
        bool operator==(const WriteCall&) const = default;
    };

    explicit FaultFs(core::FileSystem& real = core::osFileSystem()) : real_(real) {}

    // Fails the k-th call of `op` (counting from 1) with `error`; with `fromThenOn`, every call
    // of `op` after it as well.
    void failAt(Op op, int k, int error, bool fromThenOn = false) {
        faults_.push_back({op, k, error, fromThenOn});
    }
    void clearFaults() {
        faults_.clear();
        nth_ = 0;
    }

    // Fails the k-th call counted over every kind for which `errorFor` gives an error (0: that
    // kind is never failed nor counted); with `fromThenOn`, every such call after it as well.
    void failNthCall(int k, std::function<int(Op)> errorFor, bool fromThenOn) {
        nth_ = k;
        nthErrorFor_ = std::move(errorFor);
        nthFromThenOn_ = fromThenOn;
    }
    // The kind of the first call made to fail, and its error.
    Op firstFailed() const {
        const std::lock_guard<std::recursive_mutex> lock(mutex_);
        return firstFailed_;
    }
    int firstError() const {
        const std::lock_guard<std::recursive_mutex> lock(mutex_);
        return firstError_;
    }

    // Runs before every call, before any fault, one call at a time: a test may change the disk
    // under the code here.
    std::function<void(Op)> beforeEach;

    int calls(Op op) const {
        const std::lock_guard<std::recursive_mutex> lock(mutex_);
        return counts_[static_cast<std::size_t>(op)];
    }
    // How many calls were made to fail.
    int failed() const {
        const std::lock_guard<std::recursive_mutex> lock(mutex_);
        return failed_;
    }
    bool fired() const { return failed() > 0; }

    // Every readAt() call so far, in the order they were counted.
    std::vector<ReadAtCall> readAts() const {
        const std::lock_guard<std::recursive_mutex> lock(mutex_);
        return readAts_;
    }
    // Every write() and startFlush() so far, in the order they were made.
    std::vector<WriteCall> writeCalls() const {
        const std::lock_guard<std::recursive_mutex> lock(mutex_);
        return writeCalls_;
    }
    // The lowest offset of a readAt() made to fail: where, in file order, the reading broke.
    std::uint64_t failedOffset() const {
        const std::lock_guard<std::recursive_mutex> lock(mutex_);
        std::uint64_t lowest = UINT64_MAX;
        for (const ReadAtCall& call : readAts_)
            if (call.failed)
                lowest = std::min(lowest, call.offset);
        return lowest;
    }

    int executablePath(std::string& path) override {
        return enter(Op::ExecutablePath, [&] { return real_.executablePath(path); });
    }
    core::PathKind pathKind(const std::string& path, int& error) override {
        if (const int fault = faultFor(Op::PathKind)) {
            error = fault;
            return core::PathKind::Unreadable;
        }
        return real_.pathKind(path, error);
    }
    int finalPath(const std::string& path, std::string& resolved) override {
        return enter(Op::FinalPath, [&] { return real_.finalPath(path, resolved); });
    }
    int openExisting(const std::string& path, core::OsHandle& handle) override {
        return enter(Op::Open, [&] { return real_.openExisting(path, handle); });
    }
    int lock(core::OsHandle handle) override {
        return enter(Op::Lock, [&] { return real_.lock(handle); });
    }
    int read(core::OsHandle handle, void* buffer, std::size_t size, std::size_t& got) override {
        got = 0;
        return enter(Op::Read, [&] { return real_.read(handle, buffer, size, got); });
    }
    int readAt(core::OsHandle handle, std::uint64_t offset, void* buffer, std::size_t size,
               std::size_t& got) override {
        got = 0;
        int fault = 0;
        {
            const std::lock_guard<std::recursive_mutex> lock(mutex_);
            fault = faultFor(Op::ReadAt);
            readAts_.push_back({offset, size, fault != 0});
        }
        return fault ? fault : real_.readAt(handle, offset, buffer, size, got);
    }
    int write(core::OsHandle handle, const void* buffer, std::size_t size) override {
        {
            const std::lock_guard<std::recursive_mutex> lock(mutex_);
            writeCalls_.push_back({false, 0, size});
        }
        return enter(Op::Write, [&] { return real_.write(handle, buffer, size); });
    }
    void startFlush(core::OsHandle handle, std::uint64_t offset, std::uint64_t size) override {
        {
            const std::lock_guard<std::recursive_mutex> lock(mutex_);
            writeCalls_.push_back({true, offset, size});
        }
        real_.startFlush(handle, offset, size);
    }
    int size(core::OsHandle handle, std::uint64_t& size) override {
        return enter(Op::Size, [&] { return real_.size(handle, size); });
    }
    int flush(core::OsHandle handle) override {
        return enter(Op::Flush, [&] { return real_.flush(handle); });
    }
    int copyPermissions(core::OsHandle from, core::OsHandle to) override {
        return enter(Op::CopyPermissions, [&] { return real_.copyPermissions(from, to); });
    }
    int close(core::OsHandle handle) override {
        const int fault = faultFor(Op::Close);
        const int error = real_.close(handle);
        return fault ? fault : error;
    }
    int replace(const std::string& from, const std::string& to) override {
        return enter(Op::Replace, [&] { return real_.replace(from, to); });
    }
    int remove(const std::string& path) override {
        return enter(Op::Remove, [&] { return real_.remove(path); });
    }
    int syncDirectory(const std::string& directory) override {
        return enter(Op::SyncDirectory, [&] { return real_.syncDirectory(directory); });
    }
    // Counted and failed as Create: it is the create of a save.
    int createTemporaryFor(core::OsHandle model, const std::string& directory,
                           const std::string& prefix, core::OsHandle& handle, core::OsHandle& lock,
                           std::string& path) override {
        return enter(Op::Create, [&] {
            return real_.createTemporaryFor(model, directory, prefix, handle, lock, path);
        });
    }
    void release(core::OsHandle lock) override { real_.release(lock); }
    int copyOwner(core::OsHandle from, core::OsHandle to) override {
        return enter(Op::CopyOwner, [&] { return real_.copyOwner(from, to); });
    }
    int listDirectory(const std::string& directory, std::vector<std::string>& names) override {
        return enter(Op::ListDirectory, [&] { return real_.listDirectory(directory, names); });
    }
    int removeLeftover(const std::string& path) override {
        return enter(Op::RemoveLeftover, [&] { return real_.removeLeftover(path); });
    }

    // Keeping an old file aside, and rewriting a file in place.
    int link(const std::string& from, const std::string& to) override {
        return enter(Op::Link, [&] { return real_.link(from, to); });
    }
    int createNew(const std::string& path, core::OsHandle model, core::OsHandle& handle) override {
        return enter(Op::CreateNew, [&] { return real_.createNew(path, model, handle); });
    }
    int truncate(core::OsHandle handle, std::uint64_t size) override {
        return enter(Op::Truncate, [&] { return real_.truncate(handle, size); });
    }
    // The change journal's calls.
    int openHeld(const std::string& path, bool createNew, const std::string& like,
                 core::OsHandle& handle) override {
        return enter(Op::OpenHeld, [&] { return real_.openHeld(path, createNew, like, handle); });
    }
    int writeAt(core::OsHandle handle, std::uint64_t offset, const void* buffer,
                std::size_t size) override {
        return enter(Op::WriteAt, [&] { return real_.writeAt(handle, offset, buffer, size); });
    }
    int syncData(core::OsHandle handle) override {
        return enter(Op::SyncData, [&] { return real_.syncData(handle); });
    }
    int renameNew(const std::string& from, const std::string& to) override {
        return enter(Op::RenameNew, [&] { return real_.renameNew(from, to); });
    }

private:
    struct Fault {
        Op op;
        int k;
        int error;
        bool fromThenOn;
    };

    // Counts the call, runs the hook, and gives the error it is to fail with, or 0.
    int faultFor(Op op) {
        const std::lock_guard<std::recursive_mutex> lock(mutex_);
        const int call = ++counts_[static_cast<std::size_t>(op)];
        if (beforeEach)
            beforeEach(op);
        for (const Fault& fault : faults_)
            if (fault.op == op && (call == fault.k || (fault.fromThenOn && call > fault.k)))
                return fail(op, fault.error);
        if (nth_ > 0) {
            if (const int error = nthErrorFor_(op)) {
                const int counted = ++countedCalls_;
                if (counted == nth_ || (nthFromThenOn_ && counted > nth_))
                    return fail(op, error);
            }
        }
        return 0;
    }

    int fail(Op op, int error) {
        ++faultsInjected;
        if (failed_++ == 0) {
            firstFailed_ = op;
            firstError_ = error;
        }
        return error;
    }

    template <class Call> int enter(Op op, Call call) {
        const int fault = faultFor(op);
        return fault ? fault : call();
    }

    core::FileSystem& real_;
    // Recursive: a hook runs under it and may ask for the counts.
    mutable std::recursive_mutex mutex_;
    std::vector<ReadAtCall> readAts_;
    std::vector<WriteCall> writeCalls_;
    std::vector<Fault> faults_;
    std::array<int, OpCount> counts_{};
    int failed_ = 0;
    int nth_ = 0;
    std::function<int(Op)> nthErrorFor_;
    bool nthFromThenOn_ = false;
    int countedCalls_ = 0;
    Op firstFailed_ = Op::ExecutablePath;
    int firstError_ = 0;
};

// For k = 1, 2, ...: gives `run` a fresh FaultFs whose k-th call of `op` fails with `error`,
// until a run no longer reaches a k-th call (then `run` has seen the operation complete, with
// fired() false). Returns how many runs met the fault.
template <class Run> int eachCallFailing(Op op, int error, Run&& run) {
    for (int k = 1;; ++k) {
        FaultFs fs;
        fs.failAt(op, k, error);
        run(fs, k);
        if (!fs.fired())
            return k - 1;
    }
}

} // namespace faultfs
