// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The change journal beside the order file: every change to the table between two saves, on the
// disk before the command returns, and replayed at the next start.
#include "core/journal.h"

#include "core/checksum.h"

#include <ctime>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace core {

namespace {

constexpr std::string_view Magic = "VJOURNAL";
constexpr std::uint32_t Version = 1;
constexpr std::size_t HeaderPayloadBytes = 8 + 4 + 8 + 8;
constexpr std::size_t HeaderFrameBytes = journal::FrameOverhead + HeaderPayloadBytes;
constexpr std::string_view Suffix = ".journal";

void putU32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void putU64(std::vector<unsigned char>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Reads numbers and byte strings from a payload, refusing to read past its end.
class Reader {
public:
    Reader(const unsigned char* data, std::size_t size) : p_(data), left_(size) {}
    bool u32(std::uint32_t& v) { return number(v, 4); }
    bool u64(std::uint64_t& v) { return number(v, 8); }
    bool bytes(std::size_t n, std::string_view& out) {
        if (n > left_)
            return false;
        out = {reinterpret_cast<const char*>(p_), n};
        p_ += n;
        left_ -= n;
        return true;
    }
    bool cells(std::array<std::string_view, 3>& out) {
        for (std::string_view& cell : out) {
            std::uint32_t n = 0;
            if (!u32(n) || !bytes(n, cell))
                return false;
        }
        return true;
    }
    std::size_t left() const { return left_; }
    const unsigned char* here() const { return p_; }

private:
    template <class T> bool number(T& v, std::size_t n) {
        if (n > left_)
            return false;
        v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v |= static_cast<T>(static_cast<T>(p_[i]) << (8 * i));
        p_ += n;
        left_ -= n;
        return true;
    }
    const unsigned char* p_;
    std::size_t left_;
};

std::uint64_t frameChecksum(std::uint64_t index, const unsigned char* afterChecksum,
                            std::size_t size) {
    return checksum64(afterChecksum, size, index);
}

// One frame read from the bytes at `at`: its type and payload, or false at a torn end.
struct Frame {
    unsigned char type = 0;
    const unsigned char* payload = nullptr;
    std::size_t size = 0;
};
bool readFrame(const std::vector<unsigned char>& bytes, std::size_t at, std::uint64_t index,
               Frame& frame) {
    if (bytes.size() - at < journal::FrameOverhead)
        return false;
    Reader header(bytes.data() + at, journal::FrameOverhead);
    std::uint64_t sum = 0;
    std::uint32_t length = 0;
    header.u64(sum);
    header.u32(length);
    if (length > bytes.size() - at - journal::FrameOverhead)
        return false;
    const unsigned char* const rest = bytes.data() + at + 8;
    if (frameChecksum(index, rest, 5 + std::size_t{length}) != sum)
        return false;
    frame.type = rest[4];
    frame.payload = rest + 5;
    frame.size = length;
    return true;
}

bool sameCells(const JournalTable& table, std::size_t row,
               const std::array<std::string_view, 3>& cells) {
    for (int c = 0; c < 3; ++c)
        if (table.cell(row, c) != cells[static_cast<std::size_t>(c)])
            return false;
    return true;
}

// Applies one entry if it fits the table as it is; false (the table untouched) if it does not.
bool applyEntry(const Frame& frame, JournalTable& table) {
    Reader in(frame.payload, frame.size);
    switch (frame.type) {
    case journal::AddFrame: {
        std::uint64_t before = 0;
        std::array<std::string_view, 3> cells;
        if (!in.u64(before) || !in.cells(cells) || in.left() != 0 || before != table.rowCount())
            return false;
        table.appendRow(cells);
        return true;
    }
    case journal::DeleteFrame: {
        std::uint64_t row = 0;
        std::array<std::string_view, 3> cells;
        if (!in.u64(row) || !in.cells(cells) || in.left() != 0 || row >= table.rowCount() ||
            !sameCells(table, static_cast<std::size_t>(row), cells))
            return false;
        table.deleteRow(static_cast<std::size_t>(row));
        return true;
    }
    case journal::SortFrame: {
        std::uint64_t count = 0;
        if (!in.u64(count) || count != table.rowCount() || in.left() != count * 4)
            return false;
        std::vector<std::uint32_t> order(static_cast<std::size_t>(count));
        std::vector<unsigned char> seen(order.size(), 0);
        const unsigned char* p = in.here();
        for (std::uint32_t& old : order) {
            old = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                  std::uint32_t{p[3]} << 24;
            p += 4;
            if (old >= count || seen[old] != 0)
                return false;
            seen[old] = 1;
        }
        table.permuteRows(order);
        return true;
    }
    default:
        return false; // a kind this program does not know: it cannot be checked
    }
}

// "YYYYMMDD-HHMMSS" in local time, for a name that says when a journal was kept aside.
std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    char text[32] = "00000000-000000";
    if (local != nullptr)
        std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", local);
    return text;
}

} // namespace

