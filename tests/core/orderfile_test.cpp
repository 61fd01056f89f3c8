// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The order file: what loading and saving do with real files, real faults and injected ones.
#include "core/contacts.h"
#include "core/inouterror.h"
#include "core/orderfile.h"
#include "core/parallel.h"
#include "faultfs.h"
#include "ordertables.h"
#include "oserrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using faultfs::FaultFs;
using faultfs::Op;

using ordertest::recordByHand;
using ordertest::recordsOf;
using ordertest::Row;
using ordertest::Table;

// Records in one block of a load, and a file that ends inside its third block.
constexpr std::size_t Block = core::LoadBlockRecords;
constexpr std::size_t ThreeBlocks = 2 * Block + 84;

Table sampleTable(std::size_t count, const std::string& tag = "") {
    static const std::array<const char*, 4> Dishes = {"Чизкейк", "Сендвич", "Кофе с моло",
                                                      "Зелёный ча"};
    Table table;
    for (std::size_t i = 0; i < count; ++i)
        table.rows.push_back({"Клиент " + tag + std::to_string(i), std::to_string(i % 10 + 1),
                              Dishes[i % Dishes.size()]});
    return table;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(ostest::path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(ostest::path(path), std::ios::binary | std::ios::trunc) << bytes;
}

std::set<std::string> entriesOf(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(ostest::path(directory)))
        names.insert(ostest::text(entry.path().filename()));
    return names;
}

std::size_t openDescriptors() {
    return ostest::openHandles();
}

// The I/O error an operation raised: its code (0 for none) and its message.
struct Raised {
    int code = 0;
    std::string message;
};

Raised raisedBy(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const core::EInOutError& e) {
        return {e.code(), e.what()};
    }
    return {};
}

// A fresh directory per test, holding the order file.
class OrderFile : public testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        std::string pattern;
        do
            pattern = core::temporaryName(testing::TempDir(), "ventola-core.");
        while (!fs::create_directory(ostest::path(pattern)));
#else
        std::string pattern = testing::TempDir() + "ventola-core.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
#endif
        dir = pattern + "/";
        file = dir + "nomers.dat";
    }
    void TearDown() override { fs::remove_all(dir); }

    // One block after another unless told otherwise, whatever the machine.
    Raised load(Table& into, core::FileSystem& fsys = core::osFileSystem(),
                unsigned readers = 1) const {
        return raisedBy([&] { core::loadOrders(file, into, fsys, core::LoadPlan{readers}); });
    }
    // On this thread alone unless told otherwise, whatever the machine.
    Raised save(const core::RowSource& from, core::FileSystem& fsys = core::osFileSystem(),
                unsigned encoders = 0) const {
        return raisedBy([&] { core::saveOrders(file, from, fsys, core::SavePlan{encoders}); });
    }

    std::string dir;
    std::string file;
};

// ---- What is at the order file's name ----------------------------------------------------

struct EntryCase {
    const char* what;
    std::function<void(const std::string& dir, std::string& file)> make;
    int saveCode; // what a save raises
};
void PrintTo(const EntryCase& c, std::ostream* out) {
    *out << c.what;
}

class OrderFileEntry : public OrderFile, public testing::WithParamInterface<EntryCase> {};

// A load finds no orders and reports nothing; a save fails without opening or creating anything
// where no order file can be. Neither ever opens what is not a regular file.
TEST_P(OrderFileEntry, IsNeverOpenedUnlessARegularFile) {
    GetParam().make(dir, file);
    const auto before = entriesOf(dir);

    Table table;
    FaultFs loading;
    EXPECT_EQ(load(table, loading).code, 0);
    EXPECT_TRUE(table.rows.empty());
    EXPECT_EQ(loading.calls(Op::Open), 0);

    FaultFs saving;
    const Raised raised = save(sampleTable(2), saving);
    EXPECT_EQ(raised.code, GetParam().saveCode) << raised.message;
    EXPECT_EQ(saving.calls(Op::Open), 0);
    if (raised.code != 0) {
        EXPECT_EQ(entriesOf(dir), before);
    } else {
        EXPECT_EQ(readBytes(file), recordsOf(sampleTable(2)));
    }
}

const EntryCase entryCases[] = {
    {"Missing", [](const std::string&, std::string&) {}, 0},
    {"Directory", [](const std::string&, std::string& file) { fs::create_directory(file); }, 5},
#ifndef _WIN32 // Windows has no FIFOs or sockets in the file system; Wine makes no links
    {"Fifo",
     [](const std::string&, std::string& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0); },
     5},
    {"Socket",
     [](const std::string&, std::string& file) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(file.size(), sizeof address.sun_path);
         std::strcpy(address.sun_path, file.c_str());
         ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(s);
     },
     5},
    {"LinkToADevice",
     [](const std::string&, std::string& file) { fs::create_symlink("/dev/null", file); }, 5},
    {"DanglingLink",
     [](const std::string&, std::string& file) { fs::create_symlink("orders.bin", file); }, 0},
    {"LoopOfLinks",
     [](const std::string&, std::string& file) { fs::create_symlink("nomers.dat", file); },
     ELOOP},
#endif
    {"MissingDirectory",
     [](const std::string& dir, std::string& file) { file = dir + "gone/nomers.dat"; }, 3},
    {"FileAsDirectory",
     [](const std::string& dir, std::string& file) {
         writeBytes(dir + "plain", "x");
         file = dir + "plain/nomers.dat";
     },
     3},
};
INSTANTIATE_TEST_SUITE_P(Kinds, OrderFileEntry, testing::ValuesIn(entryCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(OrderFile, DirectoryNamedLikeTheFileIsAccessDenied) {
    fs::create_directory(file);
    const Raised raised = save(sampleTable(1));
    EXPECT_EQ(raised.code, 5);
    EXPECT_EQ(raised.message, "Access denied");
    EXPECT_TRUE(fs::is_directory(file));
}

// ---- Sizes and records -------------------------------------------------------------------

struct SizeCase {
    std::size_t records;
    std::size_t trailing; // bytes after the last whole record
};
void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << c.records << " records + " << c.trailing << " bytes";
}

class OrderFileSize : public OrderFile, public testing::WithParamInterface<SizeCase> {};

// Whole records become rows in file order; the bytes after them are ignored; a save of those
// rows writes exactly the whole records back.
TEST_P(OrderFileSize, LoadsWholeRecordsAndSavesThemBack) {
    const Table stored = sampleTable(GetParam().records);
    const std::string records = recordsOf(stored);
    writeBytes(file, records + std::string(GetParam().trailing, '\x7f'));

    Table table;
    EXPECT_EQ(load(table).code, 0);
    EXPECT_EQ(table.rows, stored.rows);

    if (table.rows.empty())
        return;
    EXPECT_EQ(save(table).code, 0);
    EXPECT_EQ(readBytes(file), records);
}

// The larger files end inside, exactly at and after a block of the load.
INSTANTIATE_TEST_SUITE_P(Sizes, OrderFileSize,
                         testing::Values(SizeCase{0, 0}, SizeCase{0, 1}, SizeCase{0, 142},
                                         SizeCase{1, 0}, SizeCase{3, 50},
                                         SizeCase{Block - 1, 142}, SizeCase{2 * Block, 0},
                                         SizeCase{2 * Block + 1, 1}),
                         [](const auto& info) {
                             return std::to_string(info.param.records) + "records_" +
                                    std::to_string(info.param.trailing) + "bytes";
                         });

// The records go out as one stream in pieces of whole pages, each write starting on a page
// boundary of the file; the bytes are those of the records, whole.
TEST_F(OrderFile, SaveWritesTheRecordsInWholePages) {
    struct WriteSizes : FaultFs {
        std::vector<std::size_t> sizes;
        int write(core::OsHandle handle, const void* buffer, std::size_t size) override {
            sizes.push_back(size);
            return FaultFs::write(handle, buffer, size);
        }
    } fsys;
    const Table table = sampleTable(1000);
    ASSERT_EQ(save(table, fsys).code, 0);
    const std::vector<std::size_t> expected = {65536, 65536, 1000 * core::RecordSize - 131072};
    EXPECT_EQ(fsys.sizes, expected);
    EXPECT_EQ(readBytes(file), recordsOf(table));
}

TEST_F(OrderFile, ThreeRecordsAndFiftyBytesResaveAs429Bytes) {
    writeBytes(file, recordsOf(sampleTable(3)) + std::string(50, 'z'));
    Table table;
    ASSERT_EQ(load(table).code, 0);
    ASSERT_EQ(table.rows.size(), 3u);
    ASSERT_EQ(save(table).code, 0);
    EXPECT_EQ(fs::file_size(file), 429u);
}

// Texts are cut to their fields, the rest of each text area is zero, and a load gives back what
// the record holds, even bytes that are not UTF-8.
TEST_F(OrderFile, SavesEveryRowAsOneRecordAndLoadsItBack) {
    const Table table({{std::string(99, 'a') + "Ж", "10", "Бутерброд с маслом"},
                       {"", "", ""},
                       {"\xff\xfe\xd0", "1", "Чай"},
                       {std::string(100, 'b'), std::string(21, '7'), "Десерт с мандарином"}});
    ASSERT_EQ(save(table).code, 0);
    const std::string bytes = readBytes(file);
    ASSERT_EQ(bytes.size(), 4 * core::RecordSize);

    // The first record by hand: 99 bytes of the name, the dish cut to "Бутерброд " (19 bytes).
    EXPECT_EQ(bytes.substr(0, core::RecordSize),
              recordByHand(std::string(99, 'a'), "10", "Бутерброд "));

    Table back;
    ASSERT_EQ(load(back).code, 0);
    const std::vector<Row> expected = {
        {std::string(99, 'a'), "10", "Бутерброд "},
        {"", "", ""},
        {"\xff\xfe\xd0", "1", "Чай"},
        {std::string(100, 'b'), std::string(20, '7'), "Десерт с ма"}};
    EXPECT_EQ(back.rows, expected);
}

TEST_F(OrderFile, LoadAppendsAfterTheRowsTheTableHas) {
    writeBytes(file, recordsOf(sampleTable(2)));
    Table table({{"уже", "1", "есть"}});
    ASSERT_EQ(load(table).code, 0);
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.rows[0][0], "уже");
    EXPECT_EQ(table.rows[1], sampleTable(2).rows[0]);
}

// ---- Where the file is -------------------------------------------------------------------

TEST_F(OrderFile, WorksInADirectoryWithCyrillicLetters) {
    const std::string cyrillic = dir + "Кафе «Вентола»/";
    fs::create_directory(ostest::path(cyrillic));
    const std::string path = cyrillic + "nomers.dat";
    ASSERT_EQ(raisedBy([&] { core::saveOrders(path, sampleTable(3)); }).code, 0);
    Table table;
    ASSERT_EQ(raisedBy([&] { core::loadOrders(path, table); }).code, 0);
    EXPECT_EQ(table.rows, sampleTable(3).rows);
}

#ifndef _WIN32 // Wine's CreateSymbolicLinkW makes no link, and Windows has no permission bits

// A save replaces the file a link leads to, through a chain of links, and keeps the links.
TEST_F(OrderFile, SaveReplacesTheTargetOfALink) {
    fs::create_directory(dir + "data");
    writeBytes(dir + "data/orders.bin", recordsOf(sampleTable(5)));
    fs::create_symlink("data/orders.bin", dir + "middle");
    fs::create_symlink(dir + "middle", file);

    Table table;
    ASSERT_EQ(load(table).code, 0);
    EXPECT_EQ(table.rows.size(), 5u);
    ASSERT_EQ(save(sampleTable(2, "new")).code, 0);

    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_TRUE(fs::is_symlink(dir + "middle"));
    EXPECT_EQ(readBytes(dir + "data/orders.bin"), recordsOf(sampleTable(2, "new")));
    EXPECT_EQ(entriesOf(dir + "data"), std::set<std::string>{"orders.bin"});
}

