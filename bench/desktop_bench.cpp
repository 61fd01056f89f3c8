// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Whole-program figures on a real X display, each beside its baseline measured in the same run:
// start-up with a large order file vs with none, memory vs the file's size, the save of the orders
// window vs dd of the same bytes, the sort vs ICU keys and std::sort, keys in the big grid vs a
// small one. The program is driven from outside like a user (XTest), a repaint is seen as X damage
// on the grid's part of the window, a save as the rename of the new file into place (inotify).
//
// usage: desktop_bench --program=EXE --orders=FILE --small=FILE [--work=DIR] [--rounds=N]
//                      [--keys=K]
// Runs inside an X session with a window manager (tests/e2e/xsession.sh); bench/figures.sh sets it
// all up.
// Before X11, whose None and Status are macros.
#include "core/contacts.h"
#include "dayjournal.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include "core/rowsort.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <fcntl.h>
#include <sched.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

// Copies the program into separate work folders, starts it there round after round, feeds it
// synthetic mouse and key input and turns what it does into a table of medians, ratios and goals.
// Display and RenameWatch each pump their event source into growing lists stamped by one clock.
// The waiting helpers are conditions tested by waitUntil between pumps, so events get their stamps
// while a helper waits. A window's damage is recorded from trackDamage on, and a saved file is
// compared once back has seen its rename. One program must have quit before the next starts, since
// windows are found by title alone.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// A steady clock, so a change of the system time cannot distort a difference. Spawn, map, damage
// and rename stamps all come from here, which is why they can be subtracted from one another.
double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The exception is caught in main, which prints it and returns 1. On the way there unwinding runs
// ~Program, so a program still running is killed and reaped.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what);
}

// Windows come and go while they are looked at: a window gone meanwhile is no failure.
int ignoreXErrors(::Display*, XErrorEvent*) {
    // Xlib ignores this value; what matters is that the handler returns, because Xlib's default
    // handler ends the process on a protocol error.
    return 0;
}

// Compared byte for byte with the windows' _NET_WM_NAME. If the program's titles change, these
// must change too, or waitMapped runs into its timeout.
const char* const MenuTitle = "АИС \"Вентола\"";
const char* const OrdersTitle = "Меню заказов";

// Where the controls lie in their windows' client areas (design pixels at 96 dpi).
struct Point {
    int x, y;
};
constexpr Point MenuOrdersButton{160, 56};
constexpr Point MenuExitButton{160, 168};
constexpr Point SortButton{68, 132};
constexpr Point BackButton{68, 292};
constexpr Point FirstCell{240, 36};
// waitRepaint asks for a right edge beyond GridLeft + 4, that is 140. Damage at x 100, 36 wide,
// ends at 136 and is not counted; damage at x 130, 20 wide, ends at 150 and is.
constexpr int GridLeft = 136; // damage right of this is the grid's

// One repainted rectangle in the window's own coordinates. The time is when this process read the
// event, not when the server drew.
struct Damage {
    double at;
    Window window;
    XRectangle area;
};

