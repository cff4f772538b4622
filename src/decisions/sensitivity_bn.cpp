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
    int clique = -1;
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
    plan.clique = -1;
    for (int i = 0; i < tree.GetCliqueCount() && plan.clique < 0; ++i) {
        const QUV_jtClique& c = tree.GetClique(i);
        bool holds = true;
        for (const QUV_samplingNode* m : family) {
            if (m->HasEvidence()) continue;
            bool in = false;
            for (int d = 0; d < c.potMemberCount && !in; ++d) in = m->owner == model && c.potMembers[d] == m->modelIndex;
            holds = holds && in;
        }
        if (holds) plan.clique = i;
    }
    if (plan.clique < 0) return false;
    const QUV_jtClique& q = tree.GetClique(plan.clique);
    plan.base = 0;
    for (size_t j = 0; j < family.size(); ++j) {
        if (family[j]->HasEvidence()) plan.base += static_cast<int64_t>(family[j]->evidence) * table->GetStride(static_cast<int>(j));
    }
    const int dims = q.potMemberCount;
    plan.stride.assign(dims > 0 ? dims : 1, 0);
    plan.size.assign(dims > 0 ? dims : 1, 1);
    for (int d = 0; d < dims; ++d) {
        for (size_t j = 0; j < family.size(); ++j) {
            if (!family[j]->HasEvidence() && family[j]->modelIndex == q.potMembers[d]) {
                plan.stride[d] = table->GetStride(static_cast<int>(j));
            }
        }
    }
    return true;
}

// The joint of a family, F: what a propagation leaves in the plan's clique, which holds probabilities
// themselves (the coefficients are in their units), summed cell by cell into f (cleared first).
template <class T, class Out>
void ReadFamilyJoint(const QUV_joinTree& tree, const FamilyPlan& plan, Out* f, size_t cells) {
    std::fill(f, f + cells, Out(0));
    const QUV_jtPotential& potential = tree.GetClique(plan.clique).potential;
    if (!potential.HasValues()) return;
    const T* pot = potential.Values<T>();
    const int64_t count = potential.GetCount();
    const int dims = static_cast<int>(plan.size.size());
    int coord[QUV_JT_MAX_MEMBERS] = {};
    int size[QUV_JT_MAX_MEMBERS];
    for (int d = 0; d < dims; ++d) size[d] = d < potential.GetDimensionCount() ? potential.GetDimensionSize(d) : 1;
    int64_t at = plan.base;
    // The first dimension of a potential varies fastest.
    for (int64_t i = 0; i < count; ++i) {
        f[static_cast<size_t>(at)] += static_cast<Out>(pot[i]);
        for (int d = 0; d < dims; ++d) {
            if (++coord[d] < size[d]) {
                at += plan.stride[d];
                break;
            }
            at -= plan.stride[d] * (size[d] - 1);
            coord[d] = 0;
        }
    }
}

// The family joints of one target's passes, F_e for outcome e of the target, record by record: the
// block of (record, pass) holds the record's cells. In doubles until a pass comes from a tree that
// propagated in long double; then all of it in long double, the earlier passes converted exactly.
class PassJoints {
public:
    void Reset(const std::vector<size_t>& cells, int passes) {
        offset_.assign(cells.size() + 1, 0);
        cells_ = cells;
        for (size_t a = 0; a < cells.size(); ++a) offset_[a + 1] = offset_[a] + cells[a] * static_cast<size_t>(passes);
        wide_ = false;
        narrow_.assign(offset_.back(), 0.0);
        wideValues_.clear();
    }
    void Widen() {
        if (wide_) return;
        wideValues_.assign(narrow_.begin(), narrow_.end());
        std::vector<double>().swap(narrow_);
        wide_ = true;
    }
    bool IsWide() const { return wide_; }
    size_t Cells(int a) const { return cells_[static_cast<size_t>(a)]; }
    template <class T>
    T* Block(int a, int e) {
        const size_t at = offset_[static_cast<size_t>(a)] + cells_[static_cast<size_t>(a)] * static_cast<size_t>(e);
        if constexpr (std::is_same_v<T, double>) {
            return narrow_.data() + at;
        } else {
            return wideValues_.data() + at;
        }
    }

private:
    std::vector<size_t> offset_, cells_;
    bool wide_ = false;
    std::vector<double> narrow_;
    std::vector<long double> wideValues_;
};