TEST_F(OrderFile, SaveThroughADanglingLinkCreatesItsTarget) {
    fs::create_symlink("orders.bin", file);
    ASSERT_EQ(save(sampleTable(1)).code, 0);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(readBytes(dir + "orders.bin"), recordsOf(sampleTable(1)));
}

TEST_F(OrderFile, SaveKeepsThePermissionsOfTheOldFile) {
    writeBytes(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
    ASSERT_EQ(save(sampleTable(1)).code, 0);
    struct stat info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
}

TEST_F(OrderFile, NewFileGetsTheUsualPermissions) {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_EQ(save(sampleTable(1)).code, 0);
    struct stat info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
}

#else

// The attributes that say how the file is shown and kept stay; read-only does not come back,
// as the old file was open for writing.
TEST_F(OrderFile, SaveKeepsTheAttributesOfTheOldFile) {
    writeBytes(file, "old");
    const std::wstring wide = ostest::path(file).wstring();
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_EQ(save(sampleTable(1)).code, 0);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(readBytes(file), recordsOf(sampleTable(1)));
}

#endif

// ---- Another process holds the file ------------------------------------------------------

#ifdef _WIN32
// Holds a file open as another running program does: for reading and writing, sharing it for
// reading only. Windows keeps the sharing per open handle, so a handle of this process serves.
class LockHolder {
public:
    explicit LockHolder(const std::string& path)
        : handle_(CreateFileW(ostest::path(path).wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr)) {}
    ~LockHolder() {
        if (locked())
            CloseHandle(handle_);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool locked() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};
#else
// A child process that holds the lock of a file until it is destroyed.
class LockHolder {
public:
    explicit LockHolder(const std::string& path) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]); // or the read below would never see the end
            const int fd = ::open(path.c_str(), O_RDWR);
            char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            static_cast<void>(::write(ready[1], &byte, 1));
            static_cast<void>(::read(release[0], &byte, 1)); // until the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char byte = 'n';
        locked_ = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() {
        ::close(release_);
        ::waitpid(pid_, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};
#endif

TEST_F(OrderFile, AFileLockedByAnotherProcessIsAccessDenied) {
    const std::string old = recordsOf(sampleTable(3));
    writeBytes(file, old);
    {
        const LockHolder holder(file);
        ASSERT_TRUE(holder.locked());

        Table table;
        const Raised loading = load(table);
        EXPECT_EQ(loading.code, 5);
        EXPECT_EQ(loading.message, "Access denied");
        EXPECT_TRUE(table.rows.empty());

        EXPECT_EQ(save(sampleTable(1)).code, 5);
        EXPECT_EQ(readBytes(file), old);
        EXPECT_EQ(entriesOf(dir), std::set<std::string>{"nomers.dat"});
    }
    Table table;
    EXPECT_EQ(load(table).code, 0);
    EXPECT_EQ(table.rows.size(), 3u);
}

// ---- The file kept as it was ---------------------------------------------------------------

// The save's new file, while one is beside the order file.
std::string newFileIn(const std::string& dir) {
    for (const std::string& name : entriesOf(dir))
        if (core::isTemporaryName(name, ".nomers.dat."))
            return dir + name;
    return "";
}

#ifndef _WIN32 // Windows has no permission bits, and its layer keeps no owner (see osfile_win32)

struct stat statOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// The umask for one scope.
struct Umask {
    explicit Umask(mode_t mask) : saved(::umask(mask)) {}
    ~Umask() { ::umask(saved); }
    mode_t saved;
};

struct ModeCase {
    mode_t old;  // the order file's mode before the save
    mode_t mask; // the saver's umask
};
void PrintTo(const ModeCase& c, std::ostream* out) {
    *out << std::oct << "mode 0" << c.old << ", umask 0" << c.mask;
}

class OrderFileMode : public OrderFile, public testing::WithParamInterface<ModeCase> {};

// The new file has no permission the old one lacks at any step of the save (looked at before each
// write, the copy of the owner and the flush), and ends with exactly the old file's mode. Until
// its owner and group are the old file's, it is the saver's with the saver's group: then only its
// owner may have any access, whatever the old file let its group and others do, so it is created
// with the owner's bits alone.
TEST_P(OrderFileMode, NeverWiderThanTheOldFile) {
    if ((GetParam().old & S_IWUSR) == 0 && ::geteuid() != 0)
        GTEST_SKIP() << "only root may save over a file that its owner may not write";
    writeBytes(file, recordsOf(sampleTable(3, "old")));
    ASSERT_EQ(::chmod(file.c_str(), GetParam().old), 0);
    const Umask mask(GetParam().mask);
    FaultFs watching;
    int looked = 0;
    watching.beforeEach = [&](Op op) {
        if (op != Op::Write && op != Op::CopyOwner && op != Op::Flush)
            return;
        const std::string made = newFileIn(dir);
        ASSERT_FALSE(made.empty());
        const mode_t mode = statOf(made).st_mode & 07777;
        const mode_t allowed = op == Op::Flush ? GetParam().old : GetParam().old & S_IRWXU;
        EXPECT_EQ(mode & ~allowed, 0u)
            << std::oct << "0" << mode << " before " << faultfs::opName(op);
        ++looked;
    };
    ASSERT_EQ(save(sampleTable(1000, "new"), watching).code, 0);
    EXPECT_GE(looked, 5); // three writes, the owner, the flush
    EXPECT_EQ(statOf(file).st_mode & 07777, GetParam().old);
    EXPECT_EQ(readBytes(file), recordsOf(sampleTable(1000, "new")));
}

INSTANTIATE_TEST_SUITE_P(Modes, OrderFileMode,
                         testing::Values(ModeCase{0600, 0}, ModeCase{0600, 022}, ModeCase{0640, 0},
                                         ModeCase{0644, 077}, ModeCase{0460, 0},
                                         ModeCase{02660, 0}),
                         [](const auto& info) {
                             char name[32];
                             std::snprintf(name, sizeof name, "Mode%04o_Umask%03o",
                                           static_cast<unsigned>(info.param.old),
                                           static_cast<unsigned>(info.param.mask));
                             return std::string(name);
                         });

// Root saving a file of nobody's leaves it nobody's, group, mode and set-group-id bit included,
// so that its owner can still open it.
TEST_F(OrderFile, RootKeepsTheOwnerAndGroup) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file away";
    const passwd* const nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    writeBytes(file, recordsOf(sampleTable(3, "old")));
    ASSERT_EQ(::chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(file.c_str(), 02640), 0);
    ASSERT_EQ(save(sampleTable(2, "new")).code, 0);
    const struct stat info = statOf(file);
    EXPECT_EQ(info.st_uid, nobody->pw_uid);
    EXPECT_EQ(info.st_gid, nobody->pw_gid);
    EXPECT_EQ(info.st_mode & 07777, 02640u);
}

// A saver who may not give the file away (here nobody, allowed to write root's file and the
// folder) saves all the same: the new file is the saver's own, with the old file's mode.
TEST_F(OrderFile, ASaverWhoMayNotChownMakesTheFileItsOwn) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const passwd* const nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    writeBytes(file, recordsOf(sampleTable(3, "old")));
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(::chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(nobody->pw_gid) != 0 || ::setgroups(0, nullptr) != 0 ||
            ::setuid(nobody->pw_uid) != 0)
            ::_exit(2);
        ::_exit(save(sampleTable(2, "new")).code == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const struct stat info = statOf(file);
    EXPECT_EQ(info.st_uid, nobody->pw_uid);
    EXPECT_EQ(info.st_gid, nobody->pw_gid);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
    EXPECT_EQ(readBytes(file), recordsOf(sampleTable(2, "new")));
}

#endif

// A save killed halfway leaves its new file; the next save removes it, and leaves alone what is
// not such a file.
TEST_F(OrderFile, TheNextSaveRemovesTheLeftoverOfAKilledSave) {
    writeBytes(file, recordsOf(sampleTable(3, "old")));
    const std::set<std::string> others = {"nomers.dat", ".nomers.dat.ABCDEF.tmp",
                                          ".nomers.dat.abc.tmp", ".other.dat.abcdef.tmp",
                                          "nomers.dat.abcdef.tmp"};
    for (const std::string& name : others)
        if (name != "nomers.dat")
            writeBytes(dir + name, "not ours");
#ifdef _WIN32
    // No fork: what a killed save leaves is its new file, written and no longer open, as the
    // end of its process closed it.
    writeBytes(core::temporaryName(dir, ".nomers.dat."), recordsOf(sampleTable(1000, "new")));
#else
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FaultFs killed;
        killed.beforeEach = [](Op op) {
            if (op == Op::Flush)
                ::_exit(9); // as a kill would end it: mid-save, the new file written
        };
        static_cast<void>(save(sampleTable(1000, "new"), killed));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 9);
#endif
    const std::string leftover = newFileIn(dir);
    ASSERT_FALSE(leftover.empty()) << "the killed save left no file";
    EXPECT_EQ(fs::file_size(ostest::path(leftover)), 1000 * core::RecordSize);

    ASSERT_EQ(save(sampleTable(2, "next")).code, 0);
    EXPECT_EQ(entriesOf(dir), others);
    EXPECT_EQ(readBytes(file), recordsOf(sampleTable(2, "next")));
}

// A new file whose lock another process holds is a live save's: a save beside it keeps it, and
// removes it once that process is gone.
TEST_F(OrderFile, ALeftoverHeldByALiveProcessIsKept) {
    writeBytes(file, recordsOf(sampleTable(3, "old")));
    const std::string live = dir + ".nomers.dat.live01.tmp";
    writeBytes(live, "a live save's records");
    {
        const LockHolder holder(live);
        ASSERT_TRUE(holder.locked());
        ASSERT_EQ(save(sampleTable(2, "new")).code, 0);
        EXPECT_EQ(readBytes(live), "a live save's records");
    }
    ASSERT_EQ(save(sampleTable(2, "new")).code, 0);
    EXPECT_EQ(entriesOf(dir), std::set<std::string>{"nomers.dat"});
}

// The owner is a step of the save like the mode: its failure leaves the old file whole.
TEST_F(OrderFile, AFailedCopyOfTheOwnerLeavesTheOldFileWhole) {
    const std::string old = recordsOf(sampleTable(3, "old"));
    writeBytes(file, old);
    FaultFs faults;
    faults.failAt(Op::CopyOwner, 1, oserr::IoError);
    EXPECT_EQ(save(sampleTable(2, "new"), faults).code, 162);
    EXPECT_EQ(readBytes(file), old);
    EXPECT_EQ(entriesOf(dir), std::set<std::string>{"nomers.dat"});
}

// Removing leftovers is a courtesy: where the folder cannot be listed or a leftover not removed,
// the save goes on and succeeds.
TEST_F(OrderFile, ASweepThatFailsDoesNotFailTheSave) {
    writeBytes(file, recordsOf(sampleTable(3, "old")));
    const std::string leftover = dir + ".nomers.dat.dead01.tmp";
    writeBytes(leftover, "dead");
    for (const Op op : {Op::ListDirectory, Op::RemoveLeftover}) {
        FaultFs faults;
        faults.failAt(op, 1, oserr::AccessDenied);
        EXPECT_EQ(save(sampleTable(2, "new"), faults).code, 0) << faultfs::opName(op);
        EXPECT_EQ(faults.failed(), 1);
        EXPECT_TRUE(fs::exists(ostest::path(leftover)));
        EXPECT_EQ(readBytes(file), recordsOf(sampleTable(2, "new")));
    }
}

