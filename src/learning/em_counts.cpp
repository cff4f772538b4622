#include "learning/em_counts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "core/evidence_keeper.h"
#include "core/logger.h"
#include "core/network.h"
#include "core/node.h"
#include "core/range_watch.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "equations/temporal_network.h"
#include "inference/component_model_list.h"
#include "inference/join_tree.h"

bool QUV_emNoLearn::Keeps(int column) const {
    if (allColumns) return true;
    for (int c : columns) {
        if (c == column) return true;
    }
    return false;
}

QUV_emNoLearn QUV_emNoLearn::Parse(const char* text) {
    QUV_emNoLearn result;
    if (!text) return result;
    if (std::strcmp(text, "ALL") == 0) {
        result.allColumns = true;
        return result;
    }
    std::string piece;
    for (const char* p = text;; ++p) {
        if (*p == '\0' || std::strchr(" ,;", *p)) {
            if (!piece.empty()) result.columns.push_back(std::atoi(piece.c_str()));
            piece.clear();
            if (*p == '\0') break;
        } else {
            piece += *p;
        }
    }
    return result;
}

QUV_doubleMatrix* QUV_emTables::Counts(const QUV_emTableRef& ref) {
    if (ref.node < 0 || ref.node >= GetSlotCount()) return nullptr;
    Node& n = At(ref.node);
    if (ref.order < 0 || ref.order >= static_cast<int>(n.counts.size())) return nullptr;
    QUV_doubleMatrix& m = n.counts[static_cast<size_t>(ref.order)];
    return m.GetSize() > 0 ? &m : nullptr;
}

int QUV_emTables::StateOf(const QUV_network& net, int handle) const {
    const int e = net.GetNode(handle)->GetEvidenceState();
    if (e >= 0 || static_cast<size_t>(handle) >= deduced.size()) return e;
    return deduced[static_cast<size_t>(handle)];
}

bool QUV_emTables::GetFamilyStates(const QUV_network& net, int handle, QUV_intArray& out) const {
    const QUV_node* node = net.GetNode(handle);
    out.SetSize(0);
    for (int p : node->GetParents()) {
        const int e = StateOf(net, p);
        if (e < 0) return false;
        if (node->TableHasParent(*net.GetNode(p))) out.Add(e);
    }
    const int own = StateOf(net, handle);
    out.Add(own);
    return own >= 0;
}

void QUV_emTables::CountObservedFamilies(QUV_network& net, const std::vector<QUV_emTableRef>& refs,
                                         std::vector<unsigned char>& updated) {
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (updated[static_cast<size_t>(h)]) continue;
        if (!GetFamilyStates(net, h, coordinates)) continue;
        if (QUV_doubleMatrix* c = Counts(refs[static_cast<size_t>(h)])) {
            // The coordinates come from the family's evidence; a table of another shape than the family's
            // has no cell for them, and the node stays uncounted.
            if (!c->AreValidCoordinates(coordinates)) continue;
            c->At(coordinates) += 1.0;
        }
        updated[static_cast<size_t>(h)] = 1;
    }
}

