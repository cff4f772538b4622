// Pearl's polytree algorithm with a collect and a distribute pass per connected part.

#include "inference/polytree.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "core/scaled_arithmetic.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "inference/bn_algorithms.h"
#include "inference/component_model.h"
#include "inference/component_model_list.h"
#include "inference/message_rows.h"

namespace {

struct PolyNode {
    int n = 0;
    const double* table = nullptr;
    std::vector<double> fixedTable;     // a controlled node's: certainty of its controlled outcome
    std::vector<int> parents, children;
    std::vector<int> parentOutcomes;
    std::vector<int> slotInParent, slotInChild;
    std::vector<double> evidence;       // indicator, likelihoods or ones
    QUV_messageRows lambdaMessages;     // [child][own outcome]
    QUV_messageRows piMessages;         // [parent][parent outcome]
    // The smallest positive table entry (1 for none), found when first needed (-1 until then).
    mutable double tableSmallest = -1.0;
};

class Polytree {
public:
    explicit Polytree(QUV_network& net) : net_(net), nodes_(net.GetSlotCount()) {}

    void Build() {
        QUV_samplingModel::BuildEquationTables(net_);
        for (int h = net_.GetFirstNode(); h >= 0; h = net_.GetNextNode(h)) {
            const QUV_node* node = net_.GetNode(h);
            PolyNode& x = nodes_[h];
            const QUV_doubleMatrix* table = net_.GetInferenceTable(h);
            // An equation node takes part through its discretized table, one state per interval.
            const QUV_nodeDef* def = node->GetDefinition();
            x.n = std::max(def->GetType() == QUV_TYPE_EQUATION ? def->GetNumberOfStates() : def->GetNumberOfOutcomes(), 0);
            x.table = table && x.n > 0 ? table->GetData() : nullptr;
            const QUV_nodeVal* value = node->GetValue();
            // A controlled node is an intervention: cut from its parents, so that it neither sends them
            // lambda messages nor takes pi messages from them, and certain of its outcome.
            if (value->IsControlled() && table) {
                x.fixedTable.assign(x.n, 0.0);
                x.fixedTable[value->GetEvidence()] = 1.0;
                x.table = x.fixedTable.data();
            } else {
                // An equation node's table has no dimension for the parents it holds fixed.
                for (int p : node->GetParents()) {
                    if (node->TableHasParent(*net_.GetNode(p))) x.parents.push_back(p);
                }
            }
            for (int c : node->GetChildren()) {
                const QUV_node* child = net_.GetNode(c);
                if (!child->GetValue()->IsControlled() && child->TableHasParent(*node)) x.children.push_back(c);
            }
            x.evidence.assign(x.n, 1.0);
            if (value->HasEvidence()) {
                const int e = node->GetEvidenceState();
                for (int k = 0; k < x.n; ++k) x.evidence[k] = k == e ? 1.0 : 0.0;
            }
            // Likelihoods beside an outcome that other evidence forces still weigh it: a zero there
            // makes the evidence impossible.
            if (value->IsFlagSet(QUV_VALUE_VIRTUAL)) {
                std::vector<double> likelihoods;
                if (value->GetVirtualEvidence(likelihoods) == 0 && static_cast<int>(likelihoods.size()) == x.n) {
                    for (int k = 0; k < x.n; ++k) x.evidence[k] *= likelihoods[k];
                }
            }
        }
        for (int h = net_.GetFirstNode(); h >= 0; h = net_.GetNextNode(h)) {
            PolyNode& x = nodes_[h];
            int width = 0;
            for (int p : x.parents) {
                x.parentOutcomes.push_back(nodes_[p].n);
                width = std::max(width, nodes_[p].n);
                const auto& kids = nodes_[p].children;
                x.slotInParent.push_back(static_cast<int>(std::find(kids.begin(), kids.end(), h) - kids.begin()));
            }
            x.piMessages.Assign(x.parents.size(), width);
            x.lambdaMessages.Assign(x.children.size(), x.n);
            for (int c : x.children) {
                const auto& ps = nodes_[c].parents;
                x.slotInChild.push_back(static_cast<int>(std::find(ps.begin(), ps.end(), h) - ps.begin()));
            }
        }
    }

