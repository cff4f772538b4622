// Sensitivity coefficients of a Bayesian network, read from calibrated join-tree potentials.
//
// Per target and component, one propagation per target outcome e gives every family's joint with the
// evidence and that outcome, F_e(cell) = P(configuration of the node and its parents, t = e, e). Under
// proportional co-variation its linear form in a cell θ is (per run of the node's outcomes for one
// parent configuration, with M the run's mass, x = F_e(cell), s = θ at the current table, P the total)
//     joint(θ) = x·θ/s + u·(1 - θ) + (P - M),   u = (M - x) / (1 - s),
// so slope = x/s - u and intercept = u + P - M, where M - x, 1 - s and P - M are taken as the sums of
// the other cells, the row's other entries and the other runs, and the 1 of the intercept as the
// row's sum (JointTerms). These are linear in F_e, so the coefficients of P(e), the denominator, are
// those of the sum of the passes' joints. A cell at 0, and one at 1 whose row holds nothing else,
// divides by zero on purpose (IEEE NaN): its row has nothing to move proportionally.
//
// The passes' joints are kept, record by record, until the last pass; then each record's cells get
// their coefficients and derivatives for every outcome in one sweep over them (RecordCoefficients).
//
// The coefficients are probabilities themselves. They are computed in the numbers the join tree
// propagated in: in long double where products in doubles lost digits (the tree was widened), and a
// coefficient below the smallest normal double is then stored as the nearest subnormal, with the
// digits that holds. One that no double holds at all (a value that stands out from the rounding of
// its terms but lies below 2^-1075, or one beyond the largest double) fails the analysis: 0 there
// would read as a joint that cannot happen. The joint of the target's family, which the analyses of
// diagrams and dynamic networks read as a distribution, is kept divided by its sum, as an update
// keeps beliefs: a joint below the doubles is no coefficient and fails nothing. The derivatives are
// (a·d − b·c) / (θ·c + d)² taken from the terms the coefficients are made of rather than from the
// rounded coefficients, again in long double where the products in doubles lost digits.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "core/evidence_keeper.h"
#include "core/network.h"
#include "core/node.h"
#include "core/range_watch.h"
#include "core/work_count.h"
#include "decisions/auto_update_off.h"
#include "decisions/sensitivity_results.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "inference/component_model.h"
#include "inference/component_model_list.h"
#include "inference/join_tree.h"

namespace {

// Whether a value computed in long double as a sum of terms of magnitude up to scale is lost as a
// double: finite, it becomes infinite, or non-zero, it becomes 0 although it stands out from the
// rounding of its terms in doubles (a difference of two terms that agree in every digit a double
// holds is 0 as well as anything doubles could give). Values that are infinite or NaN to begin with
// (cells at 0 or 1) pass as they are.
bool LostAsDouble(long double x, long double scale) {
    if (x == 0.0L || !std::isfinite(x)) return false;
    const double d = static_cast<double>(x);
    if (!std::isfinite(d)) return true;
    return d == 0.0 && std::fabs(x) >= std::fabs(scale) * 0x1p-53L;
}

// Where the joint of a record's family lies in a calibrated tree: the first clique that holds its
// unobserved members, and the walk that sums that clique's potential onto the record's table (the
// observed members at their outcomes, from base). The same for every pass over one tree.
struct FamilyPlan {
    const QUV_jtClique* clique = nullptr;
    // Every dimension of the clique's potential is a member of the family: each of its cells goes to
    // a cell of its own.
    bool familyOnly = false;
    int64_t base = 0;
    int dims = 0;  // the potential's, at least 1 (a stride-0 dimension of size 1 when it has none)
    int64_t stride[QUV_JT_MAX_MEMBERS] = {};
};

// false when the family cannot be placed (a member neither in a clique nor observed).
bool PlanFamily(const QUV_joinTree& tree, const QUV_jtModelView& view, int a, FamilyPlan& plan) {
    const QUV_samplingNode* record = (*view.GetModel())[a];
    const QUV_doubleMatrix* table = record->GetTable();
    if (!table || table->GetSize() == 0) return false;
    // Family members in table dimension order: the parents, then the record.
    const int members = static_cast<int>(record->parents.size()) + 1;
    if (members != table->GetNumberOfDimensions()) return false;
    auto member = [&](int j) { return j + 1 < members ? record->parents[static_cast<size_t>(j)] : record; };
    const QUV_samplingModel* model = view.GetModel();
    plan.clique = nullptr;
    auto holds = [&](const QUV_jtClique& c) {
        for (int j = 0; j < members; ++j) {
            const QUV_samplingNode* m = member(j);
            if (m->HasEvidence()) continue;
            bool in = false;
            for (int d = 0; d < c.potMemberCount && !in; ++d) in = m->owner == model && c.potMembers[d] == m->modelIndex;
            if (!in) return false;
        }
        return true;
    };
    // The first clique, in the tree's order, among those that hold one unobserved member.
    const QUV_samplingNode* first = nullptr;
    for (int j = 0; j < members && !first; ++j) {
        if (!member(j)->HasEvidence() && member(j)->owner == model) first = member(j);
    }
    if (!first) {
        if (tree.GetCliqueCount() > 0 && holds(tree.GetClique(0))) plan.clique = &tree.GetClique(0);
    } else {
        for (const QUV_jtClique* c : tree.CliquesOf(first->modelIndex)) {
            if (holds(*c)) {
                plan.clique = c;
                break;
            }
        }
    }
    if (!plan.clique) return false;
    const QUV_jtClique& q = *plan.clique;
    plan.base = 0;
    for (int j = 0; j < members; ++j) {
        if (member(j)->HasEvidence()) plan.base += static_cast<int64_t>(member(j)->evidence) * table->GetStride(j);
    }
    plan.dims = q.potMemberCount > 0 ? q.potMemberCount : 1;
    plan.familyOnly = true;
    for (int d = 0; d < plan.dims; ++d) plan.stride[d] = 0;
    for (int d = 0; d < q.potMemberCount; ++d) {
        for (int j = 0; j < members; ++j) {
            if (!member(j)->HasEvidence() && member(j)->modelIndex == q.potMembers[d]) plan.stride[d] = table->GetStride(j);
        }
        plan.familyOnly = plan.familyOnly && plan.stride[d] != 0;
    }
    if (q.potMemberCount == 0) plan.familyOnly = false;
    return true;
}

// The joint of a family, F: what a propagation leaves in the plan's clique, which holds probabilities
// themselves (the coefficients are in their units), summed cell by cell into f (cleared first).
template <class T, class Out>
void ReadFamilyJoint(const FamilyPlan& plan, Out* f, size_t cells) {
    const QUV_jtPotential& potential = plan.clique->potential;
    const int64_t count = potential.HasValues() ? potential.GetCount() : 0;
    // A potential over the family alone, every member unobserved, fills every cell once.
    const bool onto = plan.familyOnly && static_cast<size_t>(count) == cells;
    if (!onto) std::fill(f, f + cells, Out(0));
    if (count == 0) return;
    const T* pot = potential.Values<T>();
    const int dims = plan.dims;
    int coord[QUV_JT_MAX_MEMBERS] = {};
    int size[QUV_JT_MAX_MEMBERS];
    for (int d = 0; d < dims; ++d) size[d] = d < potential.GetDimensionCount() ? potential.GetDimensionSize(d) : 1;
    // The first dimension of a potential varies fastest: a run of it at a time.
    const int64_t run = size[0], step = plan.stride[0];
    int64_t at = plan.base;
    for (int64_t i = 0; i < count; i += run) {
        if (onto) {
            for (int64_t k = 0; k < run; ++k) f[static_cast<size_t>(at + k * step)] = static_cast<Out>(pot[i + k]);
        } else {
            for (int64_t k = 0; k < run; ++k) f[static_cast<size_t>(at + k * step)] += static_cast<Out>(pot[i + k]);
        }
        for (int d = 1; d < dims; ++d) {
            if (++coord[d] < size[d]) {
                at += plan.stride[d];
                break;
            }
            at -= plan.stride[d] * (size[d] - 1);
            coord[d] = 0;
        }
    }
}

// The joint of a target record with the evidence, from the first clique that holds it, added into out
// (its outcome count of values).
template <class T>
void AddMarginal(const QUV_jtClique& clique, int record, long double* out) {
    const QUV_jtPotential& potential = clique.potential;
    if (!potential.HasValues()) return;
    int d = 0;
    while (d < clique.potMemberCount && clique.potMembers[d] != record) ++d;
    if (d == clique.potMemberCount) return;
    int64_t stride = 1;
    for (int j = 0; j < d; ++j) stride *= potential.GetDimensionSize(j);
    const int64_t size = potential.GetDimensionSize(d);
    const T* pot = potential.Values<T>();
    const int64_t count = potential.GetCount();
    for (int64_t i = 0; i < count; ++i) out[(i / stride) % size] += static_cast<long double>(pot[i]);
}

// Room for values each of which is written before it is read: it is not cleared, and grows only.
template <class T>
class Buffer {
public:
    T* Get(size_t n) {
        if (n > size_) {
            data_.reset(new T[n]);
            size_ = n;
        }
        return data_.get();
    }

private:
    std::unique_ptr<T[]> data_;
    size_t size_ = 0;
};

// What the coefficients of a joint G over a record's table are made of, cell by cell: x = G(cell), u
// the joint of the row's other cells per unit of their entries, r the joint of the other rows. The
// sums over the other cells and the other rows are taken as sums of the values before and after the
// cell, never as a difference: a cell near 1 would otherwise leave them as the difference of two
// numbers that agree in most of their digits (a row (1e-15, 1 - 1e-15) loses a fifth of u, one of
// (2e-16, 1) all of it).
//
// Sweep fills, from G's cells g, the sums of the cells after each within its row (later) and of the
// rows after each (laterRows, rows + 1 entries), and returns G's total; the cells are then taken in
// order, row by row, with Row and Cell.
template <class T>
struct RowSweep {
    const T* g = nullptr;
    T* later = nullptr;
    T* laterRows = nullptr;
    int m = 1;
    T earlierRows = 0, rest = 0, earlierInRow = 0, rowMass = 0;