bool QUV_emAddFamilyCounts(const QUV_joinTree& tree, QUV_network& net, int handle, QUV_emTables& tables,
                           QUV_doubleMatrix& counts) {
    const QUV_node* node = net.GetNode(handle);
    const QUV_intArray& parents = node->GetParents();
    // The family members that are dimensions of the count table: the node's table parents, then the
    // node itself.
    QUV_intArray& members = tables.members;
    members.SetSize(0);
    for (int p : parents) {
        if (node->TableHasParent(*net.GetNode(p))) members.Add(p);
    }
    members.Add(handle);
    const int k = members.GetSize() - 1;
    if (counts.GetNumberOfDimensions() != k + 1) return false;

    // The unobserved family members as component indices (with their count-table strides), and the
    // offset of the observed members' evidence.
    int unobserved[QUV_JT_MAX_MEMBERS];
    int unobservedStride[QUV_JT_MAX_MEMBERS];
    int u = 0;
    int64_t base = 0;
    for (int j = 0; j <= k; ++j) {
        const int member = members[j];
        const int e = tables.StateOf(net, member);
        if (e >= 0) {
            if (e >= counts.GetDimensionSize(j)) return false;
            base += static_cast<int64_t>(e) * counts.GetStride(j);
            continue;
        }
        const int index = tables.modelIndexOf[static_cast<size_t>(member)];
        if (index < 0 || u == QUV_JT_MAX_MEMBERS) return false;
        unobserved[u] = index;
        unobservedStride[u] = counts.GetStride(j);
        ++u;
    }
    if (u == 0) return false;

    // Only cliques holding the first unobserved member can have all of them among their dimensions.
    for (const QUV_jtClique* holder : tree.CliquesOf(unobserved[0])) {
        const QUV_jtClique& c = *holder;
        // The potential's dimensions are the clique's unobserved members, so a clique whose potential
        // spans all of them holds the family's joint with the evidence.
        bool holds = true;
        for (int a = 0; a < u && holds; ++a) {
            bool found = false;
            for (int d = 0; d < c.potMemberCount && !found; ++d) found = c.potMembers[d] == unobserved[a];
            holds = found;
        }
        if (!holds) continue;
        if (!c.potential.HasValues()) return false;
        const long double total = c.potential.WideSum();
        if (total == 0.0L) return true;
        QUV_jtIndexMap map;
        for (int d = 0; d < c.potMemberCount; ++d) {
            int64_t stride = 0;
            for (int a = 0; a < u; ++a) {
                if (unobserved[a] == c.potMembers[d]) stride = unobservedStride[a];
            }
            map.AddDimension(c.potential.GetDimensionSize(d), stride);
        }
        map.Finish();
        if (c.potential.IsWide()) {
            QUV_jtAddScaledMapped(c.potential.WideData(), c.potential.GetCount(), map, counts.GetData() + base, total);
        } else {
            QUV_jtAddScaledMapped(c.potential.Data(), c.potential.GetCount(), map, counts.GetData() + base,
                                  static_cast<double>(total));
        }
        return true;
    }
    return false;
}

// A failure of the counts' join trees, with why it failed where that is known (the entries of a tree
// past its limit, or the memory that ran out).
static std::string EmFailure(const char* text) {
    const std::string why = QUV_describeJoinTreeFailure(true);
    return why.empty() ? std::string(text) : text + (". " + why);
}

static void CountFromCliques(QUV_joinTree& tree, QUV_network& net, const std::vector<QUV_emTableRef>& refs,
                             QUV_emTables& tables, std::vector<unsigned char>& updated) {
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (updated[static_cast<size_t>(h)]) continue;
        QUV_doubleMatrix* counts = tables.Counts(refs[static_cast<size_t>(h)]);
        if (!counts) continue;
        if (QUV_emAddFamilyCounts(tree, net, h, tables, *counts)) updated[static_cast<size_t>(h)] = 1;
    }
}

static bool CountComponent(QUV_joinTree& tree, QUV_jtModelView& view, QUV_network& net,
                           const std::vector<QUV_emTableRef>& refs, QUV_emTables& tables,
                           std::vector<unsigned char>& updated, double* evidenceProbability, bool* impossible);

bool QUV_emCountComponent(QUV_joinTree& tree, QUV_jtModelView& view, QUV_network& net,
                          const std::vector<QUV_emTableRef>& refs, QUV_emTables& tables,
                          std::vector<unsigned char>& updated, double* evidenceProbability, bool* impossible) {
    QUV_lastJoinTreeRefusal() = {};
    try {
        return CountComponent(tree, view, net, refs, tables, updated, evidenceProbability, impossible);
    } catch (const std::bad_alloc&) {
        for (QUV_samplingNode* r : view.GetModel()->GetRecords()) {
            if (r->node) tables.modelIndexOf[static_cast<size_t>(r->node->GetHandle())] = -1;
        }
        tree.ReleaseCliques();
        QUV_noteJoinTreeMemory("a join tree", tree.GetBuiltEntries(), view.GetNodeCount());
        return false;
    }
}

