// Storage that stays with a network between belief updates.

#include "inference/join_tree_storage.h"

#include <algorithm>
#include <new>

#include "inference/join_tree.h"

namespace {

constexpr std::align_val_t kLine{64};

}  // namespace

QUV_jtStoragePool::~QUV_jtStoragePool() {
    for (Block& b : blocks_) ::operator delete(b.data, kLine);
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
        void* data = ::operator new(bytes, kLine);
        blocks_.push_back({data, bytes, false, 0});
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
    ::operator delete(blocks_[i].data, kLine);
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
        if (!b.out && b.served < b.bytes) {
            Release(i);
        } else {
            b.served = 0;
        }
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
