// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The file layer: the few operating-system calls the order file needs, behind one interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace core {

// An open file of the operating system: a descriptor on POSIX, a HANDLE on Windows.
using OsHandle = std::intptr_t;
inline constexpr OsHandle NoHandle = -1;

// The error the layer reports when the directory of a path does not exist. Windows tells this
// apart from a missing file itself (ERROR_PATH_NOT_FOUND); POSIX says ENOENT for both, so the
// POSIX layer looks at the directory and reports this value instead.
extern const int PathNotFoundError;

// The error link() reports when its new name is taken (EEXIST, ERROR_ALREADY_EXISTS).
extern const int AlreadyExistsError;

// What a path names, following symbolic links.
enum class PathKind {
    Missing,    // no such entry (or no such directory)
    Unreadable, // its attributes cannot be read (no permission, a loop of links, ...)
    Directory,
    Regular,
    Other, // FIFO, device, socket: never to be opened
};

// Every call returns 0 on success or the raw OS error (errno, GetLastError) on failure; none
// throws. Paths are UTF-8. Handles belong to the caller, who closes each one exactly once.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The full path of the running executable, whatever its length.
    virtual int executablePath(std::string& path) = 0;
    // What `path` names; on Missing and Unreadable, `error` receives the reason.
    virtual PathKind pathKind(const std::string& path, int& error) = 0;
    // `path` with the symbolic links of its last component followed to the final name, which
    // need not exist (the target of a dangling link). A path that is no link comes back as it is.
    virtual int finalPath(const std::string& path, std::string& resolved) = 0;

    // Opens an existing file for reading and writing; other programs may read it but not write it.
    virtual int openExisting(const std::string& path, OsHandle& handle) = 0;
    // Takes the exclusive lock that keeps a second instance of the program away (where the
    // sharing of openExisting does not already do so), without waiting for it.
    virtual int lock(OsHandle handle) = 0;

    // Reads up to `size` bytes at the current position; `got` falls short only at the end of
    // the file or on an error (then it counts the bytes that did arrive).
    virtual int read(OsHandle handle, void* buffer, std::size_t size, std::size_t& got) = 0;
    // Reads up to `size` bytes at `offset`, as read() does at the current position, which it
    // leaves alone. Several threads may call readAt() and size() on one handle at once.
    virtual int readAt(OsHandle handle, std::uint64_t offset, void* buffer, std::size_t size,
                       std::size_t& got) = 0;
    // Writes all `size` bytes at the current position.
    virtual int write(OsHandle handle, const void* buffer, std::size_t size) = 0;
    virtual int size(OsHandle handle, std::uint64_t& size) = 0;
    // Puts what was written onto the disk.
    virtual int flush(OsHandle handle) = 0;
    // Starts writing `size` bytes from `offset` to the disk without waiting for them: a hint
    // that lets the disk work while more is written; only flush() promises anything.
    virtual void startFlush(OsHandle /*handle*/, std::uint64_t /*offset*/, std::uint64_t /*size*/) {
    }
    // Gives `to` the permission bits (Windows: the attributes) of `from`.
    virtual int copyPermissions(OsHandle from, OsHandle to) = 0;
    virtual int close(OsHandle handle) = 0;

    // Puts the file `from` in place of `to` in one step, replacing `to` if it exists.
    virtual int replace(const std::string& from, const std::string& to) = 0;
    virtual int remove(const std::string& path) = 0;
    // Puts the entries of `directory` (empty: the working directory) onto the disk.
    virtual int syncDirectory(const std::string& directory) = 0;

    // The new file of a save: a file with a unique name in `directory` (empty: the working
    // directory) that starts with `prefix`, created for reading and writing, never reusing an
    // existing entry, and kept as the old file was:
    // - never wider than `model` (the open old file; NoHandle: none, then as any new file):
    //   it is created with at most the owner's permission bits of `model`, which copyOwner and
    //   copyPermissions then widen to the old file's;
    // - marked as a live save's: `lock` receives a handle that holds the file's lock until
    //   release(), also after `handle` is closed, so that removeLeftover never takes it. Where
    //   the layer needs no such handle (Windows: the open's share mode is the mark), NoHandle.
    virtual int createTemporaryFor(OsHandle model, const std::string& directory,
                                   const std::string& prefix, OsHandle& handle, OsHandle& lock,
                                   std::string& path) = 0;
    // Closes the `lock` of createTemporaryFor (NoHandle: nothing). Nothing was written through
    // it, so there is nothing to report.
    virtual void release(OsHandle lock) = 0;
    // Gives `to` the owner and group of `from` as far as the saver may: a layer that cannot set
    // the owner keeps what it can and reports no error for what it may not do.
    virtual int copyOwner(OsHandle from, OsHandle to) = 0;
    // The names (without the directory) of the entries of `directory` (empty: the working one).
    virtual int listDirectory(const std::string& directory, std::vector<std::string>& names) = 0;
    // Removes `path`, a new file left by an earlier save, unless a live save still holds it;
    // returns the error that kept it (held, or not removable).
    virtual int removeLeftover(const std::string& path) = 0;

    // ---- Keeping an old file aside, and rewriting a file in place ----
    // Gives the file `from` a second name `to` in the same directory (a hard link: both names
    // hold the same bytes), never over an existing entry: a taken `to` fails with the system's
    // "already exists" (EEXIST, ERROR_ALREADY_EXISTS) and changes nothing.
    virtual int link(const std::string& from, const std::string& to) = 0;
    // Creates the file `path` for reading and writing, never over an existing entry (a taken
    // name fails with AlreadyExistsError), at first with no more than the owner's permissions of
    // `model` (an open file; as createTemporaryFor), for a copy of it where link() is refused.
    virtual int createNew(const std::string& path, OsHandle model, OsHandle& handle) = 0;

    // The change journal's calls.
    // Opens `path` for reading and writing, held by this process alone until it is closed: POSIX
    // takes the file's exclusive lock without waiting and then checks that the name still names
    // the locked file; Windows shares it with nobody, except that it may be renamed or removed.
    // With `createNew` the file is made and must not exist yet (EEXIST, ERROR_FILE_EXISTS), and
    // it is never wider than the file at `like` (if there is one): POSIX makes it with at most
    // that file's permission bits; Windows gives it the folder's, like any new file. Without
    // `createNew` it must exist. A file another process holds gives the error of its lock or
    // share mode (EWOULDBLOCK, ERROR_SHARING_VIOLATION); a file system without locks, ENOLCK.
    virtual int openHeld(const std::string& path, bool createNew, const std::string& like,
                         OsHandle& handle) = 0;
    // Writes all `size` bytes at `offset`; the current position may move.
    virtual int writeAt(OsHandle handle, std::uint64_t offset, const void* buffer,
                        std::size_t size) = 0;
    // Makes the file `size` bytes long, cutting what lies beyond, and puts the current position
    // there, at its new end (0: emptied for a rewrite in place).
    virtual int truncate(OsHandle handle, std::uint64_t size) = 0;
    // Puts the data written and the file's length onto the disk (not its times): a cheaper
    // flush() for a file that only grows or shrinks.
    virtual int syncData(OsHandle handle) = 0;
    // Gives the entry `from` the name `to`, which must not exist yet (EEXIST,
    // ERROR_ALREADY_EXISTS): never over another file.
    virtual int renameNew(const std::string& from, const std::string& to) = 0;
};

