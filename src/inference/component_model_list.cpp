// Building the component list: fill, barren pruning, evidence propagation through deterministic
// entries, evidence cuts, root absorption and the split into connected components.

#include "inference/component_model_list.h"

#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "definitions/table_overflow.h"
#include "inference/evidence_witness.h"
#include "inference/join_tree.h"

void QUV_reportZeroPotential(QUV_network& net, int handle, int* counter) {
    if (counter) ++*counter;
    // A node is named once per query, however many of its builds meet it.
    if (!net.NoteImpossibleEvidence(handle)) return;
    std::string message = "All potential entries are zeros for node ";
    const QUV_node* node = net.GetNode(handle);
    const char* id = node ? node->GetId() : nullptr;
    if (id && *id) {
        message += id;
    } else {
        message += "with handle ";
        message += std::to_string(handle);
    }
    net.GetLogger().Log(-43, message.c_str());
}

// ---- Steps on records ----

void QUV_samplingNode::RemoveIfBarren() {
    // Most records are not barren, and every one is asked twice per build: those are answered
    // without a stack.
    if (HasEvidence() || CountsAsTarget() || mark == QUV_RECORD_BARREN || !children.empty()) return;
    std::vector<QUV_samplingNode*> work{this};
    while (!work.empty()) {
        QUV_samplingNode* r = work.back();
        work.pop_back();
        if (r->HasEvidence() || r->CountsAsTarget() || r->mark == QUV_RECORD_BARREN || !r->children.empty()) continue;
        r->mark = QUV_RECORD_BARREN;
        // Parents are visited in parent order, so the last one pushed is handled first; the order of
        // these visits does not change which records end up barren.
        for (auto it = r->parents.rbegin(); it != r->parents.rend(); ++it) {
            (*it)->RemoveChild(r);
            work.push_back(*it);
        }
        r->parents.clear();
    }
}

void QUV_samplingNode::PropagateEvidence() {
    // Forced outcomes run along chains of deterministic rows as long as the network: the propagation
    // keeps its own stack. Each frame is one record whose children, then parents, are being looked at,
    // with the lists as they were when it got there; a record that gets evidence is propagated from in
    // full before its sibling is looked at.
    struct Frame {
        QUV_samplingNode* record;
        int evidence;
        bool upwards;
        std::vector<QUV_samplingNode*> list;
        size_t next;
    };
    std::vector<Frame> open;
    auto begin = [&open](QUV_samplingNode* record) {
        record->mark = QUV_RECORD_PROPAGATED;
        open.push_back({record, record->evidence, false, record->children, 0});
    };
    begin(this);
    while (!open.empty()) {
        Frame& frame = open.back();
        QUV_samplingNode* const self = frame.record;
        const int e = frame.evidence;
        if (frame.next >= frame.list.size()) {
            if (frame.upwards) {
                open.pop_back();
            } else {
                frame.upwards = true;
                frame.list = self->parents;
                frame.next = 0;
            }
            continue;
        }
        QUV_samplingNode* const other = frame.list[frame.next++];
        if (!frame.upwards) {
            QUV_samplingNode* c = other;
            if (c->mark == QUV_RECORD_BARREN || c->HasEvidence()) continue;
            // The child's outcome is forced when every other outcome is impossible at this evidence, not
            // when its own entries are 1.0: a row (1e-17, 1.0) sums to 1.0 in doubles, and divided by
            // its sum it keeps the entry 1.0 beside a possible outcome.
            const int n = c->GetNumberOfOutcomes();
            int forced = -1;
            for (int l = 0; l < n; ++l) {
                if (c->IsSliceConstant(*self, e, l, 0.0)) continue;
                if (forced >= 0) {
                    forced = -1;
                    break;
                }
                forced = l;
            }
            if (forced < 0) continue;
            c->SetEvidence(forced);
            for (QUV_samplingNode* p : c->parents) p->RemoveChild(c);
            c->parents.clear();
            c->ResetTable();
            begin(c);
            continue;
        }
        QUV_samplingNode* p = other;
        if (p->mark == QUV_RECORD_BARREN || p->HasEvidence() || self->FindParent(p) < 0) continue;
        const int n = p->GetNumberOfOutcomes();
        int possible = -1;
        int fails = 0;
        for (int j = 0; j < n; ++j) {
            if (!self->IsSliceConstant(*p, j, e, 0.0)) {
                possible = j;
                ++fails;
            }
        }
        if (fails != 1) continue;
        p->SetEvidence(possible);
        p->RemoveChild(self);
        self->AbsorbParentEvidence(*p);
        self->RemoveParent(p);
        begin(p);
    }
}