static bool CountComponent(QUV_joinTree& tree, QUV_jtModelView& view, QUV_network& net,
                           const std::vector<QUV_emTableRef>& refs, QUV_emTables& tables,
                           std::vector<unsigned char>& updated, double* evidenceProbability, bool* impossible) {
    if (!tree.Build(0)) return false;
    tree.AssignFamilies();
    // Counts whose products lost their digits in doubles are taken again in long double.
    QUV_rangeWatch watch;
    do {
        tree.InitPotentials();
        tree.Collect();
        if (evidenceProbability) *evidenceProbability = tree.CollectedMass();
        tree.Distribute();
    } while (tree.WidenIfLost(watch));
    if (impossible) {
        // Only evidence can make the mass 0; a component without any has a mass of 1.
        bool observed = false;
        for (const QUV_samplingNode* r : view.GetModel()->GetRecords()) observed = observed || r->HasEvidence();
        *impossible = observed && tree.CollectedMassIsZero();
    }
    QUV_samplingModel* model = view.GetModel();
    for (QUV_samplingNode* r : model->GetRecords()) {
        if (r->node) tables.modelIndexOf[static_cast<size_t>(r->node->GetHandle())] = r->modelIndex;
    }
    CountFromCliques(tree, net, refs, tables, updated);
    for (QUV_samplingNode* r : model->GetRecords()) {
        if (r->node) tables.modelIndexOf[static_cast<size_t>(r->node->GetHandle())] = -1;
    }
    tree.ReleaseCliques();
    return true;
}

// A component of one unobserved node whose parents are all observed: its table is the node's
// distribution given the parents' evidence. Its beliefs are written also when the node itself is not
// counted (a fixed node), since a family of one unknown may read them (CountFamiliesOfOneUnknown);
// false for a record of no node, whose beliefs nobody can read.
static bool CountSingleNode(QUV_samplingNode& r, QUV_emTables& tables, const std::vector<QUV_emTableRef>& refs,
                            std::vector<unsigned char>& updated) {
    if (!r.node) return false;
    const int h = r.node->GetHandle();
    r.CopyTableToBeliefs();
    if (updated[static_cast<size_t>(h)]) return true;
    QUV_doubleMatrix* counts = tables.Counts(refs[static_cast<size_t>(h)]);
    if (!counts) return true;
    QUV_intArray& coordinates = tables.coordinates;
    coordinates.SetSize(0);
    for (int p : r.node->GetParents()) {
        const QUV_network& net = r.node->GetNetwork();
        if (r.node->TableHasParent(*net.GetNode(p))) coordinates.Add(tables.StateOf(net, p));
    }
    coordinates.Add(0);
    // A parent observed only inside the component model has no evidence state here, and a count table of
    // another shape than the family's may have no cell for the parents' evidence: the node stays uncounted.
    if (!counts->AreValidCoordinates(tables.coordinates)) return true;
    const QUV_doubleMatrix* values = r.node->GetValue()->GetMatrix();
    const int n = counts->GetDimensionSize(counts->GetNumberOfDimensions() - 1);
    if (!values || values->GetSize() < n) return true;
    double* row = counts->GetData() + counts->CoordinatesToIndex(tables.coordinates);
    const double* v = values->GetData();
    for (int x = 0; x < n; ++x) row[x] += v[x];
    updated[static_cast<size_t>(h)] = 1;
    return true;
}