    T Sweep(int rows) {
        laterRows[rows] = 0;
        for (int r = rows - 1; r >= 0; --r) {
            const int start = r * m;
            T sum = 0;
            for (int k = m - 1; k >= 0; --k) {
                later[start + k] = sum;
                sum += g[start + k];
            }
            laterRows[r] = laterRows[r + 1] + sum;
        }
        earlierRows = 0;
        rowMass = 0;
        return laterRows[0];
    }
    void Row(int r) {
        earlierRows += rowMass;
        rowMass = laterRows[r] - laterRows[r + 1];
        rest = earlierRows + laterRows[r + 1];
        earlierInRow = 0;
    }
    // The joint of the other cells of cell i's row (the next cell of the row).
    T Others(int i) {
        const T sum = earlierInRow + later[i];
        earlierInRow += g[i];
        return sum;
    }
};

// The largest of current and x when x is finite, current otherwise.
double LargestFinite(double current, double x) { return std::isfinite(x) && x > current ? x : current; }

// One record's part of one target's analysis, pass after pass (one pass per outcome e of the target,
// whose family joint is F_e), in T.
//
// With x, u, r the terms of F_e at a cell θ, S its row's sum: a = x/θ − u and b = u·S + r, written as
// each pass comes. c and d are those of the sum F of the passes, P(e) as a function of θ, whose value
// at θ is P, the total of F. The derivative (a·d − b·c) / (θ·c + d)² is, at θ, (a·P − P_e·c) / P²,
// P_e the total of F_e. Taken so, its error is of the order of the rounding of a·P_e and of P_e·c
// beside the terms of the other outcomes' joints: within what the derivative's terms allow for every
// outcome whose P_e is at most half of P, but not for an outcome that holds most of P (a posterior near
// 1, where most of the terms cancel). That outcome's derivative is taken from the terms themselves:
// with x', u', r' those of G = F − F_e, the joint of the other outcomes,
//     a·d − b·c = [x·(u'·S + r')/θ + r·u'] − [u·(x'·S/θ + r') + r·x'/θ],
// two sums of non-negative terms, so that the one subtraction left loses only what the derivative's
// own size beside them asks. So each record keeps, beside what its table fixes, the joint of the
// heaviest pass so far and the sum of the others' joints, added as they come: G is that sum, F the
// two together.
//
// Divisions are taken as products with reciprocals where these are numbers (a subnormal entry's
// reciprocal is beyond the doubles: its record divides); 1/0 is infinite, as the quotient would be.
template <class T>
struct RecordPasses {
    int m = 1, rows = 0;
    size_t cells = 0;
    bool divide = false;
    // What the table fixes, per cell: its entry, its reciprocal, the sum of the other entries of its row
    // and its reciprocal, the row's sum; the joint of the heaviest pass so far and the sum of the
    // others'; the total of each pass's joint, P_e. All in one block.
    std::unique_ptr<T[]> store;
    size_t stored = 0;
    T *theta = nullptr, *invTheta = nullptr, *othersOfRow = nullptr, *invOthers = nullptr, *rowSum = nullptr;
    T *heavy = nullptr, *rest = nullptr, *masses = nullptr;
    int heaviest = -1;
    T heavyMass = 0;
    // The slopes a of every pass, where the tables of doubles would not hold them as computed (in long
    // double); empty otherwise, the slopes then read from the outcomes' tables.
    std::vector<T> slopes;

    // Cell i's line in the joint that sweep x runs over (a, b for a pass's joint, c, d for their sum),
    // with the terms it comes from: the joint's cell over θ and the rest of its row over the row's
    // other entries.
    struct Line {
        T slope, offset, q, u;
        // True when either side, computed in long double, is lost as a double beside its terms (mass
        // the joint's total).
        bool Lost(T mass) const {
            return LostAsDouble(slope, std::max(std::fabs(q), std::fabs(u))) ||
                   LostAsDouble(offset, std::max(std::fabs(u), mass));
        }
    };
    Line LineAt(RowSweep<T>& x, int i) const {
        const T others = x.Others(i);
        const T u = divide ? others / othersOfRow[i] : others * invOthers[i];
        const T q = divide ? x.g[i] / theta[i] : x.g[i] * invTheta[i];
        return {q - u, u * rowSum[i] + x.rest, q, u};
    }

    void Lay(size_t cellCount, int passes) {
        cells = cellCount;
        stored = 7 * cells + static_cast<size_t>(passes);
        store.reset(new T[stored]);
        T* at = store.get();
        for (T** field : {&theta, &invTheta, &othersOfRow, &invOthers, &rowSum, &heavy, &rest}) {
            *field = at;
            at += cells;
        }
        masses = at;
    }

    void Prepare(const QUV_doubleMatrix& table, int passes) {
        m = table.GetDimensionSize(table.GetNumberOfDimensions() - 1);
        Lay(static_cast<size_t>(table.GetSize()), passes);
        rows = m > 0 ? static_cast<int>(cells) / m : 0;
        heaviest = -1;
        heavyMass = 0;
        divide = false;
        const double* th = table.GetData();
        for (int r = 0; r < rows; ++r) {
            const int start = r * m;
            T sum = 0;
            for (int k = m - 1; k >= 0; --k) {
                othersOfRow[start + k] = sum;  // the entries after it, for now
                sum += static_cast<T>(th[start + k]);
            }
            T earlier = 0;
            for (int k = 0; k < m; ++k) {
                const int i = start + k;
                const T t = static_cast<T>(th[i]);
                theta[i] = t;
                othersOfRow[i] += earlier;
                invOthers[i] = T(1) / othersOfRow[i];
                invTheta[i] = T(1) / t;
                divide = divide || (t != 0 && !std::isfinite(invTheta[i])) ||
                         (othersOfRow[i] != 0 && !std::isfinite(invOthers[i]));
                rowSum[i] = sum;
                earlier += t;
            }
        }
    }

    template <class U>
    void From(const RecordPasses<U>& o, int passes) {
        m = o.m;
        rows = o.rows;
        Lay(o.cells, passes);
        std::copy(o.store.get(), o.store.get() + o.stored, store.get());
        divide = false;
        // Reciprocals of subnormal doubles are numbers in long double.
        for (size_t i = 0; i < cells; ++i) {
            invTheta[i] = T(1) / theta[i];
            invOthers[i] = T(1) / othersOfRow[i];
        }
        heaviest = o.heaviest;
        heavyMass = static_cast<T>(o.heavyMass);
    }

    // Pass e's joint f: its outcome's a and b (tables shaped like the record's), and its share of what
    // the record keeps. scratch holds 2·cells + rows + 1. True when a coefficient computed in long
    // double is lost as a double (checkLost).
    template <class In>
    bool AddPass(const In* f, int e, const QUV_doubleMatrix& table, QUV_sensitivityOutcome& o, int h, int passes,
                 bool checkLost, Buffer<T>& scratch) {
        QUV_countWork(QUV_WORK_SENSITIVITY, static_cast<long long>(cells));
        T* room = scratch.Get(2 * cells + static_cast<size_t>(rows) + 1);
        const T* g = nullptr;
        if constexpr (std::is_same_v<T, In>) {
            g = f;
        } else {
            for (size_t i = 0; i < cells; ++i) room[i] = static_cast<T>(f[i]);
            g = room;
        }
        RowSweep<T> x{g, room + cells, room + 2 * cells, m};
        const T mass = x.Sweep(rows);
        double* a = o.coeffA[static_cast<size_t>(h)].GetData();
        double* b = o.coeffB[static_cast<size_t>(h)].GetData();
        T* slope = nullptr;
        if (checkLost) {
            slopes.resize(cells * static_cast<size_t>(passes));
            slope = slopes.data() + cells * static_cast<size_t>(e);
        }
        bool lost = false;
        for (int r = 0, i = 0; r < rows; ++r) {
            x.Row(r);
            for (int k = 0; k < m; ++k, ++i) {
                const Line l = LineAt(x, i);
                a[i] = static_cast<double>(l.slope);
                b[i] = static_cast<double>(l.offset);
                if constexpr (!std::is_same_v<T, double>) {
                    if (slope) {
                        slope[i] = l.slope;
                        lost = lost || l.Lost(mass);
                    }
                }
            }
        }
        masses[e] = mass;
        if (heaviest < 0) {
            std::copy(g, g + cells, heavy);
            std::fill(rest, rest + cells, T(0));
            heaviest = e;
            heavyMass = mass;
        } else if (mass > heavyMass) {
            for (size_t i = 0; i < cells; ++i) {
                rest[i] += heavy[i];
                heavy[i] = g[i];
            }
            heaviest = e;
            heavyMass = mass;
        } else {
            for (size_t i = 0; i < cells; ++i) rest[i] += g[i];
        }
        return lost;
    }

