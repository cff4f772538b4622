// Threads for the large passes of exact inference.

#include "inference/thread_team.h"

#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

namespace {

// The floating-point modes and flags of the calling thread. On x86-64 doubles are computed by the SSE
// unit, whose control word holds both; elsewhere the standard environment serves.
#if defined(__x86_64__) || defined(_M_X64)
constexpr unsigned kFlags = _MM_EXCEPT_UNDERFLOW | _MM_EXCEPT_OVERFLOW;
unsigned CurrentModes() { return _mm_getcsr() & ~static_cast<unsigned>(_MM_EXCEPT_MASK); }
// The modes without any raised flag, so that the flags read later are those of this thread's pieces.
void EnterModes(unsigned modes) { _mm_setcsr(modes); }
unsigned RaisedFlags() { return _mm_getcsr() & kFlags; }
void RaiseFlags(unsigned flags) {
    if (flags != 0) _mm_setcsr(_mm_getcsr() | flags);
}
#else
constexpr unsigned kFlags = FE_UNDERFLOW | FE_OVERFLOW;
unsigned CurrentModes() { return static_cast<unsigned>(std::fegetround()); }
void EnterModes(unsigned modes) {
    std::fesetround(static_cast<int>(modes));
    std::feclearexcept(FE_ALL_EXCEPT);
}
unsigned RaisedFlags() { return static_cast<unsigned>(std::fetestexcept(kFlags)); }
void RaiseFlags(unsigned flags) {
    if (flags != 0) std::feraiseexcept(static_cast<int>(flags));
}
#endif

// How long a worker looks for the next loop before it sleeps: the passes of one update follow one
// another within microseconds, and waking a sleeping thread costs more than that.
constexpr int kSpins = 4000;

inline void Pause() {
#if defined(__x86_64__) || defined(_M_X64)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

int QUV_threadCount() {
    if (const char* text = std::getenv("TOLVA_THREADS"); text && *text) {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(text, &end, 10);
        if (errno == 0 && *end == '\0' && n >= 1) return n > 1024 ? 1024 : static_cast<int>(n);
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n >= 1) return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n >= 1 ? static_cast<int>(n) : 1;
}

QUV_threadTeam::QUV_threadTeam(int size) : size_(size < 1 ? 1 : size) {}

QUV_threadTeam::~QUV_threadTeam() {
    stop_.store(true, std::memory_order_seq_cst);
    generation_.fetch_add(1, std::memory_order_seq_cst);
    {
        std::lock_guard<std::mutex> guard(lock_);
    }
    wake_.notify_all();
    for (std::thread& w : workers_) w.join();
}

void QUV_threadTeam::Start() {
    workers_.reserve(static_cast<size_t>(size_ - 1));
    try {
        for (int slot = 1; slot < size_; ++slot) workers_.emplace_back([this, slot] { Work(slot); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the pieces are shared among those that started.
    }
}

void QUV_threadTeam::RunPieces(Job& job, int slot) {
    while (true) {
        const int64_t k = job.next.fetch_add(1, std::memory_order_relaxed);
        if (k >= job.count) return;
        try {
            job.piece(job.context, k, slot);
        } catch (...) {
            std::lock_guard<std::mutex> guard(job.errorLock);
            if (!job.error) job.error = std::current_exception();
            job.next.store(job.count, std::memory_order_relaxed);
            return;
        }
    }
}

void QUV_threadTeam::Work(int slot) {
    uint64_t seen = 0;
    while (true) {
        // A short wait in the open first, then asleep.
        for (int spin = 0; spin < kSpins && generation_.load(std::memory_order_acquire) == seen; ++spin) Pause();
        if (generation_.load(std::memory_order_seq_cst) == seen) {
            std::unique_lock<std::mutex> guard(lock_);
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            wake_.wait(guard, [&] {
                return stop_.load(std::memory_order_seq_cst) || generation_.load(std::memory_order_seq_cst) != seen;
            });
            sleepers_.fetch_sub(1, std::memory_order_relaxed);
        }
        // The generation first: a stop is stored before the generation that announces it, so a worker
        // that has seen that generation sees the stop too, and one that has not will see it change.
        seen = generation_.load(std::memory_order_seq_cst);
        if (stop_.load(std::memory_order_seq_cst)) return;
        // Counted before the job is looked at: a caller that has withdrawn its job waits for every
        // worker counted, and a worker counted after the withdrawal finds no job.
        active_.fetch_add(1, std::memory_order_seq_cst);
        Job* job = job_.load(std::memory_order_seq_cst);
        if (job && job->generation == seen) {
            EnterModes(job->modes);
            RunPieces(*job, slot);
            if (const unsigned raised = RaisedFlags(); raised != 0) job->flags.fetch_or(raised, std::memory_order_relaxed);
        }
        active_.fetch_sub(1, std::memory_order_release);
    }
}

void QUV_threadTeam::Run(int64_t count, Piece piece, void* context) {
    if (workers_.empty()) Start();
    Job job;
    job.piece = piece;
    job.context = context;
    job.count = count;
    job.modes = CurrentModes();
    job.generation = generation_.load(std::memory_order_relaxed) + 1;
    job_.store(&job, std::memory_order_seq_cst);
    generation_.store(job.generation, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
        // Taking the lock orders this wake after a sleeper's check of the generation.
        { std::lock_guard<std::mutex> guard(lock_); }
        wake_.notify_all();
    }
    RunPieces(job, 0);
    job_.store(nullptr, std::memory_order_seq_cst);
    // Workers still inside finish the piece each took: a short wait, spent in the open.
    for (int spin = 0; active_.load(std::memory_order_acquire) != 0; ++spin) {
        if (spin < kSpins) {
            Pause();
        } else {
            std::this_thread::yield();
        }
    }
    RaiseFlags(job.flags.load(std::memory_order_relaxed));
    if (job.error) std::rethrow_exception(job.error);
}