// The X side: which windows are mapped, under which titles, what was repainted when.
class Display {
public:
    Display() {
        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_)
            fail("no X display");
        root_ = DefaultRootWindow(dpy_);
        // Set before any window is watched: a window can be destroyed between its CreateNotify and
        // the requests watch sends for it.
        XSetErrorHandler(ignoreXErrors);
        int error = 0, major = 0, minor = 0, fixesError = 0;
        // Extension events have no fixed numbers. The query gives the first number of the
        // extension's range, and pump adds XDamageNotify to it to recognise the event.
        if (!XDamageQueryExtension(dpy_, &damageEvent_, &error))
            fail("no DAMAGE extension");
        if (!XTestQueryExtension(dpy_, &error, &error, &major, &minor))
            fail("no XTEST extension");
        // XFixes is optional, unlike the two extensions above. Without it fixesEvent_ stays 0,
        // pump skips the cursor branch and the cursor counts come out as 0.
        if (XFixesQueryExtension(dpy_, &fixesEvent_, &fixesError))
            XFixesSelectCursorInput(dpy_, root_, XFixesDisplayCursorNotifyMask);
        // Reports the creation, mapping and destruction of the root's children from now on.
        // Windows that already exist are not listed, so a window is known here only if it was
        // created, or changed its mapping, after this point.
        XSelectInput(dpy_, root_, SubstructureNotifyMask);
        netName_ = XInternAtom(dpy_, "_NET_WM_NAME", False);
        utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
        XSync(dpy_, False);
    }
    ~Display() { XCloseDisplay(dpy_); }

    int fd() const { return ConnectionNumber(dpy_); }

    // Takes every event that has arrived, stamping each with the time it was read.
    void pump() {
        // XPending also flushes queued requests and looks into Xlib's own queue, which the socket
        // does not show. Draining it fully is what makes it right to poll the descriptor
        // afterwards.
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            const double t = nowMs();
            switch (e.type) {
            case CreateNotify:
                watch(e.xcreatewindow.window);
                break;
            case MapNotify:
                if (e.xmap.window != root_) {
                    mapped_[e.xmap.window] = true;
                    mappedAt_[e.xmap.window] = t;
                }
                break;
            case UnmapNotify:
                mapped_[e.xunmap.window] = false;
                break;
            case DestroyNotify:
                // A new program may get the same window ids.
                mapped_.erase(e.xdestroywindow.window);
                // Otherwise trackDamage would find the old entry for a reused id and never ask for
                // damage on the new window.
                damaged_.erase(e.xdestroywindow.window);
                break;
            default:
                if (e.type == damageEvent_ + XDamageNotify) {
                    const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
                    damage_.push_back({t, d.drawable, d.area});
                } else if (fixesEvent_ && e.type == fixesEvent_ + XFixesCursorNotify) {
                    ++cursorChanges_;
                }
            }
        }
    }

    // The mapped top-level window of the program with this title, or 0.
    Window mappedWindow(const std::string& title) {
        // Titles are asked from the server on each call, as a window may be mapped before it gets
        // its title. If several windows match, the one with the lowest id is returned.
        for (const auto& [w, on] : mapped_)
            if (on && titleOf(w) == title)
                return w;
        return 0;
    }
    // Throws std::out_of_range for a window never seen mapped, so pass one that mappedWindow or
    // waitMapped returned.
    double mappedAt(Window w) const { return mappedAt_.at(w); }

    // May be called again for the same window. Raw rectangles are reported one by one without
    // being subtracted from the damage first, so repaints keep coming in with no answer from here.
    // The sync makes sure that the server has the request before the caller goes on.
    void trackDamage(Window w) {
        if (!damaged_.count(w)) {
            damaged_[w] = XDamageCreate(dpy_, w, XDamageReportRawRectangles);
            XSync(dpy_, False);
        }
    }
    const std::vector<Damage>& damage() const { return damage_; }
    int cursorChanges() const { return cursorChanges_; }

    // XTest moves the pointer in root coordinates, and a window manager's frame shifts the client
    // area, so the place is asked from the server at each use.
    Point toRoot(Window w, Point p) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(dpy_, w, root_, p.x, p.y, &x, &y, &child);
        return {x, y};
    }
    void moveTo(Window w, Point p) {
        const Point r = toRoot(w, p);
        XTestFakeMotionEvent(dpy_, -1, r.x, r.y, CurrentTime);
        XSync(dpy_, False);
    }
    // Flushed but not synced, so a caller that has just taken its start time does not wait for a
    // round trip. Where the press must have been processed first, the caller adds sync().
    void button(bool down) {
        XTestFakeButtonEvent(dpy_, 1, down, CurrentTime);
        XFlush(dpy_);
    }
    // Sends just the key that carries the symbol, without the modifiers it may need; keys presses
    // Control separately.
    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, sym), down, CurrentTime);
        XFlush(dpy_);
    }
    void sync() { XSync(dpy_, False); }

private:
    // A reparenting window manager takes the window out of the root's children, and the root's
    // selection then no longer reports it. Selecting on the window itself keeps its map, unmap and
    // destroy events coming.
    void watch(Window w) {
        XSelectInput(dpy_, w, StructureNotifyMask);
        XWindowAttributes a;
        // Covers a window mapped before the selection above took effect. Otherwise emplace adds it
        // as unmapped and leaves an entry that exists as it is.
        if (XGetWindowAttributes(dpy_, w, &a) && a.map_state != IsUnmapped) {
            mapped_[w] = true;
            mappedAt_[w] = nowMs();
        } else {
            mapped_.emplace(w, false);
        }
    }

    std::string titleOf(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, rest = 0;
        unsigned char* data = nullptr;
        std::string title;
        // The length 1024 counts 32-bit units, so up to 4,096 bytes of title are read. A window
        // that is gone, or has no title of type UTF8_STRING, gives an empty string and so matches
        // neither title.
        if (XGetWindowProperty(dpy_, w, netName_, 0, 1024, False, utf8_, &type, &format, &n, &rest,
                               &data) == Success &&
            data) {
            title.assign(reinterpret_cast<char*>(data), n);
            XFree(data);
        }
        return title;
    }

    ::Display* dpy_ = nullptr;
    Window root_ = 0;
    int damageEvent_ = 0;
    int fixesEvent_ = 0;
    Atom netName_ = 0, utf8_ = 0;
    std::map<Window, bool> mapped_;
    std::map<Window, double> mappedAt_;
    // The global ::Damage is the X handle type; the plain name in this namespace means the struct
    // above.
    std::map<Window, ::Damage> damaged_;
    // Never shortened, also not when a window goes. Readers therefore choose by window and by time
    // or starting index.
    std::vector<Damage> damage_;
    int cursorChanges_ = 0;
};

