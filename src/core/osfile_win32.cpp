// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The file layer for Windows: wide-character paths, share modes and GetLastError codes.
#include "core/win32.h"

#include "core/osfile.h"

#include "core/inouterror.h"

#include <algorithm>
#include <string_view>

namespace core {

const int PathNotFoundError = ERROR_PATH_NOT_FOUND;

namespace {

constexpr DWORD MaxChunk = 1u << 30; // ReadFile and WriteFile count in DWORDs
constexpr int ErrorDiskQuotaExceeded =
    1295; // ERROR_DISK_QUOTA_EXCEEDED; not in mingw-w64's headers

HANDLE native(OsHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}
OsHandle wrap(HANDLE handle) {
    return reinterpret_cast<OsHandle>(handle);
}

int lastError() {
    return static_cast<int>(GetLastError());
}

int toWide(std::string_view text, std::wstring& wide) {
    wide.clear();
    if (text.empty())
        return 0;
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0)
        return lastError();
    wide.resize(static_cast<std::size_t>(length));
    if (MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length) != length)
        return lastError();
    return 0;
}

int toUtf8(std::wstring_view wide, std::string& text) {
    text.clear();
    if (wide.empty())
        return 0;
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return lastError();
    text.resize(static_cast<std::size_t>(length));
    if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr) !=
        length)
        return lastError();
    return 0;
}

