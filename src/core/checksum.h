// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A 64-bit checksum of bytes, read a word at a time, and the checksum of an order file's records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace core {

// A well-mixed 64-bit value of `size` bytes under `seed`: any change of the bytes changes it but
// by chance (1 in 2^64). Not a cryptographic hash: it tells a torn or stale file, not an attack.
std::uint64_t checksum64(const void* data, std::size_t size, std::uint64_t seed = 0);

// The checksum of records laid one after another: the sum of each record's checksum seeded by
// its index in the file. A sum, so the records may be taken in any pieces, in any order, on any
// thread (a load's blocks and ranges, a save's encoders): adding the pieces' sums gives the same
// value for the same file, however it was read or written.
class RecordChecksum {
public:
    // `count` records of `recordSize` bytes at `data`, the first one record `firstIndex` of the
    // file.
    void add(std::uint64_t firstIndex, const void* data, std::size_t count, std::size_t recordSize);
    void add(const RecordChecksum& other) { sum_ += other.sum_; }
    std::uint64_t value() const { return sum_; }

private:
    std::uint64_t sum_ = 0;
};

// Which order file's content: its size and the checksum of its whole records (RecordChecksum),
// as a load read them or a save wrote them. The change journal names its file by this.
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t checksum = 0;
    bool operator==(const FileStamp&) const = default;
};

} // namespace core