// Renames into a folder, as a save's last step makes them.
class RenameWatch {
public:
    explicit RenameWatch(const fs::path& folder) {
        // Non-blocking, so that pump can read until nothing is left and then return instead of
        // hanging in read.
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO) < 0)
            fail("inotify");
    }
    ~RenameWatch() { close(fd_); }
    int fd() const { return fd_; }
    void pump() {
        // Aligned because the events are read in place through an inotify_event pointer.
        alignas(inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0)
                return;
            const double t = nowMs();
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                // For IN_MOVED_TO the name is the one after the move, so the temporary name a save
                // may use does not matter. len is 0 for an event without a name.
                if (e->len && std::strcmp(e->name, "nomers.dat") == 0)
                    renames.push_back(t);
                // Events vary in size: len counts the name with its padding of null bytes, so
                // header plus len leads to the next event.
                p += sizeof(inotify_event) + e->len;
            }
        }
    }
    std::vector<double> renames;

private:
    int fd_ = -1;
};

// Runs the event pumps until `done` holds or `timeoutMs` has passed.
bool waitUntil(Display& x, RenameWatch* watch, const std::function<bool()>& done,
               double timeoutMs) {
    // The order in the loop matters: pump, test, then look at the clock. Events already waiting,
    // such as the end of the previous program's windows, take effect before `done` looks, and a
    // condition met at the last moment still counts as met. Without a watch, renames stay unread
    // until its next pump.
    const double end = nowMs() + timeoutMs;
    for (;;) {
        x.pump();
        if (watch)
            watch->pump();
        if (done())
            return true;
        const double left = end - nowMs();
        if (left <= 0)
            return false;
        pollfd fds[2] = {{x.fd(), POLLIN, 0}, {watch ? watch->fd() : -1, POLLIN, 0}};
        // Capped at 50 ms because `done` may itself talk to the server, as titleOf does, and Xlib
        // can then queue events that the descriptor no longer shows. At least 1 ms, since 0.4 ms
        // left would be cut to 0 and the loop would spin.
        poll(fds, watch ? 2 : 1, std::max(1, static_cast<int>(std::min(left, 50.0))));
    }
}

// A pause that keeps reading events. With a plain sleep, whatever arrived meanwhile would be
// stamped with the end of the sleep.
void idle(Display& x, double ms) {
    waitUntil(x, nullptr, [] { return false; }, ms);
}

// Returns at once if such a window is already mapped, whichever program it belongs to.
Window waitMapped(Display& x, const std::string& title, double timeoutMs = 30000) {
    Window w = 0;
    if (!waitUntil(x, nullptr, [&] { return (w = x.mappedWindow(title)) != 0; }, timeoutMs))
        fail("no window \"" + title + "\"");
    return w;
}

// The time of the last repaint of the grid's part of `w` after `since`, once it has been quiet for
// `quietMs`; minus `since`.
double waitRepaint(Display& x, Window w, double since, double quietMs, double timeoutMs = 60000) {
    // Damage is stored in order of arrival, so the last match is the latest; -1 means none yet.
    auto last = [&] {
        double t = -1;
        for (const Damage& d : x.damage())
            if (d.window == w && d.at >= since && d.area.x + d.area.width > GridLeft + 4)
                t = d.at;
        return t;
    };
    const double end = since + timeoutMs;
    if (!waitUntil(x, nullptr, [&] { return last() >= 0; }, timeoutMs)) {
        std::size_t mine = 0;
        for (const Damage& d : x.damage()) {
            mine += d.window == w;
            if (getenv("BENCH_DEBUG"))
                std::fprintf(stderr, "%.1f %lx %d,%d %dx%d\n", d.at - since, d.window, d.area.x,
                             d.area.y, d.area.width, d.area.height);
        }
        fail("the grid was not repainted (" + std::to_string(mine) + " repaints of the window, " +
             std::to_string(x.damage().size()) + " in all)");
    }
    // The quiet time is waited out but not counted. With quietMs 60 and repaints 12 and 30 ms
    // after `since`, the loop ends at about 90 ms and the result is 30. If the grid never settles,
    // the time limit ends the loop with the last repaint seen, not with an error.
    for (;;) {
        const double seen = last();
        idle(x, std::min(quietMs, end - nowMs()));
        if (last() == seen || nowMs() > end)
            return seen - since;
    }
}

// Waits until nothing of `w` has been repainted for `quietMs`.
void waitQuiet(Display& x, Window w, double quietMs) {
    // Gives up silently after 100 tries, about 5 s at 50 ms each. No damage is recorded for a
    // window not given to trackDamage, so for the main menu this is a plain pause of quietMs.
    for (int k = 0; k < 100; ++k) {
        const std::size_t seen = x.damage().size();
        idle(x, quietMs);
        bool any = false;
        for (std::size_t i = seen; i < x.damage().size(); ++i)
            any = any || x.damage()[i].window == w;
        if (!any)
            return;
    }
}

// The button is held for 30 ms, as a hand would. The release is sent last and not waited for, so
// callers wait for its effect themselves.
void click(Display& x, Window w, Point p) {
    x.moveTo(w, p);
    x.button(true);
    x.sync();
    idle(x, 30);
    x.button(false);
}

