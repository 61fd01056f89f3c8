// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The change journal beside the order file: every change to the table between two saves, on the
// disk before the command returns, and replayed at the next start.
#pragma once

#include "core/checksum.h"
#include "core/osfile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The rows a replay changes: the table's order rows 0 .. rowCount()-1, three cells each.
class JournalTable {
public:
    virtual ~JournalTable() = default;
    virtual std::size_t rowCount() const = 0;
    virtual std::string_view cell(std::size_t row, int column) const = 0;
    virtual void appendRow(const std::array<std::string_view, 3>& cells) = 0;
    virtual void deleteRow(std::size_t row) = 0;
    // Row i takes the row that was at oldOfNew[i]; `oldOfNew` is a permutation of the rows.
    virtual void permuteRows(std::span<const std::uint32_t> oldOfNew) = 0;
};

// The journal's name beside the order file `orderFile`: hidden, and never one that the save
// takes for a leftover of its own (those end in six letters and ".tmp").
std::string journalPath(const std::string& orderFile);

// What a replay found.
struct ReplayResult {
    enum class Outcome {
        None,      // no journal
        Held,      // another program holds it: neither replayed nor used in this run
        Unopened,  // it could not be opened: left as it is, not used in this run
        Empty,     // it holds no entry (a start cut short): removed
        Unmatched, // made against another file: kept aside, never applied
        Replayed,  // its entries, up to the end or the first that failed its check, applied
    };
    Outcome outcome = Outcome::None;
    std::size_t applied = 0; // entries applied to the table
    bool tornTail = false;   // bytes after the last whole entry, cut off
    bool stopped = false;    // an entry failed its check: nothing from there on was applied
    std::string aside;       // where a journal was kept aside, if one was
};

// One program's journal for one order file, for the whole run.
//
// It is held open, by this program alone, from the first change after a load or a save (or from
// the replay at start-up) until the next save ends it; a program that finds it held by another
// neither replays it nor journals at all. Each entry is framed as LevelDB frames its log:
//   u64 checksum of the rest of the frame (seeded by the frame's index), u32 payload length,
//   u8 type, payload; all numbers little-endian.
// Frame 0 is the header: "VJOURNAL", u32 version, u64 size and u64 checksum of the order file it
// was made against. Then one frame per change:
//   Add:    u64 rows before, then the three cells (u32 length, bytes each);
//   Delete: u64 row index, then the three cells it removed;
//   Sort:   u64 row count, then for each new position the old row index (u32).
// A frame that is cut short or fails its checksum is a torn end: it and everything after it are
// ignored (and cut off). An entry that does not fit the table it meets (an Add on another row
// count, a Delete of other cells, a Sort of another count or not a permutation) stops the replay:
// nothing from it on is applied.
//
// Failures: no call here raises anything. The journal is a second copy of what the table already
// holds, so a journal that cannot be written must not cost the user a command or show a message:
// the command goes on exactly as without one, and the save at the close (which the user sees fail
// if the disk is at fault) remains the guarantee. After a failed write the journal is given up
// until the next save, because an entry missing in the middle would make the later ones wrong.
class Journal {
public:
    explicit Journal(const std::string& orderFile, FileSystem& fs = osFileSystem());
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // At start-up, right after `loaded` was loaded into `table` without a failure: applies a
    // journal made against exactly that file. Call at most once, before any record call.
    ReplayResult replay(const FileStamp& loaded, JournalTable& table) noexcept;
    // After the table changed: the row added at the end (`rowsBefore` rows were there before),
    // the row `row` deleted with its cells, the permutation a sort applied (for each new position
    // the old row index). On the disk before they return, or given up.
    void recordAdd(std::size_t rowsBefore, const std::array<std::string_view, 3>& cells) noexcept;
    void recordDelete(std::size_t row, const std::array<std::string_view, 3>& cells) noexcept;
    void recordSort(std::span<const std::uint32_t> oldOfNew) noexcept;

    // The order file now holds the table (`saved` is what the save wrote): the journal ends, and
    // the next change starts a new one against the new file.
    void saved(const FileStamp& saved) noexcept;
    // The table holds no order and the file stays as it was: the journal ends, and the next
    // change starts a new one against the same file.
    void discard() noexcept;

    // Whether changes are being journaled (for tests): a known file, not held by another program,
    // not given up.
    bool active() const { return known_ && !held_ && !broken_; }
    const std::string& path() const { return path_; }

private:
    // The steps of replay(): open and read the journal whole; check its header against the
    // loaded file; after an entry failed its check, keep the journal aside and start a new one
    // with the `applied` bytes before that entry. Each false says the replay ends there, its
    // outcome in `result`.
    bool readForReplay(std::vector<unsigned char>& bytes, ReplayResult& result);
    bool headerMatches(const std::vector<unsigned char>& bytes, const FileStamp& loaded,
                       ReplayResult& result);
    void restartWith(const std::vector<unsigned char>& bytes, std::size_t applied,
                     ReplayResult& result);
    bool ensureOpen();
    void append(unsigned char type, const std::vector<unsigned char>& payload);
    void end() noexcept;
    std::string keepAside(const std::string& what);
    void closeFile() noexcept;

    FileSystem& fs_;
    std::string orderFile_; // a new journal is never wider than it
    std::string path_;
    std::string directory_;
    OsHandle handle_ = NoHandle;
    FileStamp base_;
    bool known_ = false;       // base_ names the order file as the table started from it
    bool held_ = false;        // another program holds the journal: not used in this run
    bool broken_ = false;      // a write failed: given up until the next save
    std::uint64_t end_ = 0;    // where the next frame goes
    std::uint64_t frames_ = 0; // frames in the file, the header included
};

// The frames of a journal, for tests and tools: the header and entries as bytes.
namespace journal {
inline constexpr unsigned char HeaderFrame = 1;
inline constexpr unsigned char AddFrame = 2;
inline constexpr unsigned char DeleteFrame = 3;
inline constexpr unsigned char SortFrame = 4;
inline constexpr std::size_t FrameOverhead = 13; // checksum, length, type
// One whole frame, the `index`-th of its journal.
std::vector<unsigned char> frame(std::uint64_t index, unsigned char type,
                                 const std::vector<unsigned char>& payload);
std::vector<unsigned char> headerPayload(const FileStamp& base);
std::vector<unsigned char> rowPayload(std::size_t index,
                                      const std::array<std::string_view, 3>& cells);
std::vector<unsigned char> sortPayload(std::span<const std::uint32_t> oldOfNew);
} // namespace journal

} // namespace core
