// Pearl's polytree algorithm with a collect and a distribute pass per connected part.
//
// Messages, pi and lambda are kept in long double, whose exponent range holds any product of doubles:
// a message weighs its outcomes by their ratios, and a ratio near the smallest subnormal double (a
// row (5e-324, 1.0) under another message entry of 0.25) would lose its bits, or vanish, in a message
// of doubles. Only the beliefs written are doubles.

#include "inference/polytree.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "inference/bn_algorithms.h"
#include "inference/component_model_list.h"

namespace {

using Wide = long double;

struct PolyNode {
    int n = 0;
    const double* table = nullptr;
    std::vector<double> fixedTable;     // a controlled node's: certainty of its controlled outcome
    std::vector<int> parents, children;
    std::vector<int> parentOutcomes;
    std::vector<int> slotInParent, slotInChild;
    std::vector<double> evidence;       // indicator, likelihoods or ones
    std::vector<Wide> lambdaMessages;   // [child][own outcome]
    std::vector<Wide> piMessages;       // the parents' messages, one after the other
    std::vector<int> piOffset;          // start of each parent's message
};

class Polytree {
public:
    explicit Polytree(QUV_network& net) : net_(net), nodes_(net.GetSlotCount()) {}

    void Build() {
        for (int h = net_.GetFirstNode(); h >= 0; h = net_.GetNextNode(h)) {
            const QUV_node* node = net_.GetNode(h);
            PolyNode& x = nodes_[h];
            const QUV_doubleMatrix* table = net_.GetInferenceTable(h);
            x.n = node->GetDefinition()->GetNumberOfOutcomes();
            x.table = table ? table->GetData() : nullptr;
            const QUV_nodeVal* value = node->GetValue();
            // A controlled node is an intervention: cut from its parents, so that it neither sends them
            // lambda messages nor takes pi messages from them, and certain of its outcome.
            if (value->IsControlled() && table) {
                x.fixedTable.assign(x.n, 0.0);
                x.fixedTable[value->GetEvidence()] = 1.0;
                x.table = x.fixedTable.data();
            } else {
                for (int p : node->GetParents()) x.parents.push_back(p);
            }
            for (int c : node->GetChildren()) {
                if (!net_.GetNode(c)->GetValue()->IsControlled()) x.children.push_back(c);
            }
            x.evidence.assign(x.n, 1.0);
            if (value->HasEvidence()) {
                const int e = value->GetEvidence();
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
            x.piMessages.assign(offset, 1.0L);
            x.lambdaMessages.assign(x.children.size() * x.n, 1.0L);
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
    // pi(x) = Σ over parent configurations u of table(u, x) · Π_k piMessage_k(u_k), into pi_.
    void ComputePi(const PolyNode& x) const {
        pi_.assign(static_cast<size_t>(x.n), 0.0L);
        const int configs = ConfigCount(x);
        std::vector<int>& u = coords_;
        u.assign(x.parents.size(), 0);
        for (int c = 0; c < configs; ++c) {
            Wide f = 1;
            for (size_t i = 0; i < u.size(); ++i) f *= x.piMessages[x.piOffset[i] + u[i]];
            if (f != 0.0L) {
                const double* row = x.table + static_cast<size_t>(c) * x.n;
                for (int k = 0; k < x.n; ++k) pi_[k] += f * row[k];
            }
            Advance(x, u);
        }
    }

    // The lambda message of x to its parent in slot i, from x's lambda_, into out:
    // out(m) = Σ over u with u_i = m of Π_{k≠i} piMessage_k(u_k) · Σ_s lambda(s) · table(u, s).
    void LambdaSums(const PolyNode& x, size_t i, int parentOutcomes, std::vector<Wide>& out) const {
        out.assign(static_cast<size_t>(parentOutcomes), 0.0L);
        const int configs = ConfigCount(x);
        std::vector<int>& u = coords_;
        u.assign(x.parents.size(), 0);
        for (int c = 0; c < configs; ++c) {
            Wide f = 1;
            for (size_t k = 0; k < u.size(); ++k) {
                if (k != i) f *= x.piMessages[x.piOffset[k] + u[k]];
            }
            if (f != 0.0L) {
                const double* row = x.table + static_cast<size_t>(c) * x.n;
                Wide inner = 0;
                for (int s = 0; s < x.n; ++s) inner += lambda_[s] * row[s];
                out[u[i]] += f * inner;
            }
            Advance(x, u);
        }
    }

    // lambda of x into lambda_: its evidence times the messages of its children but the one in slot
    // skip (-1: none).
    void ComputeLambda(const PolyNode& x, int skip) const {
        lambda_.assign(x.evidence.begin(), x.evidence.end());
        for (size_t j = 0; j < x.children.size(); ++j) {
            if (static_cast<int>(j) == skip) continue;
            const Wide* m = x.lambdaMessages.data() + j * x.n;
            for (int k = 0; k < x.n; ++k) lambda_[k] *= m[k];
        }
    }

    // A message divided by its sum, which keeps long products of messages within range; all zero
    // stays all zero.
    static void Normalize(Wide* v, int n) {
        Wide sum = 0;
        for (int k = 0; k < n; ++k) sum += v[k];
        if (!(sum > 0.0L) || !std::isfinite(sum)) return;
        for (int k = 0; k < n; ++k) v[k] /= sum;
    }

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
        for (size_t j = 0; j < x.children.size(); ++j) {
            if (x.children[j] != to) continue;
            // A pi message to a child: pi times the lambda of every other child.
            ComputePi(x);
            ComputeLambda(x, static_cast<int>(j));
            PolyNode& child = nodes_[to];
            Wide* out = child.piMessages.data() + child.piOffset[x.slotInChild[j]];
            for (int k = 0; k < x.n; ++k) out[k] = pi_[k] * lambda_[k];
            Normalize(out, x.n);
            return;
        }
        for (size_t i = 0; i < x.parents.size(); ++i) {
            if (x.parents[i] != to) continue;
            // A lambda message to a parent.
            ComputeLambda(x, -1);
            PolyNode& parent = nodes_[to];
            LambdaSums(x, i, parent.n, message_);
            Normalize(message_.data(), parent.n);
            std::copy(message_.begin(), message_.end(),
                      parent.lambdaMessages.begin() + static_cast<ptrdiff_t>(x.slotInParent[i]) * parent.n);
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
        Wide sum = 0;
        for (int k = 0; k < x.n; ++k) sum += pi_[k] * lambda_[k];
        if (!(sum > 0.0L)) {
            value->SetValid(false);
            return false;
        }
        // Divided in long double, each belief is rounded to a double once.
        for (int k = 0; k < x.n; ++k) out[k] = static_cast<double>(pi_[k] * lambda_[k] / sum);
        if (value->HasEvidence()) {
            const int e = value->GetEvidence();
            for (int k = 0; k < x.n; ++k) out[k] = k == e ? 1.0 : 0.0;
        }
        value->SetValid(true);
        return true;
    }

    QUV_network& net_;
    std::vector<PolyNode> nodes_;
    mutable std::vector<int> coords_;
    mutable std::vector<Wide> pi_, lambda_;
    std::vector<Wide> message_;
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