// The program, started in its own folder with the Russian locale.
class Program {
public:
    explicit Program(const fs::path& exe) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            // LC_ variables take precedence over LANG and would undo the locale set below. A
            // QT_QPA_PLATFORM left in place could put the windows somewhere other than the X
            // display watched here.
            if (v.rfind("LANG=", 0) == 0 || v.rfind("LC_", 0) == 0 ||
                v.rfind("QT_QPA_PLATFORM=", 0) == 0)
                continue;
            env.push_back(v);
        }
        env.push_back("LANG=ru_RU.UTF-8");
        // Holds pointers into the strings of env, so env must not change from here until the
        // spawn.
        std::vector<char*> envp;
        for (auto& v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string path = exe.string();
        char* argv[] = {path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Keeps the program's own messages out of the table, which goes to this process's standard
        // output.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // Taken before the spawn, so the start-up time includes creating the process.
        started = nowMs();
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            fail("cannot start " + path);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Waits for the end the main menu's "Выход" gives.
    void waitExit(double timeoutMs) {
        // Reaching the limit is not reported; the destructor then kills the program.
        const double end = nowMs() + timeoutMs;
        while (nowMs() < end) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                // The process is reaped and its id may be given to another one, so the destructor
                // must not send a signal to it.
                pid_ = -1;
                return;
            }
            usleep(5000);
        }
    }
    // VmRSS and VmHWM in bytes.
    std::pair<double, double> memory() const {
        // The kernel gives these in kB: "VmRSS: 2048 kB" becomes 2,097,152 bytes, with atof
        // skipping the blanks and stopping at the unit. VmHWM is the peak so far. Both stay 0 if
        // the process is gone.
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        double rss = 0, hwm = 0;
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0)
                rss = std::atof(line.c_str() + 6) * 1024;
            if (line.rfind("VmHWM:", 0) == 0)
                hwm = std::atof(line.c_str() + 6) * 1024;
        }
        return {rss, hwm};
    }
    double started = 0;

private:
    pid_t pid_ = -1;
};

// Times a command from before its creation to its end. A non-zero exit is a failure, so that a
// command that broke off early cannot pass for a fast baseline.
double spawnAndWait(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const double t0 = nowMs();
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        fail("cannot run " + args[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const double t = nowMs() - t0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(args[0] + " failed");
    return t;
}

std::vector<char> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// The client names of an order file, as a load decodes them.
std::vector<std::string> clientNames(const std::vector<char>& file) {
    std::vector<std::string> names;
    // A record is 143 bytes and starts with the name's length byte, followed by the name. The cast
    // keeps lengths above 127 from turning negative, and 200 is cut to 100. An incomplete record
    // at the end is left out: 300 bytes give two names, at 0 and 143.
    for (std::size_t off = 0; off + 143 <= file.size(); off += 143) {
        const auto len = std::min<std::size_t>(static_cast<unsigned char>(file[off]), 100);
        names.emplace_back(file.data() + off + 1, len);
    }
    return names;
}

// `text` as UTF-16 in `out`, ill-formed bytes as U+FFFD, as the program decodes it; the length.
int32_t toUtf16(const std::string& text, std::vector<UChar>& out) {
    // UTF-16 never needs more units than UTF-8 needs bytes, so this is always enough, with one
    // unit to spare for the terminator: four bytes of two Cyrillic letters become two units in a
    // buffer of five.
    out.resize(text.size() + 1);
    int32_t n16 = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n16, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    return n16;
}

// The reference sort: ICU sort keys (ru, ignoring case) for every name on one thread, then
// std::sort of the rows by memcmp of their keys.
double icuKeysAndSort(const std::vector<std::string>& names) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open("ru", &status);
    // Secondary strength leaves out the third level, where case differs, but still tells accents
    // apart.
    ucol_setAttribute(c, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    if (U_FAILURE(status))
        fail("no ICU collator");
    // Opening the collator is not timed; building the keys and sorting them are.
    const double t0 = nowMs();
    // All keys lie end to end here. They are remembered as offset and length, as pointers would
    // dangle when the vector grows.
    std::vector<uint8_t> arena;
    std::vector<std::pair<std::size_t, std::size_t>> keys(names.size());
    std::vector<UChar> u16;
    uint8_t key[1024];
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int32_t n16 = toUtf16(names[i], u16);
        const int32_t n = ucol_getSortKey(c, u16.data(), n16, key, sizeof key);
        keys[i] = {arena.size(), static_cast<std::size_t>(n)};
        arena.insert(arena.end(), key, key + n);
    }
    std::vector<std::uint32_t> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto& ka = keys[a];
        const auto& kb = keys[b];
        const int r = std::memcmp(arena.data() + ka.first, arena.data() + kb.first,
                                  std::min(ka.second, kb.second));
        return r < 0 || (r == 0 && ka.second < kb.second);
    });
    const double t = nowMs() - t0;
    ucol_close(c);
    // Cannot hold for a permutation. It reads the sorted order, so the sort's result is used, and
    // it stands after the time has been taken.
    if (order.size() > 1 && order[0] == order[1])
        fail("sort");
    return t;
}