namespace journal {

std::vector<unsigned char> frame(std::uint64_t index, unsigned char type,
                                 const std::vector<unsigned char>& payload) {
    std::vector<unsigned char> out;
    out.reserve(FrameOverhead + payload.size());
    putU64(out, 0);
    putU32(out, static_cast<std::uint32_t>(payload.size()));
    out.push_back(type);
    out.insert(out.end(), payload.begin(), payload.end());
    const std::uint64_t sum = frameChecksum(index, out.data() + 8, out.size() - 8);
    for (int i = 0; i < 8; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<unsigned char>(sum >> (8 * i));
    return out;
}

std::vector<unsigned char> headerPayload(const FileStamp& base) {
    std::vector<unsigned char> out(Magic.begin(), Magic.end());
    putU32(out, Version);
    putU64(out, base.size);
    putU64(out, base.checksum);
    return out;
}

std::vector<unsigned char> rowPayload(std::size_t index,
                                      const std::array<std::string_view, 3>& cells) {
    std::vector<unsigned char> out;
    std::size_t bytes = 8;
    for (const std::string_view cell : cells)
        bytes += 4 + cell.size();
    out.reserve(bytes);
    putU64(out, index);
    for (const std::string_view cell : cells) {
        if (cell.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("a cell too long for the journal");
        putU32(out, static_cast<std::uint32_t>(cell.size()));
        out.insert(out.end(), cell.begin(), cell.end());
    }
    return out;
}

std::vector<unsigned char> sortPayload(std::span<const std::uint32_t> oldOfNew) {
    std::vector<unsigned char> out;
    putU64(out, oldOfNew.size());
    out.resize(8 + 4 * oldOfNew.size());
    unsigned char* p = out.data() + 8;
    for (const std::uint32_t old : oldOfNew) {
        for (int i = 0; i < 4; ++i)
            *p++ = static_cast<unsigned char>(old >> (8 * i));
    }
    return out;
}

} // namespace journal

std::string journalPath(const std::string& orderFile) {
    const std::string directory = directoryOf(orderFile);
    return directory + "." + orderFile.substr(directory.size()) + std::string(Suffix);
}

Journal::Journal(const std::string& orderFile, FileSystem& fs)
    : fs_(fs), orderFile_(orderFile), path_(journalPath(orderFile)),
      directory_(directoryOf(orderFile)) {}

Journal::~Journal() {
    closeFile();
}

void Journal::closeFile() noexcept {
    if (handle_ != NoHandle)
        static_cast<void>(fs_.close(std::exchange(handle_, NoHandle)));
}

// Renames the journal (closed first) to a name beside it that says what it is and when it was
// put there, never over another file. Returns that name, or empty where it could not be renamed
// (it then stays where it is, and the next change of this run does not journal).
std::string Journal::keepAside(const std::string& what) {
    closeFile();
    const std::string base = path_ + "." + what + "-" + timeStamp();
    for (int n = 1; n <= 20; ++n) {
        const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        if (fs_.renameNew(path_, name) == 0) {
            static_cast<void>(fs_.syncDirectory(directory_));
            return name;
        }
    }
    held_ = true;
    return {};
}

bool Journal::readForReplay(std::vector<unsigned char>& bytes, ReplayResult& result) {
    using Outcome = ReplayResult::Outcome;
    int error = 0;
    const PathKind kind = fs_.pathKind(path_, error);
    if (kind == PathKind::Missing)
        return false;
    OsHandle handle = NoHandle;
    if (kind != PathKind::Regular || fs_.openHeld(path_, false, {}, handle) != 0) {
        // Held by another program (which then owns it), or not ours to open: left alone, and
        // this run keeps no journal, so that two programs never write one.
        held_ = true;
        result.outcome = Outcome::Held;
        return false;
    }
    handle_ = handle;
    std::uint64_t size = 0;
    std::size_t got = 0;
    if (fs_.size(handle_, size) != 0 || size > std::numeric_limits<std::size_t>::max() / 2 ||
        (bytes.resize(static_cast<std::size_t>(size)),
         fs_.readAt(handle_, 0, bytes.data(), bytes.size(), got) != 0) ||
        got != bytes.size()) {
        closeFile();
        held_ = true;
        result.outcome = Outcome::Unopened;
        return false;
    }
    return true;
}

bool Journal::headerMatches(const std::vector<unsigned char>& bytes, const FileStamp& loaded,
                            ReplayResult& result) {
    using Outcome = ReplayResult::Outcome;
    Frame header;
    if (!readFrame(bytes, 0, 0, header)) {
        if (bytes.size() <= HeaderFrameBytes) {
            // Cut short while it was being started: no entry can follow an unwritten header.
            static_cast<void>(fs_.remove(path_));
            closeFile();
            static_cast<void>(fs_.syncDirectory(directory_));
            result.outcome = Outcome::Empty;
            return false;
        }
        result.outcome = Outcome::Unmatched; // whose it is cannot be told: kept
        result.aside = keepAside("unmatched");
        return false;
    }
    Reader in(header.payload, header.size);
    std::string_view magic;
    std::uint32_t version = 0;
    FileStamp stamp;
    if (header.type != journal::HeaderFrame || !in.bytes(Magic.size(), magic) || magic != Magic ||
        !in.u32(version) || version != Version || !in.u64(stamp.size) || !in.u64(stamp.checksum) ||
        stamp != loaded) {
        result.outcome = Outcome::Unmatched;
        result.aside = keepAside("unmatched");
        return false;
    }
    return true;
}

void Journal::restartWith(const std::vector<unsigned char>& bytes, std::size_t applied,
                          ReplayResult& result) {
    // The journal is kept whole aside; the new one holds the entries that were applied (the
    // first `applied` bytes), so that it still gives the table the user now sees.
    result.aside = keepAside("failed-check");
    if (result.aside.empty())
        return;
    OsHandle fresh = NoHandle;
    if (fs_.openHeld(path_, true, orderFile_, fresh) != 0) {
        broken_ = true;
        return;
    }
    handle_ = fresh;
    if (fs_.writeAt(handle_, 0, bytes.data(), applied) != 0 || fs_.syncData(handle_) != 0 ||
        fs_.syncDirectory(directory_) != 0)
        broken_ = true;
}

ReplayResult Journal::replay(const FileStamp& loaded, JournalTable& table) noexcept {
    ReplayResult result;
    base_ = loaded;
    known_ = true;
    try {
        std::vector<unsigned char> bytes;
        if (!readForReplay(bytes, result) || !headerMatches(bytes, loaded, result))
            return result;
        result.outcome = ReplayResult::Outcome::Replayed;
        std::size_t at = HeaderFrameBytes;
        frames_ = 1;
        Frame entry;
        while (readFrame(bytes, at, frames_, entry)) {
            if (!applyEntry(entry, table)) {
                result.stopped = true;
                break;
            }
            ++result.applied;
            ++frames_;
            at += journal::FrameOverhead + entry.size;
        }
        end_ = at;
        if (result.stopped) {
            restartWith(bytes, at, result);
        } else if (at < bytes.size()) {
            // A torn end: cut off, so that the next entry follows the last whole one.
            result.tornTail = true;
            if (fs_.truncate(handle_, at) != 0 || fs_.syncData(handle_) != 0)
                broken_ = true;
        }
    } catch (...) {
        // No memory for the journal or the rows: what was applied stays, the journal is left as
        // it is on the disk and not written again in this run.
        result.stopped = true;
        broken_ = true;
    }
    return result;
}

bool Journal::ensureOpen() {
    if (!active())
        return false;
    if (handle_ != NoHandle)
        return true;
    OsHandle handle = NoHandle;
    if (fs_.openHeld(path_, true, orderFile_, handle) != 0) {
        int error = 0;
        if (fs_.pathKind(path_, error) == PathKind::Missing) {
            broken_ = true; // it could not be made here (a full disk, a read-only folder)
            return false;
        }
        // A journal no replay of this run saw: another program's, left when it ended without a
        // save, or held by one that runs now. Never mixed with this run's: one left is kept
        // aside, one held leaves this run without a journal.
        OsHandle other = NoHandle;
        if (fs_.openHeld(path_, false, {}, other) != 0) {
            held_ = true;
            return false;
        }
        handle_ = other;
        if (keepAside("unreplayed").empty() || fs_.openHeld(path_, true, orderFile_, handle) != 0) {
            broken_ = true;
            return false;
        }
    }
    handle_ = handle;
    frames_ = 0;
    end_ = 0;
    append(journal::HeaderFrame, journal::headerPayload(base_));
    // The new name on the disk too, before any entry counts on it.
    if (!broken_ && fs_.syncDirectory(directory_) != 0)
        broken_ = true;
    return !broken_;
}

void Journal::append(unsigned char type, const std::vector<unsigned char>& payload) {
    if (payload.size() > std::numeric_limits<std::uint32_t>::max()) {
        broken_ = true;
        return;
    }
    const std::vector<unsigned char> bytes = journal::frame(frames_, type, payload);
    if (fs_.writeAt(handle_, end_, bytes.data(), bytes.size()) != 0 || fs_.syncData(handle_) != 0) {
        broken_ = true;
        return;
    }
    end_ += bytes.size();
    ++frames_;
}

void Journal::recordAdd(std::size_t rowsBefore,
                        const std::array<std::string_view, 3>& cells) noexcept {
    try {
        if (ensureOpen())
            append(journal::AddFrame, journal::rowPayload(rowsBefore, cells));
    } catch (...) {
        broken_ = true; // no memory for the entry: see the class's comment
    }
}

void Journal::recordDelete(std::size_t row, const std::array<std::string_view, 3>& cells) noexcept {
    try {
        if (ensureOpen())
            append(journal::DeleteFrame, journal::rowPayload(row, cells));
    } catch (...) {
        broken_ = true;
    }
}

void Journal::recordSort(std::span<const std::uint32_t> oldOfNew) noexcept {
    try {
        if (ensureOpen())
            append(journal::SortFrame, journal::sortPayload(oldOfNew));
    } catch (...) {
        broken_ = true;
    }
}

// Removes this run's journal, while it is still held so that no other program takes it first.
// A journal left behind by a failed removal names a file that is no longer there, or (after a
// save that wrote the same records) gives the same table again; either way it is safe.
void Journal::end() noexcept {
    if (handle_ != NoHandle) {
        static_cast<void>(fs_.remove(path_));
        closeFile();
        static_cast<void>(fs_.syncDirectory(directory_));
    }
    broken_ = false;
    frames_ = 0;
    end_ = 0;
}

void Journal::saved(const FileStamp& saved) noexcept {
    if (held_)
        return;
    end();
    base_ = saved;
    known_ = true;
}

void Journal::discard() noexcept {
    if (held_)
        return;
    end();
}

} // namespace core