// A save holds the lock of its own new file from its creation to its end, so that a second
// program's sweep never takes it. On Windows the mark is the new file's open handle, which the
// save closes before the replace: there it holds up to the close.
TEST_F(OrderFile, ASaveHoldsTheLockOfItsNewFile) {
    writeBytes(file, recordsOf(sampleTable(3, "old")));
#ifdef _WIN32
    const Op last = Op::Close; // the first close is the new file's
#else
    const Op last = Op::Replace;
#endif
    FaultFs watching;
    int tried = 0;
    bool pastLast = false;
    watching.beforeEach = [&](Op op) {
        if ((op != Op::Write && op != Op::Flush && op != last) || pastLast)
            return;
        pastLast = op == last;
        const std::string made = newFileIn(dir);
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(core::osFileSystem().removeLeftover(made), oserr::Locked)
            << "before " << faultfs::opName(op);
        ++tried;
    };
    ASSERT_EQ(save(sampleTable(2, "new"), watching).code, 0);
    EXPECT_EQ(tried, 3);
    EXPECT_EQ(readBytes(file), recordsOf(sampleTable(2, "new")));
}

// ---- Faults while loading ----------------------------------------------------------------

TEST_F(OrderFile, AFileThatVanishesBeforeItIsOpenedIsNotFound) {
    writeBytes(file, recordsOf(sampleTable(2)));
    FaultFs vanishing;
    vanishing.beforeEach = [&](Op op) {
        if (op == Op::Open)
            fs::remove(file);
    };
    Table table;
    const Raised raised = load(table, vanishing);
    EXPECT_EQ(raised.code, 2);
    EXPECT_EQ(raised.message, "File not found");
    EXPECT_TRUE(table.rows.empty());
}

#ifdef _WIN32
// While the load has the file open, its share mode keeps every writer away: the file cannot
// shrink under it, and every record arrives.
TEST_F(OrderFile, AFileCannotShrinkWhileRead) {
    writeBytes(file, recordsOf(sampleTable(ThreeBlocks)));
    FaultFs shrinking;
    bool refused = false;
    shrinking.beforeEach = [&](Op op) {
        if (op == Op::Read && shrinking.calls(Op::Read) == 2) {
            std::error_code error;
            fs::resize_file(file, Block * core::RecordSize + 70, error);
            refused = static_cast<bool>(error);
        }
    };
    Table table;
    EXPECT_EQ(load(table, shrinking).code, 0);
    EXPECT_TRUE(refused);
    EXPECT_EQ(table.rows, sampleTable(ThreeBlocks).rows);
}
#else
// The file shrinks during the load: the whole records that arrived are kept, then error 100.
TEST_F(OrderFile, AFileThatShrinksWhileReadIsReadPastEnd) {
    writeBytes(file, recordsOf(sampleTable(ThreeBlocks)));
    FaultFs shrinking;
    shrinking.beforeEach = [&](Op op) {
        if (op == Op::Read && shrinking.calls(Op::Read) == 2)
            fs::resize_file(file, (Block + 600) * core::RecordSize + 70);
    };
    Table table;
    const Raised raised = load(table, shrinking);
    EXPECT_EQ(raised.code, 100);
    EXPECT_EQ(raised.message, "Read past end of file");
    const Table expected = sampleTable(Block + 600);
    EXPECT_EQ(table.rows, expected.rows);
}
#endif

struct LoadFaultCase {
    Op op;
    int error;
    int code;
};
void PrintTo(const LoadFaultCase& c, std::ostream* out) {
    *out << faultfs::opName(c.op) << " fails with errno " << c.error;
}

class OrderFileLoadFault : public OrderFile, public testing::WithParamInterface<LoadFaultCase> {};

// Each call of the kind fails in turn: the rows of the blocks read before it are kept, the error
// of the step is raised, the file is closed and left as it was.
TEST_P(OrderFileLoadFault, KeepsTheRowsReadAndClosesTheFile) {
    const std::string bytes = recordsOf(sampleTable(ThreeBlocks));
    writeBytes(file, bytes);
    const std::size_t descriptors = openDescriptors();
    const int runs =
        faultfs::eachCallFailing(GetParam().op, GetParam().error, [&](FaultFs& fsys, int k) {
            Table table;
            const Raised raised = load(table, fsys);
            EXPECT_EQ(openDescriptors(), descriptors);
            EXPECT_EQ(readBytes(file), bytes);
            if (!fsys.fired()) {
                EXPECT_EQ(raised.code, 0);
                EXPECT_EQ(table.rows.size(), ThreeBlocks);
                return;
            }
            EXPECT_EQ(raised.code, GetParam().code) << "call " << k;
            EXPECT_EQ(raised.message, core::EInOutError(GetParam().code).what());
            // Only whole blocks read before the failed call become rows (a failed close comes
            // last).
            const std::size_t blocksBefore = GetParam().op == Op::Read    ? std::size_t(k - 1)
                                             : GetParam().op == Op::Size  ? std::size_t(k - 1)
                                             : GetParam().op == Op::Close ? 3
                                                                          : 0;
            EXPECT_EQ(table.rows.size(), std::min<std::size_t>(blocksBefore * Block, ThreeBlocks))
                << "call " << k;
        });
    EXPECT_GE(runs, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OrderFileLoadFault,
    testing::Values(LoadFaultCase{Op::Open, oserr::AccessDenied, 5},
                    LoadFaultCase{Op::Open, oserr::TooManyOpen, 4},
                    LoadFaultCase{Op::Lock, oserr::Locked, 5},
                    LoadFaultCase{Op::Size, oserr::IoError, 162},
                    LoadFaultCase{Op::Read, oserr::IoError, 100},
                    LoadFaultCase{Op::Read, oserr::Invalid, 100},
                    LoadFaultCase{Op::Close, oserr::IoError, 162}),
    [](const auto& info) {
        return std::string(faultfs::opName(info.param.op)) + "_" + std::to_string(info.param.error);
    });

TEST_F(OrderFile, AFailedCloseDoesNotHideTheReadError) {
    writeBytes(file, recordsOf(sampleTable(3)));
    FaultFs faults;
    faults.failAt(Op::Read, 1, oserr::IoError);
    faults.failAt(Op::Close, 1, oserr::IoError);
    Table table;
    EXPECT_EQ(load(table, faults).code, 100);
    EXPECT_EQ(faults.calls(Op::Close), 1);
}

TEST_F(OrderFile, UnreadableAttributesLoadNothingAndFailTheSave) {
    writeBytes(file, recordsOf(sampleTable(3)));
    FaultFs faults;
    faults.failAt(Op::PathKind, 1, oserr::AccessDenied, true);
    Table table;
    EXPECT_EQ(load(table, faults).code, 0);
    EXPECT_TRUE(table.rows.empty());
    EXPECT_EQ(save(sampleTable(1), faults).code, 5);
    EXPECT_EQ(readBytes(file), recordsOf(sampleTable(3)));
}

// ---- A large file read in ranges side by side --------------------------------------------

// The same on Windows, whose layer reads at offsets too.

constexpr std::uint64_t BlockBytes = std::uint64_t{Block} * core::RecordSize;
// A file of four ranges of five, five, five and three blocks, the last block short.
constexpr std::size_t EighteenBlocks = 17 * Block + 84;

// Where the rows of a load go as the program's grid takes them: each store of rows read side by
// side taken over whole, single rows appended. Keeps what the load told it first.
struct StoreSink : core::RowSink {
    core::RowStore rows{3};
    std::size_t stores = 0;
    std::uint64_t expected = 0;
    bool inStores = false;

    void expect(std::uint64_t records, bool wholeStores) override {
        expected = records;
        inStores = wholeStores;
    }
    void appendRow(std::string_view name, std::string_view nomer, std::string_view zakaz) override {
        rows.append(std::array<std::string_view, 3>{name, nomer, zakaz});
    }
    void appendRows(core::RowStore&& more) override {
        ++stores;
        rows.appendRows(std::move(more));
    }
    Table table() const {
        Table t;
        for (std::size_t r = 0; r < rows.size(); ++r)
            t.rows.push_back({std::string(rows.cell(r, 0)), std::string(rows.cell(r, 1)),
                              std::string(rows.cell(r, 2))});
        return t;
    }
};

// Whether `rows` are the first rows of `table`, byte for byte.
bool holdsTheFirstRowsOf(const core::RowStore& rows, const Table& table) {
    if (rows.size() > table.rows.size())
        return false;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 3; ++c)
            if (rows.cell(r, c) != table.rows[r][static_cast<std::size_t>(c)])
                return false;
    return true;
}

// Holds every read at an offset until `together` of them are under way at once (or ten seconds
// have passed, once), so that a load that is to read side by side must really do so.
struct SideBySide : FaultFs {
    explicit SideBySide(unsigned together) : together(together) {}
    int readAt(core::OsHandle handle, std::uint64_t offset, void* buffer, std::size_t size,
               std::size_t& got) override {
        {
            std::unique_lock<std::mutex> lock(mutex);
            most = std::max(most, ++inFlight);
            if (inFlight >= together)
                open = true;
            wake.notify_all();
            if (!wake.wait_for(lock, std::chrono::seconds(10), [&] { return open; }))
                open = true; // no more waiting: `most` tells the fault
        }
        const int error = FaultFs::readAt(handle, offset, buffer, size, got);
        const std::lock_guard<std::mutex> lock(mutex);
        --inFlight;
        return error;
    }

    const unsigned together;
    std::mutex mutex;
    std::condition_variable wake;
    unsigned inFlight = 0;
    unsigned most = 0;
    bool open = false;
};

// The number of whole blocks from the start of the file that reads at offsets brought in
// without a failure: where, in file order, the reading first broke.
std::size_t blocksReadFromTheStart(const std::vector<FaultFs::ReadAtCall>& calls) {
    std::set<std::uint64_t> read;
    for (const FaultFs::ReadAtCall& call : calls)
        if (!call.failed)
            read.insert(call.offset);
    std::size_t blocks = 0;
    while (read.count(blocks * BlockBytes) != 0)
        ++blocks;
    return blocks;
}

struct RangeCase {
    std::size_t records;
    std::size_t trailing; // bytes after the last whole record
    unsigned readers;     // the load's plan
    unsigned ranges;      // what the load makes of it: min(readers, whole blocks / 4), or 1
};
void PrintTo(const RangeCase& c, std::ostream* out) {
    *out << c.records << " records + " << c.trailing << " bytes, " << c.readers << " readers";
}

class OrderFileRanges : public OrderFile, public testing::WithParamInterface<RangeCase> {};

