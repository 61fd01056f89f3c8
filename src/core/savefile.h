// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The new file of a save: the temporary file beside the order file, and the stream that writes
// the records into it.
#pragma once

#include "core/osfile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace core {

// The new file of a save. Unless it has taken the old file's place, it is closed and removed
// again on the way out, so a failed save leaves no stray file behind. Its lock marks it as a live
// save's until the save ends, so that no other save's sweep takes it for a leftover.
class TemporaryFile {
public:
    // A new file in `directory` whose name starts with `prefix`, kept as `model` (the open old
    // file, or NoHandle) is: see FileSystem::createTemporaryFor. Where it cannot be made,
    // `error` receives the OS error and the object holds no file.
    TemporaryFile(FileSystem& fs, OsHandle model, const std::string& directory,
                  const std::string& prefix, int& error);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    OsHandle handle() const { return file_.get(); }
    const std::string& path() const { return path_; }
    [[nodiscard]] int close() { return file_.close(); }
    // The file has taken the old one's place: it stays.
    void placed() { placed_ = true; }

private:
    static OsHandle create(FileSystem& fs, OsHandle model, const std::string& directory,
                           const std::string& prefix, OsHandle& lock, std::string& path,
                           int& error);

    FileSystem& fs_;
    // Before file_: create() fills them while file_ is made.
    OsHandle lock_ = NoHandle;
    std::string path_;
    OpenFile file_;
    bool placed_ = false;
};

// Removes the new files that earlier saves left in `directory` when they were killed or lost
// their power. A leftover that cannot be removed (held by a live save, or not ours to remove) is
// passed by: it costs only room, and the save must not fail for it.
void removeLeftovers(FileSystem& fs, const std::string& directory, const std::string& prefix);

// The records as the file gets them: one stream of bytes, written in pieces of exactly
// SaveWriteBytes (the last one shorter), so that every write starts on a page boundary of the
// file and fills whole pages; the disk is asked to start on them every FlushEvery bytes.
class RecordStream {
public:
    static constexpr std::uint64_t FlushEvery = std::uint64_t{8} << 20;

    RecordStream(FileSystem& fs, OsHandle handle);
    // Appends `size` bytes to the stream. Raises EInOutError.
    void put(const unsigned char* bytes, std::size_t size);
    // Writes what is left. What is left of the disk's work waits for the flush that follows.
    void finish();

private:
    void writePiece(const unsigned char* bytes);

    FileSystem& fs_;
    OsHandle handle_;
    std::unique_ptr<unsigned char[]> piece_;
    std::size_t filled_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t started_ = 0; // bytes the disk has been asked to write so far
};

} // namespace core
