// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Saving the order file: rows made into records, on encoder threads for a large table, written
// to a new file that then takes the old one's place.
#include "core/orderfile.h"

#include "core/contacts.h"
#include "core/inouterror.h"
#include "core/keptfile.h"
#include "core/oscheck.h"
#include "core/parallel.h"
#include "core/savefile.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace core {

namespace {

// The records are made a block at a time, blocks of the load's size.
constexpr std::size_t BlockRecords = LoadBlockRecords;

std::string nameOf(const std::string& path) {
    return path.substr(directoryOf(path).size());
}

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

// The blocks of a save on their way from the threads that make them to the one thread that
// writes them. Blocks are taken to be made in order, by an encoder or by the writer itself; a
// block goes into buffer `block % slots`, so at most `slots` blocks are taken and not yet
// written. The encoders wait for a free buffer; the writer waits for the next block to be made.
class BlockQueue {
public:
    BlockQueue(std::size_t blocks, std::size_t slots)
        : blocks_(blocks), slots_(slots), made_(blocks, 0) {}

    // An encoder's next block, once its buffer is free; nothing once every block is taken or
    // the save has stopped.
    std::optional<std::size_t> take() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock,
                      [&] { return stop_ || taken_ == blocks_ || taken_ < written_ + slots_; });
        if (stop_ || taken_ == blocks_)
            return std::nullopt;
        return taken_++;
    }
    // The writer's: takes `block` when no encoder has taken it yet (it is the next one), so that
    // the writer never waits for work nobody has begun. True when it did.
    bool takeIfFree(std::size_t block) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (taken_ != block)
            return false;
        ++taken_;
        return true;
    }
    void made(std::size_t block) {
        const std::lock_guard<std::mutex> lock(mutex_);
        made_[block] = 1;
        changed_.notify_all();
    }
    // An encoder could not make its block: the save stops, and the writer raises `failure`.
    void failed(std::exception_ptr failure) {
        const std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::move(failure);
        stop_ = true;
        changed_.notify_all();
    }
    // The writer's: waits until `block` is made; raises an encoder's failure instead.
    void waitMade(std::size_t block) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return made_[block] || failure_; });
        if (failure_)
            std::rethrow_exception(failure_);
    }
    // The writer has written `block`: its buffer serves again.
    void written(std::size_t block) {
        const std::lock_guard<std::mutex> lock(mutex_);
        written_ = block + 1;
        changed_.notify_all();
    }
    // The writer is done, or failed: the encoders take nothing more.
    void stop() {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        changed_.notify_all();
    }

private:
    const std::size_t blocks_;
    const std::size_t slots_;
    std::mutex mutex_;
    std::condition_variable changed_; // any of the state below changed
    // Guarded by mutex_:
    std::size_t taken_ = 0;   // blocks taken to be made, in order
    std::size_t written_ = 0; // blocks written, in order
    std::vector<char> made_;  // which blocks are made, ready to be written
    bool stop_ = false;
    std::exception_ptr failure_; // an encoder's
};

// Writes `n` records, one for each of the first `n` rows, made a block at a time: one stream of
// the records, whatever the number of encoders. The encoders (other threads) each take the next
// block not yet taken and make it into a buffer of its own while this thread writes the blocks
// in order; the buffers are few and taken in turn, so the encoders stay a little ahead of the
// writing. This thread makes any block that no encoder has taken yet itself, so it never waits
// for work nobody has begun: the save also goes through where no thread can be started.
// Returns the checksum of the records (RecordChecksum).
std::uint64_t writeRecords(FileSystem& fs, OsHandle handle, const RowSource& rows, std::size_t n,
                           unsigned encoders) {
    // A small table is made faster than threads start.
    if (n < 2 * BlockRecords)
        encoders = 0;
    const std::size_t blocks = (n + BlockRecords - 1) / BlockRecords;
    const std::size_t slots =
        std::min<std::size_t>(blocks, 2 * std::size_t{std::max(encoders, 1u)});
    const std::size_t bufferRecords = std::min(n, BlockRecords);
    std::vector<std::unique_ptr<unsigned char[]>> buffers(slots);
    for (auto& b : buffers)
        b = std::make_unique_for_overwrite<unsigned char[]>(bufferRecords * RecordSize);
    const auto recordsOf = [&](std::size_t b) {
        return std::min(BlockRecords, n - b * BlockRecords);
    };
    // Each block's checksum, written by whichever thread made the block, read after all joined.
    std::vector<RecordChecksum> checksums(blocks);
    const auto make = [&](std::size_t b) {
        const std::size_t first = b * BlockRecords;
        unsigned char* const buffer = buffers[b % slots].get();
        encodeRows(rows, first, first + recordsOf(b), buffer);
        checksums[b].add(first, buffer, recordsOf(b), RecordSize);
    };

    BlockQueue queue(blocks, slots);
    const auto encode = [&] {
        while (const std::optional<std::size_t> b = queue.take()) {
            try {
                make(*b);
            } catch (...) {
                queue.failed(std::current_exception());
                return;
            }
            queue.made(*b);
        }
    };
    const auto write = [&] {
        RecordStream stream(fs, handle);
        for (std::size_t b = 0; b < blocks; ++b) {
            if (queue.takeIfFree(b)) {
                make(b);
                queue.made(b);
            }
            queue.waitMade(b);
            stream.put(buffers[b % slots].get(), recordsOf(b) * RecordSize);
            queue.written(b);
        }
        stream.finish();
    };

    runSideBySide(std::size_t{encoders} + 1, [&](std::size_t piece) {
        if (piece > 0)
            return encode();
        // The encoders stop before this frame's buffers go, also when the writing fails.
        struct StopAtEnd {
            BlockQueue& queue;
            ~StopAtEnd() { queue.stop(); }
        } const stopAtEnd{queue};
        write();
    });
    RecordChecksum all;
    for (const RecordChecksum& c : checksums)
        all.add(c);
    return all.value();
}

