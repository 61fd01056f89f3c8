// RowStore: rows written into chunks that never move, released rows counted and compacted away.
#include "core/rowstore.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#ifdef __linux__
#include <sys/mman.h>
#endif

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

// A chunk this large (a load reserves one for all its rows) lies in huge pages where the system
// has them: a few page faults in place of one for every 4 KiB, and fewer misses of the address
// cache when rows are read in an order other than the one they were written in.
constexpr std::size_t HugePage = std::size_t{2} << 20;
constexpr std::size_t HugeFrom = 4 * HugePage;

// Null when there is no such memory. From `hugeFrom` bytes on, in huge pages where there are any.
unsigned char* allocateChunk(std::size_t capacity, std::size_t hugeFrom = HugeFrom) {
    void* p = nullptr;
#ifdef __linux__
    if (capacity >= hugeFrom) {
        const std::size_t rounded = (capacity + HugePage - 1) / HugePage * HugePage;
        p = std::aligned_alloc(HugePage, rounded);
        if (p)
            static_cast<void>(madvise(p, rounded, MADV_HUGEPAGE)); // a hint; no matter if refused
    }
#else
    static_cast<void>(hugeFrom);
#endif
    if (!p)
        p = std::malloc(capacity);
    return static_cast<unsigned char*>(p);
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

#ifdef __linux__
class RowStore::Populator {
public:
    Populator(unsigned char* base, std::size_t size)
        : base_(base), size_(size), thread_([this] { run(); }) {}
    ~Populator() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Populator(const Populator&) = delete;
    Populator& operator=(const Populator&) = delete;

    void advance(std::size_t written) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            written_ = written;
        }
        wake_.notify_one();
    }

private:
    // Stays at most this far ahead of the writing: the pages of rows never written cost little.
    static constexpr std::size_t Lead = 4 * HugePage;

    void run() {
        std::size_t done = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        // Whole huge pages only: the size is a multiple of one, and so is every target.
        auto target = [&] { return std::min(size_, (written_ + Lead) / HugePage * HugePage); };
        for (;;) {
            const std::size_t until = target();
            while (done < until && !stop_) {
                lock.unlock();
                const std::size_t step = HugePage;
                // Not on this system, or no memory: the writer faults its pages in itself.
                const bool ok = madvise(base_ + done, step, MADV_POPULATE_WRITE) == 0;
                lock.lock();
                if (!ok)
                    return;
                done += step;
            }
            if (stop_ || done >= size_)
                return;
            // No row for a while: the bulk append is over, and so is the populating.
            if (!wake_.wait_for(lock, std::chrono::milliseconds(200),
                                [&] { return stop_ || target() > done; }))
                return;
        }
    }

    unsigned char* const base_;
    const std::size_t size_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::size_t written_ = 0;
    bool stop_ = false;
    std::thread thread_; // last: starts once the rest is set up
};
#else
class RowStore::Populator {
public:
    void advance(std::size_t) {}
};
#endif

// Threads that fault the pages of a fill's one chunk in ahead of its parts, so that the writers
// find their memory ready: where the first write to a page costs far more than the rows written
// there (a virtual machine whose host took back memory left free, say), spare processors take
// that cost off the writers. The chunk is cut into fault pages, each taken by whoever comes
// first: a helper, which then faults it in alone, or the part that is to write there, which then
// faults it in itself. A part that meets a page a helper is on waits for it. Helpers keep a few
// pages ahead of each part (its lane) and stop where its rows will likely end, so that the
// pages faulted for nothing are few.
class RowStore::PageFaulters {
public:
    // The chunk's bytes are cut into pages of this size.
    static constexpr std::size_t Page = HugePage;
    // How far ahead of a part's writing its lane's helpers may go, in pages.
    static constexpr std::size_t Lead = 3;