// The file a save writes after one sort of `file`'s orders, as the program sorts them: its
// collation (ru, ignoring case, composed and decomposed letters equal) and its quicksort with
// every exchange, on whole records.
std::vector<char> sortedAsTheProgramSorts(const std::vector<char>& file,
                                          const std::vector<std::string>& names) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open("ru", &status);
    ucol_setAttribute(c, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    ucol_setAttribute(c, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    if (U_FAILURE(status))
        fail("no ICU collator");
    std::vector<std::string> keys(names.size());
    std::vector<UChar> u16;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int32_t n16 = toUtf16(names[i], u16);
        // The first call, with no buffer, returns the length needed and the second fills it.
        keys[i].resize(static_cast<std::size_t>(ucol_getSortKey(c, u16.data(), n16, nullptr, 0)));
        ucol_getSortKey(c, u16.data(), n16, reinterpret_cast<uint8_t*>(keys[i].data()),
                        static_cast<int32_t>(keys[i].size()));
    }
    ucol_close(c);
    // Row numbers are exchanged instead of records. The program's own quicksort is needed because
    // equal names end up in an order that depends on its exchanges; another sort could order them
    // differently, and a correct save would be counted as wrong.
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    auto at = [](int r) { return static_cast<std::size_t>(r - 1); }; // grid row r
    core::quickSortRows(
        1, static_cast<int>(names.size()),
        [&](int a, int b) { return keys[order[at(a)]].compare(keys[order[at(b)]]); },
        [&](int a, int b) { std::swap(order[at(a)], order[at(b)]); });
    std::vector<char> out;
    out.reserve(order.size() * 143);
    for (std::size_t r : order)
        out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(r * 143),
                   file.begin() + static_cast<std::ptrdiff_t>(r * 143 + 143));
    return out;
}

// Works on its own copy, so the caller's values stay in the order of the rounds. {10, 1, 4} gives
// 4 and {10, 1, 4, 2} gives 3; no values give 0.
double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

std::string show(const std::vector<double>& v, const char* unit = "") {
    std::string s;
    for (double d : v) {
        char b[32];
        std::snprintf(b, sizeof b, "%s%.1f%s", s.empty() ? "" : " ", d, unit);
        s += b;
    }
    return s;
}

// The vectors hold one value per round, and the same index means the same round, which the memory
// growth relies on. The key times are the exception, with several per round.
struct Figures {
    std::vector<double> emptyStart, fullStart;
    std::vector<double> dayStart, dayPlainStart; // a day's journal to replay, and none
    std::vector<double> emptyRss, fullRss, emptyHwm, fullHwm;
    std::vector<double> save, sortedSave, dd;
    std::vector<double> sort, icuSort;
    // Index 0 is Page Down, 1 Ctrl+End and 2 Ctrl+Home, as keys fills them and the report names
    // them.
    std::vector<double> bigKeys[3], smallKeys[3];
    std::vector<double> cacheRead;
    int sortCursorChanges = 0, saveCursorChanges = 0;
    int savesChecked = 0, savesWrong = 0;
};

// The copy is synced, as the program's own save leaves its file: on the disk and in the cache,
// with no writeback of it still running while the program starts.
void copyFile(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    const int fd = open(to.c_str(), O_RDONLY);
    if (fd < 0 || fdatasync(fd) != 0)
        fail("cannot sync " + to.string());
    close(fd);
}

// Starts the program, waits for the main menu; start-up time and memory once it has settled.
struct Started {
    // The process has one owner, whose destructor kills it; the pointer lets Started be returned
    // without copying that owner.
    std::unique_ptr<Program> program;
    Window menu = 0;
    double startMs = 0;
    double rss = 0, hwm = 0;
};
Started start(Display& x, const fs::path& exe) {
    Started s;
    s.program = std::make_unique<Program>(exe);
    s.menu = waitMapped(x, MenuTitle);
    // Ends when the menu was seen mapped; the 400 ms pause below is for the memory figures and is
    // not part of it.
    s.startMs = x.mappedAt(s.menu) - s.program->started;
    idle(x, 400);
    std::tie(s.rss, s.hwm) = s.program->memory();
    return s;
}

void quit(Display& x, Started& s) {
    // Looked up again by title and waited for, since the menu may still be on its way back after
    // the orders window was closed.
    const Window menu = waitMapped(x, MenuTitle);
    waitQuiet(x, menu, 100);
    click(x, menu, MenuExitButton);
    s.program->waitExit(10000);
}

