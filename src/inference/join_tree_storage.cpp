// Storage that stays with a network between belief updates.

#include "inference/join_tree_storage.h"

#include <algorithm>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "inference/join_tree.h"

namespace {

constexpr std::align_val_t kLine{64};
// Smaller blocks come from the heap, made to measure: the many small trees of a diagram's policies or
// of a sequence of queries change size from update to update, and a mapped block cut down and grown
// again takes fresh pages, a fault each, every time, where the heap hands back the memory it keeps.
constexpr size_t kMappedFrom = size_t{128} << 10;

#if defined(__linux__)
constexpr bool kMapped = true;

size_t PageSize() {
    static const size_t page = [] {
        const long n = sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<size_t>(n) : size_t{4096};
    }();
    return page;
}

constexpr size_t kHugePage = size_t{1} << 21;

// The size of a mapped block that serves bytes: whole pages, and from the size of a huge page on, whole
// huge pages, so that a block is made of huge pages only (where the system aligns mappings of such
// sizes to them): a block written once per update would otherwise take one fault per small page of
// its ragged ends, each time they are new, and cutting it down would split the huge page at its end.
size_t MappedSize(size_t bytes) {
    const size_t unit = bytes >= kHugePage ? kHugePage : PageSize();
    if (bytes > SIZE_MAX - unit) throw std::bad_alloc();
    return (bytes + unit - 1) / unit * unit;
}

// Asks for huge pages on a block of their size, as it is made or enlarged to it.
void AskForHugePages(void* data, size_t bytes) {
#if defined(MADV_HUGEPAGE)
    if (bytes >= kHugePage) madvise(data, bytes, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void* Map(size_t bytes) {
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) return nullptr;
    AskForHugePages(data, bytes);
    return data;
}

void Unmap(void* data, size_t bytes) { munmap(data, bytes); }

// Whether the heap holds at least bytes free: memory freed and kept by the C library, in the address
// space already (in pieces, which may not serve one block of that size).
bool HeapHoldsFree(size_t bytes) {
#if defined(__GLIBC__)
    return mallinfo2().fordblks >= bytes;
#else
    (void)bytes;
    return false;
#endif
}

void* Remap(void* data, size_t bytes, size_t size) {
    void* moved = mremap(data, bytes, size, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) return nullptr;
    if (size > bytes) AskForHugePages(moved, size);
    return moved;
}
#else
constexpr bool kMapped = false;
bool HeapHoldsFree(size_t) { return false; }
size_t MappedSize(size_t bytes) { return bytes; }
void* Map(size_t) { return nullptr; }
void Unmap(void*, size_t) {}
void* Remap(void*, size_t, size_t) { return nullptr; }
#endif

}  // namespace

QUV_jtStoragePool::~QUV_jtStoragePool() {
    for (size_t i = blocks_.size(); i-- > 0;) Release(i);
}

QUV_jtStoragePool& QUV_jtStoragePool::Shared() {
    static QUV_jtStoragePool* const shared = new QUV_jtStoragePool;
    return *shared;
}

int64_t QUV_jtStoragePool::GetAllocations() const {
    std::lock_guard<std::mutex> guard(lock_);
    return allocations_;
}

int64_t QUV_jtStoragePool::GetHits() const {
    std::lock_guard<std::mutex> guard(lock_);
    return hits_;
}

uint64_t QUV_jtStoragePool::GetFreshBytes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return freshBytes_;
}

size_t QUV_jtStoragePool::GetHeldBytes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return held_;
}

size_t QUV_jtStoragePool::GetHeldPeak() const {
    std::lock_guard<std::mutex> guard(lock_);
    return heldPeak_;
}

void QUV_jtStoragePool::ResetHeldPeak() {
    std::lock_guard<std::mutex> guard(lock_);
    heldPeak_ = held_;
}

void QUV_jtStoragePool::Count(size_t before, size_t after) {
    held_ = held_ - before + after;
    heldPeak_ = std::max(heldPeak_, held_);
}

bool QUV_jtStoragePool::Resize(Block& b, size_t bytes) {
    if (!b.mapped || bytes == b.bytes) return b.mapped;
    void* data = Remap(b.data, b.bytes, bytes);
    if (!data) return false;
    if (bytes > b.bytes) freshBytes_ += bytes - b.bytes;
    Count(b.bytes, bytes);
    b.data = data;
    b.bytes = bytes;
    return true;
}

QUV_jtStoragePool::Block QUV_jtStoragePool::NewBlock(size_t size, bool large) {
    Block b;
    b.bytes = size;
    b.large = large;
    if (large && kMapped) {
        b.data = Map(size);
        b.mapped = b.data != nullptr;
        // Where the system maps no more (a limit on the address space), the heap may hold that much
        // free: a large network dropped leaves its heap in the address space, which cannot go back while
        // anything above it lives, and a process without the drop would have had that room to map in.
        // The heap is asked only then: one that cannot serve from what it holds would try to map the
        // block itself, and beside running threads leave a new arena's address space behind.
        if (!b.data && HeapHoldsFree(size)) b.data = ::operator new(size, kLine, std::nothrow);
    } else {
        b.data = ::operator new(size, kLine, std::nothrow);
    }
    return b;
}

