// Pearl's polytree algorithm with a collect and a distribute pass per connected part.

#include "inference/polytree.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "core/scaled_arithmetic.h"
#include "core/network.h"
#include "core/node.h"
#include "core/range_watch.h"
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
};

class Polytree {
public:
    explicit Polytree(QUV_network& net) : net_(net), nodes_(net.GetSlotCount()) {}

    void Build() {
        QUV_samplingModel::BuildEquationTables(net_);
        forcedHold_ = net_.ForcedOutcomesHold();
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
            // Forced outcomes are not taken where one is ruled out by its node's likelihoods (the others
            // may have been forced from it): the evidence entered weighs the nodes, as with relevance
            // off, where nothing is forced.
            if (value->IsFlagSet(QUV_VALUE_EVIDENCE) || (value->HasEvidence() && forcedHold_)) {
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
        // Every node is written: the parts that do not depend on the impossible evidence have their
        // beliefs, and observed nodes their outcome. The first node without a belief is the one named.
        int status = 0;
        for (int h = net_.GetFirstNode(); h >= 0; h = net_.GetNextNode(h)) {
            if (!WriteBeliefs(h) && status == 0) {
                QUV_reportZeroPotential(net_, h, nullptr);
                status = -43;
            }
        }
        return status;
    }

private:
    // pi and lambda of x, and the messages and beliefs made of them: products of several messages with
    // table entries whose small entries need not meet where the others are large. Each is taken in
    // doubles (piNarrow_, lambdaNarrow_) and, where a product there lost digits or rounded to 0 (the
    // watch says so) or a message it reads is held in long double, taken again in long double (piWide_,
    // lambdaWide_), whose exponent range holds any product of doubles. Doubles serve all but such rare
    // tables, at their speed.

    // Whether x reads a message held in long double.
    static bool ReadsWide(const PolyNode& x) { return x.piMessages.AnyWide() || x.lambdaMessages.AnyWide(); }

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

    // The buffers of pi and lambda in T.
    template <class T>
    std::vector<T>& Pi() const {
        if constexpr (std::is_same_v<T, double>) {
            return piNarrow_;
        } else {
            return piWide_;
        }
    }
    template <class T>
    std::vector<T>& Lambda() const {
        if constexpr (std::is_same_v<T, double>) {
            return lambdaNarrow_;
        } else {
            return lambdaWide_;
        }
    }

    // The sums of pi into Pi<T>().
    template <class T>
    void PiSums(const PolyNode& x) const {
        std::vector<T>& out = Pi<T>();
        out.assign(static_cast<size_t>(x.n), T(0));
        const int configs = ConfigCount(x);
        std::vector<int>& u = coords_;
        u.assign(x.parents.size(), 0);
        NoteRows<T>(x);
        for (int c = 0; c < configs; ++c) {
            T f = 1;
            for (size_t i = 0; i < u.size(); ++i) f *= PiEntry<T>(x, i, u[i]);
            if (f != T(0)) {
                const double* row = x.table + static_cast<size_t>(c) * x.n;
                for (int k = 0; k < x.n; ++k) out[k] += f * row[k];
            }
            Advance(x, u);
        }
    }

    // The lambda message of x to its parent in slot i, from Lambda<T>() as computed last, into out.
    template <class T>
    void LambdaSums(const PolyNode& x, size_t i, int parentOutcomes, std::vector<T>& out) const {
        out.assign(static_cast<size_t>(parentOutcomes), T(0));
        const std::vector<T>& lambda = Lambda<T>();
        const int configs = ConfigCount(x);
        std::vector<int>& u = coords_;
        u.assign(x.parents.size(), 0);
        NoteRows<T>(x);
        for (int c = 0; c < configs; ++c) {
            T f = 1;
            for (size_t k = 0; k < u.size(); ++k) {
                if (k != i) f *= PiEntry<T>(x, k, u[k]);
            }
            if (f != T(0)) {
                const double* row = x.table + static_cast<size_t>(c) * x.n;
                T inner = 0;
                for (int s = 0; s < x.n; ++s) inner += lambda[s] * row[s];
                out[u[i]] += f * inner;
            }
            Advance(x, u);
        }
    }

    // lambda of x into Lambda<T>(), leaving out the child in slot skip (-1: none).
    template <class T>
    void LambdaProduct(const PolyNode& x, int skip) const {
        std::vector<T>& out = Lambda<T>();
        out.assign(x.evidence.begin(), x.evidence.end());
        for (size_t j = 0; j < x.children.size(); ++j) {
            if (static_cast<int>(j) == skip) continue;
            for (int k = 0; k < x.n; ++k) {
                if constexpr (std::is_same_v<T, double>) {
                    out[k] *= x.lambdaMessages.Narrow(j)[k];
                } else {
                    out[k] *= x.lambdaMessages.At(j, k);
                }
            }
        }
    }

    // pi · lambda in long double, as computed last, into wide_.
    void WideBelief(int n) const {
        wide_.resize(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) wide_[k] = piWide_[k] * lambdaWide_[k];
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

    // Messages are divided by their sum in doubles, which changes no belief and keeps long chains from
    // underflowing; a message taken in long double is stored as QUV_messageRows::Store does, which
    // does the same by a power of two, or kept in long double.
    void Send(int from, int to) {
        PolyNode& x = nodes_[from];
        if (x.n < 1 || !x.table) return;
        watch_.Restart();
        bool wide = ReadsWide(x);
        for (size_t j = 0; j < x.children.size(); ++j) {
            if (x.children[j] != to) continue;
            // A pi message to a child.
            QUV_messageRows& rows = nodes_[to].piMessages;
            const size_t slot = static_cast<size_t>(x.slotInChild[j]);
            do {
                if (wide) {
                    PiSums<long double>(x);
                    LambdaProduct<long double>(x, static_cast<int>(j));
                    WideBelief(x.n);
                    rows.Store(slot, wide_.data(), x.n);
                } else {
                    PiSums<double>(x);
                    LambdaProduct<double>(x, static_cast<int>(j));
                    double* out = rows.Narrow(slot);
                    for (int k = 0; k < x.n; ++k) out[k] = piNarrow_[k] * lambdaNarrow_[k];
                    rows.SetNarrow(slot);
                    QUV_divideByOwnSum(out, x.n);
                }
            } while (QUV_widenIfLost(watch_, wide));
            return;
        }
        for (size_t i = 0; i < x.parents.size(); ++i) {
            if (x.parents[i] != to) continue;
            // A lambda message to a parent.
            PolyNode& parent = nodes_[to];
            QUV_messageRows& rows = parent.lambdaMessages;
            const size_t slot = static_cast<size_t>(x.slotInParent[i]);
            do {
                if (wide) {
                    LambdaProduct<long double>(x, -1);
                    LambdaSums<long double>(x, i, parent.n, wide_);
                    rows.Store(slot, wide_.data(), parent.n);
                } else {
                    LambdaProduct<double>(x, -1);
                    LambdaSums<double>(x, i, parent.n, messageNarrow_);
                    double* out = rows.Narrow(slot);
                    rows.SetNarrow(slot);
                    std::copy(messageNarrow_.begin(), messageNarrow_.end(), out);
                    QUV_divideByOwnSum(out, parent.n);
                }
            } while (QUV_widenIfLost(watch_, wide));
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
        watch_.Restart();
        bool wide = ReadsWide(x);
        bool possible = false;
        do {
            if (wide) {
                PiSums<long double>(x);
                LambdaProduct<long double>(x, -1);
                // Divided in long double, so that each belief is rounded to a double once.
                WideBelief(x.n);
                long double sum = 0.0L;
                for (int k = 0; k < x.n; ++k) sum += wide_[k];
                possible = sum > 0.0L;
                if (possible) {
                    for (int k = 0; k < x.n; ++k) out[k] = static_cast<double>(wide_[k] / sum);
                }
            } else {
                PiSums<double>(x);
                LambdaProduct<double>(x, -1);
                double sum = 0.0;
                for (int k = 0; k < x.n; ++k) sum += out[k] = piNarrow_[k] * lambdaNarrow_[k];
                possible = sum > 0.0;
                if (possible) QUV_divideBySum(out, x.n, sum);
            }
        } while (QUV_widenIfLost(watch_, wide));
        // An observed node's value is the indicator of its evidence, which stays valid also where the
        // evidence is found impossible: the updates after this one do not write it again. Likelihoods
        // that leave one outcome possible answer as that outcome entered does. An outcome other
        // evidence forced is a consequence of it: where its belief vanished, as the node's would with
        // relevance off, where nothing is forced, it is not valid.
        const bool entered = value->IsFlagSet(QUV_VALUE_EVIDENCE);
        const bool forced = !entered && value->HasEvidence() && forcedHold_;
        const int e = entered || forced ? net_.GetNode(h)->GetEvidenceState()
                                        : QUV_network::OneHotLikelihoodOutcome(*value);
        if (e >= 0) {
            for (int k = 0; k < x.n; ++k) out[k] = k == e ? 1.0 : 0.0;
        }
        value->SetValid(possible || (e >= 0 && !forced));
        return possible;
    }

    QUV_network& net_;
    bool forcedHold_ = true;
    std::vector<PolyNode> nodes_;
    mutable std::vector<int> coords_;
    mutable std::vector<const double*> rows_;
    mutable std::vector<double> piNarrow_, lambdaNarrow_, messageNarrow_;
    mutable std::vector<long double> piWide_, lambdaWide_, wide_;
    // One watch for the whole update, started afresh before each message or belief (which costs
    // nothing while no flag is raised).
    QUV_rangeWatch watch_;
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
