// Records of the component models, their table operations and the fill of a model from a network.

#include "inference/component_model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/network.h"
#include "core/node.h"
#include "core/range_watch.h"
#include "core/work_count.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "definitions/noisy_max.h"
#include "equations/equation_def.h"

// ---- Block ----

QUV_samplingNode* QUV_samplingNodeBlock::Take(QUV_node* node, QUV_samplingModel* owner) {
    if (used >= capacity) throw std::length_error("QUV_samplingNodeBlock::Take");
    QUV_samplingNode* r = &records[used++];
    r->node = node;
    r->likelihoodsOf = nullptr;
    r->owner = owner;
    r->block = this;
    r->evidence = -1;
    r->evidenceExponent = 0;
    r->mark = 0;
    r->modelIndex = -1;
    r->parents.clear();
    r->children.clear();
    r->live_ = true;
    ++live;
    return r;
}

// ---- Records ----

void QUV_samplingNode::BorrowTable(const QUV_doubleMatrix* table) {
    owned_.reset();
    table_ = table;
}

void QUV_samplingNode::OwnTable(std::unique_ptr<QUV_doubleMatrix> table) {
    owned_ = std::move(table);
    table_ = owned_.get();
}

void QUV_samplingNode::Release() {
    if (!live_) return;
    live_ = false;
    owned_.reset();
    table_ = nullptr;
    // The lists keep their storage for a block that is filled again; the block frees it.
    parents.clear();
    children.clear();
    if (block) --block->live;
}

void QUV_samplingNode::ResizeBeliefs(int n) {
    if (!node || !node->GetValue()) return;
    QUV_doubleMatrix* m = node->GetValue()->GetMatrixForEdit();
    if (m->GetNumberOfDimensions() == 1 && m->GetDimensionSize(0) == n) return;
    m->Clear();
    m->AddDimension(n);
}

void QUV_samplingNode::CopyTableToBeliefs() {
    if (!node || !node->GetValue() || !table_) return;
    const int n = GetNumberOfOutcomes();
    ResizeBeliefs(n);
    double* out = node->GetValue()->GetMatrixForEdit()->GetData();
    const double* in = table_->GetData();
    for (int i = 0; i < n; ++i) out[i] = in[i];
    node->GetValue()->SetValid(true);
}

int QUV_samplingNode::SetEvidence(int outcome) {
    const int n = GetNumberOfOutcomes();
    if (outcome < 0 || outcome >= n) return -2;
    evidence = outcome;
    if (node && node->GetValue()) {
        ResizeBeliefs(n);
        double* out = node->GetValue()->GetMatrixForEdit()->GetData();
        for (int i = 0; i < n; ++i) out[i] = i == outcome ? 1.0 : 0.0;
        node->GetValue()->SetValid(true);
    }
    return 0;
}

void QUV_samplingNode::ResetTable() {
    QUV_intArray dims;
    for (QUV_samplingNode* p : parents) dims.Add(p->GetNumberOfOutcomes());
    dims.Add(GetNumberOfOutcomes());
    auto table = std::make_unique<QUV_doubleMatrix>(dims, 0.0);
    if (parents.empty() && evidence >= 0) table->At(evidence) = 1.0;
    OwnTable(std::move(table));
}

int QUV_samplingNode::FindParent(const QUV_samplingNode* parent) const {
    for (size_t i = 0; i < parents.size(); ++i) {
        if (parents[i] == parent) return static_cast<int>(i);
    }
    return -1;
}

static void RemoveFirst(std::vector<QUV_samplingNode*>& list, const QUV_samplingNode* r) {
    auto it = std::find(list.begin(), list.end(), r);
    if (it != list.end()) list.erase(it);
}

void QUV_samplingNode::RemoveParent(const QUV_samplingNode* parent) { RemoveFirst(parents, parent); }
void QUV_samplingNode::RemoveChild(const QUV_samplingNode* child) { RemoveFirst(children, child); }

int QUV_samplingNode::AbsorbParentEvidence(const QUV_samplingNode& parent) {
    const int d = FindParent(&parent);
    if (d < 0 || !table_) return -2;
    if (owned_) return owned_->RemoveDimension(d, parent.evidence);
    auto slice = std::make_unique<QUV_doubleMatrix>();
    const int res = table_->ExtractSlice(d, parent.evidence, *slice);
    if (res != 0) return res;
    OwnTable(std::move(slice));
    return 0;
}

