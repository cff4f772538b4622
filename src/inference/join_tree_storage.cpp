// Storage that stays with a network between belief updates.

#include "inference/join_tree_storage.h"

#include <algorithm>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "inference/join_tree.h"

namespace {

constexpr std::align_val_t kLine{64};
// Blocks of at least this size are made with room beyond the request, a quarter more: their pages are
// mapped only as they are written, so the room costs nothing until evidence enlarges the tree a
// little, and then no new block. They start on a boundary of this size, and the system is asked to
// map them in pages of this size where it can: a block written once per update would otherwise take
// one fault per small page.
constexpr size_t kLargeBlock = size_t{1} << 21;
constexpr size_t kRoomDivisor = 4;

std::align_val_t AlignmentOf(size_t bytes) { return bytes >= kLargeBlock ? std::align_val_t{kLargeBlock} : kLine; }

void* Allocate(size_t bytes, size_t& size) {
    void* data = nullptr;
    if (bytes >= kLargeBlock) {
        // Where the address space has no room for the extra quarter, the block is made to measure.
        size = bytes + bytes / kRoomDivisor;
        data = ::operator new(size, AlignmentOf(size), std::nothrow);
    }
    if (!data) {
        size = bytes;
        data = ::operator new(size, AlignmentOf(size));
    }
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size >= kLargeBlock) madvise(data, size / kLargeBlock * kLargeBlock, MADV_HUGEPAGE);
#endif
    return data;
}

void Free(void* data, size_t size) { ::operator delete(data, AlignmentOf(size)); }

}  // namespace

QUV_jtStoragePool::~QUV_jtStoragePool() {
    for (Block& b : blocks_) Free(b.data, b.bytes);
}

void* QUV_jtStoragePool::Take(size_t bytes, size_t& granted) {
    if (bytes == 0) bytes = 1;
    size_t best = blocks_.size();
    for (size_t i = 0; i < blocks_.size(); ++i) {
        const Block& b = blocks_[i];
        if (!b.out && b.bytes >= bytes && (best == blocks_.size() || b.bytes < blocks_[best].bytes)) best = i;
    }
    if (best == blocks_.size()) {
        // No free block serves: they are all smaller, so the tree changed shape; they go before the
        // new block is made, so that they are not held beside it.
        ReleaseFree();
        size_t size = 0;
        void* data = Allocate(bytes, size);
        blocks_.push_back({data, size, false, 0, 0});
        best = blocks_.size() - 1;
        ++allocations_;
    } else {
        ++hits_;
    }
    Block& b = blocks_[best];
    b.out = true;
    b.served = std::max(b.served, bytes);
    granted = b.bytes;
    return b.data;
}

void QUV_jtStoragePool::Give(void* block) {
    if (!block) return;
    for (Block& b : blocks_) {
        if (b.data == block) {
            b.out = false;
            return;
        }
    }
}

void QUV_jtStoragePool::Release(size_t i) {
    Free(blocks_[i].data, blocks_[i].bytes);
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
}

void QUV_jtStoragePool::ReleaseFree() {
    for (size_t i = blocks_.size(); i-- > 0;) {
        if (!blocks_[i].out) Release(i);
    }
}

void QUV_jtStoragePool::EndUpdate() {
    for (size_t i = blocks_.size(); i-- > 0;) {
        Block& b = blocks_[i];
        // Block sizes carry a quarter of room beyond their first request: a block counts as needed
        // while an update asked for more than half of it.
        if (b.out || b.served > b.bytes / 2) {
            b.idle = 0;
        } else if (++b.idle >= kKeptUpdates) {
            Release(i);
            continue;
        }
        b.served = 0;
    }
}

size_t QUV_jtStoragePool::GetHeldBytes() const {
    size_t total = 0;
    for (const Block& b : blocks_) total += b.bytes;
    return total;
}

QUV_jtStorage::QUV_jtStorage() = default;

QUV_jtStorage::~QUV_jtStorage() {
    // The tree gives its blocks back before the pool goes.
    tree_.reset();
    view_.reset();
}

QUV_joinTree& QUV_jtStorage::TreeFor(QUV_samplingModel* model, int* zeroCounter) {
    if (!tree_) {
        view_ = std::make_unique<QUV_jtModelView>(model, zeroCounter);
        tree_ = std::make_unique<QUV_joinTree>(*view_);
        tree_->SetStoragePool(&pool_);
    }
    view_->SetModel(model);
    view_->SetZeroCounter(zeroCounter);
    return *tree_;
}

void QUV_jtStorage::EndUpdate() {
    if (tree_) tree_->ReleaseCliques();
    pool_.EndUpdate();
}