// A large file read in ranges side by side gives exactly the rows of a load one block after
// another, in file order; the blocks read are the same, each once; the ranges really overlap,
// and the sink is told beforehand that their rows come as a whole store. The plan for this
// machine loads the same.
TEST_P(OrderFileRanges, LoadExactlyAsOneBlockAfterAnother) {
    const RangeCase& c = GetParam();
    const Table stored = sampleTable(c.records);
    const std::string records = recordsOf(stored);
    writeBytes(file, records + std::string(c.trailing, '\x7f'));
    const std::size_t descriptors = openDescriptors();

    SideBySide parallel(c.ranges);
    StoreSink sink;
    ASSERT_EQ(
        raisedBy([&] { core::loadOrders(file, sink, parallel, core::LoadPlan{c.readers}); }).code,
        0);
    EXPECT_EQ(openDescriptors(), descriptors);
    const Table loaded = sink.table();
    EXPECT_TRUE(loaded.rows == stored.rows) << loaded.rows.size() << " rows";
    EXPECT_TRUE(recordsOf(loaded) == records);
    EXPECT_EQ(sink.expected, c.records);
    EXPECT_EQ(sink.inStores, c.ranges > 1);
    EXPECT_EQ(sink.stores, c.ranges > 1 ? 1u : 0u); // every range's rows in one store
    EXPECT_EQ(parallel.most, c.ranges);
    EXPECT_EQ(parallel.calls(Op::Read), 0);

    std::vector<FaultFs::ReadAtCall> calls = parallel.readAts();
    std::sort(calls.begin(), calls.end(),
              [](const auto& a, const auto& b) { return a.offset < b.offset; });
    const std::size_t blocks = (c.records + Block - 1) / Block;
    ASSERT_EQ(calls.size(), blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        EXPECT_EQ(calls[b].offset, b * BlockBytes) << "block " << b;
        EXPECT_EQ(calls[b].size, std::min(Block, c.records - b * Block) * core::RecordSize)
            << "block " << b;
    }
    // A size before every block and one that finds the end; in ranges, each range takes its own
    // before its first block, after the one that planned them.
    EXPECT_EQ(parallel.calls(Op::Size), static_cast<int>(blocks + (c.ranges > 1 ? 2 : 1)));

    FaultFs sequential;
    Table oneByOne;
    ASSERT_EQ(load(oneByOne, sequential).code, 0);
    EXPECT_EQ(sequential.calls(Op::ReadAt), 0);
    EXPECT_TRUE(oneByOne.rows == stored.rows);

    Table real;
    ASSERT_EQ(raisedBy([&] { core::loadOrders(file, real); }).code, 0);
    EXPECT_TRUE(real.rows == stored.rows);

    // Where no thread can be started, the same plan reads its ranges one after another.
    const core::NoThreadsForTests noThreads;
    FaultFs alone;
    Table inTurn;
    ASSERT_EQ(load(inTurn, alone, c.readers).code, 0);
    EXPECT_TRUE(inTurn.rows == stored.rows);
    EXPECT_EQ(alone.calls(Op::ReadAt), c.readers > 1 ? static_cast<int>(blocks) : 0);
    EXPECT_EQ(openDescriptors(), descriptors);
}

INSTANTIATE_TEST_SUITE_P(Files, OrderFileRanges,
                         testing::Values(RangeCase{8 * Block - 1, 0, 4, 1},
                                         RangeCase{8 * Block, 0, 4, 2},
                                         RangeCase{12 * Block + 5, 142, 4, 3},
                                         RangeCase{16 * Block, 0, 4, 4},
                                         RangeCase{EighteenBlocks, 50, 4, 4},
                                         RangeCase{16 * Block, 0, 2, 2},
                                         RangeCase{20 * Block + 1, 1, 8, 5}),
                         [](const auto& info) {
                             return std::to_string(info.param.records) + "records_" +
                                    std::to_string(info.param.trailing) + "bytes_" +
                                    std::to_string(info.param.readers) + "readers";
                         });

struct RangeFaultCase {
    Op op; // Size or ReadAt
    int error;
    bool fromThenOn;
};
void PrintTo(const RangeFaultCase& c, std::ostream* out) {
    *out << faultfs::opName(c.op) << " fails with errno " << c.error
         << (c.fromThenOn ? " from then on" : " once");
}

class OrderFileRangeFault : public OrderFile, public testing::WithParamInterface<RangeFaultCase> {};

// Each call of the kind fails in turn while four ranges are read side by side: the rows are
// exactly the records before the first block, in file order, that was not read (all of them when
// the size that finds the end failed); the error is the one of the sequential load; the file is
// closed and left as it was.
TEST_P(OrderFileRangeFault, KeepsTheRecordsBeforeTheFailedBlock) {
    const RangeFaultCase& c = GetParam();
    const Table stored = sampleTable(EighteenBlocks);
    const std::string bytes = recordsOf(stored);
    writeBytes(file, bytes);
    const std::size_t descriptors = openDescriptors();
    const int code = c.op == Op::ReadAt ? 100 : core::ioCodeFromOsError(c.error);
    const auto written = fs::last_write_time(file);
    int runs = 0;
    for (int k = 1;; ++k) {
        FaultFs fsys;
        fsys.failAt(c.op, k, c.error, c.fromThenOn);
        StoreSink sink; // no string per cell: the sanitizer build runs this often
        const Raised raised =
            raisedBy([&] { core::loadOrders(file, sink, fsys, core::LoadPlan{4}); });
        EXPECT_EQ(openDescriptors(), descriptors) << "call " << k;
        EXPECT_EQ(fs::file_size(file), bytes.size()) << "call " << k;
        EXPECT_TRUE(fs::last_write_time(file) == written) << "call " << k;
        const std::size_t rows =
            !fsys.fired()
                ? EighteenBlocks
                : std::min(blocksReadFromTheStart(fsys.readAts()) * Block, EighteenBlocks);
        ASSERT_EQ(sink.rows.size(), rows) << "call " << k;
        EXPECT_TRUE(holdsTheFirstRowsOf(sink.rows, stored))
            << "call " << k << ": the rows are not the first records of the file";
        if (!fsys.fired()) {
            EXPECT_EQ(raised.code, 0);
            break;
        }
        ++runs;
        EXPECT_EQ(raised.code, code) << "call " << k;
        EXPECT_EQ(raised.message, core::EInOutError(code).what());
        if (c.op == Op::ReadAt) {
            EXPECT_EQ(rows, fsys.failedOffset() / core::RecordSize) << "call " << k;
        }
    }
    EXPECT_TRUE(readBytes(file) == bytes);
    // Each block is read once, after a size of its own; one size comes first, one finds the end.
    EXPECT_EQ(runs, c.op == Op::ReadAt ? 18 : 20);
}

INSTANTIATE_TEST_SUITE_P(Faults, OrderFileRangeFault,
                         testing::Values(RangeFaultCase{Op::ReadAt, oserr::IoError, false},
                                         RangeFaultCase{Op::ReadAt, oserr::Invalid, true},
                                         RangeFaultCase{Op::Size, oserr::IoError, false},
                                         RangeFaultCase{Op::Size, oserr::Overflow, true}),
                         [](const auto& info) {
                             return std::string(faultfs::opName(info.param.op)) + "_" +
                                    std::to_string(info.param.error) +
                                    (info.param.fromThenOn ? "_FromThenOn" : "_Once");
                         });

#ifndef _WIN32 // Windows lets no other program cut or grow a file while it is read
// Changes the file once during a load: as soon as the load has taken its first size, or just
// before the block at `atBlock` is read (by read() one block after another, by readAt() in
// ranges).
struct Changing : FaultFs {
    Changing(int atBlock, std::function<void()> change)
        : atBlock(atBlock), change(std::move(change)) {}
    int size(core::OsHandle handle, std::uint64_t& bytes) override {
        const int error = FaultFs::size(handle, bytes);
        if (atBlock < 0)
            once();
        return error;
    }
    int read(core::OsHandle handle, void* buffer, std::size_t size, std::size_t& got) override {
        if (atBlock >= 0 && reads++ == atBlock)
            once();
        return FaultFs::read(handle, buffer, size, got);
    }
    int readAt(core::OsHandle handle, std::uint64_t offset, void* buffer, std::size_t size,
               std::size_t& got) override {
        if (atBlock >= 0 && offset == static_cast<std::uint64_t>(atBlock) * BlockBytes)
            once();
        return FaultFs::readAt(handle, offset, buffer, size, got);
    }
    void once() {
        if (!done.exchange(true))
            change();
    }

    const int atBlock;
    const std::function<void()> change;
    std::atomic<bool> done{false};
    int reads = 0; // read() comes from the loading thread only
};