int QUV_samplingNode::SumOutParent(const QUV_samplingNode& root) {
    const int d = FindParent(&root);
    if (d < 0 || !table_ || !root.table_) return -2;
    const QUV_doubleArray& weights = root.table_->GetValues();
    auto out = std::make_unique<QUV_doubleMatrix>();
    QUV_rangeWatch watch;
    const int res = table_->WeightedSumOverDimension(d, weights, *out);
    if (res != 0) return res;
    // A product of the root's and the table's entries below the smallest normal double lost digits,
    // or became 0, and the evidence may rest on it: the table stays as it was.
    if (watch.Lost()) return 1;
    OwnTable(std::move(out));
    return 0;
}

void QUV_samplingNode::ScaleEvidenceSlice() {
    const int k = GetNumberOfOutcomes();
    if (evidence < 0 || evidence >= k) return;
    const double* v = table_->GetData();
    const int size = table_->GetSize();
    double largest = 0.0;
    for (int i = evidence; i < size; i += k) largest = std::max(largest, v[i]);
    // A likelihood this small, multiplied with priors and other likelihoods, would soon leave the
    // range of doubles; zero is impossible evidence and stays what it is.
    if (!(largest > 0.0) || largest >= 0x1p-64) return;
    int exponent = 0;
    std::frexp(largest, &exponent);
    if (!owned_) OwnTable(std::make_unique<QUV_doubleMatrix>(*table_));
    double* w = owned_->GetData();
    // Scaling by a power of two is exact, subnormal entries included.
    for (int i = evidence; i < size; i += k) w[i] = std::ldexp(w[i], -exponent);
    evidenceExponent -= exponent;
}

bool QUV_samplingNode::IsSliceConstant(const QUV_samplingNode& parent, int parentOutcome, int ownOutcome,
                                       double value) const {
    const int d = FindParent(&parent);
    if (d < 0 || !table_) return false;
    const int dims = table_->GetNumberOfDimensions();
    const int last = dims - 1;
    // Walk the cells whose two fixed coordinates match: an odometer over the other dimensions.
    int coords[64] = {0};
    if (dims > 64) return false;
    coords[d] = parentOutcome;
    coords[last] = ownOutcome;
    const double* v = table_->GetData();
    while (true) {
        if (v[table_->CoordinatesToIndex(coords)] != value) return false;
        int k = last - 1;
        for (; k >= 0; --k) {
            if (k == d) continue;
            if (++coords[k] < table_->GetDimensionSize(k)) break;
            coords[k] = 0;
        }
        if (k < 0) return true;
    }
}

bool QUV_samplingNode::CountsAsTarget() const {
    if (!node) return false;
    if (node->GetNetwork().GetTargetCount() == 0) return true;
    return node->IsTarget();
}

// ---- Model ----

QUV_samplingModel::~QUV_samplingModel() {
    for (QUV_samplingNode* r : records_) {
        if (r->owner == this) r->Release();
    }
}

QUV_network* QUV_samplingModel::GetNetwork() const {
    for (QUV_samplingNode* r : records_) {
        if (r->node) return &r->node->GetNetwork();
    }
    return nullptr;
}

void QUV_samplingModel::DestroyRecord(QUV_samplingNode* record) {
    for (QUV_samplingNode* p : record->parents) p->RemoveChild(record);
    for (QUV_samplingNode* c : record->children) c->RemoveParent(record);
    record->Release();
}

int QUV_samplingModel::RemoveMarked(int mark) {
    size_t kept = 0;
    for (QUV_samplingNode* r : records_) {
        if (r->mark == mark) {
            DestroyRecord(r);
        } else {
            records_[kept++] = r;
        }
    }
    records_.resize(kept);
    return 0;
}

int64_t QUV_samplingModel::GetEvidenceExponent() const {
    int64_t exponent = 0;
    for (const QUV_samplingNode* r : records_) exponent += r->evidenceExponent;
    return exponent;
}

void QUV_samplingModel::ClearMarks() {
    for (QUV_samplingNode* r : records_) r->mark = 0;
}

