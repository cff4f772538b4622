#pragma once

// Threads for the large passes of exact inference. A team belongs to one computation on one thread:
// its workers start when it first has work for them, run the pieces the caller hands out beside the
// caller, and are joined when the team goes, so no thread of the engine outlives the call that made it
// (nothing is left running for fork or interpreter shutdown to meet).
//
// A loop's pieces are not dealt out in advance: every thread, the caller's too, takes the next piece
// not yet taken until none is left, so a thread the scheduler takes off its processor holds up the
// loop by one piece at most, and the others take what it would have. The caller then waits only for
// pieces still running, asleep once a short spin has not seen them end; a worker with no piece to take
// sleeps likewise. A loop wakes only as many sleeping workers as it has pieces for besides the caller's.
//
// The team's size comes from the environment variable TOLVA_THREADS, read when the team is made: a
// positive integer is the number of threads including the caller's, 1 meaning that no thread is ever
// started; unset, empty or anything else, the number of processors the process may run on, of which
// the team then uses only those that no other thread keeps busy when it starts (QUV_idleProcessors):
// on a machine whose processors are all taken, a thread of ours waits its turn behind other work, and
// a loop that needs it to go on is slower than the caller alone.
//
// Workers compute with the caller's floating-point modes (rounding, treatment of subnormals), and the
// underflow and overflow flags they raise are raised on the caller's thread when a parallel loop ends,
// so that a QUV_rangeWatch on the caller sees every result of the loop.

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <type_traits>
#include <vector>

// What TOLVA_THREADS asks for (see above): the thread count, at least 1, and whether the variable set
// it (else it is the processor count, and a team may use fewer).
struct QUV_threadSetting {
    int count = 1;
    bool fixed = false;
};
QUV_threadSetting QUV_threadSettingFromEnvironment();
int QUV_threadCount();

// Makes the calling thread's records that the runtime allocates on their first use: the C++ runtime's
// exception state (allocated at a thread's first throw) and the engine's thread-local notes of why a
// computation failed. Where that first use comes once memory has run out, as it does for the first
// exception a thread throws then, the allocation fails and the C library ends the process; made at the
// start of a thread that calls the engine (the module's load), they are there when they are needed. A
// worker of an update is not prepared: the notes are the caller's, and preparing would allocate on the
// worker's own thread.
void QUV_prepareThread();

// Processors that no runnable thread but the caller's occupies now, the caller's included: the
// processors of the machine less every other runnable thread (Linux: /proc/loadavg), at most the
// processors the process may run on, and at least 1. Where the count cannot be read, or the caller runs
// under a real-time policy (which ordinary threads never keep waiting), every processor the process may
// run on.
int QUV_idleProcessors();
// The same from the text of /proc/loadavg ("1.00 0.50 0.20 runnable/total last-pid"), the processors
// online and those the process may run on.
int QUV_idleProcessors(const char* loadavg, int online, int allowed);

class QUV_threadTeam {
public:
    // size: threads including the caller's (values below 1 count as 1). idle tells how many processors
    // are idle (QUV_idleProcessors, or a stand-in), asked once, when the first loop starts the workers:
    // with fitToIdle no more workers start than the idle processors besides the caller's; either way,
    // a team with more threads than idle processors waits in the open only briefly before it sleeps.
    explicit QUV_threadTeam(int size, bool fitToIdle = false, int (*idle)() = QUV_idleProcessors);
    ~QUV_threadTeam();
    QUV_threadTeam(const QUV_threadTeam&) = delete;
    QUV_threadTeam& operator=(const QUV_threadTeam&) = delete;

    int GetSize() const { return size_; }
    // Whether workers were started (a loop of more than one piece ran on a team of more than one, with
    // an idle processor for a worker when the team fits itself to them), and how many.
    bool HasStarted() const { return !workers_.empty(); }
    int GetWorkerCount() const { return static_cast<int>(workers_.size()); }
    // Starts the workers now, as the first loop would (once per team); returns how many there are.
    int StartWorkers() {
        if (!started_ && size_ > 1) Start();
        return GetWorkerCount();
    }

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
    // The loop running now: written by the caller before it opens the loop's pieces, read by a thread
    // only while it holds a piece not yet finished, when the loop cannot end.
    struct Loop {
        Piece piece = nullptr;
        void* context = nullptr;
        int64_t first = 0;
        uint32_t count = 0;
        unsigned modes = 0;
    };

    void Run(int64_t count, Piece piece, void* context);
    void RunLoop(int64_t first, uint32_t count);
    void Start();
    void Work(int slot, uint32_t seen);
    // Takes and runs pieces of the loop of that generation until none is left.
    void TakePieces(uint32_t generation, int slot);
    // Closes the loop's pieces not yet taken (after a failure); returns how many there were.
    uint32_t Withdraw(uint32_t generation);

    int size_ = 1;
    bool fitToIdle_ = false;
    int (*idle_)() = nullptr;
    bool started_ = false;
    int spins_ = 0;  // how long a thread waits in the open before it sleeps
    // A worker's thread, and what it starts with, which the caller's thread allocates and frees: a
    // thread that allocates or frees anything is given an arena of the C library's allocator, which
    // reserves 64 MB of address space for the rest of the process's life. (A standard thread frees
    // what it started with on its own thread as it ends.)
    struct Worker {
        QUV_threadTeam* team = nullptr;
        int slot = 0;
        uint32_t seen = 0;
        pthread_t thread{};
    };
    static void* RunWorker(void* worker);
    std::vector<Worker> workers_;  // reserved before the first starts: its elements never move
    Loop loop_;
    uint32_t generation_ = 0;  // the caller's count of loops
    // The pieces not yet taken, under the loop's generation: generation << 32 | remaining.
    alignas(64) std::atomic<uint64_t> open_{0};
    // The last loop announced (the word sleeping workers wait on), and the stop that ends the team.
    alignas(64) std::atomic<uint32_t> announced_{0};
    std::atomic<int> sleepers_{0};
    std::atomic<bool> stop_{false};
    // Pieces of the loop finished (the word a waiting caller sleeps on), and whether it sleeps.
    alignas(64) std::atomic<uint32_t> done_{0};
    std::atomic<uint32_t> callerAsleep_{0};
    std::atomic<unsigned> flags_{0};
    std::exception_ptr error_;
    std::mutex errorLock_;
};