void* QUV_jtStoragePool::Take(size_t bytes, size_t& granted, const void* owner) {
    std::lock_guard<std::mutex> guard(lock_);
    if (bytes == 0) bytes = 1;
    // Small requests are served by small blocks, large ones by large blocks, each kind apart.
    const bool large = bytes >= kMappedFrom;
    // Positions in blocks_ move when a block is released, so none is kept across a release: the block
    // to enlarge is known by its data, and "none" is a value no position takes.
    constexpr size_t kNone = SIZE_MAX;
    size_t best = kNone;
    size_t largest = kNone;
    for (size_t i = 0; i < blocks_.size(); ++i) {
        const Block& b = blocks_[i];
        if (b.out || b.large != large) continue;
        if (b.bytes >= bytes && (best == kNone || b.bytes < blocks_[best].bytes)) best = i;
        if (largest == kNone || b.bytes > blocks_[largest].bytes) largest = i;
    }
    if (best != kNone) {
        ++hits_;
    } else {
        // No free block serves: the tree grew. The largest free block is enlarged where it is mapped,
        // keeping the pages it has. The free blocks of its kind that earlier updates left go first, so
        // that they are not held beside it; those this update took already (the blocks of its other
        // trees) stay for what it asks next.
        const size_t size = large && kMapped ? MappedSize(bytes) : bytes;
        const void* kept = largest != kNone && blocks_[largest].mapped ? blocks_[largest].data : nullptr;
        for (size_t i = blocks_.size(); i-- > 0;) {
            const Block& b = blocks_[i];
            if (!b.out && b.large == large && b.data != kept && b.served == 0) Release(i);
        }
        for (size_t i = 0; kept && i < blocks_.size(); ++i) {
            if (blocks_[i].data != kept) continue;
            if (Resize(blocks_[i], size)) {
                best = i;
            } else {
                // The system cannot enlarge it: it goes, and a new block is asked for in its room.
                Release(i);
            }
            break;
        }
        if (best == kNone) {
            // Room for the record first, so that a block once made is never lost to a failed push.
            blocks_.reserve(blocks_.size() + 1);
            const Block made = NewBlock(size, large);
            if (!made.data) throw std::bad_alloc();
            blocks_.push_back(made);
            Count(0, size);
            freshBytes_ += size;
            ++allocations_;
            best = blocks_.size() - 1;
        }
    }
    Block& b = blocks_[best];
    if (b.owner != owner) {
        // What its last owner asked of it tells nothing of what this one will.
        std::fill(std::begin(b.recent), std::end(b.recent), size_t{0});
        b.owner = owner;
    }
    b.out = true;
    b.served = std::max(b.served, bytes);
    granted = b.bytes;
    return b.data;
}

void QUV_jtStoragePool::Give(void* block) {
    if (!block) return;
    std::lock_guard<std::mutex> guard(lock_);
    for (Block& b : blocks_) {
        if (b.data == block) {
            b.out = false;
            return;
        }
    }
}

void QUV_jtStoragePool::Release(size_t i) {
    Block& b = blocks_[i];
    if (b.mapped) {
        Unmap(b.data, b.bytes);
    } else {
        ::operator delete(b.data, kLine);
    }
    Count(b.bytes, 0);
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
}

bool QUV_jtStoragePool::CutDown(size_t i, size_t keep) {
    Block& b = blocks_[i];
    if (b.mapped) {
        const size_t pages = MappedSize(keep);
        if (pages < b.bytes) Resize(b, pages);
        return true;
    }
    if (keep >= b.bytes) return true;
    // Made again to measure, from what the heap keeps, in the same record: no position moves but this
    // one's, where the heap has not even that.
    ::operator delete(b.data, kLine);
    Count(b.bytes, 0);
    b.data = ::operator new(keep, kLine, std::nothrow);
    if (!b.data) {
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
        return false;
    }
    Count(0, keep);
    b.bytes = keep;
    return true;
}

void QUV_jtStoragePool::ReleaseFree() {
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = blocks_.size(); i-- > 0;) {
        if (!blocks_[i].out) Release(i);
    }
}

void QUV_jtStoragePool::ReleaseOwnedBy(const void* owner) {
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = blocks_.size(); i-- > 0;) {
        if (!blocks_[i].out && blocks_[i].owner == owner) Release(i);
    }
}

void QUV_jtStoragePool::EndUpdate(const void* owner) {
    std::lock_guard<std::mutex> guard(lock_);
    // Backwards: a release moves only the records after it, which the loop has passed.
    for (size_t i = blocks_.size(); i-- > 0;) {
        Block& b = blocks_[i];
        // Given out: the block of an update still running on another thread.
        if (b.out) continue;
        if (b.owner != owner) {
            // Another network's block: kept between its updates, it goes now that this one updated
            // (what this update took became its own); taken by an update still running, it stays.
            if (b.served == 0) Release(i);
            continue;
        }
        b.last = (b.last + 1) % kRecentUpdates;
        b.recent[b.last] = b.served;
        b.served = 0;
        const size_t keep = *std::max_element(std::begin(b.recent), std::end(b.recent));
        if (keep == 0) {
            // None of the owner's recent updates took it.
            Release(i);
        } else {
            CutDown(i, keep);
        }
    }
}

QUV_jtStorage::QUV_jtStorage() : pool_(QUV_jtStoragePool::Shared()) {}

QUV_jtStorage::~QUV_jtStorage() {
    // The tree gives its blocks back, and what this network took last goes with it.
    tree_.reset();
    view_.reset();
    pool_.ReleaseOwnedBy(this);
}

QUV_joinTree& QUV_jtStorage::TreeFor(QUV_samplingModel* model, int* zeroCounter) {
    if (!tree_) {
        view_ = std::make_unique<QUV_jtModelView>(model, zeroCounter);
        tree_ = std::make_unique<QUV_joinTree>(*view_);
        tree_->SetStoragePool(&pool_, this);
    }
    view_->SetModel(model);
    view_->SetZeroCounter(zeroCounter);
    return *tree_;
}

void QUV_jtStorage::EndUpdate() {
    if (tree_) tree_->ReleaseCliques();
    pool_.EndUpdate(this);
}