void QUV_samplingModel::AppendWithAncestors(QUV_samplingNode* record) {
    // Iterative depth-first placement: deep parent chains must not exhaust the call stack.
    std::vector<std::pair<QUV_samplingNode*, size_t>> stack;
    if (record->mark == QUV_RECORD_PLACED) return;
    stack.emplace_back(record, 0);
    record->mark = -1;  // on the stack
    while (!stack.empty()) {
        auto& [r, next] = stack.back();
        if (next < r->parents.size()) {
            QUV_samplingNode* p = r->parents[next++];
            if (p->mark != QUV_RECORD_PLACED && p->mark != -1) {
                p->mark = -1;
                stack.emplace_back(p, 0);
            }
            continue;
        }
        r->mark = QUV_RECORD_PLACED;
        records_.push_back(r);
        stack.pop_back();
    }
}

void QUV_samplingModel::SortTopologically() {
    ClearMarks();
    std::vector<QUV_samplingNode*> old;
    old.swap(records_);
    records_.reserve(old.size());
    for (QUV_samplingNode* r : old) AppendWithAncestors(r);
    // Positions are what the algorithms use to find parents; they follow the new order.
    for (size_t i = 0; i < records_.size(); ++i) records_[i]->modelIndex = static_cast<int>(i);
}

static double ZeroShare(const QUV_samplingNode* r) {
    const QUV_doubleMatrix* t = r->GetTable();
    if (!t || t->GetSize() == 0) return 0.0;
    int zeros = 0;
    for (int i = 0; i < t->GetSize(); ++i) zeros += t->ValueAt(i) == 0.0 ? 1 : 0;
    return static_cast<double>(zeros) / t->GetSize();
}

void QUV_samplingModel::SortTopologicallyEvidenceFirst() {
    int k = 0;
    for (size_t i = 0; i < records_.size(); ++i) {
        QUV_samplingNode* r = records_[i];
        if (!r->HasEvidence()) continue;
        records_[i] = records_[k];
        const double share = ZeroShare(r);
        int pos = 0;
        while (pos < k && ZeroShare(records_[pos]) <= share) ++pos;
        for (int j = k; j > pos; --j) records_[j] = records_[j - 1];
        records_[pos] = r;
        ++k;
    }
    SortTopologically();
}

// ---- Fill ----

int QUV_noisyMaxAuxiliaryCount(int n, int f) {
    if (f < 2 || n <= f) return 0;
    if (f == 2) return n - 2;
    int count = n / (f - 1);
    if (n % (f - 1) < 2) --count;
    return count;
}

static bool IsDecomposable(const QUV_node& node, int limit) {
    if (limit < 2 || node.GetDefinition()->GetType() != QUV_TYPE_NOISY_MAX) return false;
    if (node.GetValue()->IsFlagSet(QUV_VALUE_CONTROLLED)) return false;
    return node.GetParents().GetSize() > limit;
}

// An equation node that gets its intervals when its own table is built drops the tables of its
// equation children, which records filled before it (a child of lower handle) would still hold. Built
// parents first, before any record takes one, every table is current and none is dropped while the
// records are filled; a table built again later from the same parents is the same table.
void QUV_samplingModel::BuildEquationTables(QUV_network& net) {
    bool any = false;
    for (int h = net.GetFirstNode(); h >= 0 && !any; h = net.GetNextNode(h)) {
        any = net.GetNode(h)->GetDefinition()->GetType() == QUV_TYPE_EQUATION;
    }
    if (!any) return;
    const QUV_intArray order = net.GetTopologicalOrder();
    for (int h : order) {
        if (net.GetNode(h)->GetDefinition()->GetType() == QUV_TYPE_EQUATION) net.GetInferenceTable(h);
    }
}