// Why no count reached the family of node h, after the refusal's own text and ". ": which node, and
// what keeps its family from every join tree.
static std::string UncountedFamily(const QUV_network& net, int h) {
    const QUV_node* node = net.GetNode(h);
    std::string text = "The family of node '" + std::string(node->GetId()) + "' cannot be counted: ";
    if (node->GetValue()->IsControlled() && node->GetParents().GetSize() >= 2) {
        text += "its controlled value cuts it from its " + std::to_string(node->GetParents().GetSize()) +
                " parents, and no join tree then holds them together with it";
    } else {
        text += "no join tree holds it with its parents";
    }
    return text;
}

// -43 for the first node that got no counts, logged with the text the relevance flag chooses, then
// the node and why; 0 when every node got them.
static int ReportUncounted(QUV_network& net, const std::vector<unsigned char>& updated, bool relevance,
                           QUV_logger& logger) {
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (updated[static_cast<size_t>(h)]) continue;
        const std::string text =
            std::string(relevance ? "EM: not all counts updated" : "EM: please run with relevance enabled") + ". " +
            UncountedFamily(net, h);
        return logger.Log(-43, text.c_str());
    }
    return 0;
}

// An influence diagram has no family counts: its decision and utility nodes have no probability of
// their own. -51 logged, naming the first such node; 0 for a network of chance nodes.
static int RefuseDiagram(QUV_network& net) {
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const int type = net.GetNode(h)->GetDefinition()->GetType();
        const char* kind = type == QUV_TYPE_LIST ? "a decision node"
                           : type == QUV_TYPE_TABLE || type == QUV_TYPE_MAU ? "a utility node"
                                                                            : nullptr;
        if (!kind) continue;
        const std::string text = "EM: node '" + std::string(net.GetNode(h)->GetId()) + "' is of unsupported type. It is " +
                                 kind + ": the expected family counts are those of a network of chance nodes, and an "
                                 "influence diagram has none";
        return net.GetLogger().Log(-51, text.c_str());
    }
    return 0;
}

static bool AllUpdated(QUV_network& net, const std::vector<unsigned char>& updated) {
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (!updated[static_cast<size_t>(h)]) return false;
    }
    return true;
}

static void PrepareScratch(QUV_network& net, QUV_emTables& tables, std::vector<unsigned char>& updated) {
    const size_t slots = static_cast<size_t>(net.GetSlotCount());
    if (tables.modelIndexOf.size() != slots) tables.modelIndexOf.assign(slots, -1);
    if (updated.size() != slots) updated.resize(slots);
}

// The product of the observed nodes' table entries at their families' evidence: the probability of
// the evidence when every node is observed. NaN when some observed node's family is not.
static double ObservedProduct(QUV_network& net, QUV_intArray& coordinates) {
    double p = 1.0;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_node* node = net.GetNode(h);
        if (node->GetEvidenceState() < 0) continue;
        const QUV_doubleMatrix* table = net.GetInferenceTable(h);
        if (!table || !node->GetFamilyEvidence(coordinates)) return std::numeric_limits<double>::quiet_NaN();
        p *= table->ValueAtCoordinates(coordinates);
    }
    return p;
}

