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

namespace {

struct PolyNode {
    int n = 0;
    const double* table = nullptr;
    std::vector<double> fixedTable;     // a controlled node's: certainty of its controlled outcome
    std::vector<int> parents, children;
    std::vector<int> parentOutcomes;
    std::vector<int> slotInParent, slotInChild;
    std::vector<double> evidence;       // indicator, likelihoods or ones
    std::vector<double> lambdaMessages; // [child][own outcome]
    std::vector<double> piMessages;     // the parents' messages, one after the other
    std::vector<int> piOffset;          // start of each parent's message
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
            int offset = 0;
            for (int p : x.parents) {
                x.parentOutcomes.push_back(nodes_[p].n);
                x.piOffset.push_back(offset);
                offset += nodes_[p].n;
                const auto& kids = nodes_[p].children;
                x.slotInParent.push_back(static_cast<int>(std::find(kids.begin(), kids.end(), h) - kids.begin()));
            }
            x.piMessages.assign(offset, 1.0);
            x.lambdaMessages.assign(x.children.size() * x.n, 1.0);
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
        std::vector<double> scratch;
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
    // lambdaNarrow_) unless a product came so near the subnormal range that it may have lost bits;
    // then they are taken again in long double (piWide_, lambdaWide_), whose exponent range holds any
    // product of doubles, and stored scaled so that the largest entry is 1. Doubles serve all but
    // such rare tables, at their speed.
    void ComputePi(const PolyNode& x) const {
        piIsWide_ = !PiSums<double>(x, piNarrow_);
        if (piIsWide_) PiSums<long double>(x, piWide_);
    }

    // The sums of pi into out; with double, false when they may have lost bits.
    template <class T>
    bool PiSums(const PolyNode& x, std::vector<T>& out) const {
        out.assign(static_cast<size_t>(x.n), T(0));
        const int configs = ConfigCount(x);
        std::vector<int>& u = coords_;
        u.assign(x.parents.size(), 0);
        bool near = false;
        for (int c = 0; c < configs; ++c) {
            T f = 1;
            for (size_t i = 0; i < u.size(); ++i) f *= x.piMessages[x.piOffset[i] + u[i]];
            if (f != T(0)) {
                near = near || f < kNearSubnormal;
                const double* row = x.table + static_cast<size_t>(c) * x.n;
                for (int k = 0; k < x.n; ++k) out[k] += f * row[k];
            }
            Advance(x, u);
        }
        return !near && !NearSubnormal(out);
    }

    // The lambda message of x to its parent in slot i, from x's lambda b, into out; with double,
    // false when it may have lost bits.
    template <class T>
    bool LambdaSums(const PolyNode& x, size_t i, const double* b, int parentOutcomes, std::vector<T>& out) const {
        out.assign(static_cast<size_t>(parentOutcomes), T(0));
        const int configs = ConfigCount(x);
        std::vector<int>& u = coords_;
        u.assign(x.parents.size(), 0);
        bool near = false;
        for (int c = 0; c < configs; ++c) {
            T f = 1;
            for (size_t k = 0; k < u.size(); ++k) {
                if (k != i) f *= x.piMessages[x.piOffset[k] + u[k]];
            }
            if (f != T(0)) {
                const double* row = x.table + static_cast<size_t>(c) * x.n;
                T inner = 0;
                for (int s = 0; s < x.n; ++s) inner += static_cast<T>(b[s]) * row[s];
                near = near || f < kNearSubnormal || (inner != T(0) && inner < kNearSubnormal);
                out[u[i]] += f * inner;
            }
            Advance(x, u);
        }
        return !near && !NearSubnormal(out);
    }

    // lambda of x, leaving out the child in slot skip (-1: none).
    void ComputeLambda(const PolyNode& x, int skip) const {
        lambdaIsWide_ = !LambdaProduct<double>(x, skip, lambdaNarrow_);
        if (lambdaIsWide_) LambdaProduct<long double>(x, skip, lambdaWide_);
    }

