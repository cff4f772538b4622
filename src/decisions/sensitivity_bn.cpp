// Sensitivity coefficients of a Bayesian network, read from calibrated join-tree potentials.
//
// Per target and component, one propagation per target outcome e gives every family's joint with the
// evidence and that outcome, F(cell) = P(configuration of the node and its parents, t = e, e). Under
// proportional co-variation its linear form in a cell θ is (per run of the node's outcomes for one
// parent configuration, with M the run's mass, x = F(cell), s = θ at the current table, P the total)
//     joint(θ) = x·θ/s + u·(1 - θ) + (P - M),   u = (M - x) / (1 - s),
// so slope = x/s - u and intercept = u + P - M, where M - x, 1 - s and P - M are taken as the sums of
// the other cells, the row's other entries and the other runs, and the 1 of the intercept as the
// row's sum (FillCoefficients). These are linear in F, so the sums over the outcomes are the
// coefficients of P(e), the denominator. A cell at 0, and one at 1 whose row holds nothing else,
// divides by zero on purpose (IEEE NaN): its row has nothing to move proportionally.
//
// The coefficients are probabilities themselves. They are computed in the numbers the join tree
// propagated in: in long double where products in doubles lost digits (the tree was widened), and a
// coefficient below the smallest normal double is then stored as the nearest subnormal, with the
// digits that holds. One that no double holds at all (a value that stands out from the rounding of
// its terms but lies below 2^-1075, or one beyond the largest double) fails the analysis: 0 there
// would read as a joint that cannot happen. The derivatives are (a·d − b·c) / (θ·c + d)²
// taken from the terms the coefficients are made of rather than from the rounded coefficients
// (FillDerivatives), again in long double where the products in doubles lost digits.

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

// The joint of a family, F: what a propagation leaves in a clique, which holds probabilities
// themselves (the coefficients are in their units), summed cell by cell in the potential's kind of
// numbers.
template <class T>
void ReadFamilyJoint(const QUV_jtPotential& potential, const std::vector<int64_t>& stride, const std::vector<int>& size,
                     int64_t base, std::vector<T>& f) {
    const T* pot = potential.Values<T>();
    const int64_t count = potential.GetCount();
    const int dims = static_cast<int>(size.size());
    std::vector<int> coord(size.size(), 0);
    int64_t at = base;
    // The first dimension of a potential varies fastest.
    for (int64_t i = 0; i < count; ++i) {
        f[static_cast<size_t>(at)] += pot[i];
        for (int d = 0; d < dims; ++d) {
            if (++coord[d] < size[d]) {
                at += stride[d];
                break;
            }
            at -= stride[d] * (size[d] - 1);
            coord[d] = 0;
        }
    }
}

// A family joint in doubles, or in long double when the tree propagated in long double.
struct FamilyJointValues {
    bool wide = false;
    std::vector<double> narrow;
    std::vector<long double> wideValues;

    size_t size() const { return wide ? wideValues.size() : narrow.size(); }
    long double At(size_t i) const { return wide ? wideValues[i] : narrow[i]; }
};