// A family whose members are all known but one, m, alone in its component: the build found the
// others certain (a child it cut from m because its outcome is the same whatever m is, say), so the
// family's posterior is m's, placed at their outcomes. Evidence that relevance enters as propagated
// keeps such a child linked to m instead, and counts it from m's component; this gives the same.
static void CountFamiliesOfOneUnknown(QUV_network& net, QUV_emTables& tables,
                                      const std::vector<QUV_emTableRef>& refs,
                                      const std::vector<unsigned char>& alone, std::vector<unsigned char>& updated) {
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (updated[static_cast<size_t>(h)]) continue;
        QUV_doubleMatrix* counts = tables.Counts(refs[static_cast<size_t>(h)]);
        const QUV_node* node = net.GetNode(h);
        if (!counts || counts->GetNumberOfDimensions() < 1) continue;
        QUV_intArray& c = tables.coordinates;
        c.SetSize(0);
        int unknown = -1, dimension = -1;
        bool usable = true;
        auto place = [&](int member) {
            const int e = tables.StateOf(net, member);
            if (e < 0) {
                usable = usable && unknown < 0 && alone[static_cast<size_t>(member)];
                unknown = member;
                dimension = c.GetSize();
            }
            c.Add(e < 0 ? 0 : e);
        };
        for (int p : node->GetParents()) {
            if (node->TableHasParent(*net.GetNode(p))) place(p);
        }
        place(h);
        if (!usable || unknown < 0 || !counts->AreValidCoordinates(c)) continue;
        const QUV_doubleMatrix* beliefs = net.GetNode(unknown)->GetValue()->GetMatrix();
        const int n = counts->GetDimensionSize(dimension);
        if (!beliefs || beliefs->GetSize() != n) continue;
        const int64_t base = counts->CoordinatesToIndex(c);
        double* out = counts->GetData() + base;
        for (int x = 0; x < n; ++x) out[static_cast<int64_t>(x) * counts->GetStride(dimension)] += beliefs->ValueAt(x);
        updated[static_cast<size_t>(h)] = 1;
    }
}

int QUV_emCollectRecordCounts(QUV_network& net, QUV_emTables& tables, const std::vector<QUV_emTableRef>& refs,
                              std::vector<unsigned char>& updated, const std::vector<int>& fixed, bool relevance,
                              QUV_logger& logger, double* evidenceProbability) {
    PrepareScratch(net, tables, updated);
    std::fill(updated.begin(), updated.end(), 0);
    for (int h : fixed) {
        if (h >= 0 && h < static_cast<int>(updated.size())) updated[static_cast<size_t>(h)] = 1;
    }
    // What the last record's build found certain is not known of this one.
    tables.deduced.assign(updated.size(), -1);
    tables.CountObservedFamilies(net, refs, updated);
    if (AllUpdated(net, updated)) {
        if (evidenceProbability) *evidenceProbability = ObservedProduct(net, tables.coordinates);
        return 0;
    }

    net.InvalidateAllValues();
    QUV_componentModels& components = tables.components;
    QUV_lastJoinTreeRefusal() = {};
    if (!components.Build(net, QUV_MODE_SAMPLING)) {
        logger.Log(-42, EmFailure("EM: failure in relevant split function").c_str());
        return -42;
    }
    // Records settled by the build are factors of their own; each component's join tree adds its mass.
    double probability = components.GetList() ? components.GetList()->GetSettledProbability()
                                              : std::numeric_limits<double>::quiet_NaN();
    // The outcomes the build found certain count as observed, whatever the relevance setting: a
    // certain node the build left out of every component (a child settled by its observed parent
    // through a certain row) has its family's count nowhere else.
    if (const QUV_samplingModelList* list = components.GetList()) tables.NoteDeduced(*list);
    if (!net.IsRelevanceOn()) {
        // Outcomes the component build found certain count as observed.
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            QUV_nodeVal* val = net.GetNode(h)->GetValue();
            if (!val->IsValid() || val->HasEvidence()) continue;
            const QUV_doubleMatrix* m = val->GetMatrix();
            if (!m) continue;
            for (int x = 0; x < m->GetSize(); ++x) {
                if (m->ValueAt(x) == 1.0) {
                    val->SetPropagatedEvidence(x);
                    break;
                }
            }
        }
    }
    tables.CountObservedFamilies(net, refs, updated);
    // With every family counted the components are solved only for their mass, when P(e) is wanted.
    const bool skipComponents = AllUpdated(net, updated) && (!evidenceProbability || components.GetCount() == 0);
    std::vector<unsigned char>& alone = tables.alone;
    alone.assign(updated.size(), 0);
    if (!skipComponents) {
        for (int i = 0; i < components.GetCount(); ++i) {
            QUV_samplingModel* model = components.Get(i);
            if (model->GetSize() == 1) {
                // A lone unobserved node given its parents' evidence: its row sums to 1.
                QUV_samplingNode& r = *(*model)[0];
                if (CountSingleNode(r, tables, refs, updated)) alone[static_cast<size_t>(r.node->GetHandle())] = 1;
            } else {
                if (!tables.tree) {
                    tables.view = std::make_unique<QUV_jtModelView>(model, nullptr);
                    tables.tree = std::make_unique<QUV_joinTree>(*tables.view);
                }
                tables.view->SetModel(model);
                double mass = 1.0;
                if (!QUV_emCountComponent(*tables.tree, *tables.view, net, refs, tables, updated, &mass)) {
                    logger.Log(-42, EmFailure("EM: inference cannot be performed").c_str());
                    return -42;
                }
                // Without evidence the mass is 1 but for rounding, which could push P(e) past 1.
                bool observed = false;
                for (const QUV_samplingNode* r : model->GetRecords()) observed = observed || r->HasEvidence();
                // The build scaled small likelihoods of evidence up by a power of two; it comes out here.
                if (observed) probability *= std::ldexp(mass, static_cast<int>(-model->GetEvidenceExponent()));
            }
            components.ReleaseComponent(i);
        }
    }
    // Outcomes entered as propagated evidence after the build leave a child certain whose unknown
    // parent the build put in a component of its own.
    if (!AllUpdated(net, updated)) CountFamiliesOfOneUnknown(net, tables, refs, alone, updated);
    if (evidenceProbability) *evidenceProbability = probability;
    return ReportUncounted(net, updated, relevance, logger);
}

