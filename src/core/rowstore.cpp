// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// RowStore: rows written into chunks that never move, released rows counted and compacted away.
#include "core/rowstore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace core {

namespace {

// Chunks start small, so that a table of a few rows costs little, and double up to 1 MiB, so that
// a million rows need few allocations and waste at most the tail of each chunk.
constexpr std::size_t FirstChunk = std::size_t{4} << 10;
constexpr std::size_t LargestChunk = std::size_t{1} << 20;
// Offsets inside a chunk are 32-bit; only a chunk holding a single row may be larger. A
// compaction writes the live rows into one chunk of their exact size, up to this; a reservation
// asks for one chunk of its size, up to this too.
constexpr std::size_t LargestCompacted = std::size_t{1} << 31;
// Dead bytes below this are never worth a compaction.
constexpr std::size_t CompactFloor = std::size_t{1} << 16;

// Null when there is no such memory.
unsigned char* allocateChunk(std::size_t capacity) {
    return static_cast<unsigned char*>(std::malloc(capacity));
}

unsigned widthFor(std::size_t total) {
    if (total <= 0xFF)
        return 1;
    if (total <= 0xFFFF)
        return 2;
    if (total <= 0xFFFFFFFFu)
        return 4;
    return 8;
}

std::size_t cellTotal(std::span<const std::string_view> cells, int cols) {
    std::size_t total = 0;
    const std::size_t n = std::min(cells.size(), static_cast<std::size_t>(cols));
    for (std::size_t c = 0; c < n; ++c)
        total += cells[c].size();
    return total;
}

std::size_t encodedSize(std::size_t total, int cols) {
    return 1 + static_cast<std::size_t>(cols) * widthFor(total) + total;
}

// Writes a row's image (see the class comment) to `out`, which holds encodedSize() bytes.
void encode(std::span<const std::string_view> cells, int cols, std::size_t total,
            unsigned char* out) {
    const unsigned width = widthFor(total);
    *out++ = static_cast<unsigned char>(width);
    unsigned char* data = out + static_cast<std::size_t>(cols) * width;
    std::size_t end = 0;
    for (int c = 0; c < cols; ++c) {
        const std::string_view v = static_cast<std::size_t>(c) < cells.size()
                                       ? cells[static_cast<std::size_t>(c)]
                                       : std::string_view{};
        if (!v.empty())
            std::memcpy(data + end, v.data(), v.size());
        end += v.size();
        std::uint64_t e = end;
        for (unsigned i = 0; i < width; ++i, e >>= 8)
            *out++ = static_cast<unsigned char>(e & 0xFF);
    }
}

} // namespace

RowStore::RowStore() = default;

RowStore::RowStore(int cols) {
    setCols(cols);
}

RowStore::RowStore(RowStore&& other) noexcept {
    *this = std::move(other);
}

RowStore& RowStore::operator=(RowStore&& other) noexcept {
    if (this == &other)
        return *this;
    chunks_ = std::move(other.chunks_);
    rows_ = std::move(other.rows_);
    nextChunk_ = std::exchange(other.nextChunk_, 0);
    used_ = std::exchange(other.used_, 0);
    dead_ = std::exchange(other.dead_, 0);
    cols_ = other.cols_;
    return *this;
}

void RowStore::FreeBytes::operator()(unsigned char* p) const {
    std::free(p);
}

std::size_t RowStore::rowBytes(Ref ref) const {
    if (ref == EmptyRow)
        return 0;
    const unsigned char* p = at(ref);
    const unsigned width = p[0];
    return 1 + static_cast<std::size_t>(cols_) * width + readEnd(p + 1, cols_ - 1, width);
}

bool RowStore::atEnd(Ref ref, std::size_t bytes) const {
    return ref != EmptyRow && (ref >> 32) == chunks_.size() - 1 &&
           (ref & 0xFFFFFFFFu) + bytes == chunks_.back().size;
}

