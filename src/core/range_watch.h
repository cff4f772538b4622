#pragma once

// Whether floating-point results in doubles left their range. A product of positive factors that
// falls below the smallest normal double keeps only the digits a subnormal holds, or becomes 0, and the
// processor notes that in its underflow flag (an exact subnormal result, which lost nothing, does not
// set it); one beyond the largest double sets the overflow flag. The flags cost nothing while the
// arithmetic runs, so a computation can run in doubles at full speed and be taken again in a wider
// type only when they say that digits were lost.
//
// A watch clears the two flags when it starts and, when it ends, leaves them as they were before it,
// raised as well where they were raised meanwhile, so that watches nest. On x86-64 arithmetic in
// doubles runs on the SSE unit, whose flags are read and written in a few cycles; elsewhere the
// standard floating-point environment serves.
//
// A library loaded into the same process (one built with fast-math options, an audio or graphics
// library) may have set the unit's flush-to-zero and denormals-are-zero modes: then a subnormal input
// reads as 0 and a subnormal result becomes 0, with no flag for the watch to see when an input is
// read so (A = (1e-310, 1) would answer P(A = 0) = 0). A watch on x86-64 clears both modes where it
// starts and puts them back as they were where it ends, so that the computation it watches meets
// subnormal numbers as IEEE arithmetic gives them, and the caller's code after it runs as that
// library set it to. Other processors keep their modes as they are.
//
// Every computation of the engine that may meet such numbers (the join trees, clique potentials,
// Pearl's algorithm, loopy propagation, EPIS's importance rows, sensitivity) takes this one shape:
//
//     QUV_rangeWatch watch;
//     bool wide = false;
//     do {
//         wide ? PassAs<long double>() : PassAs<double>();
//     } while (QUV_widenIfLost(watch, wide));
//
// so the pass in doubles is all that networks of ordinary numbers ever run, and the pass in long
// double, whose exponent range holds any product of doubles, runs only where doubles lost digits.

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

class QUV_rangeWatch {
public:
    QUV_rangeWatch() {
#if defined(__x86_64__) || defined(_M_X64)
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ & ~(kFlags | kModes));
#else
        std::fegetexceptflag(&saved_, kFlags);
        std::feclearexcept(kFlags);
#endif
    }
    ~QUV_rangeWatch() {
#if defined(__x86_64__) || defined(_M_X64)
        _mm_setcsr((_mm_getcsr() & ~kModes) | (saved_ & (kFlags | kModes)));
#else
        const int raised = std::fetestexcept(kFlags);
        std::fesetexceptflag(&saved_, kFlags);
        if (raised != 0) std::feraiseexcept(raised);
#endif
    }
    QUV_rangeWatch(const QUV_rangeWatch&) = delete;
    QUV_rangeWatch& operator=(const QUV_rangeWatch&) = delete;

    // Whether some result in doubles since the start (or the last Restart) was rounded below the
    // smallest normal double, or beyond the largest, with digits lost.
    bool Lost() const {
#if defined(__x86_64__) || defined(_M_X64)
        return (_mm_getcsr() & kFlags) != 0;
#else
        return std::fetestexcept(kFlags) != 0;
#endif
    }
    // Watches afresh, forgetting what was seen so far. Reading the flags is cheap and writing them is
    // not, so a watch kept over many small computations costs nothing while no flag is raised.
    void Restart() {
#if defined(__x86_64__) || defined(_M_X64)
        const unsigned csr = _mm_getcsr();
        if ((csr & kFlags) != 0) _mm_setcsr(csr & ~kFlags);
#else
        if (std::fetestexcept(kFlags) != 0) std::feclearexcept(kFlags);
#endif
    }

private:
#if defined(__x86_64__) || defined(_M_X64)
    static constexpr unsigned kFlags = _MM_EXCEPT_UNDERFLOW | _MM_EXCEPT_OVERFLOW;
    // Flush-to-zero (bit 15) and denormals-are-zero (bit 6) of MXCSR.
    static constexpr unsigned kModes = 0x8000u | 0x0040u;
    unsigned saved_ = 0;
#else
    static constexpr int kFlags = FE_UNDERFLOW | FE_OVERFLOW;
    std::fexcept_t saved_;
#endif
};

// While it lives, arithmetic in doubles on this thread meets subnormal numbers as IEEE arithmetic
// gives them, whatever flush-to-zero and denormals-are-zero modes a library in the process set (on
// x86-64; other processors keep their modes); where it ends the modes are put back as they were. The
// entries of inference (the scope that reads the tables, evidence entered and checked) hold one, so
// that comparisons and sums outside the watched propagations see a subnormal entry as what it is, not
// as 0. It only reads the modes where none is set, which costs a few cycles.
class QUV_subnormalModes {
public:
    QUV_subnormalModes() {
#if defined(__x86_64__) || defined(_M_X64)
        saved_ = _mm_getcsr() & kModes;
        if (saved_ != 0) _mm_setcsr(_mm_getcsr() & ~kModes);
#endif
    }
    ~QUV_subnormalModes() {
#if defined(__x86_64__) || defined(_M_X64)
        if (saved_ != 0) _mm_setcsr((_mm_getcsr() & ~kModes) | saved_);
#endif
    }
    QUV_subnormalModes(const QUV_subnormalModes&) = delete;
    QUV_subnormalModes& operator=(const QUV_subnormalModes&) = delete;

private:
#if defined(__x86_64__) || defined(_M_X64)
    // Flush-to-zero (bit 15) and denormals-are-zero (bit 6) of MXCSR.
    static constexpr unsigned kModes = 0x8000u | 0x0040u;
    unsigned saved_ = 0;
#endif
};

// After a pass in doubles (wide false) that the watch saw: whether some result lost digits, in which
// case wide becomes true and the watch starts afresh, for the pass to be taken again in long double.
// False after a wide pass, which is taken once, and after a pass in doubles that lost nothing.
inline bool QUV_widenIfLost(QUV_rangeWatch& watch, bool& wide) {
    if (wide || !watch.Lost()) return false;
    watch.Restart();
    wide = true;
    return true;
}