    // After the last pass: c, d, the target's family joint (family, null to skip) divided by its sum,
    // and every outcome's derivatives with their largest finite size. The slopes are read from the
    // outcomes' tables unless kept here. True when c or d, computed in long double, is lost as a double
    // (checkLost).
    bool Finish(QUV_sensitivityTarget& target, int h, const QUV_doubleMatrix& table, bool checkLost,
                Buffer<T>& scratch, QUV_doubleMatrix* family) {
        const size_t rowsPlus = static_cast<size_t>(rows) + 1;
        QUV_countWork(QUV_WORK_SENSITIVITY, static_cast<long long>(cells) * (2 + static_cast<long long>(target.outcomes.size())));
        T* total = scratch.Get(4 * cells + 2 * rowsPlus);
        T* slopeOfTotal = total + cells;
        T* laterOwn = slopeOfTotal + cells;
        T* laterRest = laterOwn + cells;
        T* rowsOwn = laterRest + cells;
        T* rowsRest = rowsOwn + rowsPlus;
        for (size_t i = 0; i < cells; ++i) total[i] = heavy[i] + rest[i];
        bool lost = false;
        RowSweep<T> all{total, laterOwn, rowsOwn, m};
        const T pe = all.Sweep(rows);
        double* c = target.coeffC[static_cast<size_t>(h)].GetData();
        double* d = target.coeffD[static_cast<size_t>(h)].GetData();
        for (int r = 0, i = 0; r < rows; ++r) {
            all.Row(r);
            for (int k = 0; k < m; ++k, ++i) {
                const Line l = LineAt(all, i);
                slopeOfTotal[i] = l.slope;
                c[i] = static_cast<double>(l.slope);
                d[i] = static_cast<double>(l.offset);
                if constexpr (!std::is_same_v<T, double>) {
                    lost = lost || (checkLost && l.Lost(pe));
                }
            }
        }
        if (family) {
            *family = table;
            double* fam = family->GetData();
            for (size_t i = 0; i < cells; ++i) fam[i] = pe > 0 ? static_cast<double>(total[i] / pe) : 0.0;
        }
        const T invPe = T(1) / pe;
        const int passes = static_cast<int>(target.outcomes.size());
        for (int e = 0; e < passes; ++e) {
            if (e == heaviest) continue;
            QUV_sensitivityOutcome& o = target.outcomes[static_cast<size_t>(e)];
            const double* a = o.coeffA[static_cast<size_t>(h)].GetData();
            const T* kept = slopes.empty() ? nullptr : slopes.data() + cells * static_cast<size_t>(e);
            double* der = o.derivatives[static_cast<size_t>(h)].GetData();
            const T share = masses[e] * invPe;
            double largest = 0.0;
            for (size_t i = 0; i < cells; ++i) {
                const T ai = kept ? kept[i] : static_cast<T>(a[i]);
                der[i] = static_cast<double>((ai - share * slopeOfTotal[i]) * invPe);
                largest = LargestFinite(largest, std::fabs(der[i]));
            }
            o.nodeMax[static_cast<size_t>(h)] = largest;
        }
        // The heaviest outcome, from the terms.
        QUV_sensitivityOutcome& heavyOutcome = target.outcomes[static_cast<size_t>(heaviest)];
        double* der = heavyOutcome.derivatives[static_cast<size_t>(h)].GetData();
        RowSweep<T> x{heavy, laterOwn, rowsOwn, m}, xo{rest, laterRest, rowsRest, m};
        x.Sweep(rows);
        xo.Sweep(rows);
        const T invPe2 = invPe * invPe;
        double largest = 0.0;
        for (int r = 0, i = 0; r < rows; ++r) {
            x.Row(r);
            xo.Row(r);
            for (int k = 0; k < m; ++k, ++i) {
                const T own = x.Others(i), other = xo.Others(i);
                const T u = divide ? own / othersOfRow[i] : own * invOthers[i];
                const T uo = divide ? other / othersOfRow[i] : other * invOthers[i];
                const T q = divide ? heavy[i] / theta[i] : heavy[i] * invTheta[i];
                const T qo = divide ? rest[i] / theta[i] : rest[i] * invTheta[i];
                const T rr = x.rest, ro = xo.rest, sum = rowSum[i];
                const T plus = q * (uo * sum + ro) + rr * uo;
                const T minus = u * (qo * sum + ro) + rr * qo;
                der[i] = static_cast<double>((plus - minus) * invPe2);
                largest = LargestFinite(largest, std::fabs(der[i]));
            }
        }
        heavyOutcome.nodeMax[static_cast<size_t>(h)] = largest;
        return lost;
    }
};

// Replaces a table shaped like the record's by one shaped like the node's definition table: the kept
// dimensions at their coordinates, each parent the record lost at its evidence outcome, every other
// cell 0.
void Expand(QUV_doubleMatrix& m, const QUV_doubleMatrix& definition, const std::vector<int>& defDimOf,
            int64_t offset) {
    if (m.GetSize() == 0) return;
    QUV_doubleMatrix wide(definition.GetDimensions(), 0.0);
    QUV_intArray c;
    for (int i = 0; i < m.GetSize(); ++i) {
        m.IndexToCoordinates(i, c);
        int64_t at = offset;
        for (int d = 0; d < c.GetSize(); ++d) at += static_cast<int64_t>(c[d]) * definition.GetStride(defDimOf[d]);
        wide.At(static_cast<int>(at)) = m.ValueAt(i);
    }
    m = wide;
}

// A record whose table lost parent dimensions: where its cells go in its definition's table (each lost
// parent at the outcome the build left it observed at), or placed false when a lost parent holds no
// outcome to place them at.
struct Expansion {
    int handle = -1;
    const QUV_doubleMatrix* definition = nullptr;
    std::vector<int> defDimOf;
    int64_t offset = 0;
    bool placed = true;
};

// The expansions of a model's records with a handle below handles. known[h] is the outcome the build
// left node h observed at (-1 for none): its evidence, or an outcome it found certain, as a likelihood
// that rules out every other outcome makes it, which places the tables as that outcome's evidence does.
std::vector<Expansion> PlanExpansions(const QUV_samplingModel& model, const std::vector<int>& known, int handles) {
    std::vector<Expansion> out;
    for (const QUV_samplingNode* record : model.GetRecords()) {
        if (!record->node || !record->GetTable()) continue;
        // An equation node's record borrows the discretized table made for the evidence it had when
        // the model was built; asking the definition again under the evidence the build propagated
        // would make another one and free the borrowed table. Its coefficients keep the record's shape.
        if (record->node->GetDefinition()->GetType() == QUV_TYPE_EQUATION) continue;
        const int h = record->node->GetHandle();
        if (h >= handles) continue;
        const QUV_doubleMatrix* definition = record->node->GetDefinition()->GetTable();
        if (!definition || record->GetTable()->HasSameDimensions(*definition)) continue;
        Expansion x;
        x.handle = h;
        x.definition = definition;
        const QUV_intArray& defParents = record->node->GetParents();
        for (const QUV_samplingNode* p : record->parents) {
            const int at = p->node ? defParents.FindPosition(p->node->GetHandle()) : -1;
            x.placed = x.placed && at >= 0;
            x.defDimOf.push_back(at);
        }
        x.defDimOf.push_back(defParents.GetSize());
        for (int j = 0; j < defParents.GetSize() && x.placed; ++j) {
            bool kept = false;
            for (int d : x.defDimOf) kept = kept || d == j;
            if (kept) continue;
            const int e = defParents[j] < static_cast<int>(known.size()) ? known[defParents[j]] : -1;
            if (e < 0) x.placed = false;
            x.offset += static_cast<int64_t>(e) * definition->GetStride(j);
        }
        x.placed = x.placed && definition->GetNumberOfDimensions() == defParents.GetSize() + 1;
        out.push_back(std::move(x));
    }
    return out;
}

// The five tables of every planned record, reshaped to its definition, or left empty where they
// cannot be placed; and the target's family joint with them when familyOf is the record's handle. A
// target whose own table was not asked for keeps its posterior in place of its family: that keeps
// its shape, since its one dimension is the target's outcomes, not the first of the record's table.
void ApplyExpansions(const std::vector<Expansion>& plan, QUV_sensitivityTarget& target, int familyOf) {
    for (const Expansion& x : plan) {
        const size_t h = static_cast<size_t>(x.handle);
        if (h >= target.coeffC.size()) continue;
        const bool family = x.handle == familyOf &&
                            target.family.GetNumberOfDimensions() == static_cast<int>(x.defDimOf.size());
        auto tables = [&](auto&& fn) {
            if (family) fn(target.family);
            fn(target.coeffC[h]);
            fn(target.coeffD[h]);
            for (QUV_sensitivityOutcome& o : target.outcomes) {
                fn(o.derivatives[h]);
                fn(o.coeffA[h]);
                fn(o.coeffB[h]);
            }
        };
        if (!x.placed) {
            tables([](QUV_doubleMatrix& m) { m.Clear(); });
            continue;
        }
        tables([&](QUV_doubleMatrix& m) { Expand(m, *x.definition, x.defDimOf, x.offset); });
    }
}

// The tables of node h in a target's entry, every one shaped like the record's table (its cells
// written afterwards), made before what the passes keep so that they outlive it in memory's order.
void ShapeTables(QUV_sensitivityTarget& target, size_t h, const QUV_doubleMatrix& table) {
    for (QUV_sensitivityOutcome& o : target.outcomes) {
        o.coeffA[h] = table;
        o.coeffB[h] = table;
        o.derivatives[h] = table;
    }
    target.coeffC[h] = table;
    target.coeffD[h] = table;
}

// Evidence that cannot happen in a model: every record without evidence is reported, as an update
// reports it; -43.
int RefuseImpossible(QUV_jtModelView& view) {
    for (int a = 0; a < view.GetNodeCount(); ++a) {
        if (view.GetHandle(a) >= 0 && view.GetEvidence(a) < 0) view.ReportZeroPotential(a);
    }
    return -43;
}

// A coefficient no double holds: -42, logged.
int RefuseLost(const QUV_samplingModel& model) {
    if (QUV_network* net = model.GetNetwork()) {
        net->GetLogger().Log(-42, "ERROR: a probability that sensitivity analysis works with lies below the smallest "
                                  "subnormal double or above the largest double, where no double holds it");
    }
    return -42;
}

// Passes whose mass reads 0 even in long double: evidence that cannot happen (-43, every record without
// evidence reported), or possible evidence whose probability lies below long double's range too, as a
// long run of observations gives: a probability no double holds (-42), whichever way the targets were
// taken. The tree's storage goes first, since telling the two apart may build a tree of its own.
int RefuseZeroMass(QUV_joinTree& tree, QUV_jtModelView& view, QUV_samplingModel& model) {
    tree.ReleaseCliques();
    if (!QUV_componentEvidenceImpossible(model)) return RefuseLost(model);
    return RefuseImpossible(view);
}

int ModelSensitivity(QUV_samplingModel& model, QUV_sensitivityScenario& result, int handles, int* zeroCount,
                     const std::vector<unsigned char>* wanted) {
    QUV_jtModelView view(&model, zeroCount);
    const int records = view.GetNodeCount();
    for (int k = 0; k < records; ++k) {
        const int t = view.GetHandle(k);
        if (t < 0 || !view.IsTarget(k)) continue;
        // The target's outcomes are those of its record: a discretized equation node's are its
        // intervals, which its definition does not count as outcomes.
        QUV_sensitivityTarget& target = result.targets[t];
        if (static_cast<int>(target.outcomes.size()) != view.GetNumberOfOutcomes(k)) {
            target.Resize(view.GetNumberOfOutcomes(k), handles);
        }
        QUV_joinTree tree(view);
        if (!tree.Build(0)) return -42;
        tree.AssignFamilies();
        auto holding = tree.CliquesOf(k);
        if (holding.empty()) return -42;
        QUV_jtClique* root = holding[0];
        const int passes = static_cast<int>(target.outcomes.size());
        // Where each record's family joint lies, the same for every pass (the potentials' dimensions
        // are known once the first pass has shaped them), and what each record keeps between passes:
        // in doubles, or in long double once a pass came from a tree that propagated in it.
        std::vector<FamilyPlan> plans(static_cast<size_t>(records));
        std::vector<RecordPasses<double>> narrow(static_cast<size_t>(records));
        std::vector<RecordPasses<long double>> wide;
        Buffer<double> narrowJoint, narrowScratch;
        Buffer<long double> wideJoint, wideScratch;
        bool lost = false;
        // The passes' masses P(t = e, evidence), read from the target's clique.
        std::vector<long double> marginal(static_cast<size_t>(passes)), passMass(static_cast<size_t>(passes));
        // They sum to P(evidence): 0 for all of them is evidence that cannot happen, which leaves the
        // posterior without a value to differentiate. A component without evidence has none that could fail.
        bool impossible = false;
        for (int a = 0; a < records; ++a) impossible = impossible || view.GetEvidence(a) >= 0;
        // Each outcome's pass gives P(t = e, e) as a function of every cell; their sum is P(e), so the
        // denominator needs no propagation of its own.
        for (int e = 0; e < passes; ++e) {
            // A pass whose products lost their digits in doubles is taken again in long double, and so
            // are the passes after it.
            QUV_rangeWatch watch;
            do {
                tree.InitPotentials();
                root->EnterEvidence(view, k, e);
                tree.Collect();
                tree.Distribute();
                QUV_countWork(QUV_WORK_SENSITIVITY, tree.GetTotalWeight());
            } while (tree.WidenIfLost(watch));
            impossible = impossible && tree.CollectedMassIsZero();
            {
                std::fill(marginal.begin(), marginal.end(), 0.0L);
                if (root->potential.IsWide()) {
                    AddMarginal<long double>(*root, k, marginal.data());
                } else {
                    AddMarginal<double>(*root, k, marginal.data());
                }
                long double mass = 0.0L;
                for (long double x : marginal) mass += x;
                passMass[static_cast<size_t>(e)] = mass;
            }
            if (e == 0) {
                size_t planned = 0;
                for (int a = 0; a < records; ++a) {
                    FamilyPlan& plan = plans[static_cast<size_t>(a)];
                    const int h = view.GetHandle(a);
                    if (h < 0 || h >= handles || (wanted && !(*wanted)[static_cast<size_t>(h)]) ||
                        !PlanFamily(tree, view, a, plan) || !plan.clique->potential.HasValues()) {
                        plan.clique = nullptr;
                        continue;
                    }
                    ++planned;
                }
                // Every table the target gets, shaped like its record's, before what the passes keep.
                for (QUV_sensitivityOutcome& o : target.outcomes) {
                    for (QUV_nodeTables* tables : {&o.coeffA, &o.coeffB, &o.derivatives}) tables->Reserve(planned);
                }
                target.coeffC.Reserve(planned);
                target.coeffD.Reserve(planned);
                for (int a = 0; a < records; ++a) {
                    if (plans[static_cast<size_t>(a)].clique) {
                        ShapeTables(target, static_cast<size_t>(view.GetHandle(a)), *view.GetTable(a));
                    }
                }
                for (int a = 0; a < records; ++a) {
                    if (plans[static_cast<size_t>(a)].clique) {
                        narrow[static_cast<size_t>(a)].Prepare(*view.GetTable(a), passes);
                    }
                }
            }
            const bool widePass = root->potential.IsWide();
            if (widePass && wide.empty()) {
                // From here on in long double; the slopes of the passes before, computed in doubles, are
                // exactly what their tables hold.
                wide.resize(static_cast<size_t>(records));
                for (int a = 0; a < records; ++a) {
                    if (!plans[static_cast<size_t>(a)].clique) continue;
                    RecordPasses<long double>& w = wide[static_cast<size_t>(a)];
                    w.From(narrow[static_cast<size_t>(a)], passes);
                    w.slopes.assign(w.cells * static_cast<size_t>(passes), 0.0L);
                    const size_t h = static_cast<size_t>(view.GetHandle(a));
                    for (int before = 0; before < e; ++before) {
                        const double* s = target.outcomes[static_cast<size_t>(before)].coeffA[h].GetData();
                        std::copy(s, s + w.cells, w.slopes.begin() + static_cast<std::ptrdiff_t>(w.cells * before));
                    }
                }
                std::vector<RecordPasses<double>>().swap(narrow);
            }
            for (int a = 0; a < records; ++a) {
                const FamilyPlan& plan = plans[static_cast<size_t>(a)];
                if (!plan.clique) continue;
                const int h = view.GetHandle(a);
                const QUV_doubleMatrix& table = *view.GetTable(a);
                const size_t cells = static_cast<size_t>(table.GetSize());
                QUV_sensitivityOutcome& o = target.outcomes[static_cast<size_t>(e)];
                if (widePass) {
                    long double* joint = wideJoint.Get(cells);
                    ReadFamilyJoint<long double>(plan, joint, cells);
                    lost = wide[static_cast<size_t>(a)].AddPass(joint, e, table, o, h, passes, true,
                                                               wideScratch) ||
                           lost;
                } else {
                    double* joint = narrowJoint.Get(cells);
                    ReadFamilyJoint<double>(plan, joint, cells);
                    narrow[static_cast<size_t>(a)].AddPass(joint, e, table, o, h, passes, false,
                                                           narrowScratch);
                }
            }
        }
        if (impossible && zeroCount) return RefuseZeroMass(tree, view, model);
        for (int a = 0; a < records; ++a) {
            if (!plans[static_cast<size_t>(a)].clique) continue;
            const int h = view.GetHandle(a);
            const QUV_doubleMatrix& table = *view.GetTable(a);
            QUV_doubleMatrix* family = a == k ? &target.family : nullptr;
            if (!wide.empty()) {
                lost = wide[static_cast<size_t>(a)].Finish(target, h, table, true, wideScratch, family) || lost;
                continue;
            }
            // Products of small numbers (the square of a small P(e)) leave the range of doubles long
            // before the derivative does: the record is then taken again in long double, from what it
            // kept in doubles, which are exact as computed.
            QUV_rangeWatch watch;
            bool inWide = false;
            do {
                if (inWide) {
                    RecordPasses<long double> again;
                    again.From(narrow[static_cast<size_t>(a)], passes);
                    again.Finish(target, h, table, false, wideScratch, family);
                } else {
                    narrow[static_cast<size_t>(a)].Finish(target, h, table, false, narrowScratch, family);
                }
            } while (QUV_widenIfLost(watch, inWide));
        }
        if (!plans[static_cast<size_t>(k)].clique) {
            // The target's own table is not among those asked for: its posterior, from the passes' masses,
            // stands for its family.
            long double sum = 0.0L;
            for (long double m : passMass) sum += m;
            target.family.SetDimensions(&passes, 1);
            for (int e = 0; e < passes; ++e) {
                target.family.At(e) = sum > 0 ? static_cast<double>(passMass[static_cast<size_t>(e)] / sum) : 0.0;
            }
        }
        if (lost) return RefuseLost(model);
        tree.ReleaseCliques();
    }
    return 0;
}

// ---- Many targets, few tables: one propagation per configuration of each table's family ----
//
// A dynamic network asks for the tables of a few nodes (those of slice 0 and outside the plate) for
// the posteriors of many targets (a target's copy in every slice). One propagation per outcome of each
// target, as above, costs the whole tree per target and slice: the square of the slices. The family
// joint F(cell) = P(cell's configuration, t = e, evidence) is also what one propagation gives with the
// cell's configuration entered as evidence, read as every target's marginal at once: one propagation
// per configuration of each wanted table's family, whatever the number of targets.
//
// Both give the same coefficients only where each target's own component (which the per-target build
// prunes to what the target and the evidence need) holds the same evidence as the component built for
// all targets together, so that P(e) is the same number: where the records that hold evidence or lie
// above it form one connected piece of the component, and every target is in it or hangs below it. A
// wanted table above no evidence reaches only the targets below it, as the per-target build would keep
// it only for those. Elsewhere the targets are taken one by one.

// The records of one component that hold evidence or have evidence below them (an observed record's
// links to its children are cut, so what lies below it is not above its evidence).
std::vector<char> AboveEvidence(const QUV_samplingModel& model) {
    const int n = model.GetSize();
    std::vector<char> state(static_cast<size_t>(n), 0);  // 0 unknown, 1 no, 2 yes
    std::vector<std::pair<const QUV_samplingNode*, size_t>> stack;
    for (int start = 0; start < n; ++start) {
        if (state[static_cast<size_t>(start)]) continue;
        stack.push_back({model[start], 0});
        while (!stack.empty()) {
            auto& [record, next] = stack.back();
            const size_t at = static_cast<size_t>(record->modelIndex);
            if (next < record->children.size()) {
                const QUV_samplingNode* child = record->children[next++];
                if (child->owner == &model && !state[static_cast<size_t>(child->modelIndex)]) stack.push_back({child, 0});
                continue;
            }
            bool above = record->HasEvidence();
            for (const QUV_samplingNode* child : record->children) {
                above = above || (child->owner == &model && state[static_cast<size_t>(child->modelIndex)] == 2);
            }
            state[at] = above ? 2 : 1;
            stack.pop_back();
        }
    }
    for (char& s : state) s = s == 2;
    return state;
}

// The targets of one component (handles), grouped by the evidence their own component holds: the
// connected pieces of the records above evidence that each reaches. A target in a piece reaches that
// piece only, since the parents of a record above evidence are above it too; a target below reaches
// every piece that holds a parent of it or of an ancestor of it that is not above evidence. One
// propagation of the whole component gives every target of a group the probability of evidence its
// own component gives it; a target of another group would see the evidence of pieces it does not
// reach, which scales its coefficients, and tables of those pieces that its own component lacks.
std::vector<std::vector<int>> TargetsByReachedEvidence(const QUV_samplingModel& model,
                                                       const std::vector<char>& above) {
    const int n = model.GetSize();
    auto inModel = [&](const QUV_samplingNode* x) { return x->owner == &model; };
    std::vector<int> piece(static_cast<size_t>(n), -1);
    int pieces = 0;
    std::vector<const QUV_samplingNode*> stack;
    for (int start = 0; start < n; ++start) {
        if (!above[static_cast<size_t>(start)] || piece[static_cast<size_t>(start)] >= 0) continue;
        piece[static_cast<size_t>(start)] = pieces;
        stack.assign(1, model[start]);
        while (!stack.empty()) {
            const QUV_samplingNode* r = stack.back();
            stack.pop_back();
            auto visit = [&](const QUV_samplingNode* x) {
                const size_t at = static_cast<size_t>(x->modelIndex);
                if (!inModel(x) || !above[at] || piece[at] >= 0) return;
                piece[at] = pieces;
                stack.push_back(x);
            };
            for (const QUV_samplingNode* p : r->parents) visit(p);
            for (const QUV_samplingNode* c : r->children) visit(c);
        }
        ++pieces;
    }
    // The pieces a record not above evidence reaches through its parents, sorted; made parents first,
    // without recursion (a chain of slices below the last evidence is as long as the network).
    std::vector<std::vector<int>> reach(static_cast<size_t>(n));
    std::vector<char> done(static_cast<size_t>(n), 0);
    std::vector<std::pair<const QUV_samplingNode*, size_t>> walk;
    auto reachOf = [&](int a) {
        walk.assign(1, {model[a], 0});
        while (!walk.empty()) {
            auto& [record, next] = walk.back();
            if (next < record->parents.size()) {
                const QUV_samplingNode* p = record->parents[next++];
                const size_t at = static_cast<size_t>(p->modelIndex);
                if (inModel(p) && !above[at] && !done[at]) walk.push_back({p, 0});
                continue;
            }
            std::vector<int>& own = reach[static_cast<size_t>(record->modelIndex)];
            for (const QUV_samplingNode* p : record->parents) {
                if (!inModel(p)) continue;
                const size_t at = static_cast<size_t>(p->modelIndex);
                if (above[at]) {
                    own.push_back(piece[at]);
                } else {
                    own.insert(own.end(), reach[at].begin(), reach[at].end());
                }
            }
            std::sort(own.begin(), own.end());
            own.erase(std::unique(own.begin(), own.end()), own.end());
            done[static_cast<size_t>(record->modelIndex)] = 1;
            walk.pop_back();
        }
    };
    std::map<std::vector<int>, size_t> groupOf;
    std::vector<std::vector<int>> groups;
    std::vector<int> key;
    for (int a = 0; a < n; ++a) {
        const QUV_samplingNode* r = model[a];
        if (!r->node || !r->CountsAsTarget() || r->HasEvidence()) continue;
        if (above[static_cast<size_t>(a)]) {
            key.assign(1, piece[static_cast<size_t>(a)]);
        } else {
            if (!done[static_cast<size_t>(a)]) reachOf(a);
            key = reach[static_cast<size_t>(a)];
        }
        const auto [at, made] = groupOf.try_emplace(key, groups.size());
        if (made) groups.emplace_back();
        groups[at->second].push_back(r->node->GetHandle());
    }
    return groups;
}

// The records below record a (a itself included), through links to children.
std::vector<char> Below(const QUV_samplingModel& model, int a) {
    std::vector<char> below(static_cast<size_t>(model.GetSize()), 0);
    std::vector<const QUV_samplingNode*> stack{model[a]};
    below[static_cast<size_t>(a)] = 1;
    while (!stack.empty()) {
        const QUV_samplingNode* r = stack.back();
        stack.pop_back();
        for (const QUV_samplingNode* c : r->children) {
            const size_t at = static_cast<size_t>(c->modelIndex);
            if (c->owner != &model || below[at]) continue;
            below[at] = 1;
            stack.push_back(c);
        }
    }
    return below;
}

struct ReverseTarget {
    int record = -1;
    int handle = -1;
    int outcomes = 0;
    const QUV_jtClique* clique = nullptr;
};

constexpr int kTakeTargetsOneByOne = 1;

// The size of the join tree that target t's own analysis builds: that of the component holding t when
// t is the only target; -1 when it cannot be built. The network's targets are put back.
int64_t OwnTreeWeight(QUV_network& net, int t) {
    std::vector<int> targets;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (net.GetNode(h)->IsTarget()) targets.push_back(h);
    }
    net.ClearAllTargets();
    net.SetTarget(t, true);
    int64_t weight = -1;
    {
        QUV_componentModels own;
        if (own.Build(net, QUV_MODE_SENSITIVITY, nullptr, QUV_CHECK_SETTLED)) {
            for (int i = 0; i < own.GetCount(); ++i) {
                QUV_samplingModel& model = *own.Get(i);
                bool holds = false;
                for (const QUV_samplingNode* r : model.GetRecords()) holds = holds || (r->node && r->node->GetHandle() == t);
                if (!holds) continue;
                QUV_jtModelView view(&model, nullptr);
                QUV_joinTree tree(view);
                if (tree.Build(0)) weight = tree.GetTotalWeight();
                break;
            }
        }
    }
    net.ClearAllTargets();
    for (int h : targets) net.SetTarget(h, true);
    return weight;
}

