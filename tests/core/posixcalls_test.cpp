// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The POSIX file layer's safety calls as the system sees them: a save syncs the new file before
// it renames it and the folder after, and a copy of the owner asks for the old file's owner; and
// how the layer meets the failures of those calls that no test could otherwise cause: an
// interrupted open or rename, a lock or a look at its new file that fails, a sweep of another
// save that takes the new file before it is locked, a folder that cannot be synced.
//
// These are the steps a wrong implementation would still pass every other test with: skipping a
// sync changes nothing a test can read back until the power fails, and a copy of the owner shows
// only when the saver may give files away. So this test executable is linked with
// `-Wl,--wrap=NAME` for the few calls below (tests/core/CMakeLists.txt): every call to NAME in
// the program's code goes to __wrap_NAME here, which notes it and passes it on to the C library
// through __real_NAME. The layer itself is not changed for the test.
#include "core/contacts.h"
#include "core/inouterror.h"
#include "core/orderfile.h"
#include "core/osfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// One call the layer made, with what the descriptor it was made on was at that moment (the
// layer closes most of them soon after).
struct Call {
    std::string name; // fsync, fdatasync, fchown or rename
    dev_t device = 0;
    ino_t inode = 0;
    uid_t uid = 0; // fchown only
    gid_t gid = 0;
    std::string from, to; // rename only
};

// Only the tests below record, so that the many saves of the other tests add nothing.
std::atomic<bool> recording{false};
std::mutex callsMutex;
std::vector<Call> recorded;

void note(Call call) {
    if (!recording)
        return;
    const std::lock_guard<std::mutex> lock(callsMutex);
    recorded.push_back(std::move(call));
}

Call onDescriptor(const char* name, int fd) {
    Call call;
    call.name = name;
    struct stat info;
    if (::fstat(fd, &info) == 0) {
        call.device = info.st_dev;
        call.inode = info.st_ino;
    }
    return call;
}

// The calls made since the last look, emptying the record.
std::vector<Call> takeCalls() {
    const std::lock_guard<std::mutex> lock(callsMutex);
    return std::exchange(recorded, {});
}

// The faults the tests below put into the calls. Each is off (0) but in the test that sets it.
// Interrupting: every open and rename fails with EINTR, and the same call made again goes
// through; the counts say how many were interrupted.
std::atomic<bool> interrupting{false};
thread_local bool justInterrupted = false;
std::atomic<int> opensInterrupted{0}, renamesInterrupted{0};
// On a save's new file (only there): the next `lockFailures` flocks fail with `lockError`; the
// next `sweepsBeforeLock` flocks first remove the file's name, as another save's sweep that took
// the file for a leftover between its creation and its lock would have done; the next
// `statFailures` fstats fail with EIO.
std::atomic<int> lockFailures{0}, lockError{0}, sweepsBeforeLock{0}, statFailures{0};
// The folder's fsync fails with this error (0: it does not).
std::atomic<int> folderSyncError{0};

bool interruptNow() {
    if (!interrupting || std::exchange(justInterrupted, !justInterrupted))
        return false;
    errno = EINTR;
    return true;
}

// The name the descriptor was opened by, as the kernel keeps it.
std::string nameOf(int fd) {
    char link[PATH_MAX];
    const ssize_t length =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
    return length < 0 ? std::string() : std::string(link, static_cast<std::size_t>(length));
}

// Whether `fd` is open on a new file of a save of nomers.dat, its name still in place.
bool isNewFile(int fd) {
    const std::string name = nameOf(fd);
    return name.find("/.nomers.dat.") != std::string::npos && name.ends_with(".tmp");
}

// Takes one from `count` if it is above 0.
bool takeOne(std::atomic<int>& count) {
    int now = count;
    while (now > 0)
        if (count.compare_exchange_weak(now, now == INT_MAX ? now : now - 1))
            return true;
    return false;
}

} // namespace

extern "C" {
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_fchown(int fd, uid_t uid, gid_t gid);
int __real_rename(const char* from, const char* to);
int __real_open(const char* path, int flags, ...);
int __real_flock(int fd, int operation);
int __real_fstat(int fd, struct stat* info);

int __wrap_fsync(int fd) {
    note(onDescriptor("fsync", fd));
    if (const int error = folderSyncError) {
        struct stat info;
        if (__real_fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
            errno = error;
            return -1;
        }
    }
    return __real_fsync(fd);
}
int __wrap_fdatasync(int fd) {
    note(onDescriptor("fdatasync", fd));
    return __real_fdatasync(fd);
}
int __wrap_fchown(int fd, uid_t uid, gid_t gid) {
    Call call = onDescriptor("fchown", fd);
    call.uid = uid;
    call.gid = gid;
    note(std::move(call));
    return __real_fchown(fd, uid, gid);
}
int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    if (interruptNow()) {
        ++opensInterrupted;
        return -1;
    }
    return __real_open(path, flags, mode);
}
int __wrap_flock(int fd, int operation) {
    if ((lockFailures > 0 || sweepsBeforeLock > 0) && isNewFile(fd)) {
        if (takeOne(lockFailures)) {
            errno = lockError;
            return -1;
        }
        if (takeOne(sweepsBeforeLock))
            ::unlink(nameOf(fd).c_str());
    }
    return __real_flock(fd, operation);
}
int __wrap_fstat(int fd, struct stat* info) {
    if (statFailures > 0 && isNewFile(fd) && takeOne(statFailures)) {
        errno = EIO;
        return -1;
    }
    return __real_fstat(fd, info);
}
int __wrap_rename(const char* from, const char* to) {
    if (interruptNow()) {
        ++renamesInterrupted;
        return -1;
    }
    Call call;
    call.name = "rename";
    call.from = from;
    call.to = to;
    note(std::move(call));
    return __real_rename(from, to);
}
}