// The record's table position of every cell of a clique that holds the record's unobserved family;
// false when the family cannot be placed (a member neither in the clique nor observed).
bool FamilyJoint(const QUV_joinTree& tree, const QUV_jtModelView& view, int a, FamilyJointValues& f) {
    const QUV_samplingNode* record = (*view.GetModel())[a];
    const QUV_doubleMatrix* table = record->GetTable();
    if (!table || table->GetSize() == 0) return false;
    // Family members in table dimension order: the parents, then the record.
    std::vector<const QUV_samplingNode*> family(record->parents.begin(), record->parents.end());
    family.push_back(record);
    if (static_cast<int>(family.size()) != table->GetNumberOfDimensions()) return false;
    const QUV_samplingModel* model = view.GetModel();

    const QUV_jtClique* q = nullptr;
    for (int i = 0; i < tree.GetCliqueCount() && !q; ++i) {
        const QUV_jtClique& c = tree.GetClique(i);
        bool holds = true;
        for (const QUV_samplingNode* m : family) {
            if (m->HasEvidence()) continue;
            bool in = false;
            for (int d = 0; d < c.potMemberCount && !in; ++d) in = m->owner == model && c.potMembers[d] == m->modelIndex;
            holds = holds && in;
        }
        if (holds) q = &c;
    }
    if (!q || !q->potential.HasValues()) return false;

    int64_t base = 0;
    for (size_t j = 0; j < family.size(); ++j) {
        if (family[j]->HasEvidence()) base += static_cast<int64_t>(family[j]->evidence) * table->GetStride(static_cast<int>(j));
    }
    const int dims = q->potMemberCount;
    std::vector<int64_t> stride(dims > 0 ? dims : 1, 0);
    std::vector<int> size(dims > 0 ? dims : 1, 1);
    for (int d = 0; d < dims; ++d) {
        size[d] = q->potential.GetDimensionSize(d);
        for (size_t j = 0; j < family.size(); ++j) {
            if (!family[j]->HasEvidence() && family[j]->modelIndex == q->potMembers[d]) stride[d] = table->GetStride(static_cast<int>(j));
        }
    }
    const size_t cells = static_cast<size_t>(table->GetSize());
    f.wide = q->potential.IsWide();
    if (f.wide) {
        f.wideValues.assign(cells, 0.0L);
        ReadFamilyJoint<long double>(q->potential, stride, size, base, f.wideValues);
    } else {
        f.narrow.assign(cells, 0.0);
        ReadFamilyJoint<double>(q->potential, stride, size, base, f.narrow);
    }
    return true;
}

// Sums of the values of a run of n cells (stride 1) from each position to the end: out[i] = v[i] + ... +
// v[n - 1], out[n] = 0. Sums of non-negative terms, which lose no digit to cancellation.
template <class T, class Value>
void SuffixSums(Value&& v, int n, std::vector<T>& out) {
    out.assign(static_cast<size_t>(n) + 1, T(0));
    for (int i = n - 1; i >= 0; --i) out[static_cast<size_t>(i)] = out[static_cast<size_t>(i) + 1] + static_cast<T>(v(i));
}

// What the coefficients of a node's cells are made of, for one outcome's pass, cell by cell: the family
// joint x, the share u of the row's other cells per unit of their entries, the joint of the other
// rows; and the sum of the joint, at the current tables, in the units of the coefficients.
struct CellTerms {
    std::vector<long double> x, u, rest;
    long double mass = 0.0L;
    // Whether they were computed in long double, from a tree that propagated in it.
    bool wide = false;
};