// The wanted tables' coefficients for every target of one component, one propagation per family
// configuration. 0, kTakeTargetsOneByOne when the tree of all of them together cannot be built (the
// targets' own trees, each over what its target needs, are smaller), -42 (a coefficient no double
// holds), -43 (evidence that cannot happen).
int ReverseModelSensitivity(QUV_samplingModel& model, QUV_sensitivityScenario& result, int handles,
                            const std::vector<unsigned char>& wanted, const std::vector<char>& above, int* zeroCount) {
    QUV_jtModelView view(&model, zeroCount);
    const int records = view.GetNodeCount();
    std::vector<ReverseTarget> targets;
    for (int k = 0; k < records; ++k) {
        const int t = view.GetHandle(k);
        if (t < 0 || !view.IsTarget(k) || view.GetEvidence(k) >= 0) continue;
        QUV_sensitivityTarget& entry = result.targets[t];
        if (static_cast<int>(entry.outcomes.size()) != view.GetNumberOfOutcomes(k)) {
            entry.Resize(view.GetNumberOfOutcomes(k), handles);
        }
        targets.push_back({k, t, view.GetNumberOfOutcomes(k), nullptr});
    }
    if (targets.empty()) return 0;
    QUV_joinTree tree(view);
    if (!tree.Build(0)) return kTakeTargetsOneByOne;
    {
        // A tree far larger than the tables it holds joins slices that no one target needs together
        // (each slice's target may need a thin chain of the slices before it). Its propagations, one per
        // configuration of each wanted table's family, are then weighed against one per outcome of each
        // target over the tree of the target that needs most, the last one.
        int64_t tables = 0, propagations = 1, outcomes = 0;
        for (int a = 0; a < records; ++a) {
            const QUV_samplingNode* r = model[a];
            if (r->GetTable()) tables += r->GetTable()->GetSize();
            const int h = view.GetHandle(a);
            if (h < 0 || h >= handles || !wanted[static_cast<size_t>(h)] || !r->GetTable()) continue;
            int64_t configurations = r->HasEvidence() ? 1 : r->GetNumberOfOutcomes();
            for (const QUV_samplingNode* p : r->parents) configurations *= p->HasEvidence() ? 1 : p->GetNumberOfOutcomes();
            propagations += configurations;
        }
        int last = targets.front().handle;
        for (const ReverseTarget& t : targets) {
            outcomes += t.outcomes;
            last = std::max(last, t.handle);
        }
        const int64_t weight = tree.GetTotalWeight();
        if (weight > 16 * std::max<int64_t>(tables, 1) && propagations > 1) {
            QUV_network* net = model.GetNetwork();
            const int64_t own = net ? OwnTreeWeight(*net, last) : -1;
            if (own >= 0 && static_cast<double>(propagations) * static_cast<double>(weight) >
                                static_cast<double>(outcomes) * static_cast<double>(own)) {
                return kTakeTargetsOneByOne;
            }
        }
    }
    ++QUV_workCount::sensitivityGroupTrees;
    tree.AssignFamilies();
    for (ReverseTarget& t : targets) {
        auto holding = tree.CliquesOf(t.record);
        if (holding.empty()) return -42;
        t.clique = holding[0];
    }
    bool impossible = false;
    for (int a = 0; a < records; ++a) impossible = impossible || view.GetEvidence(a) >= 0;
    // Propagates with the indicators of entered (record, outcome) and adds every target's joint with
    // them into joints (outcome count values per target, in target order).
    std::vector<long double> joints;
    auto propagate = [&](QUV_jtClique* at, const std::vector<std::pair<int, int>>& entered) {
        QUV_rangeWatch watch;
        do {
            tree.InitPotentials();
            for (const auto& [record, outcome] : entered) at->EnterEvidence(view, record, outcome);
            tree.Collect();
            tree.Distribute();
            QUV_countWork(QUV_WORK_SENSITIVITY, tree.GetTotalWeight());
        } while (tree.WidenIfLost(watch));
        size_t offset = 0;
        for (const ReverseTarget& t : targets) {
            long double* out = joints.data() + offset;
            std::fill(out, out + t.outcomes, 0.0L);
            if (t.clique->potential.IsWide()) {
                AddMarginal<long double>(*t.clique, t.record, out);
            } else {
                AddMarginal<double>(*t.clique, t.record, out);
            }
            offset += static_cast<size_t>(t.outcomes);
        }
    };
    size_t jointCount = 0;
    for (const ReverseTarget& t : targets) jointCount += static_cast<size_t>(t.outcomes);
    joints.resize(jointCount);
    // With nothing entered: each target's posterior, and whether the evidence can happen at all.
    propagate(nullptr, {});
    impossible = impossible && tree.CollectedMassIsZero();
    if (impossible && zeroCount) return RefuseZeroMass(tree, view, model);
    {
        size_t offset = 0;
        for (const ReverseTarget& t : targets) {
            long double sum = 0.0L;
            for (int o = 0; o < t.outcomes; ++o) sum += joints[offset + static_cast<size_t>(o)];
            QUV_doubleMatrix& family = result.targets[t.handle].family;
            const int size = t.outcomes;
            family.SetDimensions(&size, 1);
            for (int o = 0; o < t.outcomes; ++o) {
                family.At(o) = sum > 0 ? static_cast<double>(joints[offset + static_cast<size_t>(o)] / sum) : 0.0;
            }
            offset += static_cast<size_t>(t.outcomes);
        }
    }
    bool lost = false;
    Buffer<long double> scratch;
    std::vector<long double> f;
    std::vector<std::pair<int, int>> entered;
    QUV_intArray coordinates;
    for (int a = 0; a < records; ++a) {
        const int h = view.GetHandle(a);
        if (h < 0 || h >= handles || !wanted[static_cast<size_t>(h)]) continue;
        FamilyPlan plan;
        if (!PlanFamily(tree, view, a, plan) || !plan.clique->potential.HasValues()) continue;
        const QUV_samplingNode* record = model[a];
        std::vector<const QUV_samplingNode*> family(record->parents.begin(), record->parents.end());
        family.push_back(record);
        QUV_jtClique* at = nullptr;
        for (const QUV_samplingNode* m : family) {
            if (!at && !m->HasEvidence()) {
                for (QUV_jtClique* c : tree.CliquesOf(m->modelIndex)) {
                    if (c == plan.clique) at = c;
                }
            }
        }
        const QUV_doubleMatrix& table = *view.GetTable(a);
        const size_t cells = static_cast<size_t>(table.GetSize());
        // The targets this table reaches: every one when it lies above evidence, else those below it.
        std::vector<char> reached(targets.size(), 1);
        if (!above[static_cast<size_t>(a)]) {
            const std::vector<char> below = Below(model, a);
            for (size_t i = 0; i < targets.size(); ++i) reached[i] = below[static_cast<size_t>(targets[i].record)];
        }
        // F of every reached target, outcome after outcome: f[(i, o)] holds a block of cells.
        std::vector<size_t> blockOf(targets.size(), 0);
        size_t blocks = 0;
        for (size_t i = 0; i < targets.size(); ++i) {
            if (!reached[i]) continue;
            blockOf[i] = blocks;
            blocks += static_cast<size_t>(targets[i].outcomes);
        }
        if (blocks == 0) continue;
        f.assign(blocks * cells, 0.0L);
        for (size_t cell = 0; cell < cells; ++cell) {
            table.IndexToCoordinates(static_cast<int>(cell), coordinates);
            bool consistent = true;
            entered.clear();
            for (size_t j = 0; j < family.size() && consistent; ++j) {
                if (family[j]->HasEvidence()) {
                    consistent = family[j]->evidence == coordinates[static_cast<int>(j)];
                } else {
                    entered.emplace_back(family[j]->modelIndex, coordinates[static_cast<int>(j)]);
                }
            }
            if (!consistent) continue;
            propagate(at, entered);
            size_t offset = 0;
            for (size_t i = 0; i < targets.size(); ++i) {
                if (reached[i]) {
                    for (int o = 0; o < targets[i].outcomes; ++o) {
                        f[(blockOf[i] + static_cast<size_t>(o)) * cells + cell] = joints[offset + static_cast<size_t>(o)];
                    }
                }
                offset += static_cast<size_t>(targets[i].outcomes);
            }
        }
        for (size_t i = 0; i < targets.size(); ++i) {
            if (!reached[i]) continue;
            QUV_sensitivityTarget& entry = result.targets[targets[i].handle];
            ShapeTables(entry, static_cast<size_t>(h), table);
            RecordPasses<long double> passes;
            const int outcomes = targets[i].outcomes;
            passes.Prepare(table, outcomes);
            for (int o = 0; o < outcomes; ++o) {
                lost = passes.AddPass(f.data() + (blockOf[i] + static_cast<size_t>(o)) * cells, o, table,
                                      entry.outcomes[static_cast<size_t>(o)], h, outcomes, true, scratch) ||
                       lost;
            }
            lost = passes.Finish(entry, h, table, true, scratch, nullptr) || lost;
            if (lost) break;
        }
        if (lost) break;
    }
    if (lost) return RefuseLost(model);
    tree.ReleaseCliques();
    return 0;
}