void QUV_samplingNode::AbsorbIntoChild() {
    QUV_samplingNode* r = this;
    while (r && !r->HasEvidence() && !r->CountsAsTarget() && r->mark != QUV_RECORD_ABSORBED && r->parents.empty() &&
           r->children.size() == 1) {
        QUV_samplingNode* c = r->children[0];
        // A root whose sum over its child would lose digits stays a record of its own.
        if (c->SumOutParent(*r) != 0) break;
        r->mark = QUV_RECORD_ABSORBED;
        c->RemoveParent(r);
        r->children.clear();
        r = c;
    }
}

void QUV_samplingNode::MarkComponent(int k) {
    std::vector<QUV_samplingNode*> work{this};
    while (!work.empty()) {
        QUV_samplingNode* r = work.back();
        work.pop_back();
        if (r->mark == k) continue;
        r->mark = k;
        for (auto it = r->children.rbegin(); it != r->children.rend(); ++it) work.push_back(*it);
        for (auto it = r->parents.rbegin(); it != r->parents.rend(); ++it) work.push_back(*it);
    }
}

// ---- Evidence the pruning drops ----

namespace {

// Whether the record holds an exact 0 that can rule its component's evidence out: at its evidence
// outcome when it is observed, anywhere in its table otherwise. Without one, every configuration that
// agrees with the evidence has a positive weight.
bool HoldsRulingZero(const QUV_samplingNode& r) {
    const QUV_doubleMatrix* t = r.GetTable();
    const int n = r.GetNumberOfOutcomes();
    if (!t || n <= 0) return false;
    const double* v = t->GetData();
    const int size = t->GetSize();
    for (int i = r.HasEvidence() ? r.evidence : 0; i < size; i += r.HasEvidence() ? n : 1) {
        if (v[i] == 0.0) return true;
    }
    return false;
}

}  // namespace