// The real file system of this operating system.
FileSystem& osFileSystem();

// Names a new file of the layer's own: `directory` + `prefix` + six random letters and digits
// + ".tmp". Letters are lower case only, so that names differ on systems that ignore case too.
// Each call draws a fresh name; the caller creates it exclusively and draws again on a clash.
std::string temporaryName(const std::string& directory, const std::string& prefix);

// Whether `name` (without a directory) is one that temporaryName(directory, prefix) gives.
bool isTemporaryName(const std::string& name, const std::string& prefix);

// The part of `path` up to and including its last separator ('/'; on Windows '\\' too), or
// empty when it has none.
std::string directoryOf(const std::string& path);

// The I/O error code that stands for an OS error of this layer: the code of the same meaning, or,
// for an error that means none of them, a number that is no meaningful code either: the error's
// own number, unless that number is a code of another meaning (EINTR is 4, "Too many open
// files"); then the number plus UnlistedErrorBase.
int ioCodeFromOsError(int osError);

// Added to an OS error's own number where that number would read as an I/O code it does not mean:
// POSIX errno values stay below 1000, so 1004 is EINTR; Windows error codes fit in 16 bits, so
// 65636 is its code 100.
extern const int UnlistedErrorBase;

// Owns one open handle: closes it when it goes out of scope, unless close() already did.
class OpenFile {
public:
    explicit OpenFile(FileSystem& fs, OsHandle handle = NoHandle) : fs_(fs), handle_(handle) {}
    ~OpenFile() { static_cast<void>(close()); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    OsHandle get() const { return handle_; }
    bool isOpen() const { return handle_ != NoHandle; }
    // Closes the handle now, reporting the failure; closing twice does nothing.
    [[nodiscard]] int close() {
        const OsHandle handle = std::exchange(handle_, NoHandle);
        return handle == NoHandle ? 0 : fs_.close(handle);
    }

private:
    FileSystem& fs_;
    OsHandle handle_;
};

} // namespace core