Window openOrders(Display& x, Window menu) {
    waitQuiet(x, menu, 100);
    click(x, menu, MenuOrdersButton);
    const Window w = waitMapped(x, OrdersTitle);
    // Must come before any timing of this window, because waitRepaint sees nothing without it. The
    // wait that follows lets the first painting finish, so it is not taken for the answer to a
    // key.
    x.trackDamage(w);
    waitQuiet(x, w, 150);
    return w;
}

// Page Down, Ctrl+End, Ctrl+Home, each from the key press to the grid repainted.
void keys(Display& x, Window orders, int rounds, std::vector<double> (&out)[3]) {
    // Puts the input focus in the grid, so that the keys go there.
    click(x, orders, FirstCell);
    waitQuiet(x, orders, 100);
    auto press = [&](KeySym sym, bool ctrl) {
        if (ctrl)
            x.key(XK_Control_L, true);
        // Control has been processed before the clock starts, so just the key itself is timed.
        x.sync();
        const double t0 = nowMs();
        x.key(sym, true);
        const double t = waitRepaint(x, orders, t0, 60, 5000);
        x.key(sym, false);
        if (ctrl)
            x.key(XK_Control_L, false);
        // A straggling repaint would otherwise fall after the next press's start and be counted as
        // its answer.
        waitQuiet(x, orders, 40);
        return t;
    };
    // Its time is dropped. It brings the grid to the top, where the Ctrl+Home at the end of each
    // pass leaves it, so that every Page Down starts from the same place.
    press(XK_Home, true);
    for (int k = 0; k < rounds; ++k) {
        out[0].push_back(press(XK_Page_Down, false));
        out[1].push_back(press(XK_End, true));
        out[2].push_back(press(XK_Home, true));
    }
}

// Clicks "Назад" and waits for the file renamed into place; the time from the release.
double back(Display& x, RenameWatch& watch, Window orders) {
    x.moveTo(orders, BackButton);
    x.button(true);
    x.sync();
    idle(x, 30);
    // Reads renames still waiting from earlier saves, so that the one at index `seen` is the first
    // after this release.
    watch.pump();
    const std::size_t seen = watch.renames.size();
    const double t0 = nowMs();
    x.button(false);
    if (!waitUntil(x, &watch, [&] { return watch.renames.size() > seen; }, 60000))
        fail("the order file was not saved");
    return watch.renames[seen] - t0;
}