// slope and intercept of every cell from the family joint f, computed in T, with the terms they are
// made of; true when some coefficient computed in long double is lost as a double.
//
// What the cells other than the one that moves hold, (M - x) of the joint and (1 - s) of the row, is
// taken as the sum of those other cells, never as a difference: a cell near 1 would otherwise leave
// both as the difference of two numbers that agree in most of their digits, and their quotient u
// with an error of the order of the rounding of M over 1 - s (a row (1e-15, 1 - 1e-15) loses a fifth
// of u, one of (2e-16, 1) all of it, as 1 - s is 0). The sum of the other runs, P - M, is taken so
// too. Each is the sum of the terms before the cell and of those after it; in exact arithmetic, for a
// row that sums to 1, the same numbers as the differences.
template <class T, class Joint>
bool FillCoefficients(const Joint& f, const QUV_doubleMatrix& theta, QUV_doubleMatrix& slope,
                      QUV_doubleMatrix& intercept, CellTerms& terms) {
    bool lost = false;
    const size_t cells = static_cast<size_t>(theta.GetSize());
    terms.x.assign(cells, 0.0L);
    terms.u.assign(cells, 0.0L);
    terms.rest.assign(cells, 0.0L);
    terms.mass = 0.0L;
    terms.wide = !std::is_same_v<T, double>;
    const int m = theta.GetDimensionSize(theta.GetNumberOfDimensions() - 1);
    if (m <= 0) return false;
    const int runs = theta.GetSize() / m;
    auto x = [&](int i) { return static_cast<T>(f[static_cast<size_t>(i)]); };
    // The mass of every run, and the sums of those after each.
    std::vector<T> runMass(static_cast<size_t>(runs), T(0));
    for (int r = 0; r < runs; ++r) {
        for (int i = r * m; i < (r + 1) * m; ++i) runMass[static_cast<size_t>(r)] += x(i);
    }
    std::vector<T> laterRuns, laterJoint, laterTheta;
    SuffixSums<T>([&](int r) { return runMass[static_cast<size_t>(r)]; }, runs, laterRuns);
    const T total = laterRuns[0];
    terms.mass = total;
    T earlierRuns = 0;
    for (int r = 0; r < runs; ++r) {
        const int start = r * m;
        const T rest = earlierRuns + laterRuns[static_cast<size_t>(r) + 1];
        SuffixSums<T>([&](int k) { return x(start + k); }, m, laterJoint);
        SuffixSums<T>([&](int k) { return static_cast<T>(theta.ValueAt(start + k)); }, m, laterTheta);
        const T rowSum = laterTheta[0];
        T earlierJoint = 0, earlierTheta = 0;
        for (int k = 0; k < m; ++k) {
            const int i = start + k;
            const T xi = x(i);
            const T t = theta.ValueAt(i);
            const T q = xi / t;
            const T u = (earlierJoint + laterJoint[static_cast<size_t>(k) + 1]) /
                        (earlierTheta + laterTheta[static_cast<size_t>(k) + 1]);
            const T a = q - u;
            // The other cells keep the row's sum as it is, which for a row read as it is (one that
            // sums to 1 but for rounding) may differ from 1 by a rounding: at the current value the
            // line passes through the joint itself.
            const T b = u * rowSum + rest;
            slope.At(i) = static_cast<double>(a);
            intercept.At(i) = static_cast<double>(b);
            terms.x[static_cast<size_t>(i)] = xi;
            terms.u[static_cast<size_t>(i)] = u;
            terms.rest[static_cast<size_t>(i)] = rest;
            if constexpr (!std::is_same_v<T, double>) {
                lost = lost || LostAsDouble(a, std::max(std::fabs(q), std::fabs(u))) ||
                       LostAsDouble(b, std::max(std::fabs(u), total));
            }
            earlierJoint += xi;
            earlierTheta += t;
        }
        earlierRuns += runMass[static_cast<size_t>(r)];
    }
    return lost;
}

// slope[h], intercept[h] for every record a with a node, and terms[a] what they are made of; a record
// whose family cannot be placed keeps empty tables. lost is set when a coefficient cannot be held in a
// double.
void LinearCoefficients(const QUV_joinTree& tree, const QUV_jtModelView& view, std::vector<QUV_doubleMatrix>& slope,
                        std::vector<QUV_doubleMatrix>& intercept, std::vector<CellTerms>& terms, bool& lost) {
    FamilyJointValues f;
    for (int a = 0; a < view.GetNodeCount(); ++a) {
        const int h = view.GetHandle(a);
        if (h < 0 || h >= static_cast<int>(slope.size())) continue;
        if (!FamilyJoint(tree, view, a, f)) continue;
        const QUV_doubleMatrix& theta = *view.GetTable(a);
        QUV_doubleMatrix& s = slope[h];
        QUV_doubleMatrix& b = intercept[h];
        s = theta;
        b = theta;
        // From a joint in doubles whose products kept their digits the coefficients keep theirs: x/θ
        // and (M − x)/(1 − θ) are at least as large as their numerators, and a difference that falls
        // among the subnormal numbers is exact.
        if (f.wide) {
            lost = FillCoefficients<long double>(f.wideValues, theta, s, b, terms[static_cast<size_t>(a)]) || lost;
        } else {
            FillCoefficients<double>(f.narrow, theta, s, b, terms[static_cast<size_t>(a)]);
        }
    }
}