// Whether an OS error of the create or the replace refuses the step (what the program reports
// as "Access denied"), rather than failing it: the folder may not be written, or another program
// holds the file so that it cannot be replaced. The file itself may still be writable.
bool refused(int osError) {
    return ioCodeFromOsError(osError) == io::AccessDenied;
}

// Writes the records into the old file itself, where the system refused the safe way with
// `refusal`: emptied, written and flushed. Until the file is emptied nothing has changed, so a
// rewrite refused too fails with the refusal, as the save did before it tried this way.
FileStamp rewriteInPlace(FileSystem& fs, OpenFile& file, const RowSource& rows, std::size_t n,
                         unsigned encoders, int refusal) {
    if (fs.truncate(file.get(), 0) != 0)
        raiseOsError(refusal);
    const std::uint64_t checksum = writeRecords(fs, file.get(), rows, n, encoders);
    checkOs(fs.flush(file.get()));
    checkOs(file.close());
    return {std::uint64_t{n} * RecordSize, checksum};
}

} // namespace

SavePlan SavePlan::forThisMachine() {
    return {std::min(usableProcessors(), MostEncoders + 1) - 1};
}

FileStamp saveOrders(const std::string& path, const RowSource& rows, FileSystem& fs,
                     const SavePlan& plan, OldContent content) {
    const std::size_t n = rows.rowCount();

    // A link to the order file stays a link: its target is the file that is replaced.
    std::string target;
    checkOs(fs.finalPath(path, target));

    // The old file is opened as a load would open it, so a file that may not be written, or
    // that another instance holds, fails the save before anything is written.
    std::optional<OpenFile> old;
    int error = 0;
    switch (fs.pathKind(target, error)) {
    case PathKind::Missing:
        break; // a missing directory shows when the new file is created
    case PathKind::Unreadable:
        raiseOsError(error);
    case PathKind::Directory:
    case PathKind::Other:
        throw EInOutError(io::AccessDenied);
    case PathKind::Regular: {
        OsHandle handle = NoHandle;
        checkOs(fs.openExisting(target, handle));
        old.emplace(fs, handle);
        checkOs(fs.lock(handle));
        break;
    }
    }

    // Bytes that no load could read are kept aside: the whole file when its load failed, or a
    // tail shorter than a record, which every load passes by.
    bool keep = false;
    if (old) {
        std::uint64_t size = 0;
        checkOs(fs.size(old->get(), size));
        keep = content == OldContent::Unread || size % RecordSize != 0;
    }

    const std::string directory = directoryOf(target);
    const std::string prefix = "." + nameOf(target) + ".";
    removeLeftovers(fs, directory, prefix);
    TemporaryFile next(fs, old ? old->get() : NoHandle, directory, prefix, error);
    if (error != 0) {
        // No new file may be made beside the old one: the old one itself is rewritten, unless
        // its bytes are to be kept aside, which needs the folder as much.
        if (!old || keep || !refused(error))
            raiseOsError(error);
        return rewriteInPlace(fs, *old, rows, n, plan.encoders, error);
    }
    const std::uint64_t checksum = writeRecords(fs, next.handle(), rows, n, plan.encoders);
    if (old) {
        // The owner first: giving a file away clears its set-id bits, which the mode then restores.
        checkOs(fs.copyOwner(old->get(), next.handle()));
        checkOs(fs.copyPermissions(old->get(), next.handle()));
    }
    checkOs(fs.flush(next.handle()));
    checkOs(next.close());
    // Windows cannot put a file in the place of one that is still open, so the old file is
    // closed first; until now its lock has kept a second instance out. (Nor can it remove the
    // second name below again while this program holds the file.)
    if (old)
        checkOs(old->close());
    // The second name is on the disk before the replace can take the first one to the new file.
    std::optional<KeptFile> kept;
    if (keep) {
        kept.emplace(fs, target);
        checkOs(fs.syncDirectory(directory));
    }
    if (const int refusal = fs.replace(next.path(), target); refusal != 0) {
        // The old file may not be replaced (another program holds it so), but perhaps written:
        // it is opened again as before and rewritten, unless its bytes were to be kept aside
        // (the second name shares them). Where it cannot be opened again, nothing has changed.
        if (!old || kept || !refused(refusal))
            raiseOsError(refusal);
        OsHandle handle = NoHandle;
        if (fs.openExisting(target, handle) != 0)
            raiseOsError(refusal);
        OpenFile again(fs, handle);
        if (fs.lock(handle) != 0)
            raiseOsError(refusal);
        return rewriteInPlace(fs, again, rows, n, plan.encoders, refusal);
    }
    next.placed();
    if (kept)
        kept->done();
    checkOs(fs.syncDirectory(directory));
    return {std::uint64_t{n} * RecordSize, checksum};
}

} // namespace core