    // Lane k covers pages [first[k], end[k]). Starts the helpers it can, up to `helpers`; none
    // when no thread can be had, and the parts then fault their pages in themselves.
    PageFaulters(unsigned char* base, std::size_t bytes, std::span<const std::size_t> first,
                 std::span<const std::size_t> end, unsigned helpers)
        : base_(base), bytes_(bytes), pages_((bytes + Page - 1) / Page),
          state_(std::make_unique<std::atomic<int>[]>(pages_)),
          lanes_(std::make_unique<Lane[]>(first.size())), laneCount_(first.size()) {
        for (std::size_t k = 0; k < laneCount_; ++k) {
            lanes_[k].next.store(first[k], std::memory_order_relaxed);
            // Before its first rows tell how far a part will go: its first page and one more.
            lanes_[k].limit.store(std::min(end[k], first[k] + 2), std::memory_order_relaxed);
            lanes_[k].end = end[k];
        }
        threads_.reserve(helpers);
        for (unsigned t = 0; t < helpers; ++t) {
            try {
                threads_.emplace_back([this, t] { run(t); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    ~PageFaulters() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    PageFaulters(const PageFaulters&) = delete;
    PageFaulters& operator=(const PageFaulters&) = delete;

    bool helping() const { return !threads_.empty(); }

    // The part's: a page it is to write. Returns once no helper is on it, nor will be.
    void take(std::size_t page) {
        if (page >= pages_)
            return;
        std::atomic<int>& state = state_[page];
        int seen = Free;
        if (state.compare_exchange_strong(seen, Taken, std::memory_order_acquire) ||
            seen == Taken)
            return;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return state.load(std::memory_order_acquire) != Faulting; });
    }

    // The part's: its lane's helpers may go up to page `limit` (not included).
    void advance(std::size_t lane, std::size_t limit) {
        Lane& l = lanes_[lane];
        l.limit.store(std::min(limit, l.end), std::memory_order_relaxed);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++progress_;
        }
        changed_.notify_all();
    }

private:
    // Free: no one has been on the page. Faulting: a helper is. Taken: a helper has faulted it
    // in, or a part has taken it to write; no helper touches it again.
    enum : int { Free, Faulting, Taken };

    struct Lane {
        std::atomic<std::size_t> next{0};  // the next page a helper may fault in
        std::atomic<std::size_t> limit{0}; // up to here, for now
        std::size_t end = 0;               // the page after the part's span
    };

    void run(std::size_t first) {
        std::size_t lane = first % laneCount_;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (stop_)
                return;
            const unsigned seen = progress_;
            lock.unlock();
            bool faulted = false;
            // One page of the first lane with one to give, then the next lane: the lanes go
            // forward together.
            for (std::size_t i = 0; i < laneCount_ && !faulted; ++i) {
                Lane& l = lanes_[lane];
                lane = (lane + 1) % laneCount_;
                std::size_t next = l.next.load(std::memory_order_relaxed);
                while (next < l.limit.load(std::memory_order_relaxed)) {
                    if (l.next.compare_exchange_weak(next, next + 1, std::memory_order_relaxed)) {
                        fault(next);
                        faulted = true;
                        break;
                    }
                }
            }
            lock.lock();
            if (!faulted) // until a part moves on
                changed_.wait(lock, [&] { return stop_ || progress_ != seen; });
        }
    }

    // Writes every small page of `page` with the byte it holds: the system brings each in, and
    // since no one else touches the page meanwhile, nothing in it changes.
    void fault(std::size_t page) {
        std::atomic<int>& state = state_[page];
        int seen = Free;
        if (!state.compare_exchange_strong(seen, Faulting, std::memory_order_acquire))
            return; // a part has it, or another lane's helper
        constexpr std::size_t SmallPage = 4096;
        volatile unsigned char* const from = base_ + page * Page;
        const std::size_t size = std::min(Page, bytes_ - page * Page);
        for (std::size_t at = 0; at < size; at += SmallPage)
            from[at] = from[at];
        state.store(Taken, std::memory_order_release);
        {
            const std::lock_guard<std::mutex> lock(mutex_); // a part may be about to wait
        }
        changed_.notify_all();
    }

    unsigned char* const base_;
    const std::size_t bytes_;
    const std::size_t pages_;
    std::unique_ptr<std::atomic<int>[]> state_;
    std::unique_ptr<Lane[]> lanes_;
    const std::size_t laneCount_;
    std::mutex mutex_;
    // A page faulted in, a part moved on (progress_), or the stop.
    std::condition_variable changed_;
    unsigned progress_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_; // last: they start once the rest is set up
};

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
    stopPopulating(); // before the chunks it fills go
    other.stopPopulating();
    chunks_ = std::move(other.chunks_);
    rows_ = std::move(other.rows_);
    nextChunk_ = std::exchange(other.nextChunk_, 0);
    aheadThread_ = std::exchange(other.aheadThread_, true);
    used_ = std::exchange(other.used_, 0);
    dead_ = std::exchange(other.dead_, 0);
    cols_ = other.cols_;
    return *this;
}

RowStore::~RowStore() {
    stopPopulating();
}

void RowStore::stopPopulating() noexcept {
    populator_.reset();
    faulters_.reset();
}

