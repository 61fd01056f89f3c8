// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The file layer for POSIX systems (Linux): descriptors, errno and an advisory lock.
#include "core/osfile.h"

#include "core/inouterror.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

// POSIX reports ENOENT for a missing file and for a missing directory alike; this value, outside
// the range of errno, stands for the second.
const int PathNotFoundError = -ENOENT;

namespace {

constexpr int MaxLinkHops = 40; // as the kernel allows when it resolves a path itself

int fd(OsHandle handle) {
    return static_cast<int>(handle);
}

// Makes `call` (an open or a rename: -1 with errno on failure) again for as long as a signal
// interrupts it; the signal is no reason of the file's.
template <class Call> int retryInterrupted(Call call) {
    int result;
    do
        result = call();
    while (result == -1 && errno == EINTR);
    return result;
}

// Opens `path`, tried again when a signal interrupts the open.
int openRetrying(const char* path, int flags, mode_t mode = 0) {
    return retryInterrupted([&] { return ::open(path, flags, mode); });
}

// ENOENT from an open: whose absence is it, the file's or its directory's?
int whichIsMissing(const std::string& path) {
    const std::string directory = directoryOf(path);
    struct stat info;
    if (::stat(directory.empty() ? "." : directory.c_str(), &info) != 0 &&
        (errno == ENOENT || errno == ENOTDIR))
        return PathNotFoundError;
    return ENOENT;
}

// Takes the exclusive lock of `descriptor` without waiting: 0, or the reason it was not taken.
int lockNow(int descriptor) {
    int result;
    do
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

// A file system without locks offers no sharing to enforce.
bool locksUnsupported(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

// Whether `path` still names the file open as `descriptor`.
bool stillNamed(const std::string& path, int descriptor) {
    struct stat named, open;
    return ::stat(path.c_str(), &named) == 0 && ::fstat(descriptor, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// What became of the name of a new file open as `descriptor`: 0 while it names the file,
// ENOENT once another save's sweep has removed it (or it names another file), or the error that
// keeps this from being known.
int whetherNamed(const std::string& path, int descriptor) {
    struct stat open;
    if (::fstat(descriptor, &open) != 0)
        return errno;
    struct stat named;
    if (::stat(path.c_str(), &named) != 0)
        return errno;
    return named.st_dev == open.st_dev && named.st_ino == open.st_ino ? 0 : ENOENT;
}

// Creates `name` exclusively with `mode` (the umask applies); -1 with errno on failure.
int createExclusive(const std::string& name, mode_t mode) {
    return openRetrying(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
}

// Reads until `size` bytes have come, the end of the file, or an error other than an
// interruption: `call(to, bytes, done)` reads once.
template <class Call> int readFully(void* buffer, std::size_t size, std::size_t& got, Call call) {
    got = 0;
    while (got < size) {
        const ssize_t count = call(static_cast<char*>(buffer) + got, size - got, got);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (count == 0)
            break;
        got += static_cast<std::size_t>(count);
    }
    return 0;
}

class PosixFileSystem final : public FileSystem {
public:
    int executablePath(std::string& path) override {
        std::vector<char> buffer(256);
        for (;;) {
            const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
            if (length < 0)
                return errno;
            if (static_cast<std::size_t>(length) < buffer.size()) {
                path.assign(buffer.data(), static_cast<std::size_t>(length));
                return 0;
            }
            buffer.resize(buffer.size() * 2); // the link may have been cut: ask again
        }
    }

    PathKind pathKind(const std::string& path, int& error) override {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0) {
            error = errno;
            return error == ENOENT || error == ENOTDIR ? PathKind::Missing : PathKind::Unreadable;
        }
        error = 0;
        if (S_ISDIR(info.st_mode))
            return PathKind::Directory;
        return S_ISREG(info.st_mode) ? PathKind::Regular : PathKind::Other;
    }

    int finalPath(const std::string& path, std::string& resolved) override {
        std::string current = path;
        for (int hop = 0;; ++hop) {
            struct stat info;
            if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
                resolved = current; // no link (or nothing at all) at this name: it is final
                return 0;
            }
            if (hop == MaxLinkHops)
                return ELOOP;
            std::vector<char> target(static_cast<std::size_t>(info.st_size) + 1);
            const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
            if (length < 0)
                return errno;
            if (static_cast<std::size_t>(length) >= target.size())
                return ENAMETOOLONG; // the link grew while it was read
            const std::string_view next(target.data(), static_cast<std::size_t>(length));
            current = next.starts_with('/') ? std::string(next)
                                            : directoryOf(current) + std::string(next);
        }
    }

    int openExisting(const std::string& path, OsHandle& handle) override {
        // O_NONBLOCK: should the entry have become a FIFO or a device since it was looked at,
        // the open must not hang; it has no effect on a regular file.
        const int opened = openRetrying(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (opened < 0)
            return errno == ENOENT ? whichIsMissing(path) : errno;
        // A file whose mode lets nobody write it is read-only, for root too, who may open it all
        // the same: as the read-only attribute on Windows holds for an administrator.
        struct stat info;
        const int error = ::fstat(opened, &info) != 0                           ? errno
                          : (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? EACCES
                                                                                : 0;
        if (error != 0) {
            ::close(opened);
            return error;
        }
        handle = opened;
        return 0;
    }

    int lock(OsHandle handle) override {
        const int error = lockNow(fd(handle));
        // A file system without locks offers no sharing to enforce; the file is still usable.
        return locksUnsupported(error) ? 0 : error;
    }

    int read(OsHandle handle, void* buffer, std::size_t size, std::size_t& got) override {
        return readFully(buffer, size, got, [&](char* to, std::size_t bytes, std::size_t) {
            return ::read(fd(handle), to, bytes);
        });
    }

    int readAt(OsHandle handle, std::uint64_t offset, void* buffer, std::size_t size,
               std::size_t& got) override {
        return readFully(buffer, size, got, [&](char* to, std::size_t bytes, std::size_t done) {
            return ::pread(fd(handle), to, bytes, static_cast<off_t>(offset + done));
        });
    }

    int write(OsHandle handle, const void* buffer, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t count =
                ::write(fd(handle), static_cast<const char*>(buffer) + done, size - done);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (count == 0)
                return ENOSPC; // no progress and no reason given: the medium takes no more
            done += static_cast<std::size_t>(count);
        }
        return 0;
    }

    int size(OsHandle handle, std::uint64_t& size) override {
        struct stat info;
        if (::fstat(fd(handle), &info) != 0)
            return errno;
        size = static_cast<std::uint64_t>(info.st_size);
        return 0;
    }

    int flush(OsHandle handle) override {
        int result;
        do
            result = ::fsync(fd(handle));
        while (result != 0 && errno == EINTR);
        return result == 0 ? 0 : errno;
    }

    void startFlush(OsHandle handle, std::uint64_t offset, std::uint64_t size) override {
#ifdef __linux__
        static_cast<void>(::sync_file_range(fd(handle), static_cast<off_t>(offset),
                                            static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE));
#else
        static_cast<void>(handle);
        static_cast<void>(offset);
        static_cast<void>(size);
#endif
    }

    int copyPermissions(OsHandle from, OsHandle to) override {
        struct stat info;
        if (::fstat(fd(from), &info) != 0)
            return errno;
        return ::fchmod(fd(to), info.st_mode & 07777) == 0 ? 0 : errno;
    }

    int close(OsHandle handle) override {
        // Linux releases the descriptor even when close is interrupted: never close it twice.
        return ::close(fd(handle)) == 0 || errno == EINTR ? 0 : errno;
    }

    int replace(const std::string& from, const std::string& to) override {
        const int result = retryInterrupted([&] { return ::rename(from.c_str(), to.c_str()); });
        return result == 0 ? 0 : errno;
    }

    int remove(const std::string& path) override {
        return ::unlink(path.c_str()) == 0 ? 0 : errno;
    }

    int createTemporaryFor(OsHandle model, const std::string& directory, const std::string& prefix,
                           OsHandle& handle, OsHandle& lock, std::string& path) override {
        mode_t mode = 0666; // no old file: the umask alone decides, as for any new file
        if (model != NoHandle) {
            struct stat info;
            if (::fstat(fd(model), &info) != 0)
                return errno;
            // Only the owner's bits: until copyOwner has run, the owner is the saver, and the
            // group and others are not yet the old file's.
            mode = info.st_mode & S_IRWXU;
        }
        int last = EEXIST; // why the last name was given up
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = temporaryName(directory, prefix);
            const int created = createExclusive(name, mode);
            if (created < 0) {
                if (errno == ENOENT)
                    return PathNotFoundError; // with O_CREAT only the directory can be missing
                if (errno != EEXIST)
                    return errno;
                last = EEXIST;
                continue;
            }
            // The lock marks the file as a live save's. Another save's sweep may have taken the
            // file for a leftover between the create and the lock: then it holds the lock, or has
            // removed the name, and this save starts again with a fresh name.
            int error = lockNow(created);
            if (locksUnsupported(error))
                error = 0;
            if (error == 0)
                error = whetherNamed(name, created);
            if (error != 0) {
                const bool lockHeld = error == EWOULDBLOCK, nameGone = error == ENOENT;
                // The file made here goes, unless the sweep has removed its name already (a name
                // that now leads to another file is not this save's to remove).
                if (!nameGone && (!lockHeld || stillNamed(name, created)))
                    ::unlink(name.c_str());
                ::close(created);
                if (!lockHeld && !nameGone)
                    return error; // no sweep's doing: no other name would fare better
                last = error;
                continue;
            }
            // A second descriptor of the same open file keeps the lock after the first is closed.
            const int held = ::fcntl(created, F_DUPFD_CLOEXEC, 0);
            if (held < 0) {
                const int dupError = errno;
                ::close(created);
                ::unlink(name.c_str());
                return dupError;
            }
            handle = created;
            lock = held;
            path = std::move(name);
            return 0;
        }
        return last;
    }

    void release(OsHandle lock) override {
        if (lock != NoHandle)
            ::close(fd(lock));
    }

    int copyOwner(OsHandle from, OsHandle to) override {
        struct stat old, made;
        if (::fstat(fd(from), &old) != 0 || ::fstat(fd(to), &made) != 0)
            return errno;
        if (old.st_uid == made.st_uid && old.st_gid == made.st_gid)
            return 0;
        if (::fchown(fd(to), old.st_uid, old.st_gid) == 0)
            return 0;
        if (errno != EPERM)
            return errno;
        // Only root may give a file away. Anyone may give it a group they belong to; where even
        // that is refused, the new file keeps the saver's own owner and group.
        if (old.st_gid != made.st_gid &&
            ::fchown(fd(to), static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM)
            return errno;
        return 0;
    }

    int listDirectory(const std::string& directory, std::vector<std::string>& names) override {
        DIR* const listing = ::opendir(directory.empty() ? "." : directory.c_str());
        if (listing == nullptr)
            return errno;
        names.clear();
        errno = 0;
        while (const dirent* entry = ::readdir(listing)) {
            names.emplace_back(entry->d_name);
            errno = 0;
        }
        const int error = errno;
        ::closedir(listing);
        return error;
    }

    int removeLeftover(const std::string& path) override {
        // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO planted under such a name is never followed
        // or waited on; only a regular file is taken.
        const int opened =
            openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
        if (opened < 0)
            return errno;
        struct stat info;
        int error = ::fstat(opened, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EINVAL;
        // Its lock taken, the file is no live save's: that save would hold it until its end.
        if (error == 0)
            error = lockNow(opened); // unsupported locks: the file cannot be told dead, so kept
        if (error == 0 && !stillNamed(path, opened))
            error = ENOENT; // the name went to another file meanwhile: not the one found dead
        if (error == 0 && ::unlink(path.c_str()) != 0)
            error = errno;
        ::close(opened);
        return error;
    }

    int openHeld(const std::string& path, bool createNew, const std::string& like,
                 OsHandle& handle) override {
        const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW |
                          (createNew ? O_CREAT | O_EXCL : 0);
        // What it holds may be as private as that file: never readable by more people.
        mode_t mode = 0666;
        struct stat model;
        if (createNew && !like.empty() && ::stat(like.c_str(), &model) == 0)
            mode &= model.st_mode;
        // Another process may rename or remove the name between the open and the lock: then the
        // lock is on a file that name no longer gives, and the open starts again.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int opened = ::open(path.c_str(), flags, mode);
            if (opened < 0)
                return errno == ENOENT && createNew ? PathNotFoundError : errno;
            struct stat info;
            int error = ::fstat(opened, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EINVAL;
            if (error == 0)
                error = lockNow(opened);
            if (error == 0 && !stillNamed(path, opened)) {
                ::close(opened);
                if (createNew)
                    return EEXIST; // made here, and already taken by another: not ours
                continue;
            }
            if (error != 0) {
                ::close(opened);
                // Without locks two programs could write one journal at once: it is not used.
                return locksUnsupported(error) ? ENOLCK : error;
            }
            handle = opened;
            return 0;
        }
        return EWOULDBLOCK;
    }

    int writeAt(OsHandle handle, std::uint64_t offset, const void* buffer,
                std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t count = ::pwrite(fd(handle), static_cast<const char*>(buffer) + done,
                                           size - done, static_cast<off_t>(offset + done));
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (count == 0)
                return ENOSPC;
            done += static_cast<std::size_t>(count);
        }
        return 0;
    }

    int truncate(OsHandle handle, std::uint64_t size) override {
        int result;
        do
            result = ::ftruncate(fd(handle), static_cast<off_t>(size));
        while (result != 0 && errno == EINTR);
        if (result != 0)
            return errno;
        const auto at = static_cast<off_t>(size);
        return ::lseek(fd(handle), at, SEEK_SET) == at ? 0 : errno;
    }

    int syncData(OsHandle handle) override {
        int result;
        do
            result = ::fdatasync(fd(handle));
        while (result != 0 && errno == EINTR);
        return result == 0 ? 0 : errno;
    }

    int renameNew(const std::string& from, const std::string& to) override {
#ifdef RENAME_NOREPLACE
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
#endif
        // A file system without that flag: a second name, which is never made over another
        // file, then the first name goes.
        if (::link(from.c_str(), to.c_str()) != 0)
            return errno;
        return ::unlink(from.c_str()) == 0 ? 0 : errno;
    }

    int syncDirectory(const std::string& directory) override {
        const int opened = openRetrying(directory.empty() ? "." : directory.c_str(),
                                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (opened < 0)
            return errno;
        int result;
        do
            result = ::fsync(opened);
        while (result != 0 && errno == EINTR);
        // Some file systems cannot sync a directory (EINVAL): their entries need no flush.
        const int error = result == 0 || errno == EINVAL ? 0 : errno;
        ::close(opened);
        return error;
    }

    // ---- Keeping an old file aside, and rewriting a file in place ----
    int link(const std::string& from, const std::string& to) override {
        // link() never replaces an existing `to`, and on Linux it takes `from` as it is, a link
        // included (the save passes the final name).
        return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }

    int createNew(const std::string& path, OsHandle model, OsHandle& handle) override {
        struct stat info;
        if (::fstat(fd(model), &info) != 0)
            return errno;
        const int created = createExclusive(path, info.st_mode & S_IRWXU);
        if (created < 0)
            return errno == ENOENT ? PathNotFoundError : errno;
        handle = created;
        return 0;
    }
};

} // namespace

const int AlreadyExistsError = EEXIST;

FileSystem& osFileSystem() {
    static PosixFileSystem real;
    return real;
}

const int UnlistedErrorBase = 1000;

int ioCodeFromOsError(int osError) {
    if (osError == PathNotFoundError)
        return io::InvalidFilename;
    switch (osError) {
    case ENOENT:
        return io::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
        return io::InvalidFilename;
    case EMFILE:
    case ENFILE:
        return io::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK: // the lock is held by another process
    // A rename onto a folder that holds files, as Windows' "already exists" (183) and "folder
    // not empty" (145) read.
    case EEXIST:
    case ENOTEMPTY:
        return io::AccessDenied;
    case ENOSPC:
    case EDQUOT:
        return io::DiskFull;
    case EROFS:
        return io::WriteProtected;
    // errno 5 would read "Access denied"; a failing device means what Windows calls a general
    // failure of the device (31), whose I/O code is 162.
    case EIO:
        return io::GeneralFailure;
    default:
        // No meaning among the I/O codes: EINTR, ESRCH, ENETDOWN and the like must not read as
        // the codes that share their numbers.
        return isMeaningfulIoCode(osError) ? UnlistedErrorBase + osError : osError;
    }
}

} // namespace core