void QUV_samplingModel::Fill(QUV_network& net, bool usePropagatedEvidence, bool decomposeNoisyMax,
                             const std::shared_ptr<QUV_samplingNodeBlock>* spare) {
    const int slots = net.GetLastNode() + 1;
    std::vector<int> recordOf(slots > 0 ? slots : 0, -1);
    BuildEquationTables(net);
    const int limit = decomposeNoisyMax && net.GetNoisyMaxDecomposition() ? net.GetNoisyMaxDecompositionLimit() : 0;

    int total = 0;
    int auxTotal = 0;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        QUV_node* node = net.GetNode(h);
        ++total;
        if (node->GetValue()->IsFlagSet(QUV_VALUE_VIRTUAL)) ++total;
        if (IsDecomposable(*node, limit)) {
            const int aux = QUV_noisyMaxAuxiliaryCount(node->GetParents().GetSize(), limit);
            total += aux;
            auxTotal += aux;
        }
    }
    records_.reserve(records_.size() + total);
    if (spare && QUV_samplingNodeBlock::CanRecycle(*spare, total)) {
        block_ = *spare;
        block_->used = 0;
    } else {
        block_ = std::make_shared<QUV_samplingNodeBlock>(total);
    }
    QUV_samplingNodeBlock& block = *block_;

    std::vector<char> decomposed(recordOf.size(), 0);
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        QUV_node* node = net.GetNode(h);
        if (IsDecomposable(*node, limit)) {
            decomposed[h] = 1;
            const int aux = QUV_noisyMaxAuxiliaryCount(node->GetParents().GetSize(), limit);
            for (int i = 0; i < aux; ++i) records_.push_back(block.Take(nullptr, this));
        }
        recordOf[h] = static_cast<int>(records_.size());
        records_.push_back(block.Take(node, this));
    }
    std::vector<QUV_samplingNode*> virtualRecords;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (net.GetNode(h)->GetValue()->IsFlagSet(QUV_VALUE_VIRTUAL)) {
            QUV_samplingNode* r = block.Take(nullptr, this);
            records_.push_back(r);
            virtualRecords.push_back(r);
        }
    }

    // An outcome forced against its node's own likelihoods is no evidence to compute from, nor are the
    // others, which may have been forced from it: the build reads the evidence entered, as with
    // relevance off, where nothing is forced, and derives what it forces itself.
    const bool useForced = usePropagatedEvidence && net.ForcedOutcomesHold();
    std::vector<QUV_samplingNode*> oneHot;  // observed through likelihoods alone
    for (QUV_samplingNode* r : records_) {
        QUV_node* node = r->node;
        if (!node) continue;
        const QUV_nodeVal* val = node->GetValue();
        const QUV_nodeDef* def = node->GetDefinition();
        const int h = node->GetHandle();
        const bool controlled = val->IsFlagSet(QUV_VALUE_CONTROLLED);
        const bool forced = useForced && val->IsFlagSet(QUV_VALUE_PROPAGATED);
        if (val->IsFlagSet(QUV_VALUE_EVIDENCE) || forced) {
            double x = 0.0;
            if (val->GetType() == QUV_VALUE_EQUATION_SAMPLES) {
                r->evidence = val->GetContEvidence(x) == 0 ? static_cast<const QUV_equation*>(def)->ValueToInterval(x) : -1;
            } else {
                r->evidence = val->GetEvidence();
            }
        }
        if (r->evidence < 0 && usePropagatedEvidence && val->IsFlagSet(QUV_VALUE_VIRTUAL)) {
            // Likelihoods that rule out every outcome but one observe that outcome, with their weight
            // there as a factor of the evidence (their own record, added below, keeps it). Observed
            // from the start, the node takes part in every later step as evidence of that outcome does:
            // found certain only later, through its likelihood record, it could first be found certain
            // as the child of an observed parent and lose its parents, and with them the coefficients
            // sensitivity reads there.
            QUV_doubleArray likelihoods;
            if (val->GetVirtualEvidenceArray(likelihoods) == 0) {
                int only = -1;
                for (int k = 0; k < likelihoods.GetSize(); ++k) {
                    if (likelihoods[k] == 0.0) continue;
                    only = only == -1 ? k : -2;
                }
                if (only >= 0) {
                    r->evidence = only;
                    oneHot.push_back(r);
                }
            }
        }
        if (!decomposed[h]) {
            if (controlled && r->evidence >= 0) {
                // An intervention: cut from its parents and certain of its outcome, whatever its own
                // table gives that outcome.
                QUV_intArray dims;
                dims.Add(def->GetNumberOfOutcomes());
                auto table = std::make_unique<QUV_doubleMatrix>(dims, 0.0);
                table->At(r->evidence) = 1.0;
                r->OwnTable(std::move(table));
            } else {
                // Rows divided by their sums where the node needs it (QUV_network::InferenceTables).
                r->BorrowTable(net.GetInferenceTable(h));
            }
            if (!controlled) {
                r->parents.reserve(static_cast<size_t>(node->GetParents().GetSize()));
                for (int p : node->GetParents()) {
                    // An equation's table has no dimension for a parent fixed by evidence or a constant.
                    if (!node->TableHasParent(*net.GetNode(p))) continue;
                    r->parents.push_back(records_[recordOf[p]]);
                }
            }
        }
        // One allocation per list: the virtual-evidence record is the one child added later.
        r->children.reserve(static_cast<size_t>(node->GetChildren().GetSize()) +
                            (val->IsFlagSet(QUV_VALUE_VIRTUAL) ? 1 : 0));
        for (int c : node->GetChildren()) {
            const QUV_node* child = net.GetNode(c);
            if (decomposed[c] || child->GetValue()->IsFlagSet(QUV_VALUE_CONTROLLED)) continue;
            if (!child->TableHasParent(*node)) continue;
            r->children.push_back(records_[recordOf[c]]);
        }
    }

    if (auxTotal > 0) DecomposeNoisyMax(limit);
    // Their beliefs are their outcome's indicator, as those of a record found certain are.
    for (QUV_samplingNode* r : oneHot) r->SetEvidence(r->evidence);

    size_t next = 0;
    for (QUV_samplingNode* r : records_) {
        if (!r->node || !r->node->GetValue()->IsFlagSet(QUV_VALUE_VIRTUAL)) continue;
        QUV_samplingNode* aux = virtualRecords[next++];
        aux->likelihoodsOf = r->node;
        r->children.push_back(aux);
        aux->parents.push_back(r);
        QUV_doubleArray likelihoods;
        r->node->GetValue()->GetVirtualEvidenceArray(likelihoods);
        QUV_intArray dims;
        dims.Add(likelihoods.GetSize());
        dims.Add(2);
        auto table = std::make_unique<QUV_doubleMatrix>(dims, 0.0);
        for (int k = 0; k < likelihoods.GetSize(); ++k) {
            table->At(2 * k) = likelihoods[k];
            table->At(2 * k + 1) = 1.0 - likelihoods[k];
        }
        aux->OwnTable(std::move(table));
        aux->evidence = 0;
        if (next == virtualRecords.size()) break;
    }
}

