// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The order file "nomers.dat": loading its records into rows and saving rows as records.
#pragma once

#include "core/checksum.h"
#include "core/osfile.h"
#include "core/rowstore.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// Where loaded orders go: one call per whole record read, in file order.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Before the first row: how many whole records the file held when the load began. A hint
    // for reserving room, no promise: the file may change while it is read. `inStores`: the rows
    // come as whole stores (appendRows), which bring their own room.
    virtual void expect(std::uint64_t /*records*/, bool /*inStores*/) {}
    virtual void appendRow(std::string_view name, std::string_view nomer,
                           std::string_view zakaz) = 0;
    // The rows of consecutive records, three columns, in file order, read into a store of their
    // own (perhaps on another thread). The store may be taken over; by default each row goes
    // through appendRow().
    virtual void appendRows(RowStore&& rows);
};

// What a save writes: rows 0 .. rowCount()-1 (the table's order rows, header excluded), columns
// 0 (client name), 1 (table number), 2 (dish), as the bytes the table holds. A save may call
// cells() and prefetch() from several threads at once, for different rows, and changes nothing
// meanwhile; so a source must answer those calls without changing anything itself.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual std::size_t rowCount() const = 0;
    virtual std::string_view cell(std::size_t row, int column) const = 0;
    // The three cells of one row at once; a source that finds a row's cells together may do it
    // faster than three calls of cell().
    virtual void cells(std::size_t row, std::array<std::string_view, 3>& out) const {
        for (int c = 0; c < 3; ++c)
            out[static_cast<std::size_t>(c)] = cell(row, c);
    }
    // A hint that `row` (below rowCount()) is read soon.
    virtual void prefetch(std::size_t /*row*/) const {}
};

// The rows of a store (three columns) as a save reads them. The store must not change while a
// save reads it (see RowStore's thread rules).
class StoreRows final : public RowSource {
public:
    explicit StoreRows(const RowStore& rows) : rows_(rows) {}
    std::size_t rowCount() const override { return rows_.size(); }
    std::string_view cell(std::size_t row, int column) const override {
        return rows_.cell(row, column);
    }
    void cells(std::size_t row, std::array<std::string_view, 3>& out) const override {
        for (int c = 0; c < 3; ++c)
            out[static_cast<std::size_t>(c)] = rows_.cell(row, c);
    }
    void prefetch(std::size_t row) const override { rows_.prefetch(row); }

private:
    const RowStore& rows_;
};

// A load reads the file in blocks of this many whole records (about 1 MiB); a save writes the
// records as one stream in pieces of SaveWriteBytes. A load with several readers splits a file
// of at least LoadBlocksPerReader blocks for each of two readers into as many ranges of whole
// blocks, read and decoded side by side.
inline constexpr std::size_t LoadBlockRecords = (std::size_t{1} << 20) / 143;
inline constexpr std::size_t LoadBlocksPerReader = 4;
inline constexpr std::size_t SaveWriteBytes = std::size_t{1} << 16;

// The order file's name inside the program directory.
inline constexpr std::string_view OrderFileName = "nomers.dat";

// The directory of the running executable, ending with its separator (UTF-8).
std::string programDirectory(FileSystem& fs = osFileSystem());

// How many threads a load reads a large file with, each its own range of records; 1 reads the
// file one block after another. The rows and the errors are the same whatever the count.
struct LoadPlan {
    unsigned readers = 1;
    // One reader for each processor this process may use, up to MostReaders: the records are
    // decoded and their rows written side by side. (On 15 processors the whole start-up with a
    // million orders took 99 ms with at most 6 readers, 92 ms with 12, 61 ms with no file.)
    static LoadPlan forThisMachine();
};
inline constexpr unsigned MostReaders = 12;

// What a load read: the file's size when it was opened, the checksum of the whole records it
// read (RecordChecksum; a tail shorter than a record is not read), and whether it found such a
// tail. All zero when there was no file to read.
struct LoadedFile {
    std::uint64_t size = 0;
    std::uint64_t checksum = 0;
    bool partialTail = false;
    FileStamp stamp() const { return {size, checksum}; }
};

// Appends the orders stored in `path`. Nothing when there is no such entry, its attributes cannot
// be read, or it is not a regular file. Raises EInOutError; rows are appended only for whole
// records, so after a failure the table holds the records read before it.
LoadedFile loadOrders(const std::string& path, RowSink& sink, FileSystem& fs = osFileSystem(),
                      const LoadPlan& plan = LoadPlan::forThisMachine());

// How many threads a large save makes its records with while it writes them; 0: it makes and
// writes them one block after another on its own thread. The bytes written, and the calls that
// write them, are the same whatever the count.
struct SavePlan {
    unsigned encoders = 0;
    // One encoder for each processor this process may use beside the one that writes, up to
    // MostEncoders: they keep ahead of the writing.
    static SavePlan forThisMachine();
};
inline constexpr unsigned MostEncoders = 3;

// What the caller knows of the old file's bytes: whether this run read them all (or there was no
// file), or not (its load failed), so that they may hold orders the rows lack.
enum class OldContent { Read, Unread };

// Replaces the content of `path` with one record per row, crash-safe: the records go to a new
// file in the same directory, which takes the old file's place in one rename only once it is
// complete and on the disk. A symbolic link at `path` is followed and its target replaced; the old
// file's owner and group (as far as the saver may set them) and permissions are kept, and the new
// file is never wider than the old one. New files that killed saves left beside it are removed,
// never one of a live save. The disk needs room for a whole second copy of the file while it is
// saved. Raises EInOutError; a failure before the rename removes the new file and leaves the old
// one whole. Only a failure to sync the directory after the rename leaves the new content in place
// (it is then complete, but perhaps not yet on the disk). Returns what it wrote: the new file's
// size and the checksum of its records, as a load of it would give them.
//
// Bytes no load could read are never replaced away: when the old file is `Unread`, or its size is
// not a whole number of records (a load passes the last bytes by), the old file keeps a second
// name beside the new one, the order file's own followed by the local date and time of the save
// ("nomers.dat.2027-01-02_21-05-33", then "-2", "-3", ... where that name is taken): a hard link,
// or a flushed copy where the file system has none. That name is on the disk before the rename.
//
// Where the system refuses the new file beside the old one, or refuses to put it in the old one's
// place ("Access denied": a folder the saver may not write, a file another program holds), but
// lets the old file itself be written, the records are written into it in place: emptied, written
// and flushed. That gives up the crash safety: a power loss meanwhile may leave part of the
// records. It is never done where the old bytes were to be kept aside: that save fails as the
// refusal says. Nor where the rewrite is refused too (then the refusal is raised); a failure after
// the old file was emptied raises that failure's error.
FileStamp saveOrders(const std::string& path, const RowSource& rows,
                     FileSystem& fs = osFileSystem(),
                     const SavePlan& plan = SavePlan::forThisMachine(),
                     OldContent content = OldContent::Read);

} // namespace core