// The expected counts of the network's evidence into tables, whose references refs gives per handle;
// the fixed handles count nowhere and are not reported uncounted.
static int HelperCounts(QUV_network& net, QUV_emTables& tables, const std::vector<QUV_emTableRef>& refs,
                        const std::vector<int>& fixed, bool relevance) {
    // The counts are the posteriors an update gives: the tables are read as it reads them.
    const QUV_network::InferenceTables inferenceTables(net);
    if (const int status = inferenceTables.GetStatus(); status != 0) return status;
    // Every family is counted, so no node may be pruned as a non-target: the network's targets are
    // set aside while the counts are taken. The batch keeps automatic updating from running when they
    // come back.
    QUV_network::ChangeScope batch(net, false);
    std::optional<QUV_evidenceKeeper> keeper;
    if (net.GetTargetCount() > 0) {
        keeper.emplace(net, true);
        net.ClearAllTargets();
    }
    const int slots = net.GetSlotCount();
    std::vector<unsigned char> updated(static_cast<size_t>(slots), 0);
    PrepareScratch(net, tables, updated);
    for (int h : fixed) {
        if (h >= 0 && h < slots) updated[static_cast<size_t>(h)] = 1;
    }
    tables.CountObservedFamilies(net, refs, updated);
    int status = 0;
    int impossible = 0;
    QUV_lastJoinTreeRefusal() = {};
    std::unique_ptr<QUV_samplingModelList> list =
        QUV_samplingModelList::Create(net, QUV_MODE_SAMPLING, &impossible);
    if (!list) {
        net.GetLogger().Log(-42, EmFailure("EM: inference cannot be performed").c_str());
        status = -42;
    } else {
        // The outcomes the build found certain count as observed, as they do when relevance has
        // entered them as propagated evidence: the counts do not depend on that setting.
        tables.deduced.assign(static_cast<size_t>(slots), -1);
        tables.NoteDeduced(*list);
        tables.CountObservedFamilies(net, refs, updated);
    }
    // Nodes alone in their component, whose beliefs this run wrote.
    std::vector<unsigned char> alone(static_cast<size_t>(slots), 0);
    for (int i = 0; status == 0 && i < list->GetSize(); ++i) {
        QUV_samplingModel* model = list->Get(i);
        if (model->GetSize() == 1) {
            QUV_samplingNode& r = *(*model)[0];
            if (CountSingleNode(r, tables, refs, updated)) alone[static_cast<size_t>(r.node->GetHandle())] = 1;
        } else {
            QUV_jtModelView view(model, &impossible);
            QUV_joinTree tree(view);
            bool none = false;
            if (!QUV_emCountComponent(tree, view, net, refs, tables, updated, nullptr, &none)) {
                net.GetLogger().Log(-42, EmFailure("EM: inference cannot be performed").c_str());
                status = -42;
            }
            for (int k = 0; none && k < model->GetSize(); ++k) {
                if ((*model)[k]->node && !(*model)[k]->HasEvidence()) view.ReportZeroPotential(k);
            }
        }
        list->Release(i);
    }
    if (status == 0) CountFamiliesOfOneUnknown(net, tables, refs, alone, updated);
    // Evidence that cannot happen leaves every expected count undefined.
    if (status == 0 && impossible > 0) status = -43;
    if (status == 0) status = ReportUncounted(net, updated, relevance, net.GetLogger());
    return status;
}

