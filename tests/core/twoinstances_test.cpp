// Two programs on one order file: while one saves, the other's load or save fails with 5 rather
// than interleaving, and the file always holds one program's whole table.
#include "core/inouterror.h"
#include "core/orderfile.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <chrono>
#include <future>
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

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

// Saves `rounds` times; gives the number of saves refused with 5, or 255 on anything else.
int saver(const std::string& path, const std::string& owner, int rounds) {
    const Table table(owner, 5000);
    int refused = 0;
    for (int i = 0; i < rounds; ++i) {
        try {
            core::saveOrders(path, table);
        } catch (const core::EInOutError& e) {
            if (e.code() != 5)
                return 255;
            ++refused;
        } catch (...) {
            return 255;
        }
    }
    return refused > 254 ? 254 : refused;
}

// Two saving programs: child processes on POSIX, where the lock belongs to the open file. On
// Windows the sharing of every open handle keeps other handles away, in one process or two, so
// threads serve.
class Savers {
public:
    Savers(const std::string& path, int rounds) {
        for (const char* owner : {"A", "B"}) {
#ifdef _WIN32
            children_.push_back(std::async(std::launch::async, saver, path, owner, rounds));
#else
            const pid_t pid = fork();
            if (pid < 0)
                std::abort();
            if (pid == 0)
                _exit(saver(path, owner, rounds));
            children_.push_back({pid});
#endif
        }
    }
    bool running() {
        bool any = false;
        for (auto& child : children_) {
#ifdef _WIN32
            any |= child.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
#else
            if (!child.ended)
                child.ended = waitpid(child.pid, &child.status, WNOHANG) == child.pid;
            any |= !child.ended;
#endif
        }
        return any;
    }
    // Each saver's result, once all have ended; -1 for one that did not end normally.
    std::vector<int> results() {
        std::vector<int> out;
        for (auto& child : children_) {
#ifdef _WIN32
            out.push_back(child.get());
#else
            if (!child.ended)
                waitpid(child.pid, &child.status, 0);
            out.push_back(WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1);
#endif
        }
        return out;
    }

private:
#ifdef _WIN32
    std::vector<std::future<int>> children_;
#else
    struct Child {
        pid_t pid;
        bool ended = false;
        int status = 0;
    };
    std::vector<Child> children_;
#endif
};

TEST(TwoInstances, NeverInterleave) {
#ifdef _WIN32
    const int pid = _getpid();
#else
    const int pid = getpid();
#endif
    const fs::path dir = fs::temp_directory_path() / ("two-instances-" + std::to_string(pid));
    fs::create_directories(dir);
    const std::string path = (dir / "nomers.dat").string();
    core::saveOrders(path, Table("A", 5000));

    const int rounds = 60;
    Savers savers(path, rounds);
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
        running = savers.running();
    }
    int refusedSaves = 0;
    for (const int result : savers.results()) {
        EXPECT_GE(result, 0) << "a saver did not end normally";
        EXPECT_NE(result, 255) << "a save failed with another error";
        if (result >= 0 && result != 255)
            refusedSaves += result;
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