void RowStore::notePlaced(std::size_t chunk) {
    if (populator_ && chunk == populatedChunk_ && chunks_[chunk].size >= notifyAt_) {
        populator_->advance(chunks_[chunk].size);
        notifyAt_ = chunks_[chunk].size + HugePage / 2;
    }
}

void* RowStore::allocateRefs(std::size_t bytes) {
    void* p = allocateChunk(bytes, 2 * HugePage);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void RowStore::freeRefs(void* p) noexcept {
    std::free(p);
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
        const bool populate = capacity >= HugeFrom && aheadThread_;
        aheadThread_ = true;
        chunk.capacity = capacity;
        chunks_.push_back(std::move(chunk));
#ifdef __linux__
        if (populate) {
            stopPopulating();
            try {
                populator_ = std::make_unique<Populator>(
                    chunks_.back().data.get(), (capacity + HugePage - 1) / HugePage * HugePage);
                populatedChunk_ = chunks_.size() - 1;
                notifyAt_ = 0;
            } catch (const std::system_error&) {
                // No thread to spare: the pages come in as they are written.
            }
        }
#else
        static_cast<void>(populate);
#endif
    }
    Chunk& chunk = chunks_.back();
    ref = static_cast<Ref>(chunks_.size() - 1) << 32 | static_cast<Ref>(chunk.size);
    unsigned char* const out = chunk.data.get() + chunk.size;
    chunk.size += bytes;
    used_ += bytes;
    notePlaced(chunks_.size() - 1);
    return out;
}

void RowStore::reserve(std::size_t rows, std::size_t bytes, bool aheadThread) {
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
    // One chunk for all of it: a large one lies in huge pages, which its own thread faults in
    // ahead of the writing (see Populator), so that the rows go in without a page fault for
    // every 4 KiB. An estimate far too high costs address space only: pages come in as rows are
    // written, at most Populator::Lead ahead of them.
    nextChunk_ = std::min(need, LargestCompacted);
    aheadThread_ = aheadThread;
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

std::vector<RowStore::Part> RowStore::beginParts(std::span<const std::size_t> counts,
                                                 std::size_t areaBytes, unsigned helpers) {
    if (!rows_.empty() || !chunks_.empty() || cols_ == 0)
        return {};
    const auto cols = static_cast<std::size_t>(cols_);
    // The most one row can take: its whole areas, or its image with wider offsets.
    const std::size_t rowRoom = std::max(1 + cols + areaBytes, encodedSize(areaBytes, cols_));
    std::size_t rows = 0;
    for (const std::size_t n : counts)
        rows += n;
    // Every offset in the one chunk must fit its 32 bits.
    if (rows == 0 || rows > (std::size_t{0xFFFFFFFFu} - rowRoom) / rowRoom)
        return {};
    const std::size_t capacity = rows * rowRoom;
    try {
        Chunk chunk;
        // Address space for the most the rows could take; only the pages written come in.
        chunk.data.reset(allocateChunk(capacity));
        if (!chunk.data)
            return {};
        chunk.capacity = capacity;
        chunks_.reserve(1);
        rows_.resize(rows); // the references are not touched: each part writes its own
        chunks_.push_back(std::move(chunk));
    } catch (const std::bad_alloc&) {
        clear();
        return {};
    } catch (const std::length_error&) {
        clear();
        return {};
    }
    std::vector<Part> parts(counts.size());
    std::size_t first = 0;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        Part& p = parts[k];
        p.refs_ = rows_.data() + first;
        p.capacity_ = counts[k];
        p.data_ = chunks_[FillChunk].data.get();
        p.at_ = first * rowRoom;
        p.end_ = (first + counts[k]) * rowRoom;
        p.cols_ = cols;
        p.room_ = rowRoom;
        p.lane_ = k;
        first += counts[k];
    }
    // Helpers pay only where the chunk spans many pages.
    constexpr std::size_t HelpedFrom = 16 * PageFaulters::Page;
    if (helpers > 0 && capacity >= HelpedFrom) {
        std::vector<std::size_t> firstPage(parts.size()), endPage(parts.size());
        for (std::size_t k = 0; k < parts.size(); ++k) {
            firstPage[k] = parts[k].at_ / PageFaulters::Page;
            endPage[k] = (parts[k].end_ + PageFaulters::Page - 1) / PageFaulters::Page;
        }
        try {
            faulters_ = std::make_unique<PageFaulters>(chunks_[FillChunk].data.get(), capacity,
                                                       firstPage, endPage, helpers);
        } catch (const std::bad_alloc&) {
            // No room for the helpers' books: the parts fault their pages in themselves.
        }
        if (faulters_ && !faulters_->helping())
            faulters_.reset();
        if (faulters_)
            for (Part& p : parts) {
                p.faulters_ = faulters_.get();
                p.ready_ = p.at_ / PageFaulters::Page * PageFaulters::Page;
            }
    }
    return parts;
}