struct ChangeCase {
    const char* name;
    int atBlock;          // -1: as soon as the load has the size
    std::size_t keep;     // the file is cut to this many records (all: not cut) ...
    std::size_t keepTail; // ... and this many bytes of the next (none if records are added)
    std::size_t added;    // then this many records are appended, and 50 bytes after them
    int code;
    // One block after another the first size is the first block's too, so a cut right after it
    // shows as a short read; a range takes the size afresh before its first block.
    int oneByOneCode;
    std::size_t prefix; // the rows: this many of the file's first records, then all added ones
};
void PrintTo(const ChangeCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr std::size_t All = EighteenBlocks;

class OrderFileChangesWhileRead : public OrderFile,
                                  public testing::WithParamInterface<ChangeCase> {};

// The file is cut or grows during the load: in ranges side by side exactly as one block after
// another, the rows are whole records only, the first ones of the file; a range that finds the
// file ended gives the end to the reading after it, which takes the size afresh and so also
// loads records added meanwhile; a read that comes short is error 100.
TEST_P(OrderFileChangesWhileRead, AsOneBlockAfterAnother) {
    const ChangeCase& c = GetParam();
    const Table stored = sampleTable(All);
    const Table added = sampleTable(c.added, "new");
    Table expected(std::vector<Row>(stored.rows.begin(),
                                    stored.rows.begin() + static_cast<std::ptrdiff_t>(c.prefix)));
    expected.rows.insert(expected.rows.end(), added.rows.begin(), added.rows.end());
    const std::size_t descriptors = openDescriptors();
    for (const unsigned readers : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(readers) + " readers");
        writeBytes(file, recordsOf(stored));
        Changing changing(c.atBlock, [&] {
            if (c.keep < All)
                fs::resize_file(file, c.keep * core::RecordSize + c.keepTail);
            if (c.added > 0)
                std::ofstream(file, std::ios::binary | std::ios::app)
                    << recordsOf(added) << std::string(50, '\x7f');
        });
        Table table;
        const Raised raised = load(table, changing, readers);
        EXPECT_TRUE(changing.done);
        EXPECT_EQ(openDescriptors(), descriptors);
        EXPECT_EQ(raised.code, readers > 1 ? c.code : c.oneByOneCode);
        EXPECT_EQ(table.rows.size(), expected.rows.size());
        EXPECT_TRUE(table.rows == expected.rows);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, OrderFileChangesWhileRead,
    testing::Values(
        ChangeCase{"CutToNothing", -1, 0, 0, 0, 0, 100, 0},
        ChangeCase{"CutInsideTheFirstRange", -1, Block + 600, 70, 0, 0, 0, Block + 600},
        ChangeCase{"CutWhereARangeStarts", -1, 10 * Block, 0, 0, 0, 0, 10 * Block},
        ChangeCase{"CutInsideTheLastRange", -1, 16 * Block + 5, 142, 0, 0, 0, 16 * Block + 5},
        ChangeCase{"GrowsByPartOfABlock", -1, All, 0, 1000, 0, 0, All},
        ChangeCase{"GrowsByThreeBlocks", -1, All, 0, 3 * Block + 7, 0, 0, All},
        ChangeCase{"CutAndGrows", -1, 7 * Block + 3, 0, 2 * Block, 0, 0, 7 * Block + 3},
        ChangeCase{"CutWhileTheFirstBlockIsRead", 0, 100, 5, 0, 100, 100, 100},
        ChangeCase{"CutWhileARangesFirstBlockIsRead", 5, 5 * Block + 1, 0, 0, 100, 100,
                   5 * Block + 1},
        ChangeCase{"CutInsideABlockOfTheThirdRange", 12, 12 * Block + 600, 70, 0, 100, 100,
                   12 * Block + 600},
        ChangeCase{"CutWhereTheLastBlockStarts", 17, 17 * Block, 0, 0, 100, 100, 17 * Block},
        ChangeCase{"GrowsWhileTheLastBlockIsRead", 17, All, 0, 2 * Block, 0, 0, All}),
    [](const auto& info) { return std::string(info.param.name); });

// A later range has read a block before the file is cut inside an earlier range, which then
// finds the file ended: the later range's rows are dropped, as they follow the end in file
// order, and the rows are exactly the whole records up to the cut.
TEST_F(OrderFile, RowsOfARangeBehindACutAreDropped) {
    const Table stored = sampleTable(EighteenBlocks);
    writeBytes(file, recordsOf(stored));
    // Ranges of five blocks: the second range's second block is cut, once the third range has
    // read its first block; the second range reads its first block only after that.
    constexpr std::size_t Kept = 6 * Block + 50;
    struct Ordered : FaultFs {
        int readAt(core::OsHandle handle, std::uint64_t offset, void* buffer, std::size_t size,
                   std::size_t& got) override {
            if (offset == 5 * BlockBytes) {
                std::unique_lock<std::mutex> lock(mutex);
                cutDone.wait_for(lock, std::chrono::seconds(10), [&] { return cut; });
            }
            const int error = FaultFs::readAt(handle, offset, buffer, size, got);
            if (offset == 10 * BlockBytes) {
                fs::resize_file(file, Kept * core::RecordSize + 70);
                const std::lock_guard<std::mutex> lock(mutex);
                cut = true;
                cutDone.notify_all();
            }
            return error;
        }
        std::string file;
        std::mutex mutex;
        std::condition_variable cutDone;
        bool cut = false;
    } ordered;
    ordered.file = file;
    StoreSink sink;
    ASSERT_EQ(raisedBy([&] { core::loadOrders(file, sink, ordered, core::LoadPlan{4}); }).code, 0);
    EXPECT_TRUE(ordered.cut);
    const Table loaded = sink.table();
    ASSERT_EQ(loaded.rows.size(), Kept);
    EXPECT_TRUE(std::equal(loaded.rows.begin(), loaded.rows.end(), stored.rows.begin()));
}

#endif

// ---- Faults while saving -----------------------------------------------------------------

struct SaveFaultCase {
    Op op;
    int error;
    int code;
    // A refused create or replace is followed by a rewrite of the file in place; here that is
    // refused too, so the save fails as the refusal says.
    bool rewriteRefusedToo = false;
};
void PrintTo(const SaveFaultCase& c, std::ostream* out) {
    *out << faultfs::opName(c.op) << " fails with errno " << c.error;
}

class OrderFileSaveFault : public OrderFile, public testing::WithParamInterface<SaveFaultCase> {};

// Each call of the kind fails in turn: the old file is left byte for byte, no new file is left
// behind, no handle stays open, the step's error is raised; the next save writes everything.
TEST_P(OrderFileSaveFault, LeavesTheOldFileWhole) {
    const std::string old = recordsOf(sampleTable(3, "old"));
    writeBytes(file, old);
    const Table table = sampleTable(1000, "new"); // three pieces to write
    const std::size_t descriptors = openDescriptors();

    const int runs =
        faultfs::eachCallFailing(GetParam().op, GetParam().error, [&](FaultFs& fsys, int k) {
            if (GetParam().rewriteRefusedToo)
                fsys.failAt(Op::Truncate, 1, oserr::AccessDenied, true);
            const Raised raised = save(table, fsys);
            EXPECT_EQ(openDescriptors(), descriptors);
            EXPECT_EQ(entriesOf(dir), std::set<std::string>{"nomers.dat"});
            if (!fsys.fired()) {
                EXPECT_EQ(raised.code, 0);
                return;
            }
            EXPECT_EQ(raised.code, GetParam().code) << "call " << k;
            EXPECT_EQ(raised.message, core::EInOutError(GetParam().code).what());
            EXPECT_EQ(readBytes(file), old) << "call " << k;

            EXPECT_EQ(save(table).code, 0);
            EXPECT_EQ(readBytes(file), recordsOf(table));
            writeBytes(file, old);
        });
    EXPECT_GE(runs, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OrderFileSaveFault,
    testing::Values(SaveFaultCase{Op::FinalPath, oserr::NameTooLong, 3},
                    SaveFaultCase{Op::Open, oserr::AccessDenied, 5},
                    SaveFaultCase{Op::Open, oserr::ReadOnlyMedium, 150},
                    SaveFaultCase{Op::Lock, oserr::Locked, 5},
                    SaveFaultCase{Op::Create, oserr::AccessDenied, 5, true},
                    SaveFaultCase{Op::Create, oserr::ReadOnlyMedium, 150},
                    SaveFaultCase{Op::Create, oserr::TooManyOpen, 4},
                    SaveFaultCase{Op::Write, oserr::DiskFull, 101},
                    SaveFaultCase{Op::Write, oserr::QuotaExceeded, 101},
                    SaveFaultCase{Op::Write, oserr::IoError, 162},
                    SaveFaultCase{Op::CopyPermissions, oserr::AccessDenied, 5},
                    SaveFaultCase{Op::Flush, oserr::IoError, 162},
                    SaveFaultCase{Op::Flush, oserr::DiskFull, 101},
                    SaveFaultCase{Op::Close, oserr::IoError, 162},
                    SaveFaultCase{Op::Replace, oserr::Busy, 5, true},
                    SaveFaultCase{Op::Replace, oserr::OtherDevice, oserr::OtherDevice}),
    [](const auto& info) {
        return std::string(faultfs::opName(info.param.op)) + "_" + std::to_string(info.param.error);
    });

TEST_F(OrderFile, DiskFullReadsDiskFull) {
    writeBytes(file, "old bytes");
    FaultFs full;
    full.failAt(Op::Write, 1, oserr::DiskFull, true);
    const Raised raised = save(sampleTable(5), full);
    EXPECT_EQ(raised.code, 101);
    EXPECT_EQ(raised.message, "Disk Full");
    EXPECT_EQ(readBytes(file), "old bytes");
}

// Without an old file a failed save leaves nothing at all.
TEST_F(OrderFile, AFailedFirstSaveLeavesNoFile) {
    FaultFs faults;
    faults.failAt(Op::Flush, 1, oserr::IoError);
    EXPECT_EQ(save(sampleTable(2), faults).code, 162);
    EXPECT_TRUE(entriesOf(dir).empty());
}

// After the rename the new content is in place; a failed sync of the directory is still reported.
// (The old file holds whole records: one with a tail no load reads would be kept aside first.)
TEST_F(OrderFile, AFailedDirectorySyncIsReportedAfterThePlacement) {
    writeBytes(file, recordsOf(sampleTable(1, "old")));
    FaultFs faults;
    faults.failAt(Op::SyncDirectory, 1, oserr::IoError);
    EXPECT_EQ(save(sampleTable(2), faults).code, 162);
    EXPECT_EQ(readBytes(file), recordsOf(sampleTable(2)));
    EXPECT_EQ(entriesOf(dir), std::set<std::string>{"nomers.dat"});
}

TEST_F(OrderFile, AReadOnlyFileFailsLoadAndSave) {
    const std::string old = recordsOf(sampleTable(2));
    writeBytes(file, old);
    FaultFs readOnly; // root may write any file, so the refusal is the seam's
    readOnly.failAt(Op::Open, 1, oserr::AccessDenied, true);
    Table table;
    EXPECT_EQ(load(table, readOnly).code, 5);
    EXPECT_TRUE(table.rows.empty());
    EXPECT_EQ(save(sampleTable(1), readOnly).code, 5);
    EXPECT_EQ(save(sampleTable(1), readOnly).code, 5);
    EXPECT_EQ(readBytes(file), old);
}

// A file that nobody may write is read-only for every user, root included (who could open it all
// the same), as the read-only attribute on Windows holds for an administrator too.
TEST_F(OrderFile, AReadOnlyFileIsReadOnlyForEveryUser) {
    const std::string old = recordsOf(sampleTable(2));
    writeBytes(file, old);
#ifdef _WIN32
    const std::wstring wide = ostest::path(file).wstring();
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
#else
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
#endif
    Table table;
    const Raised loaded = load(table);
    EXPECT_EQ(loaded.code, 5);
    EXPECT_EQ(loaded.message, "Access denied");
    EXPECT_TRUE(table.rows.empty());
    EXPECT_EQ(save(sampleTable(1)).code, 5);
    EXPECT_EQ(save(sampleTable(1)).code, 5);
    EXPECT_EQ(readBytes(file), old);
    EXPECT_EQ(entriesOf(dir), std::set<std::string>{"nomers.dat"});
#ifdef _WIN32
    EXPECT_EQ(GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL); // so that the folder can go
#else
    EXPECT_EQ(statOf(file).st_mode & 07777, 0444u);
#endif
}

// A source whose count changes when asked again must still give n records, and the count taken
// once also bounds the rows made into records: each of the two records holds its own row, none is
// left as the buffer's memory held it.
TEST_F(OrderFile, SaveWritesExactlyTheRowCountTakenOnce) {
    struct Shifting : Table {
        mutable std::size_t asked = 0;
        std::size_t rowCount() const override { return ++asked == 1 ? 2 : 1; }
    } rows;
    rows.rows = sampleTable(3).rows;
    ASSERT_EQ(save(rows).code, 0);
    EXPECT_EQ(fs::file_size(file), 2 * core::RecordSize);
    EXPECT_EQ(readBytes(file), recordsOf(Table({rows.rows[0], rows.rows[1]})));
}

// ---- Records made on other threads while saving --------------------------------------------

// The rows of a table, counting the rows each thread asked for.
// With `waitForOthers`, the test's thread asks for no row until another thread has asked for
// one (or ten seconds have passed): so the encoders, if any, surely make some of the records.
struct Watched : core::RowSource {
    explicit Watched(const Table& t, bool waitForOthers = false)
        : table(t), waitForOthers(waitForOthers) {}
    std::size_t rowCount() const override { return table.rowCount(); }
    std::string_view cell(std::size_t row, int column) const override {
        return table.cell(row, column);
    }
    void cells(std::size_t row, std::array<std::string_view, 3>& out) const override {
        {
            std::unique_lock<std::mutex> lock(mutex);
            const std::thread::id me = std::this_thread::get_id();
            if (waitForOthers && me == tester)
                others.wait_for(lock, std::chrono::seconds(10),
                                [&] { return asked.size() > asked.count(tester); });
            ++asked[me];
            others.notify_all();
        }
        table.cells(row, out);
    }
    std::size_t askedOn(std::thread::id thread) const {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto found = asked.find(thread);
        return found == asked.end() ? 0 : found->second;
    }
    const Table& table;
    const bool waitForOthers;
    const std::thread::id tester = std::this_thread::get_id();
    mutable std::mutex mutex;
    mutable std::condition_variable others;
    mutable std::map<std::thread::id, std::size_t> asked;
};

// The writes and disk hints of one save of `bytes` bytes made one block after another: pieces
// of SaveWriteBytes, the last one shorter, and a startFlush() after every 8 MiB of them.
std::vector<FaultFs::WriteCall> writesOfOneStream(std::uint64_t bytes) {
    constexpr std::uint64_t Piece = core::SaveWriteBytes;
    constexpr std::uint64_t Flush = std::uint64_t{8} << 20;
    std::vector<FaultFs::WriteCall> calls;
    std::uint64_t written = 0;
    for (; written + Piece <= bytes; written += Piece) {
        calls.push_back({false, 0, Piece});
        if ((written + Piece) % Flush == 0)
            calls.push_back({true, written + Piece - Flush, Flush});
    }
    if (written < bytes)
        calls.push_back({false, 0, bytes - written});
    return calls;
}

// The calls as runs of equal ones ("write 65536 x128, startFlush 0+8388608, ..."): readable
// when a long list differs, and still exact.
std::string shapeOf(const std::vector<FaultFs::WriteCall>& calls) {
    std::string shape;
    for (std::size_t i = 0; i < calls.size();) {
        std::size_t j = i;
        while (j < calls.size() && calls[j] == calls[i])
            ++j;
        const FaultFs::WriteCall& c = calls[i];
        shape += c.startFlush ? "startFlush " + std::to_string(c.offset) + "+" + std::to_string(c.size)
                              : "write " + std::to_string(c.size);
        if (j - i > 1)
            shape += " x" + std::to_string(j - i);
        shape += ", ";
        i = j;
    }
    return shape;
}

class OrderFileWrites : public OrderFile, public testing::WithParamInterface<std::size_t> {};

// The file gets its records as one stream, with any number of encoders: pieces of exactly
// SaveWriteBytes, the last one shorter, and a startFlush() after every 8 MiB, whatever the
// table's size; the encoders (other threads) make records when the table is large enough.
TEST_P(OrderFileWrites, OneStreamOfWholePieces) {
    const Table table = sampleTable(GetParam());
    const std::string records = recordsOf(table);
    for (unsigned encoders = 0; encoders <= 3; ++encoders) {
        SCOPED_TRACE(std::to_string(encoders) + " encoders");
        const bool aside = encoders > 0 && GetParam() >= 2 * Block;
        const Watched watched(table, aside);
        FaultFs fsys;
        ASSERT_EQ(save(watched, fsys, encoders).code, 0);
        EXPECT_EQ(shapeOf(fsys.writeCalls()), shapeOf(writesOfOneStream(records.size())));
        EXPECT_TRUE(readBytes(file) == records) << "the bytes differ";
        EXPECT_EQ(entriesOf(dir), std::set<std::string>{"nomers.dat"});
        const std::size_t here = watched.askedOn(std::this_thread::get_id());
        if (aside)
            EXPECT_LT(here, GetParam()) << "no encoder made a record";
        else
            EXPECT_EQ(here, GetParam());
    }
    // Where no thread can be started, this thread makes every record: the same calls, the same
    // bytes.
    const core::NoThreadsForTests noThreads;
    const Watched watched(table);
    FaultFs fsys;
    ASSERT_EQ(save(watched, fsys, 3).code, 0);
    EXPECT_EQ(shapeOf(fsys.writeCalls()), shapeOf(writesOfOneStream(records.size())));
    EXPECT_TRUE(readBytes(file) == records) << "the bytes differ";
    EXPECT_EQ(watched.askedOn(std::this_thread::get_id()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, OrderFileWrites,
                         testing::Values(2 * Block - 1,     // too few for encoders
                                         2 * Block,         // enough: one batch
                                         8 * Block + 5,     // a second batch of five rows
                                         9 * Block + 1234), // beyond 8 MiB: a startFlush
                         [](const auto& info) { return std::to_string(info.param) + "rows"; });

struct WriteFault {
    int error;
    int code;
};
void PrintTo(const WriteFault& c, std::ostream* out) {
    *out << "write fails with errno " << c.error;
}

class OrderFileWriteFault : public OrderFile, public testing::WithParamInterface<WriteFault> {};

// Each write of a large save fails in turn, with encoders and without: the save stops at once
// with the write's error, the old file whole, no new file left, no handle open; its threads are
// all ended first.
TEST_P(OrderFileWriteFault, StopsAtTheFailedWrite) {
    const std::string old = recordsOf(sampleTable(3, "old"));
    writeBytes(file, old);
    const Table table = sampleTable(6 * Block + 5, "new");
    const std::size_t descriptors = openDescriptors();
    std::array<int, 2> runs{};
    for (const unsigned encoders : {0u, 3u}) {
        SCOPED_TRACE(std::to_string(encoders) + " encoders");
        runs[encoders ? 1 : 0] =
            faultfs::eachCallFailing(Op::Write, GetParam().error, [&](FaultFs& fsys, int k) {
                const Raised raised = save(table, fsys, encoders);
                EXPECT_EQ(openDescriptors(), descriptors) << "write " << k;
                EXPECT_EQ(entriesOf(dir), std::set<std::string>{"nomers.dat"}) << "write " << k;
                if (!fsys.fired()) {
                    EXPECT_EQ(raised.code, 0);
                    EXPECT_TRUE(readBytes(file) == recordsOf(table));
                    writeBytes(file, old);
                    return;
                }
                EXPECT_EQ(fsys.calls(Op::Write), k) << "no write after the failed one";
                EXPECT_EQ(raised.code, GetParam().code) << "write " << k;
                EXPECT_EQ(readBytes(file), old) << "write " << k;
            });
    }
    EXPECT_EQ(runs[1], runs[0]);
    EXPECT_GT(runs[0], 90) << "the table takes some 96 writes";
}

INSTANTIATE_TEST_SUITE_P(Faults, OrderFileWriteFault,
                         testing::Values(WriteFault{oserr::DiskFull, 101},
                                         WriteFault{oserr::IoError, 162}),
                         [](const auto& info) { return std::to_string(info.param.error); });

// The rows of a table; throws at one row.
struct Throwing : core::RowSource {
    Throwing(const Table& t, std::size_t throwAt) : table(t), throwAt(throwAt) {}
    std::size_t rowCount() const override { return table.rowCount(); }
    std::string_view cell(std::size_t row, int column) const override {
        if (row == throwAt)
            throw std::runtime_error("no cells for row " + std::to_string(row));
        return table.cell(row, column);
    }
    const Table& table;
    std::size_t throwAt;
};

struct ThrowingRowCase {
    unsigned encoders;
    std::size_t row;
};
void PrintTo(const ThrowingRowCase& c, std::ostream* out) {
    *out << "row " << c.row << ", " << c.encoders << " encoders";
}

class OrderFileThrowingRow : public OrderFile,
                             public testing::WithParamInterface<ThrowingRowCase> {};

// A row whose cells cannot be had fails the save with its own exception, wherever it lies and
// whichever thread makes its record: the old file whole, no new file left, no handle open,
// nothing flushed or put in place.
TEST_P(OrderFileThrowingRow, FailsTheSaveAndLeavesTheOldFileWhole) {
    const std::string old = recordsOf(sampleTable(3, "old"));
    writeBytes(file, old);
    const std::size_t descriptors = openDescriptors();
    const Table rows = sampleTable(9 * Block + 5, "new");
    const Throwing table(rows, GetParam().row);
    FaultFs fsys;
    std::string thrown;
    try {
        core::saveOrders(file, table, fsys, core::SavePlan{GetParam().encoders});
    } catch (const std::runtime_error& e) {
        thrown = e.what();
    }
    EXPECT_EQ(thrown, "no cells for row " + std::to_string(GetParam().row));
    EXPECT_EQ(readBytes(file), old);
    EXPECT_EQ(entriesOf(dir), std::set<std::string>{"nomers.dat"});
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(fsys.calls(Op::Flush), 0);
    EXPECT_EQ(fsys.calls(Op::Replace), 0);
}

// Records are made a block of Block rows at a time, by the encoders or by the writing thread:
// rows at the start, inside and at the end of blocks, and the table's last.
INSTANTIATE_TEST_SUITE_P(Rows, OrderFileThrowingRow,
                         testing::Values(ThrowingRowCase{0, 4 * Block + 17}, ThrowingRowCase{3, 0},
                                         ThrowingRowCase{3, 4 * Block + 17},
                                         ThrowingRowCase{3, 8 * Block},
                                         ThrowingRowCase{3, 9 * Block + 4},
                                         ThrowingRowCase{1, Block + 17}),
                         [](const auto& info) {
                             return "row" + std::to_string(info.param.row) + "_" +
                                    std::to_string(info.param.encoders) + "encoders";
                         });

// ---- The program directory ---------------------------------------------------------------

struct ExecutableAt : FaultFs {
    explicit ExecutableAt(std::string p) : path(std::move(p)) {}
    int executablePath(std::string& out) override {
        out = path;
        return 0;
    }
    std::string path;
};

TEST(ProgramDirectory, IsTheExecutablesDirectoryWithItsSeparator) {
    ExecutableAt cyrillic("/opt/Кафе Вентола/ventola");
    EXPECT_EQ(core::programDirectory(cyrillic), "/opt/Кафе Вентола/");
#ifdef _WIN32
    ExecutableAt backslash("C:\\Кафе Вентола\\bin/ventola.exe"); // either separator
    EXPECT_EQ(core::programDirectory(backslash), "C:\\Кафе Вентола\\bin/");
    ExecutableAt last("C:\\Кафе\\ventola.exe");
    EXPECT_EQ(core::programDirectory(last), "C:\\Кафе\\");
#else
    ExecutableAt backslash("/opt/a\\b/ven\\tola"); // an ordinary character on POSIX
    EXPECT_EQ(core::programDirectory(backslash), "/opt/a\\b/");
#endif
    ExecutableAt bare("ventola");
    EXPECT_EQ(core::programDirectory(bare), "");
}

TEST(ProgramDirectory, HoldsTheRunningExecutable) {
    const std::string directory = core::programDirectory();
#ifdef _WIN32
    ASSERT_TRUE(directory.ends_with('\\'));
    EXPECT_TRUE(fs::exists(ostest::path(directory + "core_tests.exe")));
#else
    ASSERT_TRUE(directory.ends_with('/'));
    EXPECT_TRUE(fs::exists(directory + "core_tests"));
#endif
}

TEST(ProgramDirectory, RaisesWhenThePathCannotBeFound) {
    FaultFs faults;
    faults.failAt(Op::ExecutablePath, 1, oserr::NotFound);
    EXPECT_EQ(raisedBy([&] { core::programDirectory(faults); }).code, 2);
}

// ---- Every step of a whole save and a whole load -------------------------------------------

namespace stepfaults {

// The error each kind of step fails with; other kinds are never failed.
int errorFor(Op op) {
    switch (op) {
    case Op::Open:
        return oserr::AccessDenied;
    case Op::Create:
        return oserr::TooManyOpen;
    case Op::Read:
        return oserr::IoError;
    case Op::Write:
        return oserr::DiskFull;
    case Op::Flush:
        return oserr::IoError;
    case Op::SyncDirectory:
        return oserr::IoError;
    case Op::Replace:
        return oserr::OtherDevice;
    case Op::Close:
        return oserr::IoError;
    case Op::Size:
        return oserr::Overflow;
    default:
        return 0;
    }
}

// The code a failed step raises: a failed read is always "Read past end of file".
int codeFor(Op op, int error) {
    return op == Op::Read ? 100 : core::ioCodeFromOsError(error);
}

struct Mode {
    const char* name;
    bool fromThenOn;
    bool oldFile;
};

} // namespace stepfaults

class OrderFileEveryStep : public OrderFile,
                           public testing::WithParamInterface<stepfaults::Mode> {};

// The k-th step of a save fails (once, or every step from the k-th on), for k = 1, 2, ... until
// the save completes: the old file is as it was (or still absent), nothing is left beside it,
// the raised error is the failed step's, and the next save without faults writes everything.
TEST_P(OrderFileEveryStep, Save) {
    const std::string old = recordsOf(sampleTable(3, "old"));
    const Table table = sampleTable(5, "new");
    const std::size_t descriptors = openDescriptors();
    int k = 1;
    for (;; ++k) {
        if (GetParam().oldFile)
            writeBytes(file, old);
        else
            fs::remove(file);
        FaultFs fsys;
        fsys.failNthCall(k, stepfaults::errorFor, GetParam().fromThenOn);
        const Raised raised = save(table, fsys);
        EXPECT_EQ(openDescriptors(), descriptors) << "step " << k;
        const bool placed = !fsys.fired() || fsys.firstFailed() == Op::SyncDirectory;
        EXPECT_EQ(entriesOf(dir).size(), GetParam().oldFile || placed ? 1u : 0u) << "step " << k;
        if (!fsys.fired()) {
            EXPECT_EQ(raised.code, 0);
            EXPECT_EQ(readBytes(file), recordsOf(table));
            break;
        }
        const int code = stepfaults::codeFor(fsys.firstFailed(), fsys.firstError());
        EXPECT_EQ(raised.code, code) << "step " << k << ": " << faultfs::opName(fsys.firstFailed());
        EXPECT_EQ(raised.message, core::EInOutError(code).what());
        if (fsys.firstFailed() == Op::SyncDirectory) {
            // The new file is already in place when the directory is synced.
            EXPECT_EQ(readBytes(file), recordsOf(table)) << "step " << k;
        } else if (GetParam().oldFile) {
            EXPECT_EQ(readBytes(file), old) << "step " << k;
        }
        EXPECT_EQ(save(table).code, 0);
        EXPECT_EQ(readBytes(file), recordsOf(table));
    }
    EXPECT_GT(k, 5) << "a save takes more steps than that";
}

// The k-th step of a load fails: the rows of the records read before it and nothing else, the
// file unchanged and closed.
class OrderFileEveryLoadStep : public OrderFile, public testing::WithParamInterface<bool> {};

TEST_P(OrderFileEveryLoadStep, Load) {
    const Table stored = sampleTable(ThreeBlocks);
    const std::string bytes = recordsOf(stored);
    writeBytes(file, bytes);
    const std::size_t descriptors = openDescriptors();
    for (int k = 1;; ++k) {
        FaultFs fsys;
        fsys.failNthCall(k, stepfaults::errorFor, GetParam());
        Table table;
        const Raised raised = load(table, fsys);
        EXPECT_EQ(openDescriptors(), descriptors) << "step " << k;
        EXPECT_EQ(readBytes(file), bytes);
        ASSERT_LE(table.rows.size(), stored.rows.size());
        EXPECT_TRUE(std::equal(table.rows.begin(), table.rows.end(), stored.rows.begin()))
            << "step " << k << ": the rows are not the first records of the file";
        if (!fsys.fired()) {
            EXPECT_EQ(raised.code, 0);
            EXPECT_EQ(table.rows.size(), stored.rows.size());
            break;
        }
        EXPECT_EQ(raised.code, stepfaults::codeFor(fsys.firstFailed(), fsys.firstError()))
            << "step " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, OrderFileEveryStep,
                         testing::Values(stepfaults::Mode{"FailOnce", false, true},
                                         stepfaults::Mode{"FailFromThenOn", true, true},
                                         stepfaults::Mode{"FailOnceNoOldFile", false, false},
                                         stepfaults::Mode{"FailFromThenOnNoOldFile", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Modes, OrderFileEveryLoadStep, testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "FailFromThenOn" : "FailOnce");
                         });

// ---- Bytes no load could read, kept aside ------------------------------------------------

// The entries beside the order file: what saves kept aside.
std::vector<std::string> keptIn(const std::string& dir) {
    std::vector<std::string> kept;
    for (const std::string& name : entriesOf(dir))
        if (name != "nomers.dat")
            kept.push_back(name);
    return kept;
}

// The order file's name, the local date and time of the save, and a number where that was taken.
bool looksKept(const std::string& name) {
    const std::string prefix = "nomers.dat.";
    const std::string stamp = "dddd-dd-dd_dd-dd-dd"; // d: a digit
    if (!name.starts_with(prefix) || name.size() < prefix.size() + stamp.size())
        return false;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        const char c = name[prefix.size() + i];
        if (stamp[i] == 'd' ? !digit(c) : c != stamp[i])
            return false;
    }
    const std::string number = name.substr(prefix.size() + stamp.size());
    return number.empty() || (number.size() > 1 && number[0] == '-' &&
                              std::all_of(number.begin() + 1, number.end(), digit));
}

// The local time a kept name carries, as seconds since the epoch.
std::time_t timeOfKept(const std::string& name) {
    std::tm when{};
    std::istringstream in(name.substr(std::string("nomers.dat.").size()));
    in >> std::get_time(&when, "%Y-%m-%d_%H-%M-%S");
    when.tm_isdst = -1;
    return std::mktime(&when);
}

Raised saveUnread(const std::string& file, const core::RowSource& from,
                  core::FileSystem& fsys = core::osFileSystem()) {
    return raisedBy(
        [&] { core::saveOrders(file, from, fsys, core::SavePlan{0}, core::OldContent::Unread); });
}

// What a file system without hard links (FAT, exFAT) answers a link with.
#ifdef _WIN32
constexpr int NoHardLinks = ERROR_INVALID_FUNCTION;
#else
constexpr int NoHardLinks = EPERM;
#endif

// The real file system, but refusing every hard link as FAT does.
struct WithoutHardLinks : FaultFs {
    WithoutHardLinks() { failAt(Op::Link, 1, NoHardLinks, true); }
};

// The story of a file the load could not open (read-only, or held by another program): the
// table starts empty, the next save writes its one order, and the three stored orders are still
// there, byte for byte, under a name of the save's date and time. A later save keeps nothing more.
TEST_F(OrderFile, TheFirstSaveAfterAFailedLoadKeepsTheOldBytes) {
    const std::string old = recordsOf(sampleTable(3, "old"));
    writeBytes(file, old);
    FaultFs refusing;
    refusing.failAt(Op::Open, 1, oserr::AccessDenied);
    Table table;
    ASSERT_EQ(load(table, refusing).code, 5);
    table.rows = sampleTable(1, "new").rows;

    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(saveUnread(file, table).code, 0);
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(readBytes(file), recordsOf(table));
    const std::vector<std::string> kept = keptIn(dir);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(looksKept(kept[0])) << kept[0];
    EXPECT_GE(timeOfKept(kept[0]), before - 1) << kept[0];
    EXPECT_LE(timeOfKept(kept[0]), after + 1) << kept[0];
    EXPECT_EQ(readBytes(dir + kept[0]), old);

    table.rows.push_back({"Ещё", "2", "Чай"});
    ASSERT_EQ(save(table).code, 0);
    EXPECT_EQ(readBytes(file), recordsOf(table));
    EXPECT_EQ(keptIn(dir), kept);
    EXPECT_EQ(readBytes(dir + kept[0]), old);
}

// Bytes after the last whole record are passed by every load; the save that would drop them keeps
// the old file aside, exactly, whether or not the load failed. The next save has nothing to keep.
class OrderFileTail : public OrderFile, public testing::WithParamInterface<SizeCase> {};

TEST_P(OrderFileTail, IsKeptAsideByTheNextSave) {
    const std::string old = recordsOf(sampleTable(GetParam().records, "old")) +
                            std::string(GetParam().trailing, '\x7f');
    writeBytes(file, old);
    Table table;
    ASSERT_EQ(load(table).code, 0);
    ASSERT_EQ(table.rows.size(), GetParam().records);
    table.rows.push_back({"Новый", "3", "Сендвич"});

    ASSERT_EQ(save(table).code, 0);
    EXPECT_EQ(readBytes(file), recordsOf(table));
    const std::vector<std::string> kept = keptIn(dir);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(looksKept(kept[0])) << kept[0];
    EXPECT_EQ(readBytes(dir + kept[0]), old);

    ASSERT_EQ(save(table).code, 0);
    EXPECT_EQ(keptIn(dir), kept);
}

INSTANTIATE_TEST_SUITE_P(Tails, OrderFileTail,
                         testing::Values(SizeCase{0, 1}, SizeCase{2, 71}, SizeCase{2, 142}),
                         [](const auto& info) {
                             return std::to_string(info.param.records) + "records_" +
                                    std::to_string(info.param.trailing) + "bytes";
                         });

// Where the file system has no hard links, the old file is copied under the name instead: its
// bytes exactly, its permissions, nothing left of the save beside it.
TEST_F(OrderFile, WithoutHardLinksTheOldFileIsCopied) {
    const std::string old = recordsOf(sampleTable(3, "old")) + "tail";
    writeBytes(file, old);
#ifndef _WIN32
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
#endif
    WithoutHardLinks fsys;
    ASSERT_EQ(save(sampleTable(2, "new"), fsys).code, 0);
    EXPECT_EQ(fsys.calls(Op::CreateNew), 1);
    EXPECT_EQ(readBytes(file), recordsOf(sampleTable(2, "new")));
    const std::vector<std::string> kept = keptIn(dir);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(looksKept(kept[0])) << kept[0];
    EXPECT_EQ(readBytes(dir + kept[0]), old);
#ifndef _WIN32
    EXPECT_EQ(statOf(dir + kept[0]).st_mode & 07777, 0640u);
#endif
}

// Names already taken beside the order file (by a copy the staff made, say) are never written
// over, by a link or by a copy: the save takes the next free one.
TEST_F(OrderFile, AKeptFileNeverTakesTheNameOfAnother) {
    // Each of the first three names the save tries is taken just before it tries it.
    struct Taking : FaultFs {
        bool links = true;
        std::vector<std::string> taken;
        int link(const std::string& from, const std::string& to) override {
            if (taken.size() < 3) {
                taken.push_back(to);
                writeBytes(to, "someone else's " + std::to_string(taken.size()));
            }
            return links ? FaultFs::link(from, to) : NoHardLinks;
        }
    };
    for (const bool links : {true, false}) {
        fs::remove_all(ostest::path(dir));
        fs::create_directory(ostest::path(dir));
        const std::string old = recordsOf(sampleTable(3, "old"));
        writeBytes(file, old);
        Taking fsys;
        fsys.links = links;
        ASSERT_EQ(saveUnread(file, sampleTable(2, "new"), fsys).code, 0) << links;
        ASSERT_EQ(fsys.taken.size(), 3u);
        for (std::size_t i = 0; i < fsys.taken.size(); ++i)
            EXPECT_EQ(readBytes(fsys.taken[i]), "someone else's " + std::to_string(i + 1));
        const std::vector<std::string> kept = keptIn(dir);
        ASSERT_EQ(kept.size(), 4u);
        int keptOld = 0;
        for (const std::string& name : kept) {
            EXPECT_TRUE(looksKept(name)) << name;
            keptOld += readBytes(dir + name) == old ? 1 : 0;
        }
        EXPECT_EQ(keptOld, 1) << links;
        EXPECT_EQ(readBytes(file), recordsOf(sampleTable(2, "new")));
    }
}

// The k-th step of a save that keeps the old file aside fails (once, or from then on), for every
// k: the old bytes are never lost. Either the old file is still the order file, with nothing beside
// it, or the new one is in place (only the last sync failed) and the old bytes are kept. The next
// save, told again that the load failed, keeps them.
TEST_P(OrderFileEveryStep, SaveThatKeeps) {
    if (!GetParam().oldFile)
        GTEST_SKIP() << "without an old file there is nothing to keep";
    const std::string old = recordsOf(sampleTable(3, "old"));
    const Table table = sampleTable(5, "new");
    const std::size_t descriptors = openDescriptors();
    // The steps of a copy, where the file system refuses hard links, fail too.
    const auto errorFor = [](Op op) {
        return op == Op::CreateNew ? oserr::TooManyOpen
               : op == Op::ReadAt  ? oserr::IoError
                                   : stepfaults::errorFor(op);
    };
    for (const bool links : {true, false}) {
        int k = 1;
        for (;; ++k) {
            fs::remove_all(dir);
            fs::create_directory(dir);
            writeBytes(file, old);
            FaultFs below;
            if (!links)
                below.failAt(Op::Link, 1, NoHardLinks, true);
            FaultFs fsys(static_cast<core::FileSystem&>(below));
            fsys.failNthCall(k, errorFor, GetParam().fromThenOn);
            const Raised raised = saveUnread(file, table, fsys);
            EXPECT_EQ(openDescriptors(), descriptors) << "step " << k;
            const std::vector<std::string> kept = keptIn(dir);
            if (readBytes(file) == old) {
                EXPECT_TRUE(kept.empty()) << "step " << k;
            } else {
                EXPECT_EQ(readBytes(file), recordsOf(table)) << "step " << k;
                ASSERT_EQ(kept.size(), 1u) << "step " << k;
                EXPECT_EQ(readBytes(dir + kept[0]), old) << "step " << k;
            }
            if (!fsys.fired()) {
                EXPECT_EQ(raised.code, 0);
                EXPECT_EQ(kept.size(), 1u);
                break;
            }
            EXPECT_EQ(raised.code, stepfaults::codeFor(fsys.firstFailed(), fsys.firstError()))
                << "step " << k << ": " << faultfs::opName(fsys.firstFailed());
            if (readBytes(file) == old) {
                EXPECT_EQ(saveUnread(file, table).code, 0);
                EXPECT_EQ(readBytes(file), recordsOf(table));
                ASSERT_EQ(keptIn(dir).size(), 1u);
                EXPECT_EQ(readBytes(dir + keptIn(dir)[0]), old);
            }
        }
        EXPECT_GT(k, links ? 8 : 12) << "a save that keeps takes more steps than that";
    }
}

// ---- Rewritten in place where the system refuses the new file ---------------------------

#ifndef _WIN32
ino_t inodeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}
#endif

struct RefusalCase {
    const char* name;
    Op refused;
    int error;
};
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class OrderFileRefused : public OrderFile, public testing::WithParamInterface<RefusalCase> {};

// The system refuses the new file beside the old one, or its replace: the old file is written in
// place instead, with exactly the bytes of a normal save, and nothing is left beside it. Where the
// rewrite is refused too, or the old bytes were to be kept aside, the save fails as the refusal
// says and the old file is whole.
TEST_P(OrderFileRefused, RewritesTheFileInPlace) {
    const std::string old = recordsOf(sampleTable(3, "old"));
    const Table table = sampleTable(1000, "new"); // three pieces to write
    const std::size_t descriptors = openDescriptors();
    {
        writeBytes(file, old);
#ifndef _WIN32
        const ino_t inode = inodeOf(file);
#endif
        FaultFs fsys;
        fsys.failAt(GetParam().refused, 1, GetParam().error);
        EXPECT_EQ(save(table, fsys).code, 0);
        EXPECT_EQ(readBytes(file), recordsOf(table));
        EXPECT_EQ(entriesOf(dir), std::set<std::string>{"nomers.dat"});
        EXPECT_EQ(fsys.calls(Op::Truncate), 1);
        EXPECT_EQ(openDescriptors(), descriptors);
#ifndef _WIN32
        EXPECT_EQ(inodeOf(file), inode) << "not the same file";
#endif
    }
    const struct {
        const char* what;
        Op alsoRefused;
        bool unread;
    } failing[] = {{"the rewrite refused too", Op::Truncate, false},
                   {"the old bytes to be kept", Op::Truncate, true},
                   {"the old file refused when opened again", Op::Open, false}};
    for (const auto& f : failing) {
        if (f.alsoRefused == Op::Open && GetParam().refused != Op::Replace)
            continue; // only a refused replace opens the old file again
        writeBytes(file, old);
        FaultFs fsys;
        fsys.failAt(GetParam().refused, 1, GetParam().error);
        // The first open is the save's own; the second, the replace's fallback.
        fsys.failAt(f.alsoRefused, f.alsoRefused == Op::Open ? 2 : 1, oserr::AccessDenied);
        const Raised raised = f.unread ? saveUnread(file, table, fsys) : save(table, fsys);
        EXPECT_EQ(raised.code, 5) << f.what;
        EXPECT_EQ(readBytes(file), old) << f.what;
        EXPECT_EQ(entriesOf(dir), std::set<std::string>{"nomers.dat"}) << f.what;
        EXPECT_EQ(openDescriptors(), descriptors) << f.what;
        if (f.unread) {
            EXPECT_EQ(fsys.calls(Op::Truncate), 0) << f.what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, OrderFileRefused,
    testing::Values(RefusalCase{"CreateRefused", Op::Create, oserr::AccessDenied},
                    RefusalCase{"ReplaceRefused", Op::Replace, oserr::AccessDenied},
                    RefusalCase{"ReplaceBusy", Op::Replace, oserr::Busy}),
    [](const auto& info) { return std::string(info.param.name); });

// Without an old file there is nothing to rewrite: a refused create fails the save as before.
TEST_F(OrderFile, ARefusedFirstSaveLeavesNoFile) {
    FaultFs fsys;
    fsys.failAt(Op::Create, 1, oserr::AccessDenied);
    EXPECT_EQ(save(sampleTable(2), fsys).code, 5);
    EXPECT_TRUE(entriesOf(dir).empty());
    EXPECT_EQ(fsys.calls(Op::Truncate), 0);
}

// A file system that refuses every new file in the folder, whatever the file system below does.
struct FolderRefused : FaultFs {
    FolderRefused() { failAt(Op::Create, 1, oserr::AccessDenied, true); }
};

// The k-th step of a save rewritten in place fails: until the old file is emptied, nothing has
// changed and the refusal is raised ("Access denied", as before this way was tried); after that,
// the failed step's error. The next save writes everything.
TEST_F(OrderFile, EveryStepOfARewriteInPlace) {
    const std::string old = recordsOf(sampleTable(3, "old"));
    const Table table = sampleTable(5, "new");
    const std::size_t descriptors = openDescriptors();
    int k = 1;
    for (;; ++k) {
        writeBytes(file, old);
        FolderRefused folder;
        FaultFs fsys(static_cast<core::FileSystem&>(folder)); // faults of its own on top
        fsys.failNthCall(
            k, [](Op op) { return op == Op::Truncate ? oserr::IoError : stepfaults::errorFor(op); },
            false);
        const Raised raised = save(table, fsys);
        EXPECT_EQ(openDescriptors(), descriptors) << "step " << k;
        EXPECT_EQ(entriesOf(dir), std::set<std::string>{"nomers.dat"}) << "step " << k;
        if (!fsys.fired()) {
            EXPECT_EQ(raised.code, 0);
            EXPECT_EQ(readBytes(file), recordsOf(table));
            break;
        }
        const Op failed = fsys.firstFailed();
        const bool emptied = folder.calls(Op::Truncate) == 1 && failed != Op::Truncate;
        const bool rewriting = failed == Op::Truncate || emptied;
        const int code = rewriting && !emptied ? 5 : stepfaults::codeFor(failed, fsys.firstError());
        EXPECT_EQ(raised.code, code) << "step " << k << ": " << faultfs::opName(failed);
        if (!emptied) {
            EXPECT_EQ(readBytes(file), old) << "step " << k << ": " << faultfs::opName(failed);
        }
        EXPECT_EQ(save(table).code, 0);
        EXPECT_EQ(readBytes(file), recordsOf(table));
    }
    EXPECT_GT(k, 4);
}

// A folder the saver may not write, holding an order file the saver may: the save rewrites the
// file in place; with bytes to keep aside it fails and leaves them. The folder is made by the
// scripts that run these tests as an ordinary user (as_user.sh; under Wine,
// tests/windows/as_user.sh), which name it in VENTOLA_TEST_FOLDER_NOT_WRITABLE.
TEST(OrderFileInAFolderNotWritable, IsRewrittenInPlace) {
    const char* const folder = std::getenv("VENTOLA_TEST_FOLDER_NOT_WRITABLE");
    if (folder == nullptr)
        GTEST_SKIP() << "needs a folder made by as_user.sh";
    const std::string dir = std::string(folder) + "/";
    const std::string file = dir + "nomers.dat";
    writeBytes(file, recordsOf(sampleTable(3, "old")));
    ASSERT_EQ(readBytes(file), recordsOf(sampleTable(3, "old"))) << "the file is not writable";
    const Table table = sampleTable(4, "new");
    const Raised saved =
        raisedBy([&] { core::saveOrders(file, table, core::osFileSystem(), core::SavePlan{0}); });
    EXPECT_EQ(saved.code, 0) << saved.message;
    EXPECT_EQ(readBytes(file), recordsOf(table));
    EXPECT_EQ(entriesOf(dir), std::set<std::string>{"nomers.dat"});

    const std::string unread = recordsOf(sampleTable(2, "old")) + "tail";
    writeBytes(file, unread);
    EXPECT_EQ(saveUnread(file, table).code, 5);
    EXPECT_EQ(readBytes(file), unread);
    EXPECT_EQ(entriesOf(dir), std::set<std::string>{"nomers.dat"});
}

#ifdef _WIN32
// Another program holds the order file open for reading and lets others write it (and, in the
// second case, delete it): the replace is refused, the plain rewrite is not, and the save writes
// the file in place. Keeping the old bytes aside is refused there, so that save fails.
TEST_F(OrderFile, AFileHeldForReadingIsRewrittenInPlace) {
    for (const DWORD sharing : {DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE},
                                DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
        const std::string old = recordsOf(sampleTable(3, "old"));
        writeBytes(file, old);
        const HANDLE held = CreateFileW(ostest::path(file).wstring().c_str(), GENERIC_READ, sharing,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const Table table = sampleTable(4, "new");
        FaultFs fsys;
        EXPECT_EQ(save(table, fsys).code, 0) << "sharing " << sharing;
        EXPECT_EQ(readBytes(file), recordsOf(table)) << "sharing " << sharing;
        EXPECT_EQ(fsys.calls(Op::Truncate), 1) << "sharing " << sharing;
        EXPECT_EQ(entriesOf(dir), std::set<std::string>{"nomers.dat"});

        // The second name cannot be removed again while the other program holds the file
        // without letting it be deleted: then it stays, holding the same bytes.
        const std::string unread = old + "tail";
        writeBytes(file, unread);
        EXPECT_EQ(save(table).code, 5) << "sharing " << sharing;
        EXPECT_EQ(readBytes(file), unread);
        CloseHandle(held); // a name whose removal waits for the other program's handle goes now
        const std::vector<std::string> kept = keptIn(dir);
        EXPECT_EQ(kept.size(), (sharing & FILE_SHARE_DELETE) ? 0u : 1u) << "sharing " << sharing;
        for (const std::string& name : kept)
            EXPECT_EQ(readBytes(dir + name), unread);
        for (const std::string& name : kept)
            fs::remove(ostest::path(dir + name));
    }
}
#endif

// The count of injected faults that the order file came through, for the record.
class FaultCount : public testing::Environment {
public:
    void TearDown() override {
        if (faultfs::faultsInjected > 0)
            std::printf("faults injected and survived: %d\n", faultfs::faultsInjected);
    }
};
const auto* const faultCount = testing::AddGlobalTestEnvironment(new FaultCount);

} // namespace
