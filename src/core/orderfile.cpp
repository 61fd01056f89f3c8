// The order file "nomers.dat": loading its records into rows and saving rows as records.
#include "core/orderfile.h"

#include "core/contacts.h"
#include "core/inouterror.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace core {

namespace {

// Records move in blocks of whole records just under 64 KiB: few calls, little memory.
constexpr std::size_t BlockRecords = 65536 / RecordSize;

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

// Reads whole records into `sink` until less than one record is left, taking the file's size
// afresh before every block. A block that arrives short still gives its whole records.
void readRecords(FileSystem& fs, OsHandle handle, RowSink& sink) {
    std::vector<CONTACTS> block(BlockRecords);
    CONTACTS MYCONT; // the one record buffer: each record is taken into it, then decoded
    std::uint64_t position = 0;
    for (;;) {
        std::uint64_t size = 0;
        check(fs.size(handle, size));
        const std::uint64_t whole = size > position ? (size - position) / RecordSize : 0;
        if (whole == 0)
            return;
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(whole, BlockRecords)) * RecordSize;
        std::size_t got = 0;
        const int error = fs.read(handle, block.data(), wanted, got);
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

// Writes `n` records, one for each of the first `n` rows, through one record buffer.
void writeRecords(FileSystem& fs, OsHandle handle, const RowSource& rows, std::size_t n) {
    std::vector<CONTACTS> block(BlockRecords);
    std::size_t filled = 0;
    CONTACTS MYCONT;
    for (std::size_t row = 0; row < n; ++row) {
        encodeRecord(MYCONT, rows.cell(row, 0), rows.cell(row, 1), rows.cell(row, 2));
        block[filled++] = MYCONT;
        if (filled == block.size() || row + 1 == n) {
            check(fs.write(handle, block.data(), filled * RecordSize));
            filled = 0;
        }
    }
}

} // namespace

std::string programDirectory(FileSystem& fs) {
    std::string executable;
    check(fs.executablePath(executable));
    return directoryOf(executable);
}

void loadOrders(const std::string& path, RowSink& sink, FileSystem& fs) {
    int error = 0;
    // Only a regular file is opened: opening a FIFO or a device could hang or change it.
    if (fs.pathKind(path, error) != PathKind::Regular)
        return;
    OsHandle handle = NoHandle;
    check(fs.openExisting(path, handle));
    OpenFile file(fs, handle); // closed on every way out; an error in flight wins over its own
    check(fs.lock(file.get()));
    readRecords(fs, file.get(), sink);
    check(file.close());
}

void saveOrders(const std::string& path, const RowSource& rows, FileSystem& fs) {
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
    writeRecords(fs, next.handle(), rows, n);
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
