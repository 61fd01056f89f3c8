// The file layer for POSIX systems (Linux): descriptors, errno and an advisory lock.
#include "core/osfile.h"

#include <cerrno>
#include <string_view>
#include <vector>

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

// The directory part of `path` including its '/', or empty when it has none.
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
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
        const int opened = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (opened < 0)
            return errno == ENOENT ? whichIsMissing(path) : errno;
        handle = opened;
        return 0;
    }

    int lock(OsHandle handle) override {
        int result;
        do
            result = ::flock(fd(handle), LOCK_EX | LOCK_NB);
        while (result != 0 && errno == EINTR);
        if (result == 0)
            return 0;
        // A file system without locks offers no sharing to enforce; the file is still usable.
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS)
            return 0;
        return errno;
    }

    int createTemporary(const std::string& directory, const std::string& prefix, OsHandle& handle,
                        std::string& path) override {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = temporaryName(directory, prefix);
            // 0666: the umask applies, as for any new file the program makes.
            const int created =
                ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            if (created >= 0) {
                handle = created;
                path = std::move(name);
                return 0;
            }
            if (errno == ENOENT)
                return PathNotFoundError; // with O_CREAT only the directory can be missing
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    int read(OsHandle handle, void* buffer, std::size_t size, std::size_t& got) override {
        got = 0;
        while (got < size) {
            const ssize_t count = ::read(fd(handle), static_cast<char*>(buffer) + got, size - got);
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
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }

    int remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

    int syncDirectory(const std::string& directory) override {
        const int opened =
            ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
};

} // namespace

FileSystem& osFileSystem() {
    static PosixFileSystem real;
    return real;
}

int ioCodeFromOsError(int osError) {
    if (osError == PathNotFoundError)
        return 3;
    switch (osError) {
    case ENOENT:
        return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK: // the lock is held by another process
        return 5;
    case ENOSPC:
    case EDQUOT:
        return 101;
    case EROFS:
        return 150;
    // errno 5 would read "Access denied"; a failing device means what Windows calls a general
    // failure of the device (31), whose I/O code is 162.
    case EIO:
        return 162;
    default:
        return osError;
    }
}

} // namespace core
