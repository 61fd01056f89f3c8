// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// RowStore: a table's cell bytes, compact and exact, each cell found in constant time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// Marks the few functions of the load's row loop that must be inlined into it, whatever the
// compiler's own estimate of their size: a call per row costs more than the row's copying.
#if defined(__GNUC__) || defined(__clang__)
#define CORE_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define CORE_ALWAYS_INLINE inline
#endif

namespace core {

// Rows of a fixed number of cells, each cell any bytes (NUL and ill-formed UTF-8 included).
//
// Layout: a row's bytes lie together in one chunk of storage: one byte giving the width W (1, 2,
// 4 or 8) of its offsets, then one W-byte little-endian end offset per cell, then the cells' bytes
// one after another. A cell is found from the row's start in constant time. A row is one 64-bit
// reference (chunk, offset), so exchanging two rows exchanges two numbers; a row whose cells are
// all empty takes no bytes at all.
//
// Chunks are never moved or regrown: appending a row never copies what is stored, and a view of a
// cell stays valid until that row is changed or removed, or the store compacts itself (after a
// change that left more dead bytes than live ones; see compactIfWasteful()).
//
// Threads: the const members change nothing, so any number of threads may call them at once,
// as long as no thread changes the store meanwhile. A store that one thread fills is handed to
// another whole (appendRows()).
class RowStore {
    using Ref = std::uint64_t; // chunk index << 32 | offset in the chunk
    static constexpr Ref EmptyRow = ~Ref{0};

public:
    RowStore();
    explicit RowStore(int cols);
    RowStore(RowStore&& other) noexcept;
    RowStore& operator=(RowStore&& other) noexcept;

    std::size_t size() const { return rows_.size(); }
    int cols() const { return cols_; }

    // The bytes of a cell; empty for a column at or beyond cols(). The data pointer is never
    // null, also for an empty cell, so that it may be handed to memcpy and the like.
    std::string_view cell(std::size_t row, int col) const {
        const Ref ref = rows_[row];
        if (ref == EmptyRow || col < 0 || col >= cols_)
            return std::string_view("", 0);
        const unsigned char* p = at(ref);
        const unsigned width = p[0];
        const unsigned char* ends = p + 1;
        const unsigned char* data = ends + static_cast<std::size_t>(cols_) * width;
        const std::size_t end = readEnd(ends, col, width);
        const std::size_t start = col == 0 ? 0 : readEnd(ends, col - 1, width);
        return {reinterpret_cast<const char*>(data) + start, end - start};
    }

    // A hint that the row is read soon: the start of its bytes is fetched into the cache.
    void prefetch(std::size_t row) const {
        const Ref ref = rows_[row];
        if (ref == EmptyRow)
            return;
        const unsigned char* p = at(ref);
        fetchLine(p);
        fetchLine(p + 64); // a row of 60 bytes or so often spans two cache lines
    }

    // A hint before appending about `rows` rows holding about `bytes` bytes of cells in all: the
    // row references are reserved at once, and the bytes go into one chunk of that size, kept
    // as long as the store. An estimate too high costs no physical memory, since the system gives
    // a large allocation its pages only as rows are written there; on Linux it costs address
    // space alone, but Windows commits the whole chunk at once, so it counts in full against the
    // system's commit limit (its memory and page files). Where that much cannot be had, the rows
    // go into the usual smaller chunks instead. More or fewer rows may follow.
    void reserve(std::size_t rows, std::size_t bytes);
    // One row at the end; missing cells are empty, extra ones are ignored.
    void append(std::span<const std::string_view> cells);
    // The same row as append() of the first `lengths[c]` bytes of each `areas[c]`, one area per
    // column, each length at most its area's size. The areas are all readable, so whole areas
    // may be copied: faster for rows of short cells in fixed fields, as in a record.
    CORE_ALWAYS_INLINE void appendFromAreas(std::span<const std::string_view> areas,
                                            std::span<const std::size_t> lengths) {
        if (!appendWholeAreas(areas, lengths))
            appendCutAreas(areas, lengths);
    }
    // `n` rows of empty cells at the end.
    void appendEmpty(std::size_t n);

    // Every row of `rows` (a store of the same column count) at the end, in its order: its
    // storage is taken over, so no cell byte is copied, and `rows` is left empty. A store filled
    // on another thread is handed over like this. Into an empty store with room reserved for the
    // rows (reserve()), their references are copied there; otherwise an empty store takes `rows`
    // over whole.
    void appendRows(RowStore&& rows);
    // Replaces one cell; `bytes` may lie in this store. A column beyond cols() is ignored.
    void set(std::size_t row, int col, std::string_view bytes);
    void erase(std::size_t row);
    // Keeps the first `n` rows.
    void truncate(std::size_t n);
    void swapRows(std::size_t a, std::size_t b) noexcept { std::swap(rows_[a], rows_[b]); }
    // Row i takes the row that was at oldOfNew[i]; `oldOfNew` is a permutation of 0 .. size()-1
    // (std::invalid_argument otherwise, the rows unchanged). No cell byte moves.
    void permute(std::span<const std::uint32_t> oldOfNew);
    // Every row gets `n` cells: the first ones are kept, new ones are empty.
    void setCols(int n);
    void clear();

