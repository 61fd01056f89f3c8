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
// change that left more dead bytes than live ones; see compact()).
class RowStore {
    using Ref = std::uint64_t; // chunk index << 32 | offset in the chunk
    static constexpr Ref EmptyRow = ~Ref{0};
    // A fill in parts begins in an empty store: its one chunk is the first.
    static constexpr std::size_t FillChunk = 0;

public:
    RowStore();
    explicit RowStore(int cols);
    RowStore(RowStore&& other) noexcept;
    RowStore& operator=(RowStore&& other) noexcept;
    ~RowStore();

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
    // row references are reserved at once, and the bytes go into one chunk of that size (in huge
    // pages where it is large; an estimate far too high costs address space, not memory, since
    // pages come in only as rows are written). More or fewer rows may follow.
    // `aheadThread` false: no thread faults the pages in ahead of the writing (a store filled on
    // a worker thread of its own, beside others doing the same, faults its pages in itself).
    void reserve(std::size_t rows, std::size_t bytes, bool aheadThread = true);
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

    // A fill of many rows by several threads at once, each thread its own part: a part's rows go
    // straight to their final places (their references into the store's own array, their bytes
    // into the part's own span of one shared chunk), so that ending the fill copies nothing.
    class PageFaulters;
    class Part {
    public:
        // As the store's appendFromAreas(); the areas of a row hold at most the `areaBytes` that
        // beginParts() was given (std::length_error otherwise, or past the part's row count).
        CORE_ALWAYS_INLINE void appendFromAreas(std::span<const std::string_view> areas,
                                                std::span<const std::size_t> lengths) {
            if (at_ + room_ > ready_)
                secure();
            if (count_ == capacity_ || areas.size() != cols_ || lengths.size() != cols_ ||
                !appendWholeAreasAt(data_, at_, end_, cols_, areas, lengths, refs_[count_],
                                    FillChunk, bytes_))
                appendOther(areas, lengths);
            ++count_;
        }

    private:
        friend class RowStore;
        void appendOther(std::span<const std::string_view> areas,
                         std::span<const std::size_t> lengths);
        // Makes the pages the next row may take this part's to write (see PageFaulters).
        void secure();

        Ref* refs_ = nullptr;   // the part's rows in the store's array
        std::size_t capacity_ = 0;
        std::size_t count_ = 0;
        unsigned char* data_ = nullptr; // the shared chunk, the store's first (FillChunk)
        std::size_t at_ = 0;            // where the part's next row goes in it
        std::size_t end_ = 0;           // the end of the part's span
        std::size_t bytes_ = 0;         // bytes of rows written
        std::size_t cols_ = 0;
        std::size_t room_ = 0;          // the most one row takes
        // With helpers faulting the chunk's pages in: the pages the part has made its own end
        // here. Without them, no end: the part writes wherever it likes in its span.
        std::size_t ready_ = static_cast<std::size_t>(-1);
        PageFaulters* faulters_ = nullptr;
        std::size_t lane_ = 0; // the part's number among the helpers' lanes
    };
    // Makes an empty store ready for parts side by side, part k taking the next counts[k] rows,
    // no row's areas holding more than `areaBytes` bytes in all. Empty (and the store unchanged)
    // when the room cannot be had or the store is not empty: the rows then go in some other way.
    // Up to `helpers` threads of the store's own fault the chunk's pages in a little ahead of
    // each part's writing, where the fill is large enough for that to pay (see PageFaulters).
    std::vector<Part> beginParts(std::span<const std::size_t> counts, std::size_t areaBytes,
                                 unsigned helpers = 0);
    // Ends the fill: the store keeps the rows of the first `keep` parts, every one of them but the
    // last full (std::logic_error otherwise), and drops those of the others. Any helpers stop
    // first, so the parts must all be done with.
    void endParts(std::span<const Part> parts, std::size_t keep);
    // Every row of `rows` (a store of the same column count) at the end, in its order: its
    // storage is taken over, so no cell byte is copied, and `rows` is left empty. A store filled
    // on another thread is handed over like this.
    void appendRows(RowStore&& rows);
    // Replaces one cell; `bytes` may lie in this store. A column beyond cols() is ignored.
    void set(std::size_t row, int col, std::string_view bytes);
    void erase(std::size_t row);
    // Keeps the first `n` rows.
    void truncate(std::size_t n);
    void swapRows(std::size_t a, std::size_t b) noexcept { std::swap(rows_[a], rows_[b]); }
    // Every row gets `n` cells: the first ones are kept, new ones are empty.
    void setCols(int n);
    void clear();

