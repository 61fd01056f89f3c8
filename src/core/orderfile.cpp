// The order file "nomers.dat": loading its records into rows and saving rows as records.
#include "core/orderfile.h"

#include "core/contacts.h"
#include "core/inouterror.h"
#include "core/parallel.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace core {

namespace {

constexpr std::size_t ReadRecords = LoadBlockRecords;
constexpr std::size_t WriteBytes = SaveWriteBytes;
static_assert(WriteBytes % 4096 == 0, "pieces of whole pages");
constexpr std::uint64_t FlushEvery = std::uint64_t{8} << 20;

[[noreturn]] void raise(int osError) {
    throw EInOutError(ioCodeFromOsError(osError));
}

void check(int osError) {
    if (osError != 0)
        raise(osError);
}

std::string nameOf(const std::string& path) {
    return path.substr(directoryOf(path).size());
}

// The new file of a save. Unless it has taken the old file's place, it is closed and removed
// again on the way out, so a failed save leaves no stray file behind. Its lock marks it as a live
// save's until the save ends, so that no other save's sweep takes it for a leftover.
class TemporaryFile {
public:
    TemporaryFile(FileSystem& fs, OsHandle model, const std::string& directory,
                  const std::string& prefix)
        : fs_(fs), file_(fs, create(fs, model, directory, prefix, lock_, path_)) {}
    ~TemporaryFile() {
        if (!placed_) {
            static_cast<void>(file_.close());
            static_cast<void>(fs_.remove(path_));
        }
        fs_.release(lock_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    OsHandle handle() const { return file_.get(); }
    const std::string& path() const { return path_; }
    [[nodiscard]] int close() { return file_.close(); }
    void placed() { placed_ = true; }

private:
    static OsHandle create(FileSystem& fs, OsHandle model, const std::string& directory,
                           const std::string& prefix, OsHandle& lock, std::string& path) {
        OsHandle handle = NoHandle;
        check(fs.createTemporaryFor(model, directory, prefix, handle, lock, path));
        return handle;
    }

    FileSystem& fs_;
    // Before file_: create() fills them while file_ is made.
    OsHandle lock_ = NoHandle;
    std::string path_;
    OpenFile file_;
    bool placed_ = false;
};

// Removes the new files that earlier saves left when they were killed or lost their power.
// A leftover that cannot be removed (held by a live save, or not ours to remove) is passed by:
// it costs only room, and the save must not fail for it.
void removeLeftovers(FileSystem& fs, const std::string& directory, const std::string& prefix) {
    std::vector<std::string> names;
    if (fs.listDirectory(directory, names) != 0)
        return;
    for (const std::string& name : names)
        if (isTemporaryName(name, prefix))
            static_cast<void>(fs.removeLeftover(directory + name));
}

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

// What reading one range of records came to: the file position after the last whole record
// taken, and why it stopped where it did.
struct RangeRead {
    std::uint64_t end = 0;
    bool complete = false; // every record of the range was read
    int sizeError = 0;     // the size could not be taken before a block: the OS error
    bool readShort = false; // a read failed or came short: error 100
    std::exception_ptr failure; // anything else, such as no memory for the rows
};

// Reads records [first, last) block by block at their offsets into `rows`, taking the file's size
// afresh before every block, as the sequential load does: a file that ends inside the range stops
// it there (incomplete); a failure ends it with the whole records read before it.
void readRange(const BlockReader& file, std::uint64_t first, std::uint64_t last, RowStore& rows,
               RangeRead& out) noexcept {
    try {
        const std::uint64_t count = last - first;
        const auto records = static_cast<std::size_t>(std::min<std::uint64_t>(count, ReadRecords));
        const auto block = std::make_unique_for_overwrite<CONTACTS[]>(records);
        std::uint64_t next = first;
        out.end = first * RecordSize;
        while (next < last) {
            std::uint64_t size = 0;
            if (const int error = file.size(size); error != 0) {
                out.sizeError = error;
                return;
            }
            const std::uint64_t position = next * RecordSize;
            const std::uint64_t whole = size > position ? (size - position) / RecordSize : 0;
            const std::uint64_t planned = std::min<std::uint64_t>(records, last - next);
            const auto wanted = static_cast<std::size_t>(std::min(whole, planned));
            if (wanted == 0)
                return;
            std::size_t got = 0;
            const int error = file.read(position, block.get(), wanted * RecordSize, got);
            for (std::size_t i = 0; i < got / RecordSize; ++i)
                appendRecord(rows, block[i]);
            next += got / RecordSize;
            out.end = next * RecordSize;
            if (error != 0 || got < wanted * RecordSize) {
                out.readShort = true;
                return;
            }
            if (wanted < planned)
                return; // the file ends inside the range, for now
        }
        out.complete = true;
    } catch (...) {
        out.failure = std::current_exception();
    }
}

// The ranges whose rows a load keeps: all of them up to the first that stopped short, that one
// included (its whole records before the stop).
std::size_t rangesKept(const std::vector<RangeRead>& ranges) {
    for (std::size_t k = 0; k < ranges.size(); ++k)
        if (!ranges[k].complete)
            return k + 1;
    return ranges.size();
}

// After the rows of the ranges kept went to the sink: the position after the last record taken,
// or the first failure in file order.
std::uint64_t endOfRanges(const std::vector<RangeRead>& ranges) {
    const RangeRead& last = ranges[rangesKept(ranges) - 1];
    if (last.failure)
        std::rethrow_exception(last.failure);
    if (last.sizeError != 0)
        raise(last.sizeError);
    if (last.readShort)
        throw EInOutError(io::ReadPastEnd);
    return last.end; // complete, or the file ended there: the blocks after it go on from here
}

// Reads the first `records` records in `readers` ranges side by side, each into a store of its
// own, and hands their rows to `sink` in file order as one store (which it takes over without
// copying a cell). Returns the position after the last record taken; raises the first failure
// in file order, after the rows read before it.
std::uint64_t readRanges(const BlockReader& file, RowSink& sink, std::uint64_t records,
                         unsigned readers) {
    // Whole blocks per range, so that the ranges meet where the sequential blocks would.
    const std::uint64_t blocks = (records + ReadRecords - 1) / ReadRecords;
    const std::uint64_t perRange = (blocks + readers - 1) / readers * ReadRecords;
    const auto firstOf = [&](std::size_t k) { return std::min(records, k * perRange); };
    const auto lastOf = [&](std::size_t k) { return std::min(records, firstOf(k) + perRange); };
    std::vector<RangeRead> ranges(readers);
    std::vector<RowStore> stores(readers);
    runSideBySide(readers, [&](std::size_t k) {
        RowStore& rows = stores[k];
        const auto count = static_cast<std::size_t>(lastOf(k) - firstOf(k));
        try {
            rows.setCols(3);
            // Room for every record's whole areas: each row then takes the quick way in.
            rows.reserve(count, count * RecordAreaBytes);
        } catch (...) {
            ranges[k].failure = std::current_exception();
            return;
        }
        readRange(file, firstOf(k), lastOf(k), rows, ranges[k]);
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
    return endOfRanges(ranges);
}

// Reads whole records into `sink` until less than one record is left, taking the file's size
// afresh before every block. A block that arrives short still gives its whole records. Blocks
// of about 1 MiB: few calls, and a buffer that stays in the cache while it is decoded. With
// several readers, a large file goes first in ranges side by side (readRanges); what follows
// its first size, if it grew meanwhile, block by block after them.
void readRecords(FileSystem& fs, OsHandle handle, RowSink& sink, unsigned readers) {
    const BlockReader file(fs, handle, readers > 1);
    // As large as the file needs, up to a block: a small file costs no 1 MiB buffer.
    std::unique_ptr<CONTACTS[]> block;
    std::size_t capacity = 0;
    CONTACTS MYCONT; // the one record buffer: each record is taken into it, then decoded
    std::uint64_t position = 0;
    bool first = true;
    for (;;) {
        std::uint64_t size = 0;
        check(file.size(size));
        const std::uint64_t whole = size > position ? (size - position) / RecordSize : 0;
        if (whole == 0)
            return;
        if (first) {
            first = false;
            const std::uint64_t blocks = whole / ReadRecords;
            const unsigned ranges = static_cast<unsigned>(
                std::min<std::uint64_t>(readers, blocks / LoadBlocksPerReader));
            sink.expect(whole, ranges > 1); // a hint only: the file may still grow or shrink
            if (ranges > 1) {
                position = readRanges(file, sink, whole, ranges);
                continue;
            }
        }
        const auto records = static_cast<std::size_t>(std::min<std::uint64_t>(whole, ReadRecords));
        if (records > capacity) {
            block = std::make_unique_for_overwrite<CONTACTS[]>(records);
            capacity = records;
        }
        const std::size_t wanted = records * RecordSize;
        std::size_t got = 0;
        const int error = file.read(position, block.get(), wanted, got);
        for (std::size_t i = 0; i < got / RecordSize; ++i) {
            MYCONT = block[i];
            const OrderTexts texts = decodeRecord(MYCONT);
            sink.appendRow(texts.name, texts.nomer, texts.zakaz);
        }
        if (error != 0 || got < wanted)
            throw EInOutError(io::ReadPastEnd); // whatever the reason the read gave
        position += got;
    }
}

// The records as the file gets them: one stream of bytes, written in pieces of exactly
// WriteBytes (the last one shorter), so that every write starts on a page boundary of the file
// and fills whole pages; the disk is asked to start on them every FlushEvery bytes.
class RecordStream {
public:
    RecordStream(FileSystem& fs, OsHandle handle)
        : fs_(fs), handle_(handle), piece_(std::make_unique_for_overwrite<unsigned char[]>(WriteBytes)) {}

    void put(const unsigned char* bytes, std::size_t size) {
        while (size > 0) {
            if (filled_ == 0 && size >= WriteBytes) {
                writePiece(bytes); // whole pieces go out as they lie
                bytes += WriteBytes;
                size -= WriteBytes;
                continue;
            }
            const std::size_t part = std::min(size, WriteBytes - filled_);
            std::memcpy(piece_.get() + filled_, bytes, part);
            filled_ += part;
            bytes += part;
            size -= part;
            if (filled_ == WriteBytes) {
                writePiece(piece_.get());
                filled_ = 0;
            }
        }
    }

    // What is left of the disk's work waits for the flush that follows.
    void finish() {
        if (filled_ > 0)
            check(fs_.write(handle_, piece_.get(), filled_));
        filled_ = 0;
    }

private:
    void writePiece(const unsigned char* bytes) {
        check(fs_.write(handle_, bytes, WriteBytes));
        written_ += WriteBytes;
        // The disk starts on what is written while the rest is made, so that the flush at the
        // end waits for little more than the last piece.
        if (written_ - started_ >= FlushEvery) {
            fs_.startFlush(handle_, started_, written_ - started_);
            started_ = written_;
        }
    }

    FileSystem& fs_;
    OsHandle handle_;
    std::unique_ptr<unsigned char[]> piece_;
    std::size_t filled_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t started_ = 0; // bytes the disk has been asked to write so far
};

// The records of rows [first, last) one after another at `out`, through one record buffer.
void encodeRows(const RowSource& rows, std::size_t first, std::size_t last, unsigned char* out) {
    CONTACTS MYCONT;
    std::array<std::string_view, 3> cells;
    // Rows may lie anywhere in memory (after a sort): ask for those a little ahead early.
    constexpr std::size_t Ahead = 16;
    for (std::size_t row = first; row < std::min(last, first + Ahead); ++row)
        rows.prefetch(row);
    for (std::size_t row = first; row < last; ++row) {
        if (row + Ahead < last)
            rows.prefetch(row + Ahead);
        rows.cells(row, cells);
        encodeRecord(MYCONT, cells[0], cells[1], cells[2]);
        std::memcpy(out, &MYCONT, RecordSize);
        out += RecordSize;
    }
}

// Writes `n` records, one for each of the first `n` rows, made a block at a time: one stream of
// the records, whatever the number of encoders. The encoders (other threads) each take the next
// block not yet taken and make it into a buffer of its own while this thread writes the blocks
// in order; the buffers are few and taken in turn, so the encoders stay a little ahead of the
// writing. This thread makes any block that no encoder has taken yet itself, so it never waits
// for work nobody has begun: the save also goes through where no thread can be started.
void writeRecords(FileSystem& fs, OsHandle handle, const RowSource& rows, std::size_t n,
                  unsigned encoders) {
    // A small table is made faster than threads start.
    if (n < 2 * ReadRecords)
        encoders = 0;
    const std::size_t blocks = (n + ReadRecords - 1) / ReadRecords;
    const std::size_t slots =
        std::min<std::size_t>(blocks, 2 * std::size_t{std::max(encoders, 1u)});
    const std::size_t bufferRecords = std::min(n, ReadRecords);
    std::vector<std::unique_ptr<unsigned char[]>> buffers(slots);
    for (auto& b : buffers)
        b = std::make_unique_for_overwrite<unsigned char[]>(bufferRecords * RecordSize);
    const auto make = [&](std::size_t b) {
        const std::size_t first = b * ReadRecords;
        encodeRows(rows, first, std::min(n, first + ReadRecords), buffers[b % slots].get());
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t taken = 0;   // blocks taken to be made, in order
    std::size_t written = 0; // blocks written; their buffers serve again
    std::vector<char> made(blocks, 0);
    bool stop = false;
    std::exception_ptr failure; // an encoder's

    const auto encode = [&] {
        for (;;) {
            std::size_t b = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock,
                             [&] { return stop || taken == blocks || taken < written + slots; });
                if (stop || taken == blocks)
                    return;
                b = taken++;
            }
            try {
                make(b);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(mutex);
                failure = std::current_exception();
                stop = true;
                changed.notify_all();
                return;
            }
            const std::lock_guard<std::mutex> lock(mutex);
            made[b] = 1;
            changed.notify_all();
        }
    };
    const auto write = [&] {
        RecordStream stream(fs, handle);
        for (std::size_t b = 0; b < blocks; ++b) {
            std::unique_lock<std::mutex> lock(mutex);
            if (taken == b) { // no encoder has it: made here
                ++taken;
                lock.unlock();
                make(b);
                lock.lock();
                made[b] = 1;
            }
            changed.wait(lock, [&] { return made[b] || failure; });
            if (failure)
                std::rethrow_exception(failure);
            lock.unlock();
            stream.put(buffers[b % slots].get(),
                       std::min(ReadRecords, n - b * ReadRecords) * RecordSize);
            lock.lock();
            written = b + 1;
            changed.notify_all();
        }
        stream.finish();
    };

    runSideBySide(std::size_t{encoders} + 1, [&](std::size_t piece) {
        if (piece > 0)
            return encode();
        try {
            write();
        } catch (...) {
            // The encoders stop before this frame's buffers go.
            const std::lock_guard<std::mutex> lock(mutex);
            stop = true;
            changed.notify_all();
            throw;
        }
        const std::lock_guard<std::mutex> lock(mutex);
        stop = true;
        changed.notify_all();
    });
}

} // namespace

void RowSink::appendRows(RowStore&& rows) {
    for (std::size_t r = 0; r < rows.size(); ++r)
        appendRow(rows.cell(r, 0), rows.cell(r, 1), rows.cell(r, 2));
}

std::string programDirectory(FileSystem& fs) {
    std::string executable;
    check(fs.executablePath(executable));
    return directoryOf(executable);
}

LoadPlan LoadPlan::forThisMachine() {
    return {std::min(usableProcessors(), MostReaders)};
}

void loadOrders(const std::string& path, RowSink& sink, FileSystem& fs, const LoadPlan& plan) {
    int error = 0;
    // Only a regular file is opened: opening a FIFO or a device could hang or change it.
    if (fs.pathKind(path, error) != PathKind::Regular)
        return;
    OsHandle handle = NoHandle;
    check(fs.openExisting(path, handle));
    OpenFile file(fs, handle); // closed on every way out; an error in flight wins over its own
    check(fs.lock(file.get()));
    readRecords(fs, file.get(), sink, std::max(plan.readers, 1u));
    check(file.close());
}

SavePlan SavePlan::forThisMachine() {
    return {std::min(usableProcessors(), MostEncoders + 1) - 1};
}

void saveOrders(const std::string& path, const RowSource& rows, FileSystem& fs,
                const SavePlan& plan) {
    const std::size_t n = rows.rowCount();

    // A link to the order file stays a link: its target is the file that is replaced.
    std::string target;
    check(fs.finalPath(path, target));

    // The old file is opened as a load would open it, so a file that may not be written, or
    // that another instance holds, fails the save before anything is written.
    std::optional<OpenFile> old;
    int error = 0;
    switch (fs.pathKind(target, error)) {
    case PathKind::Missing:
        break; // a missing directory shows when the new file is created
    case PathKind::Unreadable:
        raise(error);
    case PathKind::Directory:
    case PathKind::Other:
        throw EInOutError(io::AccessDenied);
    case PathKind::Regular: {
        OsHandle handle = NoHandle;
        check(fs.openExisting(target, handle));
        old.emplace(fs, handle);
        check(fs.lock(handle));
        break;
    }
    }

    const std::string directory = directoryOf(target);
    const std::string prefix = "." + nameOf(target) + ".";
    removeLeftovers(fs, directory, prefix);
    TemporaryFile next(fs, old ? old->get() : NoHandle, directory, prefix);
    writeRecords(fs, next.handle(), rows, n, plan.encoders);
    if (old) {
        // The owner first: giving a file away clears its set-id bits, which the mode then restores.
        check(fs.copyOwner(old->get(), next.handle()));
        check(fs.copyPermissions(old->get(), next.handle()));
    }
    check(fs.flush(next.handle()));
    check(next.close());
    // Windows cannot put a file in the place of one that is still open, so the old file is
    // closed first; until now its lock has kept a second instance out.
    if (old)
        check(old->close());
    check(fs.replace(next.path(), target));
    next.placed();
    check(fs.syncDirectory(directory));
}

} // namespace core