    // Bytes of rows written (live and dead), and of rows released since.
    std::size_t usedBytes() const { return used_; }
    std::size_t deadBytes() const { return dead_; }

private:
    struct FreeBytes {
        void operator()(unsigned char* p) const;
    };
    struct Chunk {
        std::unique_ptr<unsigned char[], FreeBytes> data;
        std::size_t size = 0;
        std::size_t capacity = 0;
    };

    // Asks for the cache line holding `p`; never faults. GCC 12 drops __builtin_prefetch of an
    // address loaded behind a branch, as here, so on x86 the instruction is written out.
    static void fetchLine(const unsigned char* p) {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
        asm volatile("prefetcht0 %0" : : "m"(*p));
#elif defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(p);
#else
        static_cast<void>(p);
#endif
    }

    static std::size_t readEnd(const unsigned char* ends, int col, unsigned width) {
        const unsigned char* e = ends + static_cast<std::size_t>(col) * width;
        switch (width) {
        case 1:
            return e[0];
        case 2:
            return static_cast<std::size_t>(e[0]) | static_cast<std::size_t>(e[1]) << 8;
        default: {
            std::uint64_t v = 0;
            for (unsigned i = 0; i < width; ++i)
                v |= static_cast<std::uint64_t>(e[i]) << (8 * i);
            return static_cast<std::size_t>(v);
        }
        }
    }

    const unsigned char* at(Ref ref) const {
        return chunks_[static_cast<std::size_t>(ref >> 32)].data.get() + (ref & 0xFFFFFFFFu);
    }
    // The usual row of appendFromAreas(), inline in the caller's loop: one-byte offsets, every
    // cell given, and room for the whole areas at the end of the last chunk. False, with nothing
    // stored, for any other row.
    CORE_ALWAYS_INLINE bool appendWholeAreas(std::span<const std::string_view> areas,
                                             std::span<const std::size_t> lengths) {
        const auto cols = static_cast<std::size_t>(cols_);
        if (areas.size() != cols || lengths.size() != cols || chunks_.empty() ||
            rows_.size() == rows_.capacity())
            return false;
        std::size_t total = 0;
        std::size_t room = 1 + cols;
        for (std::size_t c = 0; c < cols; ++c) {
            total += lengths[c];
            room += areas[c].size();
        }
        Chunk& chunk = chunks_.back();
        if (total == 0 || total > 0xFF || chunk.capacity - chunk.size < room)
            return false;
        unsigned char* const out = chunk.data.get() + chunk.size;
        out[0] = 1;
        unsigned char* const data = out + 1 + cols;
        std::size_t cellEnd = 0;
        for (std::size_t c = 0; c < cols; ++c) {
            copyCell(data + cellEnd, areas[c], lengths[c]);
            cellEnd += lengths[c];
            out[1 + c] = static_cast<unsigned char>(cellEnd);
        }
        rows_.push_back(static_cast<Ref>(chunks_.size() - 1) << 32 | static_cast<Ref>(chunk.size));
        const std::size_t bytes = 1 + cols + total;
        chunk.size += bytes;
        used_ += bytes;
        return true;
    }
    // Copies the first `length` bytes of `area` to `to`, and perhaps more of the area: whole
    // pieces of 16 bytes, which compile to single moves, where the area holds one; the last piece
    // ends at the area's end rather than past it. Never writes more than the area's size, so its
    // bytes past the cell land where the next cell or row goes. An empty area may have no data at
    // all, which memcpy must not be given.
    CORE_ALWAYS_INLINE static void copyCell(unsigned char* to, std::string_view area,
                                            std::size_t length) {
        constexpr std::size_t Piece = 16;
        if (area.size() < Piece) {
            if (!area.empty())
                std::memcpy(to, area.data(), area.size());
            return;
        }
        for (std::size_t at = 0; at < length; at += Piece) {
            const std::size_t from = at < area.size() - Piece ? at : area.size() - Piece;
            std::memcpy(to + from, area.data() + from, Piece);
        }
    }
    void appendCutAreas(std::span<const std::string_view> areas,
                        std::span<const std::size_t> lengths);
    std::size_t rowBytes(Ref ref) const;
    Ref write(std::span<const std::string_view> cells);
    unsigned char* place(std::size_t bytes, Ref& ref);
    bool atEnd(Ref ref, std::size_t bytes) const;
    void release(std::size_t row);
    // After a set, erase or truncate: once the dead bytes pass both 64 KiB and the live ones, the
    // live rows are rewritten into fresh storage, without dead bytes.
    void compactIfWasteful();

    std::vector<Chunk> chunks_;
    std::vector<Ref> rows_;
    std::size_t nextChunk_ = 0; // the smallest capacity of the next chunk
    std::size_t used_ = 0;
    std::size_t dead_ = 0;
    int cols_ = 0;
};

} // namespace core
