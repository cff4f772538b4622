// Threads for the large passes of exact inference.

#include "inference/thread_team.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#endif

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

#include "definitions/table_overflow.h"
#include "inference/join_tree.h"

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

// How long a thread looks for what it waits for before it sleeps: the passes of one update follow one
// another within microseconds, and waking a sleeping thread costs more than that.
constexpr int kSpins = 4000;
// The wait in the open on a machine with fewer idle processors than the team has threads: there a
// spinning thread takes the processor from the thread it waits for, or from other work.
constexpr int kBusySpins = 100;

// The most pieces one loop of the team counts (a longer loop runs as several).
constexpr int64_t kMostPieces = int64_t{1} << 30;

inline void Pause() {
#if defined(__x86_64__) || defined(_M_X64)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Sleeping until a word changes from a value, and waking some of its sleepers.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
#if defined(__linux__)
void SleepWhile(std::atomic<uint32_t>& word, uint32_t value) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}
void Wake(std::atomic<uint32_t>& word, int count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}
#else
void SleepWhile(std::atomic<uint32_t>& word, uint32_t value) { word.wait(value, std::memory_order_seq_cst); }
void Wake(std::atomic<uint32_t>& word, int count) {
    if (count == 1) {
        word.notify_one();
    } else {
        word.notify_all();
    }
}
#endif

int AllowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n >= 1) return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n >= 1 ? static_cast<int>(n) : 1;
}

}  // namespace

QUV_threadSetting QUV_threadSettingFromEnvironment() {
    if (const char* text = std::getenv("TOLVA_THREADS"); text && *text) {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(text, &end, 10);
        if (errno == 0 && *end == '\0' && n >= 1) return {n > 1024 ? 1024 : static_cast<int>(n), true};
    }
    return {AllowedProcessors(), false};
}

int QUV_threadCount() { return QUV_threadSettingFromEnvironment().count; }

int QUV_idleProcessors(const char* loadavg, int online, int allowed) {
    allowed = std::max(allowed, 1);
    // The fourth field is "runnable/total".
    const char* p = loadavg;
    for (int field = 0; field < 3 && p; ++field) {
        p = std::strchr(p, ' ');
        if (p) ++p;
    }
    if (!p || online < 1) return allowed;
    char* end = nullptr;
    const long runnable = std::strtol(p, &end, 10);
    if (end == p || *end != '/' || runnable < 1 || runnable > 1 << 20) return allowed;
    return std::clamp(online - static_cast<int>(runnable - 1), 1, allowed);
}

int QUV_idleProcessors() {
    const int allowed = AllowedProcessors();
#if defined(__linux__)
    // A real-time thread runs before any ordinary one: to it, every processor is idle.
    if (const int policy = sched_getscheduler(0); policy == SCHED_FIFO || policy == SCHED_RR) return allowed;
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return allowed;
    char text[256];
    const ssize_t n = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (n <= 0) return allowed;
    text[n] = '\0';
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return QUV_idleProcessors(text, static_cast<int>(std::clamp<long>(online, 0, 1 << 20)), allowed);
#else
    return allowed;
#endif
}

QUV_threadTeam::QUV_threadTeam(int size, bool fitToIdle, int (*idle)())
    : size_(size < 1 ? 1 : size), fitToIdle_(fitToIdle), idle_(idle) {}

QUV_threadTeam::~QUV_threadTeam() {
    if (workers_.empty()) return;
    // The stop is stored before the announcement that wakes the workers to it.
    stop_.store(true, std::memory_order_seq_cst);
    announced_.fetch_add(1, std::memory_order_seq_cst);
    Wake(announced_, static_cast<int>(workers_.size()));
    for (Worker& w : workers_) pthread_join(w.thread, nullptr);
}

void* QUV_threadTeam::RunWorker(void* worker) {
    // Nothing is made here for the thread: a piece that fails hands its exception to the caller, and
    // touches none of the engine's thread-local notes, whose first use would allocate on this thread.
    const Worker& w = *static_cast<Worker*>(worker);
    w.team->Work(w.slot, w.seen);
    return nullptr;
}

void QUV_prepareThread() {
    // Its value kept, or the call, declared pure, would be left out.
    static std::atomic<int> uncaught{0};
    uncaught.store(std::uncaught_exceptions(), std::memory_order_relaxed);
    (void)QUV_lastJoinTreeRefusal();
    (void)QUV_lastTableOverflow();
}

void QUV_threadTeam::Start() {
    started_ = true;
    const int idle = idle_ ? idle_() : size_;
    const int workers = fitToIdle_ ? std::min(size_, idle) - 1 : size_ - 1;
    spins_ = workers + 1 <= idle ? kSpins : kBusySpins;
    workers_.reserve(static_cast<size_t>(std::max(workers, 0)));
    const uint32_t seen = announced_.load(std::memory_order_relaxed);
    for (int slot = 1; slot <= workers; ++slot) {
        Worker& w = workers_.emplace_back();
        w.team = this;
        w.slot = slot;
        w.seen = seen;
        if (pthread_create(&w.thread, nullptr, &RunWorker, &w) != 0) {
            // Fewer threads than asked for: the pieces are shared among those that started.
            workers_.pop_back();
            break;
        }
    }
}

