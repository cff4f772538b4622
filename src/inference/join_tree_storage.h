#pragma once

// Storage that stays between belief updates: the blocks that hold the join tree's clique potentials and
// messages, which one pool serves for every network of the process, and with each network its tree,
// with its clique records, family lists and triangulation scratch.
//
// An update that builds the same tree again asks for blocks of the same sizes, and gets back the ones
// the last update gave up: no new pages, none for the kernel to zero. Evidence that changes from update
// to update changes the tree's size, larger or smaller, and the next update of the same network is
// likely to need about what one of its last few did: so each block remembers, for the network that took
// it, the most it served in each of that network's last kRecentUpdates updates, and at the end of the
// network's update it is cut down to the largest of them (the pages beyond go back to the system), or
// released when none of them took it. A block that another network takes forgets that history. At the
// end of an update every free block that another network kept between its updates goes, whether this
// update took it or not: so the process holds, between updates, the storage of the last network updated
// (sized for its recent trees), not that of every network updated once. A request that no free block
// serves (evidence grew the tree beyond its recent ones, or another network's tree is larger) enlarges
// the largest free block in place where the system can, keeping the pages it has, and first releases
// the free blocks that the update has not taken, so that no block of an earlier tree is held beside the
// new one. A network that goes releases the free blocks it took last.
//
// Blocks of 128 KB or more are mapped from the system directly, in whole pages (from 2 MB on, whole huge
// pages, which the system is asked for), rather than taken from the C library's heap: they can be
// enlarged and cut down in place, their pages go back to the system when the block is cut down or
// released, a failed request leaves the library's state as it was (a large request it cannot map while
// the process has threads is tried again in a new arena, which reserves 64 MB of address space for the
// calling thread and keeps it there), and the library's threshold for mapping large requests, which it
// raises after freeing a large block, is left alone. Where the system maps no more, a large block is
// taken from the heap when the heap holds that much free: a large network that was dropped leaves its
// heap in the address space (it cannot go back while anything above it lives), and an update after the
// drop then needs no more address space than it does in a fresh process. Smaller blocks come from the
// heap, made to measure, and made again to measure when the recent updates asked less of them: the heap
// keeps their memory for the next, where a mapped block cut down and grown again would take fresh pages
// (a fault each). (Where the system offers no such mapping, every block comes from the heap so.)

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class QUV_samplingModel;
struct QUV_samplingNodeBlock;
class QUV_jtModelView;
class QUV_joinTree;

class QUV_jtStoragePool {
public:
    QUV_jtStoragePool() = default;
    ~QUV_jtStoragePool();
    // The pool of every network's kept tree (never destroyed: a network may outlive the statics).
    static QUV_jtStoragePool& Shared();
    QUV_jtStoragePool(const QUV_jtStoragePool&) = delete;
    QUV_jtStoragePool& operator=(const QUV_jtStoragePool&) = delete;

    // A block of at least bytes bytes, aligned to a cache line, not initialised: the smallest free block
    // that is large enough, or else the largest free one enlarged, or a new one. Its size is written to
    // granted; owner (may be null) is who takes it. Memory exhaustion throws std::bad_alloc, and leaves
    // every block given out as it was.
    void* Take(size_t bytes, size_t& granted, const void* owner = nullptr);
    // Takes a block back; null is ignored.
    void Give(void* block);
    // The end of owner's update: its free blocks are cut down to the most its recent updates asked of
    // them, the free blocks other networks kept go (see the file comment).
    void EndUpdate(const void* owner = nullptr);
    // Releases every free block (blocks given out stay with their holders).
    void ReleaseFree();
    // Releases the free blocks that owner was the last to take (its network goes).
    void ReleaseOwnedBy(const void* owner);

    // Updates of one network whose requests a block remembers: the last two, so that evidence that goes
    // back and forth between two trees finds the larger one's storage kept. (More would hold, after a
    // network's small tree, a large one that it built a few updates before and may not build again.)
    static constexpr int kRecentUpdates = 2;

    // Counters since the pool was made: blocks allocated, requests served from a free block as it was,
    // and the bytes of storage it took afresh (new blocks and what enlarging added to free ones: the
    // storage whose pages the system has yet to provide).
    int64_t GetAllocations() const;
    int64_t GetHits() const;
    uint64_t GetFreshBytes() const;
    // Bytes of every block the pool holds, given out or free, and the most it held at once since the
    // pool was made or the peak was last reset.
    size_t GetHeldBytes() const;
    size_t GetHeldPeak() const;
    void ResetHeldPeak();

private:
    struct Block {
        void* data = nullptr;
        size_t bytes = 0;
        // Serves requests of 128 KB or more (else smaller ones).
        bool large = false;
        // Pages of its own from the system (else from the heap).
        bool mapped = false;
        bool out = false;
        const void* owner = nullptr;
        // The largest request it served since its owner's last update ended (0: none).
        size_t served = 0;
        // The largest request it served in each of its owner's last updates (0: none), the latest at
        // recent[last].
        size_t recent[kRecentUpdates] = {};
        int last = 0;
    };
    void Release(size_t i);
    // A new block of size bytes for requests of that class; null where neither the heap nor the system
    // gives one.
    Block NewBlock(size_t size, bool large);
    // Enlarges or cuts down a free mapped block to bytes (a multiple of the page size); false, the
    // block as it was, where the system refuses or the block is not mapped.
    bool Resize(Block& b, size_t bytes);
    // Cuts a free block down to keep bytes (a heap block is made again to measure); false where it went.
    bool CutDown(size_t i, size_t keep);
    void Count(size_t before, size_t after);

    // Updates of networks on other threads share the pool.
    mutable std::mutex lock_;
    std::vector<Block> blocks_;
    int64_t allocations_ = 0;
    int64_t hits_ = 0;
    uint64_t freshBytes_ = 0;
    size_t held_ = 0;
    size_t heldPeak_ = 0;
};

// What a network keeps for LAURITZEN between updates: one join tree, which every component of an update
// builds in turn, with its blocks from the shared pool.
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
    // The end of an update: the tree gives its blocks back and the pool trims.
    void EndUpdate();

    // The records of the last update's component build, released, for the next build to fill again
    // instead of allocating them and their lists anew.
    std::shared_ptr<QUV_samplingNodeBlock>& SpareRecords() { return spareRecords_; }

private:
    QUV_jtStoragePool& pool_;
    std::unique_ptr<QUV_jtModelView> view_;
    std::unique_ptr<QUV_joinTree> tree_;
    std::shared_ptr<QUV_samplingNodeBlock> spareRecords_;
};