void RowStore::Part::appendOther(std::span<const std::string_view> areas,
                                 std::span<const std::size_t> lengths) {
    if (count_ == capacity_)
        throw std::length_error("A part's rows are all taken");
    std::vector<std::string_view> cells(cols_);
    for (std::size_t c = 0; c < cols_ && c < areas.size(); ++c)
        cells[c] = areas[c].substr(0, c < lengths.size() ? lengths[c] : 0);
    const std::size_t total = cellTotal(cells, static_cast<int>(cols_));
    if (total == 0) {
        refs_[count_] = EmptyRow;
        return;
    }
    const std::size_t bytes = encodedSize(total, static_cast<int>(cols_));
    if (end_ - at_ < bytes)
        throw std::length_error("A row larger than its part's room");
    encode(cells, static_cast<int>(cols_), total, data_ + at_);
    refs_[count_] = static_cast<Ref>(FillChunk) << 32 | static_cast<Ref>(at_);
    at_ += bytes;
    bytes_ += bytes;
}

void RowStore::Part::secure() {
    // Every page from the first not yet the part's to the one the next row may end in.
    const std::size_t upTo = std::min(at_ + room_, end_);
    std::size_t page = ready_ / PageFaulters::Page;
    for (; page * PageFaulters::Page < upTo; ++page)
        faulters_->take(page);
    ready_ = page * PageFaulters::Page;
    // The helpers may go a few pages further, but not much past where the part's rows likely
    // end: at the mean size of the rows so far, with one row's room to spare.
    std::size_t limit = page + PageFaulters::Lead;
    if (count_ > 0) {
        // The rows lie one after another from the span's start: at_ - bytes_.
        const std::size_t mean = bytes_ / count_ + 1;
        const std::size_t likelyEnd = at_ - bytes_ + mean * capacity_ + room_;
        limit = std::min(limit, likelyEnd / PageFaulters::Page + 1);
    }
    faulters_->advance(lane_, limit);
}

void RowStore::endParts(std::span<const Part> parts, std::size_t keep) {
    faulters_.reset(); // the parts are done: no helper may stay on the chunk
    keep = std::min(keep, parts.size());
    for (std::size_t k = 0; k + 1 < keep; ++k)
        if (parts[k].count_ != parts[k].capacity_)
            throw std::logic_error("Rows missing before the last part kept");
    std::size_t rows = 0;
    std::size_t used = 0;
    for (std::size_t k = 0; k < keep; ++k) {
        rows += parts[k].count_;
        used += parts[k].bytes_;
    }
    rows_.resize(rows);
    if (!chunks_.empty())
        // Between the parts' rows lies room they did not need: never written, so it costs
        // address space only, and it is neither live nor dead.
        chunks_[FillChunk].size = keep > 0 ? parts[keep - 1].at_ : 0;
    used_ = used;
    dead_ = 0;
}

void RowStore::appendRows(RowStore&& rows) {
    if (rows.cols_ != cols_)
        throw std::invalid_argument("Rows of another column count");
    if (this == &rows || rows.rows_.empty())
        return;
    if (rows_.empty() && chunks_.empty()) {
        // Into an empty store the rows come as they are: nothing to copy or to move.
        *this = std::move(rows);
        return;
    }
    if (chunks_.size() + rows.chunks_.size() >= 0xFFFFFFFEu)
        throw std::length_error("Too many rows");
    // Room first, so that a failure leaves both stores as they were.
    rows_.reserve(rows_.size() + rows.rows_.size());
    chunks_.reserve(chunks_.size() + rows.chunks_.size());
    rows.stopPopulating(); // before its chunks change hands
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

void RowStore::compact() {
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

void RowStore::compactIfWasteful() {
    if (dead_ >= CompactFloor && dead_ > used_ - dead_)
        compact();
}

std::size_t RowStore::memoryBytes() const {
    std::size_t bytes = rows_.capacity() * sizeof(Ref) + chunks_.capacity() * sizeof(Chunk);
    for (const Chunk& c : chunks_)
        bytes += c.capacity;
    return bytes;
}

} // namespace core