namespace {

namespace fs = std::filesystem;

struct stat statOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

bool isOn(const Call& call, const struct stat& file) {
    return call.device == file.st_dev && call.inode == file.st_ino;
}

bool isSync(const Call& call) {
    return call.name == "fsync" || call.name == "fdatasync";
}

struct OneRow : core::RowSource {
    std::size_t rowCount() const override { return 1; }
    std::string_view cell(std::size_t, int column) const override {
        return column == 0 ? "Клиент" : column == 1 ? "3" : "Чизкейк";
    }
};

class PosixCalls : public testing::Test {
protected:
    const std::string OldContent = std::string(core::RecordSize, '\0');

    void SetUp() override {
        std::string pattern = testing::TempDir() + "ventola-calls.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern + "/";
        file = dir + "nomers.dat";
        // One whole record of three empty cells: an old file every byte of which a load reads,
        // so that no save keeps it aside under a second name.
        std::ofstream(file, std::ios::binary) << OldContent;
        recording = true;
    }
    void TearDown() override {
        recording = false;
        interrupting = false;
        lockFailures = sweepsBeforeLock = statFailures = folderSyncError = 0;
        takeCalls();
        fs::remove_all(dir);
    }

    std::string dir;
    std::string file;
};

// Until its data is on the disk the new file must not take the old one's place, or a power cut
// right after the rename leaves an empty or torn order file; and until the folder is synced, the
// rename itself may be lost.
TEST_F(PosixCalls, ASaveSyncsTheNewFileBeforeTheRenameAndTheFolderAfter) {
    core::saveOrders(file, OneRow{});
    const std::vector<Call> calls = takeCalls();
    const struct stat saved = statOf(file); // the new file, now under the old name
    const struct stat folder = statOf(dir);

    std::size_t rename = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].name == "rename" && calls[i].to == file)
            rename = i;
    ASSERT_LT(rename, calls.size()) << "the save did not rename its new file into place";

    bool fileSynced = false, folderSynced = false;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (i < rename && isSync(calls[i]) && isOn(calls[i], saved))
            fileSynced = true;
        if (i > rename && isSync(calls[i]) && isOn(calls[i], folder))
            folderSynced = true;
    }
    EXPECT_TRUE(fileSynced) << "no fsync or fdatasync of the new file before the rename";
    EXPECT_TRUE(folderSynced) << "no fsync of the folder after the rename";
}

