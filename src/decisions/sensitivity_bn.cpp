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
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "core/evidence_keeper.h"
#include "core/network.h"
#include "core/node.h"
#include "core/range_watch.h"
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
    std::vector<int64_t> stride;
    std::vector<int> size;
};

// false when the family cannot be placed (a member neither in a clique nor observed).
bool PlanFamily(const QUV_joinTree& tree, const QUV_jtModelView& view, int a, FamilyPlan& plan) {
    const QUV_samplingNode* record = (*view.GetModel())[a];
    const QUV_doubleMatrix* table = record->GetTable();
    if (!table || table->GetSize() == 0) return false;
    // Family members in table dimension order: the parents, then the record.
    std::vector<const QUV_samplingNode*> family(record->parents.begin(), record->parents.end());
    family.push_back(record);
    if (static_cast<int>(family.size()) != table->GetNumberOfDimensions()) return false;
    const QUV_samplingModel* model = view.GetModel();
    plan.clique = nullptr;
    auto holds = [&](const QUV_jtClique& c) {
        for (const QUV_samplingNode* m : family) {
            if (m->HasEvidence()) continue;
            bool in = false;
            for (int d = 0; d < c.potMemberCount && !in; ++d) in = m->owner == model && c.potMembers[d] == m->modelIndex;
            if (!in) return false;
        }
        return true;
    };
    // The first clique, in the tree's order, among those that hold one unobserved member.
    const QUV_samplingNode* first = nullptr;
    for (const QUV_samplingNode* m : family) {
        if (!first && !m->HasEvidence() && m->owner == model) first = m;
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
    for (size_t j = 0; j < family.size(); ++j) {
        if (family[j]->HasEvidence()) plan.base += static_cast<int64_t>(family[j]->evidence) * table->GetStride(static_cast<int>(j));
    }
    const int dims = q.potMemberCount;
    plan.familyOnly = true;
    plan.stride.assign(dims > 0 ? dims : 1, 0);
    plan.size.assign(dims > 0 ? dims : 1, 1);
    for (int d = 0; d < dims; ++d) {
        for (size_t j = 0; j < family.size(); ++j) {
            if (!family[j]->HasEvidence() && family[j]->modelIndex == q.potMembers[d]) {
                plan.stride[d] = table->GetStride(static_cast<int>(j));
            }
        }
        plan.familyOnly = plan.familyOnly && plan.stride[d] != 0;
    }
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
    const int dims = static_cast<int>(plan.size.size());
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
        T* g = scratch.Get(2 * cells + static_cast<size_t>(rows) + 1);
        for (size_t i = 0; i < cells; ++i) g[i] = static_cast<T>(f[i]);
        RowSweep<T> x{g, g + cells, g + 2 * cells, m};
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
                const T others = x.Others(i);
                const T u = divide ? others / othersOfRow[i] : others * invOthers[i];
                const T q = divide ? g[i] / theta[i] : g[i] * invTheta[i];
                const T ai = q - u, bi = u * rowSum[i] + x.rest;
                a[i] = static_cast<double>(ai);
                b[i] = static_cast<double>(bi);
                if constexpr (!std::is_same_v<T, double>) {
                    if (slope) {
                        slope[i] = ai;
                        lost = lost || LostAsDouble(ai, std::max(std::fabs(q), std::fabs(u))) ||
                               LostAsDouble(bi, std::max(std::fabs(u), mass));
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
                const T others = all.Others(i);
                const T u = divide ? others / othersOfRow[i] : others * invOthers[i];
                const T q = divide ? total[i] / theta[i] : total[i] * invTheta[i];
                const T ci = q - u, di = u * rowSum[i] + all.rest;
                slopeOfTotal[i] = ci;
                c[i] = static_cast<double>(ci);
                d[i] = static_cast<double>(di);
                if constexpr (!std::is_same_v<T, double>) {
                    lost = lost || (checkLost && (LostAsDouble(ci, std::max(std::fabs(q), std::fabs(u))) ||
                                                  LostAsDouble(di, std::max(std::fabs(u), pe))));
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

// The five tables of every record whose table lost parent dimensions, reshaped to its definition;
// left empty when a lost parent holds no outcome to place them at. known[h] is the outcome the build
// left node h observed at (-1 for none): its evidence, or an outcome it found certain, as a likelihood
// that rules out every other outcome makes it, which places the tables as that outcome's evidence does.
void ExpandRecords(const QUV_samplingModel& model, const std::vector<int>& known, QUV_sensitivityTarget& target) {
    for (const QUV_samplingNode* record : model.GetRecords()) {
        if (!record->node || !record->GetTable()) continue;
        // An equation node's record borrows the discretized table made for the evidence it had when
        // the model was built; asking the definition again under the evidence the build propagated
        // would make another one and free the borrowed table. Its coefficients keep the record's shape.
        if (record->node->GetDefinition()->GetType() == QUV_TYPE_EQUATION) continue;
        const int h = record->node->GetHandle();
        if (h >= static_cast<int>(target.coeffC.size())) continue;
        const QUV_doubleMatrix* definition = record->node->GetDefinition()->GetTable();
        const bool isTarget = record->node->IsTarget();
        auto tables = [&](auto&& fn) {
            if (isTarget) fn(target.family);
            fn(target.coeffC[h]);
            fn(target.coeffD[h]);
            for (QUV_sensitivityOutcome& o : target.outcomes) {
                fn(o.derivatives[h]);
                fn(o.coeffA[h]);
                fn(o.coeffB[h]);
            }
        };
        if (!definition || record->GetTable()->HasSameDimensions(*definition)) continue;
        const QUV_intArray& defParents = record->node->GetParents();
        std::vector<int> defDimOf;
        bool placed = true;
        for (const QUV_samplingNode* p : record->parents) {
            const int at = p->node ? defParents.FindPosition(p->node->GetHandle()) : -1;
            placed = placed && at >= 0;
            defDimOf.push_back(at);
        }
        defDimOf.push_back(defParents.GetSize());
        int64_t offset = 0;
        for (int j = 0; j < defParents.GetSize() && placed; ++j) {
            bool kept = false;
            for (int d : defDimOf) kept = kept || d == j;
            if (kept) continue;
            const int e = defParents[j] < static_cast<int>(known.size()) ? known[defParents[j]] : -1;
            if (e < 0) placed = false;
            offset += static_cast<int64_t>(e) * definition->GetStride(j);
        }
        if (!placed || definition->GetNumberOfDimensions() != defParents.GetSize() + 1) {
            tables([](QUV_doubleMatrix& m) { m.Clear(); });
            continue;
        }
        tables([&](QUV_doubleMatrix& m) { Expand(m, *definition, defDimOf, offset); });
    }
}

int ModelSensitivity(QUV_samplingModel& model, QUV_sensitivityScenario& result, int handles, int* zeroCount) {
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
        // The passes' masses P(t = e, evidence) sum to P(evidence): 0 for all of them is evidence that
        // cannot happen, which leaves the posterior without a value to differentiate. A component
        // without evidence has none that could fail.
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
            } while (tree.WidenIfLost(watch));
            impossible = impossible && tree.CollectedMassIsZero();
            if (e == 0) {
                // Every table the target gets, shaped like its record's, before what the passes keep.
                for (int a = 0; a < records; ++a) {
                    FamilyPlan& plan = plans[static_cast<size_t>(a)];
                    const int h = view.GetHandle(a);
                    if (h < 0 || h >= handles || !PlanFamily(tree, view, a, plan) || !plan.clique->potential.HasValues()) {
                        plan.clique = nullptr;
                        continue;
                    }
                    const QUV_doubleMatrix& table = *view.GetTable(a);
                    const size_t at = static_cast<size_t>(h);
                    for (QUV_sensitivityOutcome& o : target.outcomes) {
                        o.coeffA[at] = table;
                        o.coeffB[at] = table;
                        o.derivatives[at] = table;
                    }
                    target.coeffC[at] = table;
                    target.coeffD[at] = table;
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
        if (impossible && zeroCount) {
            for (int a = 0; a < records; ++a) {
                if (view.GetHandle(a) >= 0 && view.GetEvidence(a) < 0) view.ReportZeroPotential(a);
            }
            return -43;
        }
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
        if (lost) {
            QUV_network* net = model.GetNetwork();
            if (net) {
                net->GetLogger().Log(-42, "ERROR: a probability that sensitivity analysis works with lies below the "
                                          "smallest subnormal double or above the largest double, where no double "
                                          "holds it");
            }
            return -42;
        }
        tree.ReleaseCliques();
    }
    return 0;
}

// While it lives, the values that hold only propagated evidence hold none (with set false, nothing
// changes); the flag is put back as it was, with no hook run either way.
class PropagatedMarksSetAside {
public:
    PropagatedMarksSetAside(QUV_network& net, bool set) : net_(net) {
        if (!set) return;
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            QUV_nodeVal* val = net.GetNode(h)->GetValue();
            if (!val || !val->IsFlagSet(QUV_VALUE_PROPAGATED) || val->IsFlagSet(QUV_VALUE_EVIDENCE)) continue;
            val->ClearFlag(QUV_VALUE_PROPAGATED);
            marked_.push_back(h);
        }
    }
    ~PropagatedMarksSetAside() {
        for (int h : marked_) {
            const QUV_node* node = net_.GetNode(h);
            if (node && node->GetValue()) node->GetValue()->SetFlag(QUV_VALUE_PROPAGATED);
        }
    }
    PropagatedMarksSetAside(const PropagatedMarksSetAside&) = delete;
    PropagatedMarksSetAside& operator=(const PropagatedMarksSetAside&) = delete;

private:
    QUV_network& net_;
    std::vector<int> marked_;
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

}  // namespace

int QUV_computeSensitivity(QUV_network& net, bool perTarget, std::unique_ptr<QUV_sensitivityScenario>& out,
                           bool asBeliefUpdating) {
    out.reset();
    const int handles = net.GetLastNode() + 1;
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
    std::vector<int> certain(static_cast<size_t>(handles > 0 ? handles : 0), -1);
    try {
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
            known.assign(static_cast<size_t>(handles), -1);
            if (const QUV_samplingModelList* list = components.GetList()) {
                for (const auto& [h, outcome] : list->GetObserved()) known[static_cast<size_t>(h)] = outcome;
            }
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
                const int status = ModelSensitivity(*model, *result, handles, counter);
                if (status != 0) return status;
                ExpandRecords(*model, known, result->targets[t]);
                components.ReleaseComponent(i);
            }
        }
    } catch (const std::bad_alloc&) {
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