int QUV_distributedHelperEM(QUV_network& net, bool relevance, std::vector<QUV_doubleMatrix>& counts) {
    if (const int status = RefuseDiagram(net); status != 0) return status;
    const int slots = net.GetSlotCount();
    QUV_emTables tables;
    tables.Resize(slots);
    std::vector<QUV_emTableRef> refs(static_cast<size_t>(slots));
    for (int h = 0; h < slots; ++h) {
        refs[static_cast<size_t>(h)] = QUV_emTableRef{h, 0};
        if (h < static_cast<int>(counts.size())) {
            tables.At(h).counts.push_back(std::move(counts[static_cast<size_t>(h)]));
        }
    }
    const int status = HelperCounts(net, tables, refs, {}, relevance);
    for (int h = 0; h < slots && h < static_cast<int>(counts.size()); ++h) {
        if (!tables.At(h).counts.empty()) counts[static_cast<size_t>(h)] = std::move(tables.At(h).counts[0]);
    }
    // The beliefs this run wrote are of the network as one slice: in a dynamic network a value has a
    // row per slice, which an update gives and this run does not.
    if (net.HasTemporalNodes()) net.InvalidateEveryValue();
    return status;
}

void QUV_emUnrolledRefs(QUV_network& net, QUV_network& unrolled, const std::vector<int>& mapping, QUV_emTables& tables,
                        bool shapeMissing, std::vector<QUV_emTableRef>& refs, std::vector<int>& fixed) {
    const int slices = net.GetSliceCount();
    const int plates = slices > 0 ? static_cast<int>(mapping.size()) / slices : 0;
    refs.assign(static_cast<size_t>(unrolled.GetSlotCount()), QUV_emTableRef{0, -1});
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (net.GetTemporalType(h) != QUV_PLATE) {
            refs[static_cast<size_t>(h)] = QUV_emTableRef{h, 0};
            continue;
        }
        int i = 0;
        while (i < plates && mapping[static_cast<size_t>(i)] < h) ++i;
        QUV_intArray orders;
        const bool hasOrders = net.GetTemporalOrders(h, orders) == 0;
        for (int t = 0; t < slices; ++t) {
            int order = 0;
            for (int j = hasOrders ? orders.GetSize() - 1 : -1; j >= 0; --j) {
                if (orders[j] <= t) {
                    order = orders[j];
                    break;
                }
            }
            const int copy = mapping[static_cast<size_t>(t) * plates + i];
            const QUV_emTableRef ref{h, order};
            refs[static_cast<size_t>(copy)] = ref;
            const QUV_doubleMatrix* table = unrolled.GetNode(copy)->GetDefinition()->GetTable();
            if (shapeMissing && table && h < tables.GetSlotCount()) {
                std::vector<QUV_doubleMatrix>& own = tables.At(h).counts;
                if (static_cast<int>(own.size()) <= order) own.resize(static_cast<size_t>(order) + 1);
                if (own[static_cast<size_t>(order)].GetSize() == 0) {
                    own[static_cast<size_t>(order)] = QUV_doubleMatrix(table->GetDimensions(), 0.0);
                }
            }
            const QUV_doubleMatrix* counts = tables.Counts(ref);
            if (counts && (!table || !table->HasSameDimensions(*counts))) {
                refs[static_cast<size_t>(copy)] = QUV_emTableRef{h, -1};
                fixed.push_back(copy);
            }
        }
    }
}