// While it lives, the values that hold only propagated evidence hold none (with set false, nothing
// changes); the flag is put back as it was, with no hook run either way, and with it the value, the
// indicator of the outcome held, whatever the computation wrote there meanwhile.
class PropagatedMarksSetAside {
public:
    PropagatedMarksSetAside(QUV_network& net, bool set) : net_(net) {
        if (!set) return;
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            QUV_nodeVal* val = net.GetNode(h)->GetValue();
            if (!val || !val->IsFlagSet(QUV_VALUE_PROPAGATED) || val->IsFlagSet(QUV_VALUE_EVIDENCE)) continue;
            marked_.push_back({h, val->GetFlags() & QUV_VALUE_VALID, *val->GetMatrix()});
            val->ClearFlag(QUV_VALUE_PROPAGATED);
        }
    }
    ~PropagatedMarksSetAside() {
        for (const Marked& m : marked_) {
            const QUV_node* node = net_.GetNode(m.handle);
            QUV_nodeVal* val = node ? node->GetValue() : nullptr;
            if (!val) continue;
            *val->GetMatrixForEdit() = m.values;
            val->ClearFlag(QUV_VALUE_VALID);
            val->SetFlag(QUV_VALUE_PROPAGATED | m.valid);
        }
    }
    PropagatedMarksSetAside(const PropagatedMarksSetAside&) = delete;
    PropagatedMarksSetAside& operator=(const PropagatedMarksSetAside&) = delete;

