// Two programs on one order file: while one saves, the other's load or save fails with 5 rather
// than interleaving, and the file always holds one program's whole table.
#include "core/inouterror.h"
#include "core/orderfile.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A table whose every row names its owner, so a mixture shows.
struct Table : core::RowSource, core::RowSink {
    std::string owner;
    std::size_t rows = 0;
    std::vector<std::string> names;
    Table(std::string who, std::size_t n) : owner(std::move(who)), rows(n) {}
    std::size_t rowCount() const override { return rows; }
    std::string_view cell(std::size_t, int column) const override {
        return column == 0 ? std::string_view(owner) : std::string_view("7");
    }
    void appendRow(std::string_view name, std::string_view, std::string_view) override {
        names.emplace_back(name);
    }
};

// "A", "B", or "" when the file is not one program's whole table.
std::string wholeTableOf(const std::vector<std::string>& names, std::size_t rows) {
    if (names.size() != rows)
        return "";
    for (const auto& n : names)
        if (n != names.front())
            return "";
    return names.front();
}

// Saves `rounds` times; exits with the number of saves refused with 5, or 255 on anything else.
[[noreturn]] void saver(const std::string& path, const std::string& owner, int rounds) {
    const Table table(owner, 5000);
    int refused = 0;
    for (int i = 0; i < rounds; ++i) {
        try {
            core::saveOrders(path, table);
        } catch (const core::EInOutError& e) {
            if (e.code() != 5)
                _exit(255);
            ++refused;
        } catch (...) {
            _exit(255);
        }
    }
    _exit(refused > 254 ? 254 : refused);
}

TEST(TwoInstances, NeverInterleave) {
    const fs::path dir = fs::temp_directory_path() / ("two-instances-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "nomers.dat").string();
    core::saveOrders(path, Table("A", 5000));

    const int rounds = 60;
    std::vector<pid_t> children;
    for (const char* owner : {"A", "B"}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            saver(path, owner, rounds);
        children.push_back(pid);
    }
    // Meanwhile, a third program loads again and again.
    int loads = 0, refusedLoads = 0;
    for (bool running = true; running;) {
        Table seen("", 5000);
        try {
            core::loadOrders(path, seen);
            ++loads;
            const std::string owner = wholeTableOf(seen.names, 5000);
            EXPECT_TRUE(owner == "A" || owner == "B") << "a load saw a mixed or partial table";
        } catch (const core::EInOutError& e) {
            EXPECT_EQ(e.code(), 5);
            ++refusedLoads;
        }
        int status = 0;
        running = false;
        for (pid_t pid : children)
            if (waitpid(pid, &status, WNOHANG) == 0)
                running = true;
    }
    int refusedSaves = 0;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) {
            EXPECT_NE(WEXITSTATUS(status), 255) << "a save failed with another error";
            refusedSaves += WEXITSTATUS(status);
        }
    }
    Table last("", 5000);
    core::loadOrders(path, last);
    const std::string owner = wholeTableOf(last.names, 5000);
    EXPECT_TRUE(owner == "A" || owner == "B");
    // Nothing but the order file is left: no program's unfinished new file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    std::printf("loads: %d whole, %d refused with 5; saves: %d, %d refused with 5\n", loads,
                refusedLoads, 2 * rounds, refusedSaves);
    fs::remove_all(dir);
}

} // namespace