bool QUV_componentEvidenceImpossible(QUV_samplingModel& model) {
    if (model.GetSize() == 1) {
        const QUV_samplingNode& r = *model[0];
        const QUV_doubleMatrix* t = r.GetTable();
        return t && t->GetNumberOfDimensions() == 1 && r.evidence < t->GetSize() && t->ValueAt(r.evidence) == 0.0;
    }
    // One configuration that explains the evidence, found in a few choices per record, settles the
    // common case without a join tree; a search that runs out of choices proves the evidence impossible.
    switch (QUV_findEvidenceWitness(model, QUV_witnessBudget(model.GetSize()))) {
        case QUV_witness::kFound: return false;
        case QUV_witness::kNone: return true;
        case QUV_witness::kUndecided: break;
    }
    QUV_jtModelView view(&model, nullptr);
    QUV_joinTree tree(view);
    try {
        if (!tree.Build(0)) return false;
        tree.AssignFamilies();
        const double logMass = tree.CollectMass(false);
        return std::isinf(logMass) && logMass < 0.0;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool QUV_componentMayRuleOutEvidence(const QUV_samplingModel& model) {
    bool observed = false, ruling = false;
    for (const QUV_samplingNode* r : model.GetRecords()) {
        observed = observed || r->HasEvidence();
        ruling = ruling || HoldsRulingZero(*r);
    }
    return observed && ruling;
}

namespace {

// The components the algorithms solve no belief in: those without a target (the records left
// unnumbered after the targets' components, which the build drops) and those whose targets are all
// observed (a join tree computes the marginals of unobserved targets only). Evidence that cannot
// happen leaves every posterior undefined, the targets' included, so their evidence is checked; only a
// component whose tables can rule its evidence out needs a join tree. Every node of an impossible
// component that is not observed (or, when all are, every observed one) is logged with -43 and
// counted. A component of one record with a target is the settled check's.
void CheckUnsolvedEvidence(QUV_network& net, const std::vector<QUV_samplingNode*>& records, int numbered,
                           QUV_samplingModel& whole, int* zeroCount) {
    int k = numbered;
    for (QUV_samplingNode* r : records) {
        // A likelihood record alone is weighed where the build settles likelihoods.
        const bool settledLikelihood = !r->node && r->parents.empty() && r->children.empty();
        if (r->mark == 0 && !settledLikelihood) r->MarkComponent(++k);
    }
    struct Component {
        int records = 0;
        bool observed = false;
        bool solved = false;  // an unobserved target's marginal is computed
        bool ruling = false;
        bool Unchecked(int i, int numbered) const {
            return solved || !observed || (i <= numbered && records == 1);
        }
    };
    std::vector<Component> components(static_cast<size_t>(k) + 1);
    for (const QUV_samplingNode* r : records) {
        if (r->mark <= 0 || r->mark > k) continue;
        Component& c = components[static_cast<size_t>(r->mark)];
        ++c.records;
        c.observed = c.observed || r->HasEvidence();
        c.solved = c.solved || (r->node && !r->HasEvidence() && r->CountsAsTarget());
    }
    // Tables are scanned only in the components left to check: an update without targets scans none.
    for (const QUV_samplingNode* r : records) {
        if (r->mark <= 0 || r->mark > k) continue;
        Component& c = components[static_cast<size_t>(r->mark)];
        if (!c.ruling && !c.Unchecked(r->mark, numbered)) c.ruling = HoldsRulingZero(*r);
    }
    for (int i = 1; i <= k; ++i) {
        const Component& c = components[static_cast<size_t>(i)];
        if (c.Unchecked(i, numbered) || !c.ruling) continue;
        QUV_samplingModel model;
        for (QUV_samplingNode* r : records) {
            if (r->mark != i) continue;
            r->owner = &model;
            r->modelIndex = model.GetSize();
            model.Append(r);
        }
        const bool impossible = QUV_componentEvidenceImpossible(model);
        bool anyUnobserved = false;
        for (const QUV_samplingNode* r : model.GetRecords()) {
            anyUnobserved = anyUnobserved || (r->node && !r->HasEvidence());
        }
        for (QUV_samplingNode* r : model.GetRecords()) {
            r->owner = &whole;
            r->modelIndex = -1;
            if (impossible && r->node && (!anyUnobserved || !r->HasEvidence())) {
                QUV_reportZeroPotential(net, r->node->GetHandle(), zeroCount);
            }
        }
    }
    for (QUV_samplingNode* r : records) {
        if (r->mark > numbered) r->mark = 0;
    }
}

}  // namespace

// ---- Build ----

bool QUV_samplingModelList::Build(QUV_network& net, int mode, QUV_samplingModelList& list, int* zeroCount,
                                  const std::shared_ptr<QUV_samplingNodeBlock>* spare, int checks) {
    if (net.GetFirstNode() < 0) return false;
    if (net.GetTargetCount() != 0) {
        bool found = false;
        for (int h = net.GetFirstNode(); h >= 0 && !found; h = net.GetNextNode(h)) found = net.IsTarget(h) == 1;
        if (!found) return false;
    }
    QUV_samplingModel whole(0);
    whole.Fill(net, (mode & 2) != 0, (mode & 4) != 0, spare);
    list.block_ = whole.GetBlock();
    const std::vector<QUV_samplingNode*>& records = whole.GetRecords();
    // An equation node without a discretized table (its equation cannot be solved, or its bounds leave
    // no room for intervals, which its discretization logged) has no states to build anything from.
    for (const QUV_samplingNode* r : records) {
        if (r->node && !r->GetTable() && r->node->GetDefinition()->GetType() == QUV_TYPE_EQUATION) return false;
    }

    for (QUV_samplingNode* r : records) r->RemoveIfBarren();
    if (mode & 2) {
        for (QUV_samplingNode* r : records) {
            if (r->HasEvidence() && r->mark == 0) r->PropagateEvidence();
        }
        // The outcomes found here are written as the nodes' values before anything checks that the
        // evidence can happen; a query that finds it cannot takes back those it may rest on.
        if (net.IsNotingForcedOutcomes()) {
            for (const QUV_samplingNode* r : records) {
                if (r->node && r->mark == QUV_RECORD_PROPAGATED &&
                    !r->node->GetValue()->IsFlagSet(QUV_VALUE_EVIDENCE)) {
                    net.NoteForcedOutcome(r->node->GetHandle());
                }
            }
        }
    }
    for (QUV_samplingNode* r : records) r->RemoveIfBarren();
    whole.RemoveMarked(QUV_RECORD_BARREN);

    for (QUV_samplingNode* r : records) {
        if (!r->HasEvidence()) continue;
        for (QUV_samplingNode* c : r->children) {
            c->AbsorbParentEvidence(*r);
            c->RemoveParent(r);
        }
        r->children.clear();
    }
    // Likelihoods of evidence too small for products of doubles are scaled on entry, before a parent
    // is summed into them: that sum multiplies them by its priors. Sensitivity (whose mode the
    // explanation shares) differentiates the tables at their own scale.
    if (mode != QUV_MODE_SENSITIVITY) {
        for (QUV_samplingNode* r : records) {
            if (r->HasEvidence() && !r->parents.empty()) r->ScaleEvidenceSlice();
        }
    }
    if (mode & 1) {
        for (QUV_samplingNode* r : records) r->AbsorbIntoChild();
        whole.RemoveMarked(QUV_RECORD_ABSORBED);
    }
    whole.ClearMarks();

    // Likelihoods on a node whose outcome evidence fixes are left on their own, in no component: their
    // weight at that outcome is a factor of the evidence, and a zero there makes it impossible.
    double likelihoodWeight = 1.0;
    for (QUV_samplingNode* r : records) {
        if (r->node || !r->likelihoodsOf || !r->HasEvidence() || !r->parents.empty()) continue;
        const QUV_doubleMatrix* t = r->GetTable();
        if (!t || t->GetNumberOfDimensions() != 1 || r->evidence >= t->GetSize()) continue;
        const double w = t->ValueAt(r->evidence);
        if (zeroCount && (checks & QUV_CHECK_SETTLED) && w == 0.0) {
            QUV_reportZeroPotential(net, r->likelihoodsOf->GetHandle(), zeroCount);
        }
        likelihoodWeight *= w;
    }

    int k = 0;
    for (QUV_samplingNode* r : records) {
        if (r->node && r->CountsAsTarget() && r->mark == 0) r->MarkComponent(++k);
    }
    if (zeroCount && (checks & QUV_CHECK_UNSOLVED)) CheckUnsolvedEvidence(net, records, k, whole, zeroCount);
    list.observed_.clear();
    for (const QUV_samplingNode* r : records) {
        if (r->node && r->HasEvidence()) list.observed_.emplace_back(r->node->GetHandle(), r->evidence);
    }
    whole.RemoveMarked(0);

    std::vector<int> counts(k + 1, 0);
    for (QUV_samplingNode* r : records) ++counts[r->mark];
    list.models_.clear();
    list.models_.reserve(k);
    list.settledProbability_ = likelihoodWeight;
    list.settled_.clear();
    for (int i = 1; i <= k; ++i) {
        list.models_.push_back(std::make_unique<QUV_samplingModel>(counts[i]));
        list.models_.back()->ShareBlock(whole.GetBlock());
    }
    for (QUV_samplingNode* r : records) {
        QUV_samplingModel* m = list.models_[r->mark - 1].get();
        r->owner = m;
        r->modelIndex = m->GetSize();
        m->Append(r);
    }

    for (size_t i = 0; i < list.models_.size();) {
        QUV_samplingModel* m = list.models_[i].get();
        QUV_samplingNode* r = m->GetSize() == 1 ? (*m)[0] : nullptr;
        if (!r || !r->HasEvidence()) {
            ++i;
            continue;
        }
        // A record settled on its own: its table, with every observed parent's evidence absorbed and
        // every absorbed root summed in, gives the probability of its evidence. Zero there means the
        // evidence is impossible, which no join tree will ever see.
        const QUV_doubleMatrix* t = r->GetTable();
        const bool single = t && t->GetNumberOfDimensions() == 1 && r->evidence < t->GetSize();
        if (zeroCount && (checks & QUV_CHECK_SETTLED) && r->node && single && t->ValueAt(r->evidence) == 0.0) {
            QUV_reportZeroPotential(net, r->node->GetHandle(), zeroCount);
        }
        list.settledProbability_ *= single ? t->ValueAt(r->evidence) : std::numeric_limits<double>::quiet_NaN();
        r->SetEvidence(r->evidence);
        if (r->node) list.settled_.emplace_back(r->node->GetHandle(), r->evidence);
        r->owner = &whole;
        list.models_.erase(list.models_.begin() + static_cast<long>(i));
    }
    return true;
}

std::unique_ptr<QUV_samplingModelList> QUV_samplingModelList::Create(QUV_network& net, int mode, int* zeroCount) {
    auto list = std::make_unique<QUV_samplingModelList>();
    if (!Build(net, mode, *list, zeroCount)) return nullptr;
    return list;
}

bool QUV_componentModels::Build(QUV_network& net, int mode, int* zeroCount, int checks) {
    if (list_) spare_ = list_->GetBlock();
    list_.reset();
    try {
        auto list = std::make_unique<QUV_samplingModelList>();
        if (QUV_samplingModelList::Build(net, mode, *list, zeroCount, &spare_, checks)) list_ = std::move(list);
    } catch (const QUV_tableOverflow& e) {
        // Failing here lets relevance decomposition restore its targets; the note lets the update
        // frame still say which table could not be built.
        QUV_lastTableOverflow() = {e.GetHandle(), e.GetNodeId(), e.GetEntries()};
        list_.reset();
        return false;
    } catch (const std::bad_alloc&) {
        list_.reset();
        QUV_noteJoinTreeMemory("the component models", 0, 0, true);
        return false;
    } catch (const std::exception&) {
        list_.reset();
        return false;
    }
    return true;
}