private:
    struct Marked {
        int handle;
        int valid;
        QUV_doubleMatrix values;
    };
    QUV_network& net_;
    std::vector<Marked> marked_;
};

// Why a target's posterior cannot move: "B holds evidence" (or a controlled value), "B is certain to be
// State1 given the evidence" (outcome, the one the build found it certain of, -1 for none).
std::string DropReason(const QUV_network& net, int h, int outcome) {
    const QUV_node* node = net.GetNode(h);
    std::string reason = node->GetId();
    const QUV_nodeVal* value = node->GetValue();
    if (outcome < 0 && value->IsFlagSet(QUV_VALUE_PROPAGATED)) outcome = value->GetEvidence();
    if (value->IsFlagSet(QUV_VALUE_EVIDENCE)) {
        reason += value->IsControlled() ? " holds a controlled value" : " holds evidence";
    } else if (outcome >= 0) {
        const QUV_idArray* ids = node->GetDefinition()->GetOutcomeIds();
        reason += " is certain to be ";
        reason += ids && outcome < ids->GetSize() ? ids->At(outcome) : std::to_string(outcome);
        reason += " given the evidence";
    } else {
        reason += " has no posterior to differentiate";
    }
    return reason;
}

// Why no target is left to analyse, in the log with -3: each target and what ruled it out (evidence
// entered on it, or an outcome the evidence makes certain, whose posterior then cannot move), or that
// no node is a target. certain[h] is the outcome the build found node h certain of (-1 for none).
void LogNoTargetLeft(QUV_network& net, const std::vector<int>& targets, const std::vector<int>& certain) {
    std::string reasons;
    for (int h : targets) {
        if (!reasons.empty()) reasons += "; ";
        reasons += DropReason(net, h, h < static_cast<int>(certain.size()) ? certain[static_cast<size_t>(h)] : -1);
    }
    if (reasons.empty()) {
        net.GetLogger().Log(-3, "ERROR: sensitivity analysis differentiates the posteriors of the targets, and no "
                                "node is a target");
        return;
    }
    net.GetLogger().Log(-3, ("ERROR: sensitivity analysis differentiates the posteriors of the targets, and no "
                             "target's posterior can move: " + reasons).c_str());
}