// The attributes of what a link leads to (through every link of a chain), or
// INVALID_FILE_ATTRIBUTES with the reason in GetLastError.
DWORD targetAttributes(const std::wstring& path) {
    const HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return INVALID_FILE_ATTRIBUTES;
    BY_HANDLE_FILE_INFORMATION info;
    const bool read = GetFileInformationByHandle(handle, &info);
    const DWORD error = read ? 0 : GetLastError();
    CloseHandle(handle);
    SetLastError(error);
    return read ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

class Win32FileSystem final : public FileSystem {
public:
    int executablePath(std::string& path) override {
        std::wstring buffer(MAX_PATH, L'\0');
        for (;;) {
            const DWORD size = static_cast<DWORD>(buffer.size());
            const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
            if (length == 0)
                return lastError();
            if (length < size) { // a cut path fills the buffer: only a shorter one is whole
                buffer.resize(length);
                return toUtf8(buffer, path);
            }
            buffer.resize(buffer.size() * 2);
        }
    }

    PathKind pathKind(const std::string& path, int& error) override {
        std::wstring wide;
        if ((error = toWide(path, wide)) != 0)
            return PathKind::Unreadable;
        DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            // These are the link's own attributes: what it leads to decides, as on POSIX, so a
            // dangling link reads as missing.
            attributes = targetAttributes(wide);
        }
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            error = lastError();
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                       ? PathKind::Missing
                       : PathKind::Unreadable;
        }
        error = 0;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return PathKind::Directory;
        return attributes & FILE_ATTRIBUTE_DEVICE ? PathKind::Other : PathKind::Regular;
    }

    int finalPath(const std::string& path, std::string& resolved) override {
        resolved = path;
        std::wstring wide;
        if (const int error = toWide(path, wide))
            return error;
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return 0; // no link at this name: it is final
        // Opening the name (not the link) and asking the handle for its name gives the target.
        const HANDLE handle =
            CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return 0; // a dangling link: the name itself is replaced
        std::wstring target(MAX_PATH, L'\0');
        DWORD length = 0;
        for (;;) {
            length =
                GetFinalPathNameByHandleW(handle, target.data(), static_cast<DWORD>(target.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (length == 0 || length < target.size())
                break;
            target.resize(length + 1); // too small: the length asked for includes the NUL
        }
        const int error = length == 0 ? lastError() : 0;
        CloseHandle(handle);
        if (error != 0)
            return error;
        target.resize(length);
        return toUtf8(target, resolved);
    }

    int openExisting(const std::string& path, OsHandle& handle) override {
        std::wstring wide;
        if (const int error = toWide(path, wide))
            return error;
        const HANDLE opened =
            CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (opened == INVALID_HANDLE_VALUE)
            return lastError();
        // Windows refuses to open a read-only file for writing, to an administrator too; Wine
        // run by root does not, so the attribute is looked at here as well.
        FILE_BASIC_INFO info;
        const int error = !GetFileInformationByHandleEx(opened, FileBasicInfo, &info, sizeof info)
                              ? lastError()
                          : (info.FileAttributes & FILE_ATTRIBUTE_READONLY) ? ERROR_ACCESS_DENIED
                                                                            : 0;
        if (error != 0) {
            CloseHandle(opened);
            return error;
        }
        handle = wrap(opened);
        return 0;
    }

    // The share mode of openExisting already keeps every other writer away.
    int lock(OsHandle) override { return 0; }

    // The new file of createTemporaryFor: a fresh name, created exclusively.
    static int createTemporary(const std::string& directory, const std::string& prefix,
                               OsHandle& handle, std::string& path) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = temporaryName(directory, prefix);
            std::wstring wide;
            if (const int error = toWide(name, wide))
                return error;
            const HANDLE created = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (created != INVALID_HANDLE_VALUE) {
                handle = wrap(created);
                path = std::move(name);
                return 0;
            }
            const int error = lastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
                return error;
        }
        return ERROR_FILE_EXISTS;
    }

    int read(OsHandle handle, void* buffer, std::size_t size, std::size_t& got) override {
        got = 0;
        while (got < size) {
            const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size - got, MaxChunk));
            DWORD count = 0;
            if (!ReadFile(native(handle), static_cast<char*>(buffer) + got, wanted, &count,
                          nullptr))
                return lastError();
            if (count == 0)
                break;
            got += count;
        }
        return 0;
    }

    int readAt(OsHandle handle, std::uint64_t offset, void* buffer, std::size_t size,
               std::size_t& got) override {
        got = 0;
        while (got < size) {
            const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size - got, MaxChunk));
            const std::uint64_t where = offset + got;
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
            at.OffsetHigh = static_cast<DWORD>(where >> 32);
            DWORD count = 0;
            if (!ReadFile(native(handle), static_cast<char*>(buffer) + got, wanted, &count, &at)) {
                const DWORD error = GetLastError();
                if (error == ERROR_HANDLE_EOF)
                    break;
                return static_cast<int>(error);
            }
            if (count == 0)
                break;
            got += count;
        }
        return 0;
    }

    int write(OsHandle handle, const void* buffer, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size - done, MaxChunk));
            DWORD count = 0;
            if (!WriteFile(native(handle), static_cast<const char*>(buffer) + done, wanted, &count,
                           nullptr))
                return lastError();
            if (count == 0)
                return ERROR_DISK_FULL; // no progress and no reason given
            done += count;
        }
        return 0;
    }

    int size(OsHandle handle, std::uint64_t& size) override {
        LARGE_INTEGER value;
        if (!GetFileSizeEx(native(handle), &value))
            return lastError();
        size = static_cast<std::uint64_t>(value.QuadPart);
        return 0;
    }

    int flush(OsHandle handle) override {
        return FlushFileBuffers(native(handle)) ? 0 : lastError();
    }

    // What the new file takes over from the old one: the hidden, system, archive and
    // not-indexed attributes, nothing more. Its security descriptor is not copied: like any file
    // created in that folder, it has the running user as owner and the access rules it inherits
    // from the folder, so rules set on the old file alone are not kept.
    int copyPermissions(OsHandle from, OsHandle to) override {
        FILE_BASIC_INFO info;
        if (!GetFileInformationByHandleEx(native(from), FileBasicInfo, &info, sizeof info))
            return lastError();
        // Not read-only: the old file was open for writing, and a read-only new file could not
        // be removed after a later failure.
        constexpr DWORD Kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        FILE_BASIC_INFO update{}; // zero times: left as they are
        update.FileAttributes = info.FileAttributes & Kept;
        if (update.FileAttributes == 0)
            update.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        return SetFileInformationByHandle(native(to), FileBasicInfo, &update, sizeof update)
                   ? 0
                   : lastError();
    }

    int close(OsHandle handle) override { return CloseHandle(native(handle)) ? 0 : lastError(); }

    int replace(const std::string& from, const std::string& to) override {
        std::wstring wideFrom, wideTo;
        if (const int error = toWide(from, wideFrom))
            return error;
        if (const int error = toWide(to, wideTo))
            return error;
        // The new file lies in the same folder, so this is a rename: the name then holds the
        // old file whole or the new one whole, never a mixture. MOVEFILE_WRITE_THROUGH only
        // makes a move that has to copy (to another volume) wait until the copy is on the disk;
        // it does not put the rename itself on the disk.
        return MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? 0
                   : lastError();
    }

    int remove(const std::string& path) override {
        std::wstring wide;
        if (const int error = toWide(path, wide))
            return error;
        return DeleteFileW(wide.c_str()) ? 0 : lastError();
    }

    // Windows has no call that puts a folder's entries on the disk. What a save guarantees here:
    // the new records are on the disk before the rename (flush), and the rename is one step;
    // after a power failure soon after a save the folder may still show the old file, whole,
    // where its file system journals its entries (NTFS does), but never a part of either file.
    int syncDirectory(const std::string&) override { return 0; }

    // What a save keeps of the old file on Windows. Its attributes (hidden, system, archive,
    // not indexed) follow through copyPermissions. Its owner and its ACL are not copied: the new
    // file is made like any new file in the folder, owned by the saver, with the folder's
    // inheritable ACL entries. Giving it the old owner would take a privilege a user does not
    // have (SeRestorePrivilege), so copyOwner does nothing. An order file whose ACL was narrowed
    // by hand beside a folder's wider one gets the folder's after a save moved with MoveFileExW;
    // ReplaceFileW carries the replaced file's ACL over to its replacement.
    // The share mode 0 of the new file's open keeps every other program away from it, removal
    // included, until the save closes it just before the replace: that is its mark as a live
    // save's, and no lock handle is needed.
    int createTemporaryFor(OsHandle, const std::string& directory, const std::string& prefix,
                           OsHandle& handle, OsHandle& lock, std::string& path) override {
        lock = NoHandle;
        return createTemporary(directory, prefix, handle, path);
    }

    void release(OsHandle) override {}

    int copyOwner(OsHandle, OsHandle) override { return 0; }

    int listDirectory(const std::string& directory, std::vector<std::string>& names) override {
        names.clear();
        std::wstring pattern;
        if (const int error = toWide(directory + "*", pattern))
            return error;
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                               FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE) {
            const int error = lastError();
            return error == ERROR_FILE_NOT_FOUND ? 0 : error;
        }
        int error = 0;
        do {
            std::string name;
            if (toUtf8(found.cFileName, name) == 0)
                names.push_back(std::move(name));
        } while (FindNextFileW(search, &found));
        if (GetLastError() != ERROR_NO_MORE_FILES)
            error = lastError();
        FindClose(search);
        return error;
    }

    // Shared with nobody for reading or writing: a second program's open fails with a sharing
    // violation. FILE_SHARE_DELETE lets this program remove or rename the file while it is open.
    int openHeld(const std::string& path, bool createNew, const std::string&,
                 OsHandle& handle) override {
        std::wstring wide;
        if (const int error = toWide(path, wide))
            return error;
        const HANDLE opened =
            CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                        createNew ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (opened == INVALID_HANDLE_VALUE)
            return lastError();
        handle = wrap(opened);
        return 0;
    }

    int writeAt(OsHandle handle, std::uint64_t offset, const void* buffer,
                std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size - done, MaxChunk));
            const std::uint64_t where = offset + done;
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
            at.OffsetHigh = static_cast<DWORD>(where >> 32);
            DWORD count = 0;
            if (!WriteFile(native(handle), static_cast<const char*>(buffer) + done, wanted, &count,
                           &at))
                return lastError();
            if (count == 0)
                return ERROR_DISK_FULL;
            done += count;
        }
        return 0;
    }

    int truncate(OsHandle handle, std::uint64_t size) override {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(size);
        if (!SetFilePointerEx(native(handle), at, nullptr, FILE_BEGIN) ||
            !SetEndOfFile(native(handle)))
            return lastError();
        return 0;
    }

    // Windows has no lighter call: FlushFileBuffers puts data and length on the disk.
    int syncData(OsHandle handle) override { return flush(handle); }

    int renameNew(const std::string& from, const std::string& to) override {
        std::wstring wideFrom, wideTo;
        if (const int error = toWide(from, wideFrom))
            return error;
        if (const int error = toWide(to, wideTo))
            return error;
        // Without MOVEFILE_REPLACE_EXISTING the move fails where `to` exists.
        return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH) ? 0
                                                                                     : lastError();
    }

    // A live save's new file is open without FILE_SHARE_DELETE: its removal fails with a
    // sharing violation, and the file is kept.
    int removeLeftover(const std::string& path) override {
        std::wstring wide;
        if (const int error = toWide(path, wide))
            return error;
        return DeleteFileW(wide.c_str()) ? 0 : lastError();
    }

    // ---- Keeping an old file aside, and rewriting a file in place ----
    // CreateHardLinkW never replaces an existing name. File systems without hard links (FAT,
    // exFAT) refuse it; the save then makes a copy (createNew).
    int link(const std::string& from, const std::string& to) override {
        std::wstring wideFrom, wideTo;
        if (const int error = toWide(from, wideFrom))
            return error;
        if (const int error = toWide(to, wideTo))
            return error;
        if (CreateHardLinkW(wideTo.c_str(), wideFrom.c_str(), nullptr))
            return 0;
        const int error = lastError();
        return error == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : error;
    }

    // Share mode 0, as for the new file of a save: no other program touches it while it is made.
    int createNew(const std::string& path, OsHandle, OsHandle& handle) override {
        std::wstring wide;
        if (const int error = toWide(path, wide))
            return error;
        const HANDLE created = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE) {
            const int error = lastError();
            return error == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : error;
        }
        handle = wrap(created);
        return 0;
    }
};

} // namespace