// What the coefficients of a joint G over a record's table are made of, cell by cell: x = G(cell), u
// the joint of the row's other cells per unit of their entries, r the joint of the other rows. The
// sums over the other cells and the other rows are taken as sums of the values before and after the
// cell, never as a difference: a cell near 1 would otherwise leave them as the difference of two
// numbers that agree in most of their digits (a row (1e-15, 1 - 1e-15) loses a fifth of u, one of
// (2e-16, 1) all of it). value(i) gives G's cells, invOthers(i) is 1 / (the row's other entries).
template <class T>
class JointTerms {
public:
    // The masses of the rows and their sums after each; the total. scratch holds 2 * (rows + 1) + m + 1.
    template <class Value>
    T Start(Value&& value, int rows, int m, T* scratch) {
        rowMass_ = scratch;
        laterRows_ = scratch + rows + 1;
        laterInRow_ = laterRows_ + rows + 1;
        for (int r = 0; r < rows; ++r) {
            T mass = 0;
            for (int i = r * m; i < (r + 1) * m; ++i) mass += value(i);
            rowMass_[r] = mass;
        }
        laterRows_[rows] = 0;
        for (int r = rows - 1; r >= 0; --r) laterRows_[r] = laterRows_[r + 1] + rowMass_[r];
        earlierRows_ = 0;
        m_ = m;
        return laterRows_[0];
    }
    // Before the cells of row r, in order.
    template <class Value>
    void Row(Value&& value, int r) {
        if (r > 0) earlierRows_ += rowMass_[r - 1];
        rest_ = earlierRows_ + laterRows_[r + 1];
        const int start = r * m_;
        laterInRow_[m_] = 0;
        for (int k = m_ - 1; k >= 0; --k) laterInRow_[k] = laterInRow_[k + 1] + value(start + k);
        earlierInRow_ = 0;
    }
    // Cell k of the row, in order: x, u, r.
    void Cell(T x, int k, T invOthers, T& u, T& r) {
        u = (earlierInRow_ + laterInRow_[k + 1]) * invOthers;
        r = rest_;
        earlierInRow_ += x;
    }

private:
    T* rowMass_ = nullptr;
    T* laterRows_ = nullptr;
    T* laterInRow_ = nullptr;
    T earlierRows_ = 0, rest_ = 0, earlierInRow_ = 0;
    int m_ = 1;
};