// The tables of the targets of one component model, all at once, with the expansions of the outcomes
// the build found certain (known). 0 or the analysis's status (kTakeTargetsOneByOne: nothing done).
int ReverseComponent(QUV_samplingModel& model, QUV_sensitivityScenario& result, int handles,
                     const std::vector<unsigned char>& wanted, const std::vector<char>& above,
                     const std::vector<int>& known, int* counter) {
    if (const int status = ReverseModelSensitivity(model, result, handles, wanted, above, counter);
        status != 0) {
        return status;
    }
    const std::vector<Expansion> expansions = PlanExpansions(model, known, handles);
    if (expansions.empty()) return 0;
    for (const QUV_samplingNode* r : model.GetRecords()) {
        if (!r->node || !r->CountsAsTarget() || r->HasEvidence()) continue;
        // The family of a target taken this way is its posterior: it keeps its shape.
        auto entry = result.targets.find(r->node->GetHandle());
        if (entry != result.targets.end()) ApplyExpansions(expansions, entry->second, -1);
    }
    return 0;
}

// known[h] becomes the outcome the build of components found node h certain of, -1 for none.
void KnownOutcomes(const QUV_componentModels& components, size_t size, std::vector<int>& known) {
    known.assign(size, -1);
    if (const QUV_samplingModelList* list = components.GetList()) {
        for (const auto& [h, outcome] : list->GetObserved()) known[static_cast<size_t>(h)] = outcome;
    }
}

