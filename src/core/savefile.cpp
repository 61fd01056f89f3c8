// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The new file of a save: the temporary file, the sweep of leftovers, the stream of records.
#include "core/savefile.h"

#include "core/orderfile.h"
#include "core/oscheck.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace core {

static_assert(SaveWriteBytes % 4096 == 0, "pieces of whole pages");

TemporaryFile::TemporaryFile(FileSystem& fs, OsHandle model, const std::string& directory,
                             const std::string& prefix, int& error)
    : fs_(fs), file_(fs, create(fs, model, directory, prefix, lock_, path_, error)) {}

TemporaryFile::~TemporaryFile() {
    if (!placed_) {
        static_cast<void>(file_.close());
        if (!path_.empty()) // empty: no file was made
            static_cast<void>(fs_.remove(path_));
    }
    fs_.release(lock_);
}

OsHandle TemporaryFile::create(FileSystem& fs, OsHandle model, const std::string& directory,
                               const std::string& prefix, OsHandle& lock, std::string& path,
                               int& error) {
    OsHandle handle = NoHandle;
    error = fs.createTemporaryFor(model, directory, prefix, handle, lock, path);
    if (error != 0) {
        path.clear();
        return NoHandle;
    }
    return handle;
}

void removeLeftovers(FileSystem& fs, const std::string& directory, const std::string& prefix) {
    std::vector<std::string> names;
    if (fs.listDirectory(directory, names) != 0)
        return;
    for (const std::string& name : names)
        if (isTemporaryName(name, prefix))
            static_cast<void>(fs.removeLeftover(directory + name));
}

RecordStream::RecordStream(FileSystem& fs, OsHandle handle)
    : fs_(fs), handle_(handle),
      piece_(std::make_unique_for_overwrite<unsigned char[]>(SaveWriteBytes)) {}

void RecordStream::put(const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        if (filled_ == 0 && size >= SaveWriteBytes) {
            writePiece(bytes); // whole pieces go out as they lie
            bytes += SaveWriteBytes;
            size -= SaveWriteBytes;
            continue;
        }
        const std::size_t part = std::min(size, SaveWriteBytes - filled_);
        std::memcpy(piece_.get() + filled_, bytes, part);
        filled_ += part;
        bytes += part;
        size -= part;
        if (filled_ == SaveWriteBytes) {
            writePiece(piece_.get());
            filled_ = 0;
        }
    }
}

void RecordStream::finish() {
    if (filled_ > 0)
        checkOs(fs_.write(handle_, piece_.get(), filled_));
    filled_ = 0;
}

void RecordStream::writePiece(const unsigned char* bytes) {
    checkOs(fs_.write(handle_, bytes, SaveWriteBytes));
    written_ += SaveWriteBytes;
    // The disk starts on what is written while the rest is made, so that the flush at the end
    // waits for little more than the last piece.
    if (written_ - started_ >= FlushEvery) {
        fs_.startFlush(handle_, started_, written_ - started_);
        started_ = written_;
    }
}

} // namespace core