// ---- Noisy-MAX decomposition ----

void QUV_samplingModel::DecomposeNoisyMax(int limit) {
    // The record of each node by handle, the first where a node had two: found once for every parent
    // of every decomposed node, instead of a search of the records for each.
    std::vector<QUV_samplingNode*> recordOf;
    for (QUV_samplingNode* q : records_) {
        if (!q->node) continue;
        const int h = q->node->GetHandle();
        if (h >= static_cast<int>(recordOf.size())) recordOf.resize(static_cast<size_t>(h) + 1, nullptr);
        if (!recordOf[h]) recordOf[h] = q;
    }
    QUV_countWork(QUV_WORK_CLIQUE_STEP, static_cast<long long>(records_.size()));
    for (size_t pos = 0; pos < records_.size(); ++pos) {
        QUV_samplingNode* r = records_[pos];
        if (!r->node || pos == 0 || records_[pos - 1]->node != nullptr) continue;
        size_t first = pos;
        while (first > 0 && records_[first - 1]->node == nullptr) --first;
        QUV_node* node = r->node;
        const QUV_network& net = node->GetNetwork();
        const auto* def = static_cast<const QUV_noisyMAX*>(net.GetInferenceDefinition(node->GetHandle()));
        const QUV_doubleMatrix* params = def->GetParameters();
        const int w = def->GetNumberOfOutcomes();
        const auto& strengths = def->GetParentOutcomeStrengths();
        const QUV_intArray& parentHandles = node->GetParents();
        std::vector<int> parentStart(parentHandles.GetSize(), 0);
        for (int i = 1; i < parentHandles.GetSize(); ++i) {
            parentStart[i] = parentStart[i - 1] + net.GetNode(parentHandles[i - 1])->GetDefinition()->GetNumberOfOutcomes();
        }
        const int leakRow = params ? params->GetDimensionSize(0) - 1 : -1;
        struct Input {
            QUV_samplingNode* record;
            int parentIndex;  // -1 for an auxiliary record
        };
        std::vector<Input> inputs;
        for (int i = 0; i < parentHandles.GetSize(); ++i) {
            const int h = parentHandles[i];
            inputs.push_back({h < static_cast<int>(recordOf.size()) ? recordOf[h] : nullptr, i});
        }
        QUV_countWork(QUV_WORK_CLIQUE_STEP, parentHandles.GetSize());
        // Parameters that do not fit the parents (or a missing strength order) cannot be split into
        // groups: the node keeps its full table, and its unused auxiliary records, linked to nothing,
        // are dropped with the components that hold no target.
        const int lastParent = parentHandles.GetSize() - 1;
        bool usable = params && params->GetNumberOfDimensions() == 2 && params->GetDimensionSize(1) == w &&
                      static_cast<int>(strengths.size()) == parentHandles.GetSize() &&
                      leakRow == parentStart[lastParent] +
                                     net.GetNode(parentHandles[lastParent])->GetDefinition()->GetNumberOfOutcomes();
        for (int i = 0; usable && i < parentHandles.GetSize(); ++i) {
            usable = strengths[i].GetSize() == net.GetNode(parentHandles[i])->GetDefinition()->GetNumberOfOutcomes();
        }
        if (!usable) {
            r->BorrowTable(def->GetTable());
            for (Input& in : inputs) {
                r->parents.push_back(in.record);
                in.record->children.push_back(r);
            }
            continue;
        }

        size_t nextAux = first;
        bool firstGroup = true;
        while (true) {
            std::vector<Input> made;
            size_t at = 0;
            bool passFirst = true;
            while (at < inputs.size() && (passFirst || inputs.size() - at >= static_cast<size_t>(limit))) {
                const size_t end = std::min(inputs.size(), at + limit);
                const bool last = made.empty() && end == inputs.size();
                QUV_samplingNode* target = last ? r : records_[nextAux++];
                std::vector<QUV_intArray> orders;
                QUV_intArray starts;
                int rows = 0;
                for (size_t i = at; i < end; ++i) {
                    const int n = inputs[i].parentIndex >= 0
                                      ? net.GetNode(parentHandles[inputs[i].parentIndex])->GetDefinition()->GetNumberOfOutcomes()
                                      : w;
                    rows += n;
                }
                QUV_intArray dims;
                dims.Add(rows + 1);
                dims.Add(w);
                QUV_doubleMatrix m(dims, 0.0);
                int row = 0;
                for (size_t i = at; i < end; ++i) {
                    Input& in = inputs[i];
                    target->parents.push_back(in.record);
                    in.record->children.push_back(target);
                    QUV_intArray order;
                    if (in.parentIndex >= 0) {
                        order = strengths[in.parentIndex];
                        for (int j = 0; j < order.GetSize(); ++j) {
                            for (int k = 0; k < w; ++k) {
                                m.At((row + j) * w + k) = params->ValueAt((parentStart[in.parentIndex] + j) * w + k);
                            }
                        }
                    } else {
                        for (int j = 0; j < w; ++j) {
                            order.Add(j);
                            m.At((row + j) * w + j) = 1.0;
                        }
                    }
                    starts.Add(row);
                    row += order.GetSize();
                    orders.push_back(std::move(order));
                }
                for (int k = 0; k < w; ++k) {
                    m.At(row * w + k) = firstGroup ? params->ValueAt(leakRow * w + k) : (k == w - 1 ? 1.0 : 0.0);
                }
                firstGroup = false;
                auto table = std::make_unique<QUV_doubleMatrix>();
                QUV_noisyMaxExpandParameters(m, orders, starts, *table);
                target->OwnTable(std::move(table));
                made.push_back({target, -1});
                at = end;
                passFirst = false;
            }
            if (made.size() == 1 && at == inputs.size()) break;
            for (size_t i = at; i < inputs.size(); ++i) made.push_back(inputs[i]);
            inputs.swap(made);
        }
    }
}