    // Both passes over every connected part; -43 when some belief vanishes.
    int Propagate() {
        const int slots = net_.GetSlotCount();
        std::vector<char> seen(slots, 0);
        std::vector<int> order, towards(slots, -1);
        for (int start : net_.GetTopologicalOrder()) {
            if (seen[start]) continue;
            order.clear();
            order.push_back(start);
            seen[start] = 1;
            for (size_t i = 0; i < order.size(); ++i) {
                const int v = order[i];
                for (const std::vector<int>* list : {&nodes_[v].parents, &nodes_[v].children}) {
                    for (int w : *list) {
                        if (seen[w]) continue;
                        seen[w] = 1;
                        towards[w] = v;
                        order.push_back(w);
                    }
                }
            }
            for (size_t i = order.size(); i-- > 1;) Send(order[i], towards[order[i]]);
            for (int v : order) {
                for (int p : nodes_[v].parents) {
                    if (p != towards[v]) Send(v, p);
                }
                for (int c : nodes_[v].children) {
                    if (c != towards[v]) Send(v, c);
                }
            }
        }
        for (int h = net_.GetFirstNode(); h >= 0; h = net_.GetNextNode(h)) {
            if (!WriteBeliefs(h)) {
                QUV_reportZeroPotential(net_, h, nullptr);
                return -43;
            }
        }
        return 0;
    }

private:
    // pi and lambda of x: products of several messages with table entries whose small entries need
    // not meet where the others are large. They are taken in double and kept there (piNarrow_,
    // lambdaNarrow_) unless a message they read is held in long double or a product may have come so
    // near the subnormal range that it lost bits or rounded to 0; then they are taken in long double
    // (piWide_, lambdaWide_), whose exponent range holds any product of doubles. Doubles serve all but
    // such rare tables, at their speed.
    //
    // A product in double that may have lost bits is one below 2^-969 (kNearSubnormal): a sum with
    // none below it is exact to the rounding of doubles, since terms that lost bits, each below the
    // smallest normal double, are too small beside it to matter. A sum that came out 0 may be one of
    // terms that all rounded to 0, or one of none: it is trusted when every positive term was at least
    // kNearSubnormal (the floor of the sums, a product of the smallest positive factors, says so).
    void ComputePi(const PolyNode& x) const {
        piIsWide_ = x.piMessages.AnyWide() || !PiSums<double>(x, piNarrow_);
        if (piIsWide_) PiSums<long double>(x, piWide_);
    }

    // The smallest positive entry of x's table.
    static double TableSmallest(const PolyNode& x, int size) {
        if (x.tableSmallest < 0.0) x.tableSmallest = QUV_smallestPositive(x.table, size);
        return x.tableSmallest;
    }

    // The product of the smallest positive entries of x's table and of its parents' messages but the
    // one in slot skip (-1: none), which every term of a sum over the parents' configurations is at
    // least; the parents' messages are in doubles.
    double SumFloor(const PolyNode& x, int skip) const {
        double floor = TableSmallest(x, ConfigCount(x) * x.n);
        for (size_t i = 0; i < x.parents.size(); ++i) {
            if (static_cast<int>(i) == skip) continue;
            floor *= QUV_smallestPositive(x.piMessages.Narrow(i), x.parentOutcomes[i]);
        }
        return floor;
    }

    // Entry k of parent i's message: in double from the rows noted by NoteRows, where the caller knows
    // no row is wide, or wherever it is held.
    template <class T>
    T PiEntry(const PolyNode& x, size_t i, int k) const {
        if constexpr (std::is_same_v<T, double>) {
            return rows_[i][k];
        } else {
            return x.piMessages.At(i, k);
        }
    }

    template <class T>
    void NoteRows(const PolyNode& x) const {
        if constexpr (std::is_same_v<T, double>) {
            rows_.resize(x.parents.size());
            for (size_t i = 0; i < x.parents.size(); ++i) rows_[i] = x.piMessages.Narrow(i);
        }
    }

    // The sums of pi into out; with double, false when they may have lost bits.
    template <class T>
    bool PiSums(const PolyNode& x, std::vector<T>& out) const {
        out.assign(static_cast<size_t>(x.n), T(0));
        const int configs = ConfigCount(x);
        std::vector<int>& u = coords_;
        u.assign(x.parents.size(), 0);
        NoteRows<T>(x);
        bool near = false;
        for (int c = 0; c < configs; ++c) {
            T f = 1;
            for (size_t i = 0; i < u.size(); ++i) f *= PiEntry<T>(x, i, u[i]);
            if (f != T(0)) {
                near = near || f < kNearSubnormal;
                const double* row = x.table + static_cast<size_t>(c) * x.n;
                for (int k = 0; k < x.n; ++k) out[k] += f * row[k];
            }
            Advance(x, u);
        }
        if constexpr (std::is_same_v<T, double>) {
            if (near || NearSubnormal(out)) return false;
            if (HasZero(out)) return SumFloor(x, -1) >= kNearSubnormal;
        }
        return true;
    }