int QUV_distributedHelperEMAllOrders(QUV_network& net, bool relevance,
                                     std::vector<std::vector<QUV_doubleMatrix>>& counts) {
    if (const int status = RefuseDiagram(net); status != 0) return status;
    const int slots = net.GetSlotCount();
    QUV_emTables tables;
    tables.Resize(slots);
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_doubleMatrix* table = net.GetNode(h)->GetDefinition()->GetTable();
        if (table) tables.At(h).counts.emplace_back(table->GetDimensions(), 0.0);
        // Every temporal order has its table, of zeros where no slice reaches the order, so that the
        // tables follow the node's orders whatever the slice count.
        QUV_intArray orders;
        const QUV_temporalNetwork* temporal = net.GetTemporalNetwork();
        if (!table || !temporal || net.GetTemporalType(h) != QUV_PLATE || net.GetTemporalOrders(h, orders) != 0) continue;
        std::vector<QUV_doubleMatrix>& own = tables.At(h).counts;
        for (int k : orders) {
            const QUV_nodeDef* def = temporal->FindTemporalDefinition(h, k);
            const QUV_doubleMatrix* ordered = def ? def->GetTable() : nullptr;
            if (!ordered) continue;
            if (static_cast<int>(own.size()) <= k) own.resize(static_cast<size_t>(k) + 1);
            own[static_cast<size_t>(k)] = QUV_doubleMatrix(ordered->GetDimensions(), 0.0);
        }
    }
    int status = 0;
    if (net.IsSolvedUnrolled()) {
        status = net.QueryUnrolled([&](QUV_network& unrolled, const std::vector<int>& mapping) {
            std::vector<QUV_emTableRef> refs;
            std::vector<int> fixed;
            QUV_emUnrolledRefs(net, unrolled, mapping, tables, true, refs, fixed);
            // A later slice's copy of a node whose anchor parents feed slice 0 alone has no table of the
            // node to count into: every slice cannot be counted.
            for (int copy : fixed) {
                const int h = refs[static_cast<size_t>(copy)].node;
                const int slices = std::max(net.GetSliceCount(), 1);
                const size_t plates = mapping.size() / static_cast<size_t>(slices);
                size_t at = 0;
                while (at < mapping.size() && mapping[at] != copy) ++at;
                const std::string text = "EM: unsupported DBN structure; '" + std::string(net.GetNode(h)->GetId()) +
                                         "' has incoming arcs from anchor nodes, which its copy in slice " +
                                         std::to_string(plates > 0 ? at / plates : 0) +
                                         " lacks: none of its tables holds that copy's counts";
                return net.GetLogger().Log(-51, text.c_str());
            }
            return HelperCounts(unrolled, tables, refs, fixed, relevance);
        });
    } else {
        std::vector<QUV_emTableRef> refs(static_cast<size_t>(slots));
        for (int h = 0; h < slots; ++h) refs[static_cast<size_t>(h)] = QUV_emTableRef{h, 0};
        QUV_network::ForcedOutcomeNotes notes(net);
        status = notes.Settle(HelperCounts(net, tables, refs, {}, relevance));
    }
    counts.assign(static_cast<size_t>(slots), {});
    for (int h = 0; h < slots; ++h) counts[static_cast<size_t>(h)] = std::move(tables.At(h).counts);
    return status;
}
