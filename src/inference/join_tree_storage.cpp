// Storage that stays with a network between belief updates.

#include "inference/join_tree_storage.h"

#include <algorithm>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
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

size_t RoundToPages(size_t bytes) {
    const size_t page = PageSize();
    if (bytes > SIZE_MAX - page) throw std::bad_alloc();
    return (bytes + page - 1) / page * page;
}

void* Map(size_t bytes) {
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
    // A block written once per update would otherwise take one fault per small page when it is new.
    constexpr size_t kHugePage = size_t{1} << 21;
    if (bytes >= kHugePage) madvise(data, bytes, MADV_HUGEPAGE);
#endif
    return data;
}

void Unmap(void* data, size_t bytes) { munmap(data, bytes); }

void* Remap(void* data, size_t bytes, size_t size) {
    void* moved = mremap(data, bytes, size, MREMAP_MAYMOVE);
    return moved == MAP_FAILED ? nullptr : moved;
}
#else
constexpr bool kMapped = false;
size_t RoundToPages(size_t bytes) { return bytes; }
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

void* QUV_jtStoragePool::Take(size_t bytes, size_t& granted, const void* owner) {
    std::lock_guard<std::mutex> guard(lock_);
    if (bytes == 0) bytes = 1;
    // Small requests are served by heap blocks, large ones by mapped blocks, each kind apart.
    const bool mapped = kMapped && bytes >= kMappedFrom;
    // Positions in blocks_ move when a block is released, so none is kept across a release: the block
    // to enlarge is known by its data, and "none" is a value no position takes.
    constexpr size_t kNone = SIZE_MAX;
    size_t best = kNone;
    size_t largest = kNone;
    for (size_t i = 0; i < blocks_.size(); ++i) {
        const Block& b = blocks_[i];
        if (b.out || b.mapped != mapped) continue;
        if (b.bytes >= bytes && (best == kNone || b.bytes < blocks_[best].bytes)) best = i;
        if (largest == kNone || b.bytes > blocks_[largest].bytes) largest = i;
    }
    if (best != kNone) {
        ++hits_;
    } else {
        // No free block serves: the tree grew. The largest free block is enlarged where it is mapped,
        // keeping the pages it has. The free blocks of earlier updates go first, so that they are not
        // held beside it; those this update took already (the blocks of its other trees) stay for what
        // it asks next.
        const size_t size = mapped ? RoundToPages(bytes) : bytes;
        const void* kept = mapped && largest != kNone ? blocks_[largest].data : nullptr;
        for (size_t i = blocks_.size(); i-- > 0;) {
            const Block& b = blocks_[i];
            if (!b.out && b.data != kept && b.served == 0) Release(i);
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
            void* data = mapped ? Map(size) : ::operator new(size, kLine, std::nothrow);
            if (!data) throw std::bad_alloc();
            blocks_.push_back({data, size, mapped, false, nullptr, 0});
            Count(0, size);
            freshBytes_ += size;
            ++allocations_;
            best = blocks_.size() - 1;
        }
    }
    Block& b = blocks_[best];
    b.out = true;
    b.owner = owner;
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

void QUV_jtStoragePool::EndUpdate() {
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = blocks_.size(); i-- > 0;) {
        Block& b = blocks_[i];
        if (!b.out) {
            // What the update did not take goes, whichever network took it before; what it took is kept
            // at the size it asked for, which the same tree asks for again.
            if (b.served == 0) {
                Release(i);
                continue;
            }
            if (!b.mapped && b.served < b.bytes) {
                // Made again to measure, from what the heap keeps, in the same record: the loop adds
                // none, so no position it has yet to visit moves.
                ::operator delete(b.data, kLine);
                Count(b.bytes, 0);
                b.data = ::operator new(b.served, kLine, std::nothrow);
                if (!b.data) {
                    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
                Count(0, b.served);
                b.bytes = b.served;
            } else if (b.mapped) {
                const size_t needed = RoundToPages(b.served);
                if (needed < b.bytes) Resize(b, needed);
            }
        }
        b.served = 0;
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
    pool_.EndUpdate();
}