    // The lambda message of x to its parent in slot i, from x's lambda as computed last, into out;
    // with double, false when it may have lost bits.
    template <class T>
    bool LambdaSums(const PolyNode& x, size_t i, int parentOutcomes, std::vector<T>& out) const {
        out.assign(static_cast<size_t>(parentOutcomes), T(0));
        const int configs = ConfigCount(x);
        std::vector<int>& u = coords_;
        u.assign(x.parents.size(), 0);
        NoteRows<T>(x);
        bool near = false, zero = false;
        for (int c = 0; c < configs; ++c) {
            T f = 1;
            for (size_t k = 0; k < u.size(); ++k) {
                if (k != i) f *= PiEntry<T>(x, k, u[k]);
            }
            if (f != T(0)) {
                const double* row = x.table + static_cast<size_t>(c) * x.n;
                T inner = 0;
                for (int s = 0; s < x.n; ++s) inner += Lambda<T>(s) * row[s];
                near = near || f < kNearSubnormal || (inner != T(0) && inner < kNearSubnormal);
                zero = zero || inner == T(0);
                out[u[i]] += f * inner;
            }
            Advance(x, u);
        }
        if constexpr (std::is_same_v<T, double>) {
            if (near || NearSubnormal(out)) return false;
            if (zero || HasZero(out)) {
                const double smallest = QUV_smallestPositive(lambdaNarrow_.data(), x.n);
                return SumFloor(x, static_cast<int>(i)) * smallest >= kNearSubnormal;
            }
        }
        return true;
    }

    // Entry s of lambda as computed last.
    template <class T>
    T Lambda(int s) const {
        if constexpr (std::is_same_v<T, double>) {
            return lambdaNarrow_[s];
        } else {
            return lambdaIsWide_ ? lambdaWide_[s] : lambdaNarrow_[s];
        }
    }

    // lambda of x, leaving out the child in slot skip (-1: none).
    void ComputeLambda(const PolyNode& x, int skip) const {
        lambdaIsWide_ = x.lambdaMessages.AnyWide() || !LambdaProduct<double>(x, skip, lambdaNarrow_);
        if (lambdaIsWide_) LambdaProduct<long double>(x, skip, lambdaWide_);
    }

    // A product is checked after each factor, so that one that rounded to 0 is caught too.
    template <class T>
    bool LambdaProduct(const PolyNode& x, int skip, std::vector<T>& out) const {
        out.assign(x.evidence.begin(), x.evidence.end());
        bool near = false;
        for (size_t j = 0; j < x.children.size(); ++j) {
            if (static_cast<int>(j) == skip) continue;
            for (int k = 0; k < x.n; ++k) {
                T m;
                if constexpr (std::is_same_v<T, double>) {
                    m = x.lambdaMessages.Narrow(j)[k];
                } else {
                    m = x.lambdaMessages.At(j, k);
                }
                const T before = out[k];
                out[k] *= m;
                near = near || (before != T(0) && m != T(0) && out[k] < kNearSubnormal);
            }
        }
        return !near;
    }

    // pi · lambda, as computed last, into out when both are in double and no product came near the
    // subnormal range; false otherwise.
    bool NarrowBelief(int n, double* out) const {
        if (piIsWide_ || lambdaIsWide_) return false;
        for (int k = 0; k < n; ++k) {
            const double p = piNarrow_[k], l = lambdaNarrow_[k];
            out[k] = p * l;
            if (p != 0.0 && l != 0.0 && out[k] < kNearSubnormal) return false;
        }
        return true;
    }

    // pi · lambda, as computed last, in long double into wide_.
    void WideBelief(int n) const {
        wide_.resize(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            const long double p = piIsWide_ ? piWide_[k] : piNarrow_[k];
            wide_[k] = p * (lambdaIsWide_ ? lambdaWide_[k] : lambdaNarrow_[k]);
        }
    }

    // Whether a positive entry lies near the subnormal range.
    static bool NearSubnormal(const std::vector<double>& v) {
        for (double x : v) {
            if (x != 0.0 && x < kNearSubnormal) return true;
        }
        return false;
    }

    static bool HasZero(const std::vector<double>& v) { return std::find(v.begin(), v.end(), 0.0) != v.end(); }

    static constexpr double kNearSubnormal = QUV_NEAR_SUBNORMAL;

    static int ConfigCount(const PolyNode& x) {
        int configs = 1;
        for (int k : x.parentOutcomes) configs *= k;
        return configs;
    }