    template <class T>
    bool LambdaProduct(const PolyNode& x, int skip, std::vector<T>& out) const {
        out.assign(x.evidence.begin(), x.evidence.end());
        bool near = false;
        for (size_t j = 0; j < x.children.size(); ++j) {
            if (static_cast<int>(j) == skip) continue;
            const double* m = x.lambdaMessages.data() + j * x.n;
            for (int k = 0; k < x.n; ++k) {
                const T before = out[k];
                out[k] *= m[k];
                near = near || (before != T(0) && m[k] != 0.0 && out[k] < kNearSubnormal);
            }
        }
        return !near;
    }

    // lambda, as computed last, into out: as it is in double, scaled when it is wide.
    void StoreLambda(int n, double* out) const {
        if (lambdaIsWide_) {
            QUV_storeScaled(lambdaWide_.data(), n, out);
        } else {
            std::copy(lambdaNarrow_.begin(), lambdaNarrow_.begin() + n, out);
        }
    }

    // out = pi · lambda, as computed last.
    void StoreBelief(int n, double* out) const {
        bool near = piIsWide_ || lambdaIsWide_;
        for (int k = 0; k < n && !near; ++k) {
            const double p = piNarrow_[k], l = lambdaNarrow_[k];
            out[k] = p * l;
            near = p != 0.0 && l != 0.0 && out[k] < kNearSubnormal;
        }
        if (!near) return;
        wide_.resize(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            const long double p = piIsWide_ ? piWide_[k] : piNarrow_[k];
            wide_[k] = p * (lambdaIsWide_ ? lambdaWide_[k] : lambdaNarrow_[k]);
        }
        QUV_storeScaled(wide_.data(), n, out);
    }

    // Whether a non-zero entry lies near the subnormal range.
    template <class T>
    static bool NearSubnormal(const std::vector<T>& v) {
        for (T x : v) {
            if (x != T(0) && x < kNearSubnormal) return true;
        }
        return false;
    }

    // 2^-969: products at or above it are normal with all 53 bits to spare.
    static constexpr double kNearSubnormal = 0x1p-969;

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

    void Send(int from, int to) {
        PolyNode& x = nodes_[from];
        if (x.n < 1 || !x.table) return;
        scratch_.assign(static_cast<size_t>(x.n), 0.0);
        double* b = scratch_.data();
        for (size_t j = 0; j < x.children.size(); ++j) {
            if (x.children[j] != to) continue;
            // A pi message to a child.
            ComputePi(x);
            ComputeLambda(x, static_cast<int>(j));
            PolyNode& child = nodes_[to];
            double* out = child.piMessages.data() + child.piOffset[x.slotInChild[j]];
            StoreBelief(x.n, out);
            QUV_divideByOwnSum(out, x.n);
            return;
        }
        for (size_t i = 0; i < x.parents.size(); ++i) {
            if (x.parents[i] != to) continue;
            // A lambda message to a parent.
            ComputeLambda(x, -1);
            StoreLambda(x.n, b);
            PolyNode& parent = nodes_[to];
            double* out = parent.lambdaMessages.data() + static_cast<size_t>(x.slotInParent[i]) * parent.n;
            if (LambdaSums<double>(x, i, b, parent.n, messageNarrow_)) {
                std::copy(messageNarrow_.begin(), messageNarrow_.end(), out);
            } else {
                LambdaSums<long double>(x, i, b, parent.n, wide_);
                QUV_storeScaled(wide_.data(), parent.n, out);
            }
            QUV_divideByOwnSum(out, parent.n);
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
        StoreBelief(x.n, out);
        double sum = 0.0;
        for (int k = 0; k < x.n; ++k) sum += out[k];
        if (!(sum > 0.0)) {
            value->SetValid(false);
            return false;
        }
        QUV_divideBySum(out, x.n, sum);
        if (value->HasEvidence()) {
            const int e = net_.GetNode(h)->GetEvidenceState();
            for (int k = 0; k < x.n; ++k) out[k] = k == e ? 1.0 : 0.0;
        }
        value->SetValid(true);
        return true;
    }

    QUV_network& net_;
    std::vector<PolyNode> nodes_;
    std::vector<double> scratch_;
    mutable std::vector<int> coords_;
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