// All targets at once, through ReverseModelSensitivity, when the propagations of the family
// configurations are fewer than those of the targets' outcomes: one pass over a component whose
// targets all reach the same evidence, else one over the part of it each group of them keeps
// (TargetsByReachedEvidence). kTakeTargetsOneByOne otherwise (nothing changed); else the analysis's
// status, with certain[h] the outcome a dropped target was found certain of, and leftover the targets
// still to be taken one by one: those of a part whose targets still reach different evidence, and
// those whose tree together is too large to build, which their own trees may not be.
int ReverseSensitivity(QUV_network& net, QUV_sensitivityScenario& result, int handles,
                       const std::vector<unsigned char>& wanted, bool asBeliefUpdating,
                       std::vector<int>& certain, std::vector<int>& leftover) {
    net.ClearAllTargets();
    for (const auto& [t, entry] : result.targets) net.SetTarget(t, true);
    QUV_componentModels components;
    int impossible = 0;
    int* counter = asBeliefUpdating ? &impossible : nullptr;
    if (!components.Build(net, QUV_MODE_SENSITIVITY, counter, QUV_CHECK_ALL)) return -42;
    if (impossible > 0) return -43;
    std::vector<int> known;
    KnownOutcomes(components, certain.size(), known);
    // The cost of each way, in propagations; a component whose targets reach different evidence is
    // counted once per group, over all of it.
    int64_t byConfiguration = 0, byOutcome = 0;
    std::vector<std::vector<char>> above(static_cast<size_t>(components.GetCount()));
    std::vector<std::vector<std::vector<int>>> groups(static_cast<size_t>(components.GetCount()));
    for (int i = 0; i < components.GetCount(); ++i) {
        const QUV_samplingModel& model = *components.Get(i);
        above[static_cast<size_t>(i)] = AboveEvidence(model);
        groups[static_cast<size_t>(i)] = TargetsByReachedEvidence(model, above[static_cast<size_t>(i)]);
        int64_t configurationsHere = 1;
        for (const QUV_samplingNode* r : model.GetRecords()) {
            if (!r->node) continue;
            const int h = r->node->GetHandle();
            if (r->CountsAsTarget() && !r->HasEvidence() && known[static_cast<size_t>(h)] < 0) {
                byOutcome += r->GetNumberOfOutcomes();
            }
            if (h >= handles || !wanted[static_cast<size_t>(h)] || !r->GetTable()) continue;
            int64_t configurations = r->HasEvidence() ? 1 : r->GetNumberOfOutcomes();
            for (const QUV_samplingNode* p : r->parents) configurations *= p->HasEvidence() ? 1 : p->GetNumberOfOutcomes();
            configurationsHere += configurations;
        }
        byConfiguration += configurationsHere *
                           std::max<int64_t>(1, static_cast<int64_t>(groups[static_cast<size_t>(i)].size()));
    }
    if (byConfiguration >= byOutcome) return kTakeTargetsOneByOne;
    // A target whose outcome the build finds certain gets no entry, as one that holds evidence gets none.
    for (auto it = result.targets.begin(); it != result.targets.end();) {
        const int t = it->first;
        if (asBeliefUpdating && known[static_cast<size_t>(t)] >= 0) {
            certain[static_cast<size_t>(t)] = known[static_cast<size_t>(t)];
            result.dropped[t] = DropReason(net, t, certain[static_cast<size_t>(t)]);
            it = result.targets.erase(it);
        } else {
            ++it;
        }
    }
    // The groups of the components whose targets reach different evidence, taken after the others:
    // their builds change the network's targets, which the records of the others read.
    std::vector<std::vector<int>> apart;
    for (int i = 0; i < components.GetCount(); ++i) {
        if (groups[static_cast<size_t>(i)].size() > 1) {
            for (std::vector<int>& group : groups[static_cast<size_t>(i)]) apart.push_back(std::move(group));
        } else {
            const int status = ReverseComponent(*components.Get(i), result, handles, wanted,
                                                above[static_cast<size_t>(i)], known, counter);
            if (status == kTakeTargetsOneByOne) {
                for (const std::vector<int>& group : groups[static_cast<size_t>(i)]) {
                    leftover.insert(leftover.end(), group.begin(), group.end());
                }
            } else if (status != 0) {
                return status;
            }
        }
        components.ReleaseComponent(i);
    }
    std::vector<int> partKnown;
    for (const std::vector<int>& group : apart) {
        net.ClearAllTargets();
        for (int t : group) net.SetTarget(t, true);
        QUV_componentModels part;
        // Every piece of evidence was checked by the build of all the targets.
        if (!part.Build(net, QUV_MODE_SENSITIVITY, counter, QUV_CHECK_SETTLED)) return -42;
        if (impossible > 0) return -43;
        KnownOutcomes(part, certain.size(), partKnown);
        std::vector<std::vector<char>> partAbove(static_cast<size_t>(part.GetCount()));
        bool one = true;
        for (int j = 0; j < part.GetCount() && one; ++j) {
            partAbove[static_cast<size_t>(j)] = AboveEvidence(*part.Get(j));
            one = TargetsByReachedEvidence(*part.Get(j), partAbove[static_cast<size_t>(j)]).size() <= 1;
        }
        if (!one) {
            leftover.insert(leftover.end(), group.begin(), group.end());
            continue;
        }
        for (int j = 0; j < part.GetCount(); ++j) {
            const int status = ReverseComponent(*part.Get(j), result, handles, wanted,
                                                partAbove[static_cast<size_t>(j)], partKnown, counter);
            if (status == kTakeTargetsOneByOne) {
                // The part's targets not taken yet: those of this component and the ones after it.
                for (int rest = j; rest < part.GetCount(); ++rest) {
                    for (const QUV_samplingNode* r : part.Get(rest)->GetRecords()) {
                        if (r->node && r->CountsAsTarget() && !r->HasEvidence()) {
                            leftover.push_back(r->node->GetHandle());
                        }
                    }
                }
                break;
            }
            if (status != 0) return status;
            part.ReleaseComponent(j);
        }
    }
    return 0;
}

}  // namespace

int QUV_computeSensitivity(QUV_network& net, bool perTarget, std::unique_ptr<QUV_sensitivityScenario>& out,
                           bool asBeliefUpdating, const QUV_sensitivitySources* sources) {
    out.reset();
    const int handles = sources ? sources->handles : net.GetLastNode() + 1;
    const std::vector<unsigned char>* wanted = sources ? &sources->wanted : nullptr;
    std::vector<int> targets;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (net.GetNode(h)->IsTarget()) targets.push_back(h);
    }
    // Outcomes that relevance marked as propagated evidence count only as the component build deduces
    // them itself, which it does whatever that setting: a marked outcome is evidence to the build, whose
    // coefficients then treat it as observed, while the same outcome left unmarked is one the analysis
    // differentiates. The marks come back when the analysis ends.
    const PropagatedMarksSetAside unmarked(net, asBeliefUpdating);
    auto result = std::make_unique<QUV_sensitivityScenario>();
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_node* node = net.GetNode(h);
        if (!node->IsTarget()) continue;
        if (node->GetValue()->HasEvidence()) {
            result->dropped[h] = DropReason(net, h, -1);
            continue;
        }
        result->targets[h].Resize(node->GetDefinition()->GetNumberOfOutcomes(), handles);
    }
    if (result->targets.empty() && net.GetTargetCount() == 0) {
        if (asBeliefUpdating) LogNoTargetLeft(net, targets, {});
        return -3;
    }
    result->nodeMax.assign(handles > 0 ? handles : 0, 0.0);

    QUV_autoUpdateOff autoUpdate(net);
    QUV_evidenceKeeper keep(net, true);
    // Derivatives of the posteriors an update gives: the tables are read as it reads them.
    const QUV_network::InferenceTables tables(net);
    if (result->targets.empty() && !asBeliefUpdating) return -3;
    if (result->targets.empty()) {
        // Every target holds evidence. Evidence that cannot happen is refused all the same, as it is
        // when the build finds the targets' outcomes certain.
        int impossible = 0;
        QUV_componentModels check;
        if (tables.GetStatus() == 0 && check.Build(net, QUV_MODE_SENSITIVITY, &impossible) && impossible > 0) {
            return -43;
        }
        LogNoTargetLeft(net, targets, {});
        return -3;
    }
    if (const int status = tables.GetStatus(); status != 0) return status;
    std::vector<int> order;
    for (const auto& [t, target] : result->targets) order.push_back(t);
    std::vector<int> known;
    // The outcome each target dropped for being certain was found certain of.
    std::vector<int> certain(static_cast<size_t>(std::max(handles, net.GetLastNode() + 1)), -1);
    try {
        if (sources) {
            std::vector<int> leftover;
            const int status =
                ReverseSensitivity(net, *result, handles, *wanted, asBeliefUpdating, certain, leftover);
            if (status != kTakeTargetsOneByOne) {
                if (status != 0) return status;
                // Every other target's tables are there already.
                order = std::move(leftover);
            }
        }
        // The first target's build checks the components it drops and its own are solved below, so
        // every piece of evidence has been checked once it is done: the later builds skip that.
        int checks = QUV_CHECK_ALL;
        for (int t : order) {
            net.ClearAllTargets();
            net.SetTarget(t, true);
            QUV_componentModels components;
            // Evidence that cannot happen is refused as belief updating refuses it, wherever it lies:
            // in the components of the target, in those its pruning drops, or settled on its own.
            int impossible = 0;
            int* counter = asBeliefUpdating ? &impossible : nullptr;
            if (!components.Build(net, QUV_MODE_SENSITIVITY, counter, checks)) return -42;
            checks = QUV_CHECK_SETTLED;
            if (impossible > 0) return -43;
            KnownOutcomes(components, certain.size(), known);
            // A target whose outcome the build finds certain gets no entry, as one that holds evidence
            // gets none, whether relevance marked that outcome or a likelihood ruled out the others.
            if (asBeliefUpdating && known[static_cast<size_t>(t)] >= 0) {
                certain[static_cast<size_t>(t)] = known[static_cast<size_t>(t)];
                result->dropped[t] = DropReason(net, t, certain[static_cast<size_t>(t)]);
                result->targets.erase(t);
                continue;
            }
            for (int i = 0; i < components.GetCount(); ++i) {
                QUV_samplingModel* model = components.Get(i);
                const int status = ModelSensitivity(*model, *result, handles, counter, wanted);
                if (status != 0) return status;
                ApplyExpansions(PlanExpansions(*model, known, handles), result->targets[t], t);
                components.ReleaseComponent(i);
            }
        }
    } catch (const std::bad_alloc&) {
        QUV_noteJoinTreeMemory("the join trees of sensitivity analysis", 0, 0, true);
        return -42;
    }
    if (result->targets.empty()) {
        if (asBeliefUpdating) LogNoTargetLeft(net, targets, certain);
        return -3;
    }
    QUV_summarizeSensitivity(*result, true);
    out = std::move(result);
    return 0;
}
