// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The old order file kept under a second, dated name beside it: a hard link, or a copy.
#include "core/keptfile.h"

#include "core/orderfile.h"
#include "core/oscheck.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>

namespace core {

namespace {

// The local date and time, as the café's clock shows it.
std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

// A name for the old file beside it: "nomers.dat.2027-01-02_21-05-33" for the first try, the
// same with "-2", "-3", ... for the next. It never ends in ".tmp", so no sweep of leftovers
// takes it.
std::string keptName(const std::string& target, const std::tm& when, int attempt) {
    char stamp[32];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &when);
    std::string name = target;
    name += '.';
    name.append(stamp, length);
    if (attempt > 1) {
        name += '-';
        name += std::to_string(attempt);
    }
    return name;
}

// As many names as a save tries for the old file before it gives up.
constexpr int MostKeptNames = 100;

// Writes the bytes of `source` into `copy`, with its owner and permissions, flushed and closed.
int fillCopy(FileSystem& fs, OsHandle source, OpenFile& copy) {
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(SaveWriteBytes);
    for (std::uint64_t offset = 0;;) {
        std::size_t got = 0;
        if (const int error = fs.readAt(source, offset, buffer.get(), SaveWriteBytes, got))
            return error;
        if (got == 0)
            break;
        if (const int error = fs.write(copy.get(), buffer.get(), got))
            return error;
        offset += got;
    }
    if (const int error = fs.copyOwner(source, copy.get()))
        return error;
    if (const int error = fs.copyPermissions(source, copy.get()))
        return error;
    if (const int error = fs.flush(copy.get()))
        return error;
    return copy.close();
}

// A copy of the file `from` under the new name `to`, for a file system without hard links: 0, or
// the OS error (a taken name: AlreadyExistsError). A copy that fails once made is removed again.
int copyAside(FileSystem& fs, const std::string& from, const std::string& to) {
    OsHandle handle = NoHandle;
    if (const int error = fs.openExisting(from, handle))
        return error;
    OpenFile source(fs, handle);
    OsHandle made = NoHandle;
    if (const int error = fs.createNew(to, source.get(), made))
        return error;
    OpenFile copy(fs, made);
    int error = fillCopy(fs, source.get(), copy);
    if (error == 0)
        error = source.close();
    if (error != 0) {
        static_cast<void>(copy.close());
        static_cast<void>(fs.remove(to));
    }
    return error;
}

} // namespace

KeptFile::KeptFile(FileSystem& fs, const std::string& target) : fs_(fs) {
    const std::tm when = localNow();
    for (int attempt = 1;; ++attempt) {
        std::string name = keptName(target, when, attempt);
        int error = fs.link(target, name);
        if (error != 0 && error != AlreadyExistsError)
            error = copyAside(fs, target, name); // no hard links here (FAT, exFAT)
        if (error == 0) {
            path_ = std::move(name);
            return;
        }
        // A taken name is someone else's file: never replaced, the next one is tried.
        if (error != AlreadyExistsError || attempt == MostKeptNames)
            raiseOsError(error);
    }
}

KeptFile::~KeptFile() {
    if (!done_)
        static_cast<void>(fs_.remove(path_));
}

} // namespace core
