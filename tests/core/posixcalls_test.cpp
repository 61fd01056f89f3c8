// The POSIX file layer's safety calls as the system sees them: a save syncs the new file before
// it renames it and the folder after, and a copy of the owner asks for the old file's owner.
//
// These are the steps a wrong implementation would still pass every other test with: skipping a
// sync changes nothing a test can read back until the power fails, and a copy of the owner shows
// only when the saver may give files away. So this test executable is linked with
// `-Wl,--wrap=NAME` for the few calls below (tests/core/CMakeLists.txt): every call to NAME in
// the program's code goes to __wrap_NAME here, which notes it and passes it on to the C library
// through __real_NAME. The layer itself is not changed for the test.
#include "core/orderfile.h"
#include "core/osfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <string>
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

} // namespace

extern "C" {
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_fchown(int fd, uid_t uid, gid_t gid);
int __real_rename(const char* from, const char* to);

int __wrap_fsync(int fd) {
    note(onDescriptor("fsync", fd));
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
int __wrap_rename(const char* from, const char* to) {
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
    void SetUp() override {
        std::string pattern = testing::TempDir() + "ventola-calls.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern + "/";
        file = dir + "nomers.dat";
        std::ofstream(file, std::ios::binary) << "old";
        recording = true;
    }
    void TearDown() override {
        recording = false;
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

} // namespace
