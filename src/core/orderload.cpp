// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Loading the order file: its whole records as rows, one block after another, or for a large
// file in ranges read side by side.
#include "core/orderfile.h"

#include "core/contacts.h"
#include "core/inouterror.h"
#include "core/oscheck.h"
#include "core/parallel.h"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace core {

namespace {

constexpr std::size_t BlockRecords = LoadBlockRecords;
// The end of a range that goes on as long as the file does.
constexpr std::uint64_t EndOfFile = std::numeric_limits<std::uint64_t>::max() / RecordSize;
// No size taken yet: more than any file's size (the systems count sizes in signed 64 bits).
constexpr std::uint64_t NoSize = std::numeric_limits<std::uint64_t>::max();

// How a file is read: one block after another at the current position, or (when the load has
// several readers) each block at its own offset.
class BlockReader {
public:
    BlockReader(FileSystem& fs, OsHandle handle, bool atOffsets)
        : fs_(fs), handle_(handle), atOffsets_(atOffsets) {}
    int size(std::uint64_t& size) const { return fs_.size(handle_, size); }
    // Reads the block that starts at `position`, which follows the block read before it unless
    // the reads go by offsets.
    int read(std::uint64_t position, void* buffer, std::size_t bytes, std::size_t& got) const {
        return atOffsets_ ? fs_.readAt(handle_, position, buffer, bytes, got)
                          : fs_.read(handle_, buffer, bytes, got);
    }

private:
    FileSystem& fs_;
    OsHandle handle_;
    bool atOffsets_;
};

// What reading one range of records came to: the file position after the last whole record
// taken, and why it stopped where it did.
struct RangeRead {
    std::uint64_t end = 0;
    bool complete = false;      // every record of the range was read
    int sizeError = 0;          // the size could not be taken before a block: the OS error
    bool readShort = false;     // a read failed or came short: error 100
    std::exception_ptr failure; // anything else, such as no memory for the rows
    RecordChecksum checksum;    // of the records taken
};

// The one loop that turns records into rows. Reads records [first, last) block by block into
// `put` (called with each whole record, in file order), taking the file's size afresh before
// every block (`sizeNow`: the size just taken, for the first block): a file that ends inside the
// range stops it there (incomplete); a failure ends it with the whole records read before it.
// The range [first, EndOfFile) ends only when less than one record is left after `first`.
// A block that arrives short still gives its whole records. Blocks of about 1 MiB: few calls,
// and a buffer that stays in the cache while it is decoded.
template <class Put>
void readRange(const BlockReader& file, std::uint64_t first, std::uint64_t last, Put&& put,
               RangeRead& out, std::uint64_t sizeNow = NoSize) noexcept {
    try {
        // As large as the blocks need, up to a block: a small file costs no 1 MiB buffer.
        std::unique_ptr<CONTACTS[]> block;
        std::size_t capacity = 0;
        std::uint64_t next = first;
        out.end = first * RecordSize;
        while (next < last) {
            std::uint64_t size = std::exchange(sizeNow, NoSize);
            if (size == NoSize) {
                if (const int error = file.size(size); error != 0) {
                    out.sizeError = error;
                    return;
                }
            }
            const std::uint64_t position = next * RecordSize;
            const std::uint64_t whole = size > position ? (size - position) / RecordSize : 0;
            const std::uint64_t planned = std::min<std::uint64_t>(BlockRecords, last - next);
            const auto wanted = static_cast<std::size_t>(std::min(whole, planned));
            if (wanted == 0)
                return;
            if (wanted > capacity) {
                block = std::make_unique_for_overwrite<CONTACTS[]>(wanted);
                capacity = wanted;
            }
            std::size_t got = 0;
            const int error = file.read(position, block.get(), wanted * RecordSize, got);
            for (std::size_t i = 0; i < got / RecordSize; ++i)
                put(block[i]);
            // While the block is still in the cache.
            out.checksum.add(next, block.get(), got / RecordSize, RecordSize);
            next += got / RecordSize;
            out.end = next * RecordSize;
            if (error != 0 || got < wanted * RecordSize) {
                out.readShort = true; // whatever the reason the read gave
                return;
            }
            // A range planned from an earlier size stops where the file ends now (the rest is
            // read after the ranges); the rest itself goes on until no whole record is left.
            if (wanted < planned && last != EndOfFile)
                return;
        }
        out.complete = true;
    } catch (...) {
        out.failure = std::current_exception();
    }
}

// Where a range read stopped: the position after its last record taken; raises what stopped it
// there, if anything failed.
std::uint64_t endOf(const RangeRead& read) {
    if (read.failure)
        std::rethrow_exception(read.failure);
    if (read.sizeError != 0)
        raiseOsError(read.sizeError);
    if (read.readShort)
        throw EInOutError(io::ReadPastEnd);
    return read.end;
}

std::string_view area(const unsigned char* text, std::size_t capacity) {
    return {reinterpret_cast<const char*>(text), capacity};
}

// The most bytes the three text areas of a record hold.
constexpr std::size_t RecordAreaBytes = NameCapacity + NomerCapacity + ZakazCapacity;

// One record's texts, as decodeRecord() gives them, as a row at the end of `rows`; each text lies
// at the start of its whole text area, so the store may copy whole areas.
void appendRecord(RowStore& rows, const CONTACTS& record) {
    const OrderTexts texts = decodeRecord(record);
    const std::array<std::string_view, 3> areas{area(record.NAME.text, NameCapacity),
                                                area(record.NOMER.text, NomerCapacity),
                                                area(record.ZAKAZ.text, ZakazCapacity)};
    const std::array<std::size_t, 3> lengths{texts.name.size(), texts.nomer.size(),
                                             texts.zakaz.size()};
    rows.appendFromAreas(areas, lengths);
}

// The ranges whose rows a load keeps: all of them up to the first that stopped short, that one
// included (its whole records before the stop).
std::size_t rangesKept(const std::vector<RangeRead>& ranges) {
    for (std::size_t k = 0; k < ranges.size(); ++k)
        if (!ranges[k].complete)
            return k + 1;
    return ranges.size();
}

// Reads the first `records` records in `readers` ranges side by side, each into a store of its
// own, and hands their rows to `sink` in file order as one store (which it takes over without
// copying a cell). Returns the position after the last record taken; raises the first failure
// in file order, after the rows read before it.
std::uint64_t readRanges(const BlockReader& file, RowSink& sink, std::uint64_t records,
                         unsigned readers, RecordChecksum& checksum) {
    // Whole blocks per range, so that the ranges meet where the sequential blocks would.
    const std::uint64_t blocks = (records + BlockRecords - 1) / BlockRecords;
    const std::uint64_t perRange = (blocks + readers - 1) / readers * BlockRecords;
    const auto firstOf = [&](std::size_t k) { return std::min(records, k * perRange); };
    const auto lastOf = [&](std::size_t k) { return std::min(records, firstOf(k) + perRange); };
    std::vector<RangeRead> ranges(readers);
    std::vector<RowStore> stores(readers);
    runSideBySide(readers, [&](std::size_t k) {
        RowStore& rows = stores[k];
        const auto count = static_cast<std::size_t>(lastOf(k) - firstOf(k));
        try {
            rows.setCols(3);
            // Room for every record's whole areas: each row then takes the quick way in. Rows
            // of short texts use a third of it or so; the rest costs no physical memory, but on
            // Windows it is committed (see RowStore::reserve).
            rows.reserve(count, count * RecordAreaBytes);
        } catch (...) {
            ranges[k].failure = std::current_exception();
            return;
        }
        readRange(
            file, firstOf(k), lastOf(k),
            [&](const CONTACTS& record) { appendRecord(rows, record); }, ranges[k]);
    });
    // The ranges' rows joined into one store before the sink takes them: the references of every
    // row in one allocation made once, where stores handed over one by one would regrow theirs.
    RowStore all(3);
    all.reserve(static_cast<std::size_t>(records), 0);
    try {
        for (std::size_t k = 0; k < rangesKept(ranges); ++k)
            all.appendRows(std::move(stores[k]));
    } catch (...) {
        sink.appendRows(std::move(all)); // the rows joined so far are the file's first ones
        throw;
    }
    sink.appendRows(std::move(all));
    for (std::size_t k = 0; k < rangesKept(ranges); ++k)
        checksum.add(ranges[k].checksum);
    // Complete, or the file ended there: the blocks after it go on from here.
    return endOf(ranges[rangesKept(ranges) - 1]);
}

// Reads whole records into `sink` until less than one record is left. With several readers, a
// large file goes first in ranges side by side (readRanges); what follows its first size, if it
// grew meanwhile, block by block after them.
LoadedFile readRecords(FileSystem& fs, OsHandle handle, RowSink& sink, unsigned readers) {
    const BlockReader file(fs, handle, readers > 1);
    std::uint64_t size = 0;
    checkOs(file.size(size));
    LoadedFile loaded{size, 0, size % RecordSize != 0};
    const std::uint64_t whole = size / RecordSize;
    if (whole == 0)
        return loaded;
    const std::uint64_t blocks = whole / BlockRecords;
    const unsigned ranges =
        static_cast<unsigned>(std::min<std::uint64_t>(readers, blocks / LoadBlocksPerReader));
    sink.expect(whole, ranges > 1); // a hint only: the file may still grow or shrink
    std::uint64_t first = 0;
    RecordChecksum checksum;
    std::uint64_t sizeNow = size;
    if (ranges > 1) {
        first = readRanges(file, sink, whole, ranges, checksum) / RecordSize;
        sizeNow = NoSize; // the rest of the file, if any, as it is now
    }
    RangeRead rest;
    readRange(
        file, first, EndOfFile,
        [&](const CONTACTS& record) {
            const OrderTexts texts = decodeRecord(record);
            sink.appendRow(texts.name, texts.nomer, texts.zakaz);
        },
        rest, sizeNow);
    endOf(rest);
    checksum.add(rest.checksum);
    loaded.checksum = checksum.value();
    return loaded;
}

} // namespace

void RowSink::appendRows(RowStore&& rows) {
    for (std::size_t r = 0; r < rows.size(); ++r)
        appendRow(rows.cell(r, 0), rows.cell(r, 1), rows.cell(r, 2));
}

LoadPlan LoadPlan::forThisMachine() {
    return {std::min(usableProcessors(), MostReaders)};
}

LoadedFile loadOrders(const std::string& path, RowSink& sink, FileSystem& fs,
                      const LoadPlan& plan) {
    int error = 0;
    // Only a regular file is opened: opening a FIFO or a device could hang or change it.
    if (fs.pathKind(path, error) != PathKind::Regular)
        return {};
    OsHandle handle = NoHandle;
    checkOs(fs.openExisting(path, handle));
    OpenFile file(fs, handle); // closed on every way out; an error in flight wins over its own
    checkOs(fs.lock(file.get()));
    const LoadedFile loaded = readRecords(fs, file.get(), sink, std::max(plan.readers, 1u));
    checkOs(file.close());
    return loaded;
}

} // namespace core