unsigned char* RowStore::place(std::size_t bytes, Ref& ref) {
    if (chunks_.empty() || chunks_.back().capacity - chunks_.back().size < bytes) {
        if (chunks_.size() >= 0xFFFFFFFEu)
            throw std::length_error("Too many rows");
        const std::size_t last = chunks_.empty() ? 0 : chunks_.back().capacity;
        const std::size_t usual = std::max(std::clamp(last * 2, FirstChunk, LargestChunk), bytes);
        std::size_t capacity = nextChunk_ > 0 ? std::max(nextChunk_, bytes) : usual;
        nextChunk_ = 0; // a reserved size serves one chunk only
        Chunk chunk;
        chunk.data.reset(allocateChunk(capacity));
        if (!chunk.data && capacity > usual) {
            // A reservation is a hint: without that much memory, rows still go in as usual.
            capacity = usual;
            chunk.data.reset(allocateChunk(capacity));
        }
        if (!chunk.data)
            throw std::bad_alloc();
        chunk.capacity = capacity;
        chunks_.push_back(std::move(chunk));
    }
    Chunk& chunk = chunks_.back();
    ref = static_cast<Ref>(chunks_.size() - 1) << 32 | static_cast<Ref>(chunk.size);
    unsigned char* const out = chunk.data.get() + chunk.size;
    chunk.size += bytes;
    used_ += bytes;
    return out;
}

void RowStore::reserve(std::size_t rows, std::size_t bytes) {
    try {
        rows_.reserve(rows_.size() + rows);
    } catch (const std::bad_alloc&) {
        return; // a hint only: the rows still go in one by one
    } catch (const std::length_error&) {
        return;
    }
    if (cols_ == 0 || bytes == 0)
        return;
    const std::size_t perRow = rows ? bytes / rows : bytes;
    const std::size_t need =
        bytes + rows * (1 + static_cast<std::size_t>(cols_) * widthFor(perRow));
    if (!chunks_.empty() && chunks_.back().capacity - chunks_.back().size >= need)
        return;
    nextChunk_ = std::min(need, LargestCompacted); // one chunk for all of it
}

RowStore::Ref RowStore::write(std::span<const std::string_view> cells) {
    const std::size_t total = cellTotal(cells, cols_);
    if (total == 0)
        return EmptyRow;
    Ref ref;
    unsigned char* out = place(encodedSize(total, cols_), ref);
    encode(cells, cols_, total, out);
    return ref;
}

void RowStore::append(std::span<const std::string_view> cells) {
    rows_.push_back(EmptyRow); // first, so that a failed allocation below leaves no written bytes
    try {
        rows_.back() = write(cells);
    } catch (...) {
        rows_.pop_back();
        throw;
    }
}

void RowStore::appendCutAreas(std::span<const std::string_view> areas,
                              std::span<const std::size_t> lengths) {
    std::vector<std::string_view> cells(areas.size());
    for (std::size_t c = 0; c < areas.size(); ++c)
        cells[c] = areas[c].substr(0, c < lengths.size() ? lengths[c] : 0);
    append(cells);
}

void RowStore::appendEmpty(std::size_t n) {
    rows_.insert(rows_.end(), n, EmptyRow);
}

void RowStore::appendRows(RowStore&& rows) {
    if (rows.cols_ != cols_)
        throw std::invalid_argument("Rows of another column count");
    if (this == &rows || rows.rows_.empty())
        return;
    if (rows_.empty() && chunks_.empty() && rows_.capacity() < rows.rows_.size()) {
        // Into an empty store without room reserved for them, the rows come as they are: nothing
        // to copy or to move.
        *this = std::move(rows);
        return;
    }
    if (chunks_.size() + rows.chunks_.size() >= 0xFFFFFFFEu)
        throw std::length_error("Too many rows");
    // Room first, so that a failure leaves both stores as they were; growing by half at least,
    // so that many stores joined one after another copy each reference only a few times.
    if (rows_.capacity() - rows_.size() < rows.rows_.size())
        rows_.reserve(std::max(rows_.size() + rows.rows_.size(), rows_.capacity() * 3 / 2));
    chunks_.reserve(chunks_.size() + rows.chunks_.size());
    // The chunks keep their order behind ours: a row's reference moves by our chunk count.
    const Ref shift = static_cast<Ref>(chunks_.size()) << 32;
    const std::size_t first = rows_.size();
    rows_.insert(rows_.end(), rows.rows_.begin(), rows.rows_.end());
    for (auto ref = rows_.begin() + static_cast<std::ptrdiff_t>(first); ref != rows_.end(); ++ref)
        if (*ref != EmptyRow)
            *ref += shift;
    for (Chunk& chunk : rows.chunks_)
        chunks_.push_back(std::move(chunk));
    used_ += rows.used_;
    dead_ += rows.dead_;
    rows.clear();
}