// The derivative of every cell for every outcome e, (a·d − b·c) / (θ·c + d)², in T into der[e]. At the
// table's current value θ·c + d is P(e), D, the sum of the passes' masses. Taken from the coefficients,
// it would be the difference of two of them that agree in most digits wherever P(e) is small beside
// them (a cell near 1 whose alternatives the evidence favours), 0 included, and so would the
// numerator wherever the derivative is small beside its terms. With x, u, r the terms of pass e (the
// cell's joint, u, the other rows' joint), x', u', r' their sums over the other outcomes' passes and S
// the row's sum,
//     a·d − b·c = [x·(u'·S + r')/θ + r·u'] − [u·(x'·S/θ + r') + r·x'/θ],
// two sums of non-negative terms, so that the one subtraction left loses only what the derivative's
// own size relative to them asks.
template <class T>
void FillDerivatives(const QUV_doubleMatrix& theta, const std::vector<const CellTerms*>& passes,
                     const std::vector<QUV_doubleMatrix*>& der, std::vector<long double>& scratch) {
    const size_t k = passes.size();
    const int m = theta.GetDimensionSize(theta.GetNumberOfDimensions() - 1);
    if (m <= 0) return;
    T pe = 0;
    for (const CellTerms* t : passes) pe += static_cast<T>(t->mass);
    // The sums of x, u and r over the passes after each, per cell.
    scratch.assign(3 * (k + 1), 0.0L);
    long double* laterX = scratch.data();
    long double* laterU = laterX + (k + 1);
    long double* laterR = laterU + (k + 1);
    T rowSum = 0;
    for (int i = 0; i < theta.GetSize(); ++i) {
        if (i % m == 0) {
            rowSum = 0;
            for (int j = i + m - 1; j >= i; --j) rowSum += static_cast<T>(theta.ValueAt(j));
        }
        const size_t c = static_cast<size_t>(i);
        for (size_t e = k; e-- > 0;) {
            laterX[e] = laterX[e + 1] + passes[e]->x[c];
            laterU[e] = laterU[e + 1] + passes[e]->u[c];
            laterR[e] = laterR[e + 1] + passes[e]->rest[c];
        }
        const T s = theta.ValueAt(i);
        T earlierX = 0, earlierU = 0, earlierR = 0;
        for (size_t e = 0; e < k; ++e) {
            const T x = static_cast<T>(passes[e]->x[c]), u = static_cast<T>(passes[e]->u[c]);
            const T r = static_cast<T>(passes[e]->rest[c]);
            const T xo = earlierX + static_cast<T>(laterX[e + 1]), uo = earlierU + static_cast<T>(laterU[e + 1]);
            const T ro = earlierR + static_cast<T>(laterR[e + 1]);
            const T plus = x * (uo * rowSum + ro) / s + r * uo;
            const T minus = u * (xo * rowSum / s + ro) + r * xo / s;
            der[e]->At(i) = static_cast<double>((plus - minus) / (pe * pe));
            earlierX += x;
            earlierU += u;
            earlierR += r;
        }
    }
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
    for (int k = 0; k < view.GetNodeCount(); ++k) {
        const int t = view.GetHandle(k);
        if (t < 0 || !view.IsTarget(k)) continue;
        auto found = result.targets.find(t);
        if (found == result.targets.end()) {
            found = result.targets.emplace(t, QUV_sensitivityTarget{}).first;
            found->second.Resize(view.GetNumberOfOutcomes(k), handles);
        }
        QUV_sensitivityTarget& target = found->second;
        QUV_joinTree tree(view);
        if (!tree.Build(0)) return -42;
        tree.AssignFamilies();
        auto holding = tree.CliquesOf(k);
        if (holding.empty()) return -42;
        QUV_jtClique* root = holding[0];
        // Each outcome's pass gives P(t = e, e) as a function of every cell; their sum is P(e), so the
        // denominator needs no propagation of its own.
        FamilyJointValues f;
        std::vector<long double> family;
        std::vector<long double> scratch;
        // Per outcome's pass and record, what its coefficients are made of.
        std::vector<std::vector<CellTerms>> terms(target.outcomes.size(),
                                                  std::vector<CellTerms>(static_cast<size_t>(view.GetNodeCount())));
        bool lost = false;
        // The passes' masses P(t = e, evidence) sum to P(evidence): 0 for all of them is evidence that
        // cannot happen, which leaves the posterior without a value to differentiate. A component
        // without evidence has none that could fail.
        bool impossible = false;
        for (int a = 0; a < view.GetNodeCount(); ++a) impossible = impossible || view.GetEvidence(a) >= 0;
        for (int e = 0; e < static_cast<int>(target.outcomes.size()); ++e) {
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
            QUV_sensitivityOutcome& o = target.outcomes[e];
            LinearCoefficients(tree, view, o.coeffA, o.coeffB, terms[static_cast<size_t>(e)], lost);
            if (FamilyJoint(tree, view, k, f)) {
                family.resize(f.size(), 0.0L);
                for (size_t i = 0; i < f.size(); ++i) family[i] += f.At(i);
            }
        }
        if (impossible && zeroCount) {
            for (int a = 0; a < view.GetNodeCount(); ++a) {
                if (view.GetHandle(a) >= 0 && view.GetEvidence(a) < 0) view.ReportZeroPotential(a);
            }
            return -43;
        }
        for (long double x : family) lost = lost || LostAsDouble(x, x);
        if (lost) {
            QUV_network* net = model.GetNetwork();
            if (net) {
                net->GetLogger().Log(-42, "ERROR: a probability that sensitivity analysis works with lies below the "
                                          "smallest subnormal double or above the largest double, where no double "
                                          "holds it");
            }
            return -42;
        }
        if (!family.empty()) {
            target.family = *view.GetTable(k);
            for (size_t i = 0; i < family.size(); ++i) target.family.At(static_cast<int>(i)) = static_cast<double>(family[i]);
        }
        for (int l = 0; l < view.GetNodeCount(); ++l) {
            const int h = view.GetHandle(l);
            if (h < 0 || h >= handles) continue;
            bool complete = !target.outcomes.empty();
            for (const QUV_sensitivityOutcome& o : target.outcomes) complete = complete && o.coeffA[h].GetSize() > 0;
            if (!complete) continue;
            target.coeffC[h] = target.outcomes[0].coeffA[h];
            target.coeffD[h] = target.outcomes[0].coeffB[h];
            for (size_t e = 1; e < target.outcomes.size(); ++e) {
                target.coeffC[h].Add(target.outcomes[e].coeffA[h]);
                target.coeffD[h].Add(target.outcomes[e].coeffB[h]);
            }
            const QUV_doubleMatrix& theta = *view.GetTable(l);
            std::vector<const CellTerms*> passes;
            std::vector<QUV_doubleMatrix*> derivatives;
            for (size_t e = 0; e < target.outcomes.size(); ++e) {
                passes.push_back(&terms[e][static_cast<size_t>(l)]);
                QUV_doubleMatrix& der = target.outcomes[e].derivatives[h];
                der = theta;
                derivatives.push_back(&der);
            }
            // Products of small numbers (the square of a small P(e)) leave the range of doubles long
            // before the derivative does. Terms computed in long double are taken in it at once: their
            // conversion to doubles would lose digits where no flag the watch reads rises.
            QUV_rangeWatch watch;
            bool wide = false;
            for (const CellTerms* t : passes) wide = wide || t->wide;
            do {
                if (wide) {
                    FillDerivatives<long double>(theta, passes, derivatives, scratch);
                } else {
                    FillDerivatives<double>(theta, passes, derivatives, scratch);
                }
            } while (QUV_widenIfLost(watch, wide));
        }
        tree.ReleaseCliques();
    }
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

// Why no target is left to analyse, in the log with -3: each target and what ruled it out (evidence
// entered on it, or an outcome the evidence makes certain, whose posterior then cannot move), or that
// no node is a target. certain[h] is the outcome the build found node h certain of (-1 for none).
void LogNoTargetLeft(QUV_network& net, const std::vector<int>& targets, const std::vector<int>& certain) {
    std::string reasons;
    for (int h : targets) {
        const QUV_node* node = net.GetNode(h);
        if (!reasons.empty()) reasons += "; ";
        reasons += node->GetId();
        const QUV_nodeVal* value = node->GetValue();
        const int outcome = h < static_cast<int>(certain.size()) ? certain[static_cast<size_t>(h)] : -1;
        if (value->IsFlagSet(QUV_VALUE_EVIDENCE)) {
            reasons += value->IsControlled() ? " holds a controlled value" : " holds evidence";
        } else if (outcome >= 0) {
            const QUV_idArray* ids = node->GetDefinition()->GetOutcomeIds();
            reasons += " is certain to be ";
            reasons += ids && outcome < ids->GetSize() ? ids->At(outcome) : std::to_string(outcome);
            reasons += " given the evidence";
        } else {
            reasons += " has no posterior to differentiate";
        }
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
        if (!node->IsTarget() || node->GetValue()->HasEvidence()) continue;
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