// Prepares the folders and the expected sorted file once, repeats the measurements `rounds` times,
// then prints the table and the single values. The program runs as a copy in each folder, next to
// that folder's nomers.dat if it has one.
void run(const fs::path& exe, const fs::path& orders, const fs::path& small, const fs::path& work,
         int rounds, int keyRounds) {
    Display x;
    const fs::path emptyDir = work / "empty", fullDir = work / "full", smallDir = work / "small";
    for (const auto& d : {emptyDir, fullDir, smallDir}) {
        fs::remove_all(d);
        fs::create_directories(d);
        copyFile(exe, d / "ventola");
    }
    copyFile(small, smallDir / "nomers.dat");
    const std::vector<char> file = readAll(orders);
    const double fileSize = static_cast<double>(file.size());
    const std::vector<std::string> names = clientNames(file);
    // A day: the first 10,000 orders of the file, and a journal of 1,000 adds, 100 deletes and
    // 20 sorts against them; beside it the same file alone.
    const fs::path dayDir = work / "day", dayPlainDir = work / "day-plain";
    {
        std::vector<dayjournal::Row> rows;
        // Stops at 11,000 rows: the 10,000 the day's file starts with and the 1,000 its journal
        // adds.
        for (std::size_t at = 0; at + core::RecordSize <= file.size() && rows.size() < 11000;
             at += core::RecordSize) {
            core::CONTACTS record;
            std::memcpy(&record, file.data() + at, core::RecordSize);
            const core::OrderTexts t = core::decodeRecord(record);
            rows.push_back({std::string(t.name), std::string(t.nomer), std::string(t.zakaz)});
        }
        const std::size_t first = std::min<std::size_t>(10000, rows.size());
        for (const auto& [d, plain] : {std::pair{dayDir, false}, std::pair{dayPlainDir, true}}) {
            fs::remove_all(d);
            fs::create_directories(d);
            copyFile(exe, d / "ventola");
            dayjournal::make((d / "nomers.dat").string(), rows, first, plain);
        }
    }
    // Watches this folder alone, so the save made in the small folder never counts as one of the
    // timed saves.
    RenameWatch watch(fullDir);
    Figures f;
    std::fprintf(stderr, "sorting the orders as the program sorts them, to check its saves\n");
    std::vector<char> sorted = sortedAsTheProgramSorts(file, names);
    // The records a save must write: all of them, byte for byte, in the table's order.
    auto check = [&](const std::vector<char>& expected) {
        ++f.savesChecked;
        if (readAll(fullDir / "nomers.dat") != expected)
            ++f.savesWrong;
    };

    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
        // The round before left the file sorted, so each round begins again with the original
        // order.
        copyFile(orders, fullDir / "nomers.dat");
        {
            // The page cache holds the file now, as it would after the last save.
            int fd = open((fullDir / "nomers.dat").c_str(), O_RDONLY);
            std::vector<char> buf(1 << 20);
            const double t0 = nowMs();
            while (read(fd, buf.data(), buf.size()) > 0) {
            }
            f.cacheRead.push_back(nowMs() - t0);
            close(fd);
        }

        Started empty = start(x, emptyDir / "ventola");
        f.emptyStart.push_back(empty.startMs);
        f.emptyRss.push_back(empty.rss);
        f.emptyHwm.push_back(empty.hwm);
        quit(x, empty);

        Started full = start(x, fullDir / "ventola");
        f.fullStart.push_back(full.startMs);
        f.fullRss.push_back(full.rss);
        f.fullHwm.push_back(full.hwm);
        Window w = openOrders(x, full.menu);
        keys(x, w, keyRounds, f.bigKeys);
        int cursor = x.cursorChanges();
        f.save.push_back(back(x, watch, w));
        f.saveCursorChanges += x.cursorChanges() - cursor;
        // The keys only moved about in the grid, so this save must give back the loaded file
        // unchanged.
        check(file);
        w = openOrders(x, waitMapped(x, MenuTitle));
        // Not done with click, because the clock must start at the release, after the button's
        // repaint for the press has settled.
        x.moveTo(w, SortButton);
        x.button(true);
        x.sync();
        idle(x, 30);
        waitQuiet(x, w, 50);
        cursor = x.cursorChanges();
        const double t0 = nowMs();
        x.button(false);
        f.sort.push_back(waitRepaint(x, w, t0, 150));
        f.sortCursorChanges += x.cursorChanges() - cursor;
        f.sortedSave.push_back(back(x, watch, w));
        check(sorted);
        quit(x, full);

        Started day = start(x, dayDir / "ventola");
        f.dayStart.push_back(day.startMs);
        quit(x, day);
        Started dayPlain = start(x, dayPlainDir / "ventola");
        f.dayPlainStart.push_back(dayPlain.startMs);
        quit(x, dayPlain);

        Started few = start(x, smallDir / "ventola");
        w = openOrders(x, few.menu);
        keys(x, w, keyRounds, f.smallKeys);
        click(x, w, BackButton); // saves the same 100 orders again
        quit(x, few);

        // conv=fdatasync makes dd count the flush to the disk. The copy is of the same size and
        // goes to the same folder, hence to the same file system.
        f.dd.push_back(spawnAndWait({"dd", "if=" + (fullDir / "nomers.dat").string(),
                                     "of=" + (fullDir / "dd.out").string(), "bs=1M",
                                     "conv=fdatasync", "status=none"}));
        fs::remove(fullDir / "dd.out");
        f.icuSort.push_back(icuKeysAndSort(names));
    }

    const double MiB = 1024.0 * 1024.0;
    std::printf("%zu orders, %.1f MiB; %d rounds, medians\n\n", names.size(), fileSize / MiB,
                rounds);
    std::printf("| What | Median | Baseline | Median | Ratio | Goal |\n|---|---|---|---|---|---|\n");
    auto row = [](const char* what, double v, const char* base, double b, double ratio,
                  double goal, const char* unit) {
        // A missed goal is just printed; it does not change the exit status.
        std::printf("| %s | %.1f %s | %s | %.1f %s | %.2fx | <= %.2fx %s |\n", what, v, unit, base,
                    b, unit, ratio, goal, ratio <= goal ? "ok" : "MISSED");
    };
    const double es = median(f.emptyStart), fs_ = median(f.fullStart);
    row("start-up to the main menu mapped", fs_, "the same start, no order file", es, fs_ / es,
        1.3, "ms");
    const double ds = median(f.dayStart), dps = median(f.dayPlainStart);
    row("start-up, 10,000 orders and a day's journal to replay", ds,
        "the same start, no journal", dps, ds / dps, 2.0, "ms");
    std::vector<double> rssGrowth, hwmGrowth;
    // The difference is taken within each round before the median. Empty 50, 60, 55 and full 90,
    // 130, 80 grow by 40, 70 and 25, median 40, while the difference of the two medians would be
    // 35.
    for (int i = 0; i < rounds; ++i) {
        rssGrowth.push_back(f.fullRss[i] - f.emptyRss[i]);
        hwmGrowth.push_back(f.fullHwm[i] - f.emptyHwm[i]);
    }
    row("VmRSS growth after start-up", median(rssGrowth) / MiB, "the file's size", fileSize / MiB,
        median(rssGrowth) / fileSize, 1.0, "MiB");
    row("VmHWM growth after start-up", median(hwmGrowth) / MiB, "the file's size", fileSize / MiB,
        median(hwmGrowth) / fileSize, 0.75, "MiB");
    const double dd = median(f.dd);
    row("save: release of \"Назад\" -> file renamed into place", median(f.save),
        "dd bs=1M conv=fdatasync, same bytes, same folder", dd, median(f.save) / dd, 1.2, "ms");
    row("the same save right after the sort", median(f.sortedSave), "the same dd", dd,
        median(f.sortedSave) / dd, 1.3, "ms");
    const double icu = median(f.icuSort);
    // Counts the processors this process may run on, which can be fewer than the machine has. If
    // the call fails the count is 0 and the stricter goal of 0.6 applies.
    cpu_set_t cpus;
    const int processors = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    // With two processors the keys are built on two threads only: the sort may take longer.
    const double sortGoal = processors > 0 && processors <= 2 ? 0.9 : 0.6;
    row("sort: release of the button -> grid repainted", median(f.sort),
        "ICU keys (ru, no case) + std::sort by memcmp, 1 thread", icu, median(f.sort) / icu,
        sortGoal, "ms");
    // Compares sums of medians: 12 + 20 + 18 = 50 ms against 48 ms gives 1.04, within the goal of
    // 1.1.
    double big = 0, few = 0;
    for (int k = 0; k < 3; ++k) {
        big += median(f.bigKeys[k]);
        few += median(f.smallKeys[k]);
    }
    row("Page Down + Ctrl+End + Ctrl+Home, 1M grid -> repainted", big,
        "the same keys, 100 orders", few, big / few, 1.1, "ms");
    std::printf("\n%d processors to run on\n", processors);
    std::printf("\nrounds:\n");
    std::printf("  start, no file (ms):     %s\n", show(f.emptyStart).c_str());
    std::printf("  start, the file (ms):    %s\n", show(f.fullStart).c_str());
    std::printf("  start, a day's journal:  %s\n", show(f.dayStart).c_str());
    std::printf("  start, no journal (ms):  %s\n", show(f.dayPlainStart).c_str());
    std::printf("  VmRSS growth (MiB):      %s\n",
                show([&] { auto v = rssGrowth; for (auto& d : v) d /= MiB; return v; }()).c_str());
    std::printf("  VmHWM growth (MiB):      %s\n",
                show([&] { auto v = hwmGrowth; for (auto& d : v) d /= MiB; return v; }()).c_str());
    std::printf("  save (ms):               %s\n", show(f.save).c_str());
    std::printf("  save after sort (ms):    %s\n", show(f.sortedSave).c_str());
    std::printf("  dd (ms):                 %s\n", show(f.dd).c_str());
    std::printf("  sort (ms):               %s\n", show(f.sort).c_str());
    std::printf("  ICU keys + sort (ms):    %s\n", show(f.icuSort).c_str());
    std::printf("  page-cache read (ms):    %s\n", show(f.cacheRead).c_str());
    const char* keyNames[3] = {"Page Down", "Ctrl+End", "Ctrl+Home"};
    for (int k = 0; k < 3; ++k)
        std::printf("  %-9s 1M / 100 (ms): %.1f / %.1f\n", keyNames[k], median(f.bigKeys[k]),
                    median(f.smallKeys[k]));
    std::printf("  cursor changes during the saves / the sorts: %d / %d\n", f.saveCursorChanges,
                f.sortCursorChanges);
    std::printf("  saved files checked byte for byte (as loaded; as sorted by the program's "
                "quicksort): %d, wrong: %d\n",
                f.savesChecked, f.savesWrong);
    // Comes after the printing, so the figures are still shown. main then returns 1 and leaves the
    // work folder in place.
    if (f.savesWrong > 0)
        fail("a saved order file is not what the save should have written");
}

} // namespace