    // Rewrites the live rows into fresh storage, without dead bytes. Runs by itself after a set,
    // erase or truncate once the dead bytes pass both 64 KiB and the live ones.
    void compact();

    // Bytes of rows written (live and dead), of rows released since, and allocated in all
    // (storage and the row references).
    std::size_t usedBytes() const { return used_; }
    std::size_t deadBytes() const { return dead_; }
    std::size_t memoryBytes() const;

private:
    // The row references of a million rows take megabytes: those lie in huge pages where the
    // system has them, a few page faults in place of one for every 4 KiB.
    template <class T> struct RefAllocator {
        using value_type = T;
        RefAllocator() = default;
        template <class U> RefAllocator(const RefAllocator<U>&) {}
        T* allocate(std::size_t n) {
            if (n > static_cast<std::size_t>(-1) / sizeof(T))
                throw std::bad_array_new_length();
            return static_cast<T*>(allocateRefs(n * sizeof(T)));
        }
        void deallocate(T* p, std::size_t) noexcept { freeRefs(p); }
        // Default-initialising: references made room for in bulk (beginParts) are written before
        // they are read, so their memory is not touched, nor faulted in, before their rows come.
        template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
        template <class U, class... Args> void construct(U* p, Args&&... args) {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
        template <class U> bool operator==(const RefAllocator<U>&) const { return true; }
    };
    static void* allocateRefs(std::size_t bytes);
    static void freeRefs(void* p) noexcept;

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
        Chunk& chunk = chunks_.back();
        Ref ref = 0;
        if (!appendWholeAreasAt(chunk.data.get(), chunk.size, chunk.capacity, cols, areas,
                                lengths, ref, chunks_.size() - 1, used_))
            return false;
        rows_.push_back(ref);
        if (populator_)
            notePlaced(chunks_.size() - 1);
        return true;
    }
    // The image of such a row (`cols` areas and lengths) at `at` in chunk number `chunk`, whose
    // data ends at `end`: moves `at` past it, adds its size to `used` and gives its reference.
    // False, with nothing written, where it needs wider offsets, has no bytes, or the whole
    // areas do not fit before `end`.
    CORE_ALWAYS_INLINE static bool appendWholeAreasAt(unsigned char* chunkData, std::size_t& at,
                                                      std::size_t end, std::size_t cols,
                                                      std::span<const std::string_view> areas,
                                                      std::span<const std::size_t> lengths,
                                                      Ref& ref, std::size_t chunk,
                                                      std::size_t& used) {
        std::size_t total = 0;
        std::size_t room = 1 + cols;
        for (std::size_t c = 0; c < cols; ++c) {
            total += lengths[c];
            room += areas[c].size();
        }
        if (total == 0 || total > 0xFF || end - at < room)
            return false;
        unsigned char* const out = chunkData + at;
        out[0] = 1;
        unsigned char* const data = out + 1 + cols;
        std::size_t cellEnd = 0;
        for (std::size_t c = 0; c < cols; ++c) {
            copyCell(data + cellEnd, areas[c], lengths[c]);
            cellEnd += lengths[c];
            out[1 + c] = static_cast<unsigned char>(cellEnd);
        }
        ref = static_cast<Ref>(chunk) << 32 | static_cast<Ref>(at);
        const std::size_t bytes = 1 + cols + total;
        at += bytes;
        used += bytes;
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
    void compactIfWasteful();

    // Faults the pages of a large reserved chunk in on another thread, a little ahead of the rows
    // written there: the system's zeroing of fresh memory then keeps pace with the writing
    // instead of stalling it. Stopped before its chunk can go.
    class Populator;
    void stopPopulating() noexcept;
    void notePlaced(std::size_t chunk);

    std::unique_ptr<Populator> populator_;
    std::unique_ptr<PageFaulters> faulters_;
    std::size_t populatedChunk_ = 0;
    std::size_t notifyAt_ = 0;
    std::vector<Chunk> chunks_;
    std::vector<Ref, RefAllocator<Ref>> rows_;
    std::size_t nextChunk_ = 0; // the smallest capacity of the next chunk
    bool aheadThread_ = true;   // for the next chunk, when it is large
    std::size_t used_ = 0;
    std::size_t dead_ = 0;
    int cols_ = 0;
};

} // namespace core