const int AlreadyExistsError = ERROR_ALREADY_EXISTS;

FileSystem& osFileSystem() {
    static Win32FileSystem real;
    return real;
}

const int UnlistedErrorBase = 0x10000;

int ioCodeFromOsError(int osError) {
    if (osError >= 0 && osError < 19)
        return osError;
    if (osError >= 19 && osError <= 31) // write-protected medium up to general failure
        return osError - 19 + io::WriteProtected;
    switch (osError) {
    case ERROR_SHARING_VIOLATION: // 32
    case ERROR_DIR_NOT_EMPTY:     // 145
    case ERROR_ALREADY_EXISTS:    // 183
        return io::AccessDenied;
    case ERROR_HANDLE_DISK_FULL: // 39
    case ERROR_DISK_FULL:        // 112
    case ErrorDiskQuotaExceeded: // 1295
        return io::DiskFull;
    case ERROR_BAD_PATHNAME:         // 161, a path the system will not take
    case ERROR_FILENAME_EXCED_RANGE: // 206
        return io::InvalidFilename;
    default:
        // No meaning among the I/O codes: 100 (too many semaphores) must not read "Read past end
        // of file", nor 158 (not locked) as a device error.
        return isMeaningfulIoCode(osError) ? UnlistedErrorBase + osError : osError;
    }
}

} // namespace core