int main(int argc, char** argv) {
    fs::path exe, orders, small, work = fs::temp_directory_path() / "ventola-figures";
    int rounds = 3, keyRounds = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Returns the text after the prefix, or null if the argument is a different one.
        // "--rounds=" gives an empty text, which atoi reads as 0 and max raises to 1.
        auto value = [&](const char* name) -> const char* {
            const std::size_t n = std::strlen(name);
            return a.compare(0, n, name) == 0 ? a.c_str() + n : nullptr;
        };
        if (const char* v = value("--program="))
            exe = v;
        else if (const char* v = value("--orders="))
            orders = v;
        else if (const char* v = value("--small="))
            small = v;
        else if (const char* v = value("--work="))
            work = v;
        else if (const char* v = value("--rounds="))
            rounds = std::max(1, std::atoi(v));
        else if (const char* v = value("--keys="))
            keyRounds = std::max(1, std::atoi(v));
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (exe.empty() || orders.empty() || small.empty()) {
        std::fprintf(stderr, "usage: %s --program=EXE --orders=FILE --small=FILE [--work=DIR] "
                             "[--rounds=N] [--keys=K]\n",
                     argv[0]);
        // 2 stands for a wrong command line, 1 for a run that failed.
        return 2;
    }
    try {
        run(fs::absolute(exe), orders, small, work, rounds, keyRounds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "desktop_bench: %s\n", e.what());
        return 1;
    }
    // Reached only after a run without failure; otherwise the folders stay on the disk.
    fs::remove_all(work);
    return 0;
}