    static void Advance(const PolyNode& x, std::vector<int>& u) {
        for (int i = static_cast<int>(u.size()) - 1; i >= 0; --i) {
            if (++u[i] < x.parentOutcomes[i]) return;
            u[i] = 0;
        }
    }

    // Messages are divided by their sum in doubles, which changes no belief and keeps long chains from
    // underflowing; a message taken in long double is stored as QUV_messageRows::Store does, which
    // does the same by a power of two, or kept in long double.
    void Send(int from, int to) {
        PolyNode& x = nodes_[from];
        if (x.n < 1 || !x.table) return;
        for (size_t j = 0; j < x.children.size(); ++j) {
            if (x.children[j] != to) continue;
            // A pi message to a child.
            ComputePi(x);
            ComputeLambda(x, static_cast<int>(j));
            QUV_messageRows& rows = nodes_[to].piMessages;
            const size_t slot = static_cast<size_t>(x.slotInChild[j]);
            double* out = rows.Narrow(slot);
            if (NarrowBelief(x.n, out)) {
                rows.SetNarrow(slot);
                QUV_divideByOwnSum(out, x.n);
            } else {
                WideBelief(x.n);
                rows.Store(slot, wide_.data(), x.n);
            }
            return;
        }
        for (size_t i = 0; i < x.parents.size(); ++i) {
            if (x.parents[i] != to) continue;
            // A lambda message to a parent.
            ComputeLambda(x, -1);
            PolyNode& parent = nodes_[to];
            QUV_messageRows& rows = parent.lambdaMessages;
            const size_t slot = static_cast<size_t>(x.slotInParent[i]);
            if (!lambdaIsWide_ && !x.piMessages.AnyWide() && LambdaSums<double>(x, i, parent.n, messageNarrow_)) {
                double* out = rows.Narrow(slot);
                rows.SetNarrow(slot);
                std::copy(messageNarrow_.begin(), messageNarrow_.end(), out);
                QUV_divideByOwnSum(out, parent.n);
            } else {
                LambdaSums<long double>(x, i, parent.n, wide_);
                rows.Store(slot, wide_.data(), parent.n);
            }
            return;
        }
    }

    bool WriteBeliefs(int h) {
        PolyNode& x = nodes_[h];
        if (x.n < 1 || !x.table) return true;
        QUV_nodeVal* value = net_.GetNode(h)->GetValue();
        QUV_doubleMatrix* m = value->GetMatrixForEdit();
        if (m->GetNumberOfDimensions() != 1 || m->GetDimensionSize(0) != x.n) {
            m->Clear();
            m->AddDimension(x.n);
        }
        double* out = m->GetData();
        ComputePi(x);
        ComputeLambda(x, -1);
        if (NarrowBelief(x.n, out)) {
            double sum = 0.0;
            for (int k = 0; k < x.n; ++k) sum += out[k];
            if (!(sum > 0.0)) {
                value->SetValid(false);
                return false;
            }
            QUV_divideBySum(out, x.n, sum);
        } else {
            // Divided in long double, so that each belief is rounded to a double once.
            WideBelief(x.n);
            long double sum = 0.0L;
            for (int k = 0; k < x.n; ++k) sum += wide_[k];
            if (!(sum > 0.0L)) {
                value->SetValid(false);
                return false;
            }
            for (int k = 0; k < x.n; ++k) out[k] = static_cast<double>(wide_[k] / sum);
        }
        if (value->HasEvidence()) {
            const int e = net_.GetNode(h)->GetEvidenceState();
            for (int k = 0; k < x.n; ++k) out[k] = k == e ? 1.0 : 0.0;
        }
        value->SetValid(true);
        return true;
    }

    QUV_network& net_;
    std::vector<PolyNode> nodes_;
    mutable std::vector<int> coords_;
    mutable std::vector<const double*> rows_;
    mutable std::vector<double> piNarrow_, lambdaNarrow_, messageNarrow_;
    mutable std::vector<long double> piWide_, lambdaWide_, wide_;
    mutable bool piIsWide_ = false, lambdaIsWide_ = false;
};

}  // namespace

int QUV_updateBeliefsPearl(QUV_network& net) {
    if (!net.IsSinglyConnected()) {
        net.GetLogger().Log(-1, "PolyTree algorithm can not be applied to this network, because it is not singly connected.");
        return -1;
    }
    if (net.GetFirstNode() < 0) return 0;
    Polytree tree(net);
    tree.Build();
    return tree.Propagate();
}