// The coefficients and derivatives of one record's cells for every pass, from the passes' family
// joints F_e (pass after pass in f), computed in T; true when some coefficient computed in long double
// is lost as a double. family (null to skip) gets the joint summed over the passes, divided by its sum.
//
// With x, u, r the terms of F_e at a cell θ, S its row's sum: a = x/θ − u and b = u·S + r. c and d
// are those of the sum F of the passes, P(e) as a function of θ. The derivative
// (a·d − b·c) / (θ·c + d)² would be, taken from the coefficients, the difference of two of them that
// agree in most digits wherever P(e) is small beside them (a cell near 1 whose alternatives the
// evidence favours), 0 included. With x', u', r' the terms of G_e = F − F_e, the joint of the other
// outcomes,
//     a·d − b·c = [x·(u'·S + r')/θ + r·u'] − [u·(x'·S/θ + r') + r·x'/θ],
// two sums of non-negative terms, so that the one subtraction left loses only what the derivative's
// own size beside them asks; the denominator at θ is P(e)², P(e) the total of F. G_e is F − F_e
// cell by cell where F_e is not the largest of the passes at the cell, and so at most half of F:
// the difference then keeps the digits of the sum. Where it is the largest, G_e is the sum of the
// other passes, kept beside F as they are added.
template <class T, class In>
bool RecordCoefficients(const QUV_doubleMatrix& theta, const In* f, int passes, QUV_sensitivityTarget& target, int h,
                        bool checkLost, std::vector<T>& scratch, std::vector<int>& top, QUV_doubleMatrix* family) {
    const int n = theta.GetSize();
    const int m = theta.GetDimensionSize(theta.GetNumberOfDimensions() - 1);
    if (m <= 0 || n <= 0) return false;
    const int rows = n / m;
    const size_t cells = static_cast<size_t>(n);
    const size_t rowScratch = 2 * (static_cast<size_t>(rows) + 1) + static_cast<size_t>(m) + 1;
    scratch.resize(5 * cells + 2 * rowScratch);
    T* invOthers = scratch.data();
    T* rowSum = invOthers + cells;  // per cell: its row's sum
    T* total = rowSum + cells;      // F
    T* largest = total + cells;     // the largest pass at the cell
    T* others = largest + cells;    // the sum of the other passes
    T* termScratch = others + cells;
    top.assign(cells, 0);
    // What the table fixes: per cell 1 / the sum of the other entries of its row, per row its sum.
    for (int r = 0; r < rows; ++r) {
        const int start = r * m;
        T sum = 0;
        for (int k = m - 1; k >= 0; --k) {
            invOthers[start + k] = sum;  // the entries after it, for now
            sum += static_cast<T>(theta.ValueAt(start + k));
        }
        T earlier = 0;
        for (int k = 0; k < m; ++k) {
            const T t = static_cast<T>(theta.ValueAt(start + k));
            invOthers[start + k] = T(1) / (earlier + invOthers[start + k]);
            rowSum[start + k] = sum;
            earlier += t;
        }
    }
    for (size_t i = 0; i < cells; ++i) {
        largest[i] = static_cast<T>(f[i]);
        others[i] = 0;
    }
    for (int e = 1; e < passes; ++e) {
        const In* fe = f + static_cast<size_t>(e) * cells;
        for (size_t i = 0; i < cells; ++i) {
            const T x = static_cast<T>(fe[i]);
            if (x > largest[i]) {
                others[i] += largest[i];
                largest[i] = x;
                top[i] = e;
            } else {
                others[i] += x;
            }
        }
    }
    for (size_t i = 0; i < cells; ++i) total[i] = largest[i] + others[i];

    bool lost = false;
    auto lostAsDouble = [&](T x, T scale) {
        if constexpr (std::is_same_v<T, double>) {
            return false;
        } else {
            return checkLost && LostAsDouble(x, scale);
        }
    };
    // c and d: those of F.
    JointTerms<T> all;
    auto totalAt = [&](int i) { return total[i]; };
    const T pe = all.Start(totalAt, rows, m, termScratch);
    QUV_doubleMatrix& c = target.coeffC[static_cast<size_t>(h)];
    QUV_doubleMatrix& d = target.coeffD[static_cast<size_t>(h)];
    c = theta;
    d = theta;
    for (int r = 0; r < rows; ++r) {
        all.Row(totalAt, r);
        for (int k = 0; k < m; ++k) {
            const int i = r * m + k;
            T u, rest;
            const T x = total[i];
            all.Cell(x, k, invOthers[i], u, rest);
            const T q = x / static_cast<T>(theta.ValueAt(i));
            const T ci = q - u, di = u * rowSum[i] + rest;
            c.At(i) = static_cast<double>(ci);
            d.At(i) = static_cast<double>(di);
            lost = lost || lostAsDouble(ci, std::max(std::fabs(q), std::fabs(u))) || lostAsDouble(di, std::max(std::fabs(u), pe));
        }
    }
    if (family) {
        *family = theta;
        for (size_t i = 0; i < cells; ++i) family->At(static_cast<int>(i)) = pe > 0 ? static_cast<double>(total[i] / pe) : 0.0;
    }
    const T pe2 = pe * pe;
    JointTerms<T> own, rest;
    T* otherScratch = termScratch + rowScratch;
    for (int e = 0; e < passes; ++e) {
        const In* fe = f + static_cast<size_t>(e) * cells;
        auto ownAt = [&](int i) { return static_cast<T>(fe[i]); };
        auto restAt = [&](int i) { return top[static_cast<size_t>(i)] == e ? others[i] : total[i] - static_cast<T>(fe[i]); };
        const T mass = own.Start(ownAt, rows, m, termScratch);
        rest.Start(restAt, rows, m, otherScratch);
        QUV_sensitivityOutcome& o = target.outcomes[static_cast<size_t>(e)];
        QUV_doubleMatrix& a = o.coeffA[static_cast<size_t>(h)];
        QUV_doubleMatrix& b = o.coeffB[static_cast<size_t>(h)];
        QUV_doubleMatrix& der = o.derivatives[static_cast<size_t>(h)];
        a = theta;
        b = theta;
        der = theta;
        for (int r = 0; r < rows; ++r) {
            own.Row(ownAt, r);
            rest.Row(restAt, r);
            for (int k = 0; k < m; ++k) {
                const int i = r * m + k;
                const T s = static_cast<T>(theta.ValueAt(i));
                const T x = ownAt(i), xo = restAt(i);
                T u, ro, uo, rr;
                own.Cell(x, k, invOthers[i], u, rr);
                rest.Cell(xo, k, invOthers[i], uo, ro);
                const T q = x / s, qo = xo / s;
                const T ai = q - u, bi = u * rowSum[i] + rr;
                a.At(i) = static_cast<double>(ai);
                b.At(i) = static_cast<double>(bi);
                const T plus = q * (uo * rowSum[i] + ro) + rr * uo;
                const T minus = u * (qo * rowSum[i] + ro) + rr * qo;
                der.At(i) = static_cast<double>((plus - minus) / pe2);
                lost = lost || lostAsDouble(ai, std::max(std::fabs(q), std::fabs(u))) ||
                       lostAsDouble(bi, std::max(std::fabs(u), mass));
            }
        }
    }
    return lost;
}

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
        // are known once the first pass has shaped them).
        std::vector<FamilyPlan> plans(static_cast<size_t>(records));
        std::vector<size_t> cells(static_cast<size_t>(records), 0);
        PassJoints joints;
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
                for (int a = 0; a < records; ++a) {
                    const int h = view.GetHandle(a);
                    FamilyPlan& plan = plans[static_cast<size_t>(a)];
                    if (h < 0 || h >= handles || !PlanFamily(tree, view, a, plan) ||
                        !tree.GetClique(plan.clique).potential.HasValues()) {
                        plan.clique = -1;
                        continue;
                    }
                    cells[static_cast<size_t>(a)] = static_cast<size_t>(view.GetTable(a)->GetSize());
                }
                joints.Reset(cells, passes);
            }
            for (int a = 0; a < records; ++a) {
                const FamilyPlan& plan = plans[static_cast<size_t>(a)];
                if (plan.clique < 0) continue;
                const bool wide = tree.GetClique(plan.clique).potential.IsWide();
                if (wide) joints.Widen();
                if (joints.IsWide()) {
                    long double* out = joints.Block<long double>(a, e);
                    if (wide) {
                        ReadFamilyJoint<long double>(tree, plan, out, cells[static_cast<size_t>(a)]);
                    } else {
                        ReadFamilyJoint<double>(tree, plan, out, cells[static_cast<size_t>(a)]);
                    }
                } else {
                    ReadFamilyJoint<double>(tree, plan, joints.Block<double>(a, e), cells[static_cast<size_t>(a)]);
                }
            }
        }
        if (impossible && zeroCount) {
            for (int a = 0; a < records; ++a) {
                if (view.GetHandle(a) >= 0 && view.GetEvidence(a) < 0) view.ReportZeroPotential(a);
            }
            return -43;
        }
        bool lost = false;
        std::vector<double> narrowScratch;
        std::vector<long double> wideScratch, converted;
        std::vector<int> top;
        for (int a = 0; a < records; ++a) {
            if (plans[static_cast<size_t>(a)].clique < 0) continue;
            const int h = view.GetHandle(a);
            const QUV_doubleMatrix& theta = *view.GetTable(a);
            QUV_doubleMatrix* family = a == k ? &target.family : nullptr;
            // Products of small numbers (the square of a small P(e)) leave the range of doubles long
            // before the derivative does: the record is then taken again in long double. Joints a tree
            // computed in long double are taken in it at once: their conversion to doubles would lose
            // digits where no flag the watch reads rises.
            if (joints.IsWide()) {
                lost = RecordCoefficients<long double>(theta, joints.Block<long double>(a, 0), passes, target, h, true,
                                                       wideScratch, top, family) ||
                       lost;
                continue;
            }
            QUV_rangeWatch watch;
            bool wide = false;
            do {
                if (wide) {
                    const double* f = joints.Block<double>(a, 0);
                    converted.assign(f, f + cells[static_cast<size_t>(a)] * static_cast<size_t>(passes));
                    RecordCoefficients<long double>(theta, converted.data(), passes, target, h, false, wideScratch, top,
                                                    family);
                } else {
                    RecordCoefficients<double>(theta, joints.Block<double>(a, 0), passes, target, h, false,
                                               narrowScratch, top, family);
                }
            } while (QUV_widenIfLost(watch, wide));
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
    QUV_summarizeSensitivity(*result);
    out = std::move(result);
    return 0;
}
