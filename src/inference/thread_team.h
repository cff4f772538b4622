#pragma once

// Threads for the large passes of exact inference. A team belongs to one computation on one thread:
// its workers start when it first has work for them, run the pieces the caller hands out beside the
// caller, and are joined when the team goes, so no thread of the engine outlives the call that made it
// (nothing is left running for fork or interpreter shutdown to meet).
//
// The team's size comes from the environment variable TOLVA_THREADS, read when the team is made: a
// positive integer is the number of threads including the caller's, 1 meaning that no thread is ever
// started; unset, empty or anything else, the number of processors the process may run on.
//
// Workers compute with the caller's floating-point modes (rounding, treatment of subnormals), and the
// underflow and overflow flags they raise are raised on the caller's thread when a parallel loop ends,
// so that a QUV_rangeWatch on the caller sees every result of the loop.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

// The thread count TOLVA_THREADS asks for (see above); at least 1.
int QUV_threadCount();

class QUV_threadTeam {
public:
    // size: threads including the caller's (values below 1 count as 1).
    explicit QUV_threadTeam(int size);
    ~QUV_threadTeam();
    QUV_threadTeam(const QUV_threadTeam&) = delete;
    QUV_threadTeam& operator=(const QUV_threadTeam&) = delete;

    int GetSize() const { return size_; }
    // Whether workers were started (a loop of more than one piece ran on a team of more than one).
    bool HasStarted() const { return !workers_.empty(); }

    // Runs body(k, slot) for every k in [0, count), each exactly once, and returns when all have run;
    // the caller runs pieces too. slot, in [0, GetSize()), is the same for every piece a thread runs in
    // this loop, so that pieces can use per-thread scratch; which thread runs which piece is not fixed,
    // so pieces must not depend on it for their results. An exception thrown by a piece stops the
    // pieces not yet started and is thrown again here. Not reentrant: a piece must not call For.
    template <class Body>
    void For(int64_t count, Body&& body) {
        if (count <= 0) return;
        if (size_ <= 1 || count == 1) {
            for (int64_t k = 0; k < count; ++k) body(k, 0);
            return;
        }
        using B = std::remove_reference_t<Body>;
        Run(count, [](void* context, int64_t k, int slot) { (*static_cast<B*>(context))(k, slot); },
            static_cast<void*>(&body));
    }

private:
    using Piece = void (*)(void* context, int64_t k, int slot);
    struct Job {
        Piece piece = nullptr;
        void* context = nullptr;
        int64_t count = 0;
        uint64_t generation = 0;
        std::atomic<int64_t> next{0};
        unsigned modes = 0;
        std::atomic<unsigned> flags{0};
        std::exception_ptr error;
        std::mutex errorLock;
    };

    void Run(int64_t count, Piece piece, void* context);
    void Start();
    void Work(int slot);
    static void RunPieces(Job& job, int slot);

    int size_ = 1;
    std::vector<std::thread> workers_;
    // The loop running now (null between loops), announced by a new generation; workers inside it.
    std::atomic<Job*> job_{nullptr};
    std::atomic<uint64_t> generation_{0};
    std::atomic<int> active_{0};
    // Workers asleep on wake_, which a new loop must wake; the others find it by looking.
    std::atomic<int> sleepers_{0};
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::condition_variable wake_;
};