uint32_t QUV_threadTeam::Withdraw(uint32_t generation) {
    uint64_t open = open_.load(std::memory_order_acquire);
    while (static_cast<uint32_t>(open >> 32) == generation && static_cast<uint32_t>(open) != 0) {
        if (open_.compare_exchange_weak(open, static_cast<uint64_t>(generation) << 32, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
            return static_cast<uint32_t>(open);
        }
    }
    return 0;
}

void QUV_threadTeam::TakePieces(uint32_t generation, int slot) {
    bool entered = false;
    while (true) {
        uint64_t open = open_.load(std::memory_order_acquire);
        do {
            if (static_cast<uint32_t>(open >> 32) != generation || static_cast<uint32_t>(open) == 0) return;
        } while (!open_.compare_exchange_weak(open, open - 1, std::memory_order_acq_rel, std::memory_order_acquire));
        // The piece is this thread's: the loop cannot end before it is done, so loop_ stays as it is.
        const uint32_t count = loop_.count;
        const int64_t k = loop_.first + (count - static_cast<uint32_t>(open));
        if (slot != 0 && !entered) {
            EnterModes(loop_.modes);
            entered = true;
        }
        uint32_t finished = 1;
        try {
            loop_.piece(loop_.context, k, slot);
        } catch (...) {
            {
                std::lock_guard<std::mutex> guard(errorLock_);
                if (!error_) error_ = std::current_exception();
            }
            finished += Withdraw(generation);
        }
        if (slot != 0) {
            if (const unsigned raised = RaisedFlags(); raised != 0) flags_.fetch_or(raised, std::memory_order_relaxed);
        }
        // The last piece to finish wakes the caller if it sleeps; a later wake is harmless.
        if (done_.fetch_add(finished, std::memory_order_seq_cst) + finished == count &&
            callerAsleep_.load(std::memory_order_seq_cst) != 0) {
            Wake(done_, 1);
        }
    }
}

void QUV_threadTeam::Work(int slot, uint32_t seen) {
    while (true) {
        // A short wait in the open first, then asleep.
        uint32_t announced = announced_.load(std::memory_order_acquire);
        for (int spin = 0; spin < spins_ && announced == seen; ++spin) {
            Pause();
            announced = announced_.load(std::memory_order_acquire);
        }
        if (announced == seen) {
            // Counted before the word is read again: a caller that announces a loop after that read
            // sees the sleeper and wakes it; one that announced before is seen here.
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            while ((announced = announced_.load(std::memory_order_seq_cst)) == seen) SleepWhile(announced_, seen);
            sleepers_.fetch_sub(1, std::memory_order_relaxed);
        }
        seen = announced;
        if (stop_.load(std::memory_order_seq_cst)) return;
        TakePieces(announced, slot);
    }
}

void QUV_threadTeam::RunLoop(int64_t first, uint32_t count) {
    loop_.first = first;
    loop_.count = count;
    done_.store(0, std::memory_order_relaxed);
    const uint32_t generation = ++generation_;
    open_.store(static_cast<uint64_t>(generation) << 32 | count, std::memory_order_seq_cst);
    announced_.store(generation, std::memory_order_seq_cst);
    // Only as many sleepers as there are pieces for besides the caller's first.
    if (const int sleepers = sleepers_.load(std::memory_order_seq_cst); sleepers > 0) {
        Wake(announced_, std::min({sleepers, static_cast<int>(std::min<uint32_t>(count - 1, 1u << 30)), size_ - 1}));
    }
    TakePieces(generation, 0);
    // Pieces that other threads still run: a short wait in the open, then asleep.
    for (int spin = 0; done_.load(std::memory_order_acquire) != count; ++spin) {
        if (spin < spins_) {
            Pause();
            continue;
        }
        callerAsleep_.store(1, std::memory_order_seq_cst);
        if (const uint32_t done = done_.load(std::memory_order_seq_cst); done != count) SleepWhile(done_, done);
        callerAsleep_.store(0, std::memory_order_relaxed);
    }
}

void QUV_threadTeam::Run(int64_t count, Piece piece, void* context) {
    StartWorkers();
    if (workers_.empty()) {
        for (int64_t k = 0; k < count; ++k) piece(context, k, 0);
        return;
    }
    loop_.piece = piece;
    loop_.context = context;
    loop_.modes = CurrentModes();
    flags_.store(0, std::memory_order_relaxed);
    for (int64_t first = 0; first < count && !error_; first += kMostPieces) {
        RunLoop(first, static_cast<uint32_t>(std::min(kMostPieces, count - first)));
    }
    RaiseFlags(flags_.load(std::memory_order_relaxed));
    if (error_) {
        std::exception_ptr error = error_;
        error_ = nullptr;
        std::rethrow_exception(error);
    }
}