void RowStore::set(std::size_t row, int col, std::string_view bytes) {
    if (col < 0 || col >= cols_)
        return;
    std::vector<std::string_view> cells(static_cast<std::size_t>(cols_));
    for (int c = 0; c < cols_; ++c)
        cells[static_cast<std::size_t>(c)] = c == col ? bytes : cell(row, c);
    // The new image is built aside first: `bytes` and the other cells may lie in the old row, and
    // once it is released a row at the end of the storage gives its bytes back for the new one.
    const std::size_t total = cellTotal(cells, cols_);
    std::string image;
    if (total > 0) {
        image.resize(encodedSize(total, cols_));
        encode(cells, cols_, total, reinterpret_cast<unsigned char*>(image.data()));
    }
    // The old row goes first when its place at the end of the storage then takes the new one
    // without an allocation; otherwise the new one is placed first, so that a failure to allocate
    // leaves the row as it was.
    const Ref old = rows_[row];
    const std::size_t oldBytes = rowBytes(old);
    std::size_t room = chunks_.empty() ? 0 : chunks_.back().capacity - chunks_.back().size;
    if (atEnd(old, oldBytes))
        room += oldBytes;
    Ref ref = EmptyRow;
    if (image.size() <= room) {
        release(row);
        if (!image.empty())
            std::memcpy(place(image.size(), ref), image.data(), image.size());
    } else {
        std::memcpy(place(image.size(), ref), image.data(), image.size());
        release(row);
    }
    rows_[row] = ref;
    compactIfWasteful();
}

void RowStore::release(std::size_t row) {
    const Ref ref = rows_[row];
    if (ref == EmptyRow)
        return;
    const std::size_t bytes = rowBytes(ref);
    if (atEnd(ref, bytes)) {
        chunks_.back().size -= bytes; // the last row written: its bytes serve again
        used_ -= bytes;
    } else {
        dead_ += bytes;
    }
    rows_[row] = EmptyRow;
}

void RowStore::permute(std::span<const std::uint32_t> oldOfNew) {
    if (oldOfNew.size() != rows_.size())
        throw std::invalid_argument("a permutation of another number of rows");
    std::vector<Ref> next(rows_.size());
    std::vector<unsigned char> taken(rows_.size(), 0);
    for (std::size_t i = 0; i < oldOfNew.size(); ++i) {
        const std::uint32_t old = oldOfNew[i];
        if (old >= rows_.size() || taken[old] != 0)
            throw std::invalid_argument("not a permutation of the rows");
        taken[old] = 1;
        next[i] = rows_[old];
    }
    rows_ = std::move(next);
}

void RowStore::erase(std::size_t row) {
    release(row);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
    compactIfWasteful();
}

void RowStore::truncate(std::size_t n) {
    while (rows_.size() > n) {
        release(rows_.size() - 1);
        rows_.pop_back();
    }
    compactIfWasteful();
}

void RowStore::setCols(int n) {
    if (n < 0)
        throw std::out_of_range("Column count below 0");
    if (n == cols_)
        return;
    RowStore fresh;
    fresh.cols_ = n;
    fresh.reserve(rows_.size(), used_ - dead_);
    const int keep = std::min(n, cols_);
    std::vector<std::string_view> cells(static_cast<std::size_t>(keep));
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        for (int c = 0; c < keep; ++c)
            cells[static_cast<std::size_t>(c)] = cell(r, c);
        fresh.append(cells);
    }
    *this = std::move(fresh);
}

void RowStore::clear() {
    const int cols = cols_;
    *this = RowStore();
    cols_ = cols;
}

void RowStore::compactIfWasteful() {
    if (dead_ < CompactFloor || dead_ <= used_ - dead_)
        return;
    RowStore fresh;
    fresh.cols_ = cols_;
    fresh.rows_.reserve(rows_.size());
    fresh.nextChunk_ = std::min(used_ - dead_, LargestCompacted);
    for (const Ref ref : rows_) {
        const std::size_t bytes = rowBytes(ref);
        Ref moved = EmptyRow;
        if (bytes > 0)
            std::memcpy(fresh.place(bytes, moved), at(ref), bytes);
        fresh.rows_.push_back(moved);
    }
    *this = std::move(fresh);
}

} // namespace core
