#pragma once

// Storage that stays with a network between belief updates: the blocks that hold the join tree's
// clique potentials and messages, and the tree itself with its clique records, family lists and
// triangulation scratch.
//
// An update that builds the same tree again asks for blocks of the same sizes, and gets back the ones
// the last update gave up: no new pages, none for the kernel to zero. So does an update whose evidence
// changes the tree's shape, as long as its blocks fit in those kept: a large block is made with a
// quarter of room beyond its first request (pages never written cost nothing), and a block stays
// through a few updates that need less of it. A block is released when it can no longer serve: a
// request larger than every free block releases them all before the new one is made (the tree grew,
// and holding them beside the new one would raise the peak); at the end of an update a free block goes
// once kKeptUpdates updates in a row have taken no more than half of it (the pool holds at most about
// twice what one of the last few updates needed); the network's teardown releases everything.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QUV_samplingModel;
struct QUV_samplingNodeBlock;
class QUV_jtModelView;
class QUV_joinTree;

class QUV_jtStoragePool {
public:
    QUV_jtStoragePool() = default;
    ~QUV_jtStoragePool();
    QUV_jtStoragePool(const QUV_jtStoragePool&) = delete;
    QUV_jtStoragePool& operator=(const QUV_jtStoragePool&) = delete;

    // A block of at least bytes bytes, aligned to a cache line, not initialised: the smallest free block
    // that is large enough, or a new one. Its size is written to granted. Memory exhaustion throws
    // std::bad_alloc.
    void* Take(size_t bytes, size_t& granted);
    // Takes a block back; null is ignored.
    void Give(void* block);
    // The end of an update: trims the free blocks to what the update needed (see the file comment).
    void EndUpdate();
    // Releases every free block (blocks given out stay with their holders).
    void ReleaseFree();

    // Updates in a row that may take no more than half of a block, or none of it, before it is
    // released at the end of the last of them.
    static constexpr int kKeptUpdates = 4;

    // Counters since the pool was made: blocks allocated, requests served from a free block.
    int64_t GetAllocations() const { return allocations_; }
    int64_t GetHits() const { return hits_; }
    // Bytes of every block the pool holds, given out or free.
    size_t GetHeldBytes() const;

private:
    struct Block {
        void* data = nullptr;
        size_t bytes = 0;
        bool out = false;
        // The largest request it served since the last EndUpdate (0: none).
        size_t served = 0;
        // Updates in a row that took no more than half of it.
        int idle = 0;
    };
    void Release(size_t i);

    std::vector<Block> blocks_;
    int64_t allocations_ = 0;
    int64_t hits_ = 0;
};

// What a network keeps for LAURITZEN between updates: the pool and one join tree, which every
// component of an update builds in turn.
class QUV_jtStorage {
public:
    QUV_jtStorage();
    ~QUV_jtStorage();
    QUV_jtStorage(const QUV_jtStorage&) = delete;
    QUV_jtStorage& operator=(const QUV_jtStorage&) = delete;

    QUV_jtStoragePool& GetPool() { return pool_; }
    // The kept tree, reading model next and counting its all-zero marginals in zeroCounter. One user at
    // a time: the tree is built anew by each Run.
    QUV_joinTree& TreeFor(QUV_samplingModel* model, int* zeroCounter);
    // The kept tree as the last update left it (null before the first).
    const QUV_joinTree* GetTree() const { return tree_.get(); }
    // The end of an update: the tree gives its storage back and the pool trims.
    void EndUpdate();

    // The records of the last update's component build, released, for the next build to fill again
    // instead of allocating them and their lists anew.
    std::shared_ptr<QUV_samplingNodeBlock>& SpareRecords() { return spareRecords_; }

private:
    QUV_jtStoragePool pool_;
    std::unique_ptr<QUV_jtModelView> view_;
    std::unique_ptr<QUV_joinTree> tree_;
    std::shared_ptr<QUV_samplingNodeBlock> spareRecords_;
};