// The owner copy asks the system for the old file's owner and group, whoever runs the test: root
// gets them; another saver is refused the owner and then asks for the group alone.
TEST_F(PosixCalls, CopyOwnerAsksForTheOldFilesOwnerAndGroup) {
    // An old file whose owner is not the saver: as root, one given to nobody; otherwise the root
    // folder, which copyOwner only looks at.
    std::string old = "/";
    if (::geteuid() == 0) {
        const passwd* const nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        old = dir + "old.dat";
        std::ofstream(old) << "old";
        ASSERT_EQ(::chown(old.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const struct stat owner = statOf(old);
    const struct stat made = statOf(file);
    ASSERT_NE(owner.st_uid, made.st_uid) << "needs an old file of another owner";

    const int from = ::open(old.c_str(), O_RDONLY | O_CLOEXEC);
    const int to = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    EXPECT_EQ(core::osFileSystem().copyOwner(from, to), 0);
    ::close(from);
    ::close(to);

    const std::vector<Call> calls = takeCalls();
    ASSERT_FALSE(calls.empty()) << "copyOwner made no fchown";
    EXPECT_EQ(calls[0].name, "fchown");
    EXPECT_TRUE(isOn(calls[0], statOf(file)));
    EXPECT_EQ(calls[0].uid, owner.st_uid);
    EXPECT_EQ(calls[0].gid, owner.st_gid);
    if (::geteuid() == 0) {
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_EQ(statOf(file).st_uid, owner.st_uid);
        EXPECT_EQ(statOf(file).st_gid, owner.st_gid);
    } else if (owner.st_gid != made.st_gid) {
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].name, "fchown");
        EXPECT_EQ(calls[1].uid, static_cast<uid_t>(-1));
        EXPECT_EQ(calls[1].gid, owner.st_gid);
    }
}

std::set<std::string> entriesOf(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The I/O code a save raised, 0 for none.
int saveCode(const std::string& file) {
    try {
        core::saveOrders(file, OneRow{});
    } catch (const core::EInOutError& e) {
        return e.code();
    }
    return 0;
}

struct Lines : core::RowSink {
    std::vector<std::string> names;
    void appendRow(std::string_view name, std::string_view, std::string_view) override {
        names.emplace_back(name);
    }
};

// A signal that arrives while the layer opens or renames a file interrupts the call; that is no
// failure of the file, so the call is made again: the load and the save go through as if nothing
// had happened (not "Too many open files", which an EINTR of 4 read as before).
TEST_F(PosixCalls, AnInterruptedOpenOrRenameIsMadeAgain) {
    opensInterrupted = renamesInterrupted = 0;
    interrupting = true;
    const int saved = saveCode(file);
    Lines loaded;
    core::loadOrders(file, loaded);
    interrupting = false;
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(loaded.names, std::vector<std::string>{"Клиент"});
    EXPECT_GE(opensInterrupted, 4); // the old file, the new one, the folder, the load's
    EXPECT_GE(renamesInterrupted, 1);
    EXPECT_EQ(entriesOf(dir), std::set<std::string>{"nomers.dat"});
}

// A save makes its new file, locks it and checks that the name still leads to it. Another save's
// sweep may take the file for a leftover in between: it holds the lock, or has already removed
// the name, and the save takes a fresh name. Whatever the save gives up, it removes, so that a
// save that succeeds leaves no stray empty file; and a failure no fresh name can mend (any other
// failure of the lock or of the look) is reported as itself, with the file made removed.
struct NewFileCase {
    const char* what;
    int lockFailures, lockError, sweeps, statFailures;
    int code; // of the save: 0 when it succeeds
};
void PrintTo(const NewFileCase& c, std::ostream* out) {
    *out << c.what;
}

class PosixNewFile : public PosixCalls, public testing::WithParamInterface<NewFileCase> {};

TEST_P(PosixNewFile, LeavesNoStrayFile) {
    const NewFileCase& c = GetParam();
    lockError = c.lockError;
    lockFailures = c.lockFailures;
    sweepsBeforeLock = c.sweeps;
    statFailures = c.statFailures;
    const int code = saveCode(file);
    lockFailures = sweepsBeforeLock = statFailures = 0;
    EXPECT_EQ(code, c.code) << core::EInOutError(code).what();
    EXPECT_EQ(entriesOf(dir), std::set<std::string>{"nomers.dat"});
    if (c.code == 0) {
        Lines loaded;
        core::loadOrders(file, loaded);
        EXPECT_EQ(loaded.names, std::vector<std::string>{"Клиент"});
    } else {
        EXPECT_EQ(contentOf(file), OldContent);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PosixNewFile,
    testing::Values(
        // A sweep holds the new file's lock: a fresh name, the first file removed.
        NewFileCase{"LockHeldOnce", 1, EWOULDBLOCK, 0, 0, 0},
        // Every new file's lock is held: after the last name that is the reason, "Access denied",
        // not the count of names; and like any refused new file it leaves the save to rewrite
        // the order file in place, with no new file left behind.
        NewFileCase{"LockHeldAlways", INT_MAX, EWOULDBLOCK, 0, 0, 0},
        NewFileCase{"LockFails", 1, EINVAL, 0, 0, EINVAL},
        // A sweep removed the name before the lock: without the check of the name, the save
        // would write a file that no name leads to and then fail to rename it.
        NewFileCase{"SweptBeforeTheLock", 0, 0, 1, 0, 0}, NewFileCase{"SweptTwice", 0, 0, 2, 0, 0},
        NewFileCase{"LookFails", 0, 0, 0, 1, core::io::GeneralFailure}),
    [](const auto& info) { return std::string(info.param.what); });

// Some file systems cannot sync a folder and say EINVAL: their entries need no sync, and the save
// has succeeded. Any other failure of the folder's sync is reported, after the file is in place.
TEST_F(PosixCalls, AFolderThatCannotBeSyncedSavesAllTheSame) {
    folderSyncError = EINVAL;
    EXPECT_EQ(saveCode(file), 0);
    folderSyncError = EIO;
    EXPECT_EQ(saveCode(file), core::io::GeneralFailure);
    folderSyncError = 0;
    Lines loaded;
    core::loadOrders(file, loaded);
    EXPECT_EQ(loaded.names, std::vector<std::string>{"Клиент"});
    EXPECT_EQ(entriesOf(dir), std::set<std::string>{"nomers.dat"});
}

} // namespace
