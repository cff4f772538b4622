// The node record: construction and copying, header id changes, submodel membership, the diagnosis
// question, type change, family evidence and the cost record.

#include "core/node.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/numeric.h"
#include "core/submodel.h"
#include "core/table_capacity.h"
#include "definitions/lazy_def.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "definitions/table_overflow.h"
#include "equations/equation_def.h"
#include "equations/state_literals.h"

namespace {

const QUV_intArray& EmptyHandleList() {
    static const QUV_intArray empty{};
    return empty;
}

QUV_intArray SingleSize() {
    QUV_intArray sizes;
    sizes.Add(1);
    return sizes;
}

// The cost table of a node without a cost record. Callers get it read-only.
const QUV_doubleMatrix& ZeroCostTable() {
    static const QUV_doubleMatrix zero(SingleSize(), 0.0);
    return zero;
}

}  // namespace

// ---- Header ----

QUV_nodeHeader::QUV_nodeHeader(QUV_node* node, const char* id) : QUV_header(id), node_(node) {}

QUV_nodeHeader::QUV_nodeHeader(const QUV_nodeHeader& other, QUV_node* node, int copyFlags)
    : QUV_header(static_cast<const QUV_header&>(other)),
      node_(node),
      screen_(other.screen_),
      userProperties_(other.userProperties_) {
    if (!(copyFlags & QUV_COPY_NO_DOCUMENTATION)) documentation_ = other.documentation_;
}

int QUV_nodeHeader::SetId(const char* id) {
    QUV_network& net = node_->GetNetwork();
    std::string oldId = GetId() ? GetId() : "";
    int res = net.ChangeNodeId(node_->GetHandle(), oldId.c_str(), id);
    if (res != 0) return res;
    if (oldId == id) return 0;
    // The network indexes node ids itself, just below.
    StoreId(id);
    net.RenameIndexedNode(node_->GetHandle(), oldId.c_str(), id);
    return 0;
}

// ---- Cost record ----

QUV_costRecord::QUV_costRecord() : cost(SingleSize(), 0.0) {}

// ---- Node ----

QUV_node::QUV_node(QUV_network& net, int typeCode, int handle, const char* id)
    : net_(&net), handle_(handle), header_(this, id) {
    def_ = QUV_createNodeDef(typeCode, &net, handle, id);
    if (def_) val_ = def_->CreateValue();
    header_.GetScreenInfo().FillUnset(net.GetSubmodelTable().GetNodeDefaults());
}

QUV_node::QUV_node(const QUV_node& other, QUV_network& target, int copyFlags)
    : net_(&target),
      handle_(other.handle_),
      target_(other.target_),
      temporalType_((copyFlags & QUV_COPY_NO_TEMPORAL) ? QUV_CONTEMPORAL : other.temporalType_),
      submodel_(other.submodel_),
      diagFlags_(other.diagFlags_),
      marks_(other.marks_),
      parents_(other.parents_),
      children_(other.children_),
      header_(other.header_, this, copyFlags) {
    if (!(copyFlags & QUV_COPY_NO_DOCUMENTATION)) question_ = other.question_;
    if (other.def_) def_ = other.def_->Clone(target);
    if (other.val_) val_ = other.val_->Clone(target);
    if (other.cost_) cost_ = std::make_unique<QUV_costRecord>(*other.cost_);
}

QUV_node::~QUV_node() = default;

int QUV_node::SetSubmodel(int submodelHandle) {
    if (!net_->GetSubmodelTable().IsValidHandle(submodelHandle)) return -2;
    submodel_ = submodelHandle | 0x8000;
    return 0;
}

int QUV_node::SetSubmodelById(const char* submodelId) {
    if (!submodelId) return -2;
    int handle = net_->GetSubmodelTable().FindSubmodel(submodelId);
    if (handle < 0) return net_->GetLogger().Log(-30, "Unknown submodel", nullptr);
    return SetSubmodel(handle);
}

const char* QUV_node::SetQuestion(const char* text) {
    if (text) {
        question_ = std::string(text);
    } else {
        question_.reset();
    }
    return GetQuestion();
}

QUV_nodeDef* QUV_node::DefinitionOf(int handle) const {
    QUV_node* node = net_->GetNode(handle);
    return node ? node->GetDefinition() : nullptr;
}

// ---- Type change ----

// An equation node has intervals, not outcomes an equation can name: an equation child that names an
// outcome of this node as a text literal would compare with nothing after the change. (The kinds that
// cannot be an equation node's parent take the arc, and with it the literal, away.)
int QUV_node::RefuseLosingNamedOutcomes(int typeCode) const {
    if (typeCode != QUV_TYPE_EQUATION) return 0;
    const QUV_idArray* ids = def_->GetOutcomeIds();
    if (ids == nullptr || ids->GetSize() == 0) return 0;
    std::vector<std::string> named;
    for (int i = 0; i < ids->GetSize(); ++i) {
        if (ids->At(i) != nullptr) named.emplace_back(ids->At(i));
    }
    int equationNode = -1;
    std::string id;
    if (!QUV_findStateLiteral(*net_, handle_, named, equationNode, id)) return 0;
    const QUV_node* user = net_->GetNode(equationNode);
    return net_->GetLogger().LogFormat(-2,
                                       "Node '%s' cannot become an EQUATION node: the equation of node '%s' names "
                                       "its outcome '%s'",
                                       GetId(), user && user->GetId() ? user->GetId() : "", id.c_str());
}

int QUV_node::ChangeType(int typeCode) {
    if (!QUV_isValidNodeType(typeCode)) {
        return net_->GetLogger().LogFormat(-51, "Node type %d of node '%s' is no node kind", typeCode,
                                           GetId());
    }
    int oldType = def_->GetType();
    if (oldType == typeCode) return 0;
    // Whether the new kind can be made at all is known before any arc goes: a definition of that
    // kind for no node in particular is cheap to make.
    if (!QUV_createNodeDef(typeCode, net_, -1, GetId())) {
        return net_->GetLogger().LogFormat(-51, "Node '%s' cannot take the kind %s", GetId(),
                                           QUV_kindName(typeCode));
    }
    // A kind must never be installed with an arc it cannot have.
    QUV_intArray dropped, kept;
    for (int parent : parents_) {
        QUV_nodeDef* pd = DefinitionOf(parent);
        (pd && !QUV_isArcTypeAllowed(pd->GetType(), typeCode) ? dropped : kept).Add(parent);
    }
    if (const int refused = RefuseConversionTooLargeToBuild(typeCode, kept); refused != 0) return refused;
    if (const int refused = RefuseLosingNamedOutcomes(typeCode); refused != 0) return refused;
    // A kind with a dimension or a row per parent state cannot take an equation parent whose bounds
    // leave no room for intervals, as an arc from it is refused.
    if (typeCode != QUV_TYPE_EQUATION && typeCode != QUV_TYPE_MAU && typeCode != QUV_TYPE_LIST) {
        for (int parent : kept) {
            const QUV_nodeDef* pd = DefinitionOf(parent);
            if (!pd || pd->GetNumberOfStates() >= 1) continue;
            const std::string text = std::string("Node '") + GetId() + "' cannot take a table over its parent '" +
                                     net_->GetNode(parent)->GetId() + "', which has no states";
            return net_->GetLogger().Log(-2, text.c_str());
        }
    }
    QUV_network::ChangeScope scope(*net_, true);
    // Every value the new table, the arcs dropped and a kind only diagrams have can change goes
    // before the arcs do; a kind that makes or unmakes an influence diagram or an equation network
    // changes how every value is computed.
    if (QUV_network::IsDecisionDiagramType(oldType) != QUV_network::IsDecisionDiagramType(typeCode) ||
        oldType == QUV_TYPE_EQUATION || typeCode == QUV_TYPE_EQUATION) {
        net_->InvalidateEveryValue();
    } else {
        net_->InvalidateForEdit(handle_);
    }
    std::optional<QUV_network::UnchangedValues> invalidated(std::in_place, *net_);
    QUV_intArray rejoin;
    {
        // The forced outcomes around the arcs dropped are derived again once, after the last.
        QUV_network::BatchedRederivation batch(*net_);
        for (int i = dropped.GetSize() - 1; i >= 0; --i) {
            int res = net_->DeleteArc(dropped[i], handle_);
            if (res != 0) return res;
        }
        QUV_intArray children = children_;
        for (int i = children.GetSize() - 1; i >= 0; --i) {
            QUV_nodeDef* cd = DefinitionOf(children[i]);
            if (cd && !QUV_isArcTypeAllowed(typeCode, cd->GetType())) {
                int res = net_->DeleteArc(handle_, children[i]);
                if (res != 0) return res;
            }
        }
        // A multi-attribute child gives a decision parent a dimension and any other parent a weight; a
        // parent that moves between these roles leaves and rejoins it, so that its table keeps its shape.
        if ((oldType == QUV_TYPE_LIST) != (typeCode == QUV_TYPE_LIST)) {
            for (int i = children_.GetSize() - 1; i >= 0; --i) {
                QUV_nodeDef* cd = DefinitionOf(children_[i]);
                if (cd && cd->GetType() == QUV_TYPE_MAU) rejoin.Add(children_[i]);
            }
            for (int child : rejoin) net_->DeleteArc(handle_, child);
        }
    }
    std::unique_ptr<QUV_nodeDef> converted = QUV_convertNodeDef(*def_, typeCode);
    if (!converted) {
        return net_->GetLogger().LogFormat(-2, "Node '%s' cannot be converted from kind %s to kind %s",
                                           GetId(), QUV_kindName(oldType), QUV_kindName(typeCode));
    }
    QUV_evidenceRecord evidence(net_, handle_);
    val_->GetEvidenceRecord(evidence);
    def_ = std::move(converted);
    val_ = def_->CreateValueWithEvidence(evidence);
    if (def_->GetNumberOfOutcomes() < 1) {
        diagFlags_ = QUV_DIAG_AUXILIARY;
        question_.reset();
    }
    FitCostArcsToOutcomes();
    for (int i = rejoin.GetSize() - 1; i >= 0; --i) net_->AddArc(handle_, rejoin[i]);
    invalidated.reset();
    net_->OnNodeTypeChanged(handle_, oldType);
    // The new table can force outcomes the old one did not, or free them: derived again.
    net_->RepropagateEvidence(handle_);
    return 0;
}

// A cost arc joins two nodes of two outcomes or more (AddCostArc refuses any other), and the parent's
// dimension in the child's cost table is the parent's outcome count. A new kind can break both: its
// cost arcs go when it has fewer than two outcomes, as the arcs a kind cannot have go; a new outcome
// count resizes that dimension at its end, a new outcome costing 0 as an inserted one does.
void QUV_node::FitCostArcsToOutcomes() {
    if (!cost_) return;
    const int outcomes = def_->GetNumberOfOutcomes();
    if (outcomes < 2) {
        const QUV_intArray children = cost_->costChildren;
        for (int i = children.GetSize() - 1; i >= 0; --i) net_->DeleteCostArc(handle_, children[i]);
        const QUV_intArray parents = cost_->costParents;
        for (int i = parents.GetSize() - 1; i >= 0; --i) net_->DeleteCostArc(parents[i], handle_);
        return;
    }
    for (int c : cost_->costChildren) {
        QUV_node* child = net_->GetNode(c);
        if (!child || !child->cost_) continue;
        const int p = child->cost_->costParents.FindPosition(handle_);
        if (p < 0) continue;
        QUV_doubleMatrix& table = child->cost_->cost;
        for (int size = table.GetDimensionSize(p); size > outcomes; --size) {
            if (table.RemoveLastPosition(p) != 0) break;
        }
        for (int size = table.GetDimensionSize(p); size < outcomes; ++size) {
            if (table.AppendPosition(p) != 0) break;
        }
    }
}

int QUV_node::RefuseConversionTooLargeToBuild(int typeCode, const QUV_intArray& kept) const {
    // The conversion reads the old kind's full table and builds the new kind's over the parents that
    // stay. Either can be too large to build once the parents are many; the conversion would then
    // throw after the arcs it drops are gone, so the same refusal is raised before any arc goes. A
    // decision drops its own (informational) parents before it is read, and a multi-attribute node
    // or an equation is not read as a table.
    const int oldType = def_->GetType();
    if (oldType == QUV_TYPE_LIST || oldType == QUV_TYPE_MAU || oldType == QUV_TYPE_EQUATION) return 0;
    auto times = [](std::int64_t rows, int factor) {
        return QUV_ptrDiffMulNoThrow(rows, factor < 1 ? 1 : factor) ? rows : INT64_MAX;
    };
    std::int64_t parentRows = 1;
    for (int parent : kept) {
        const QUV_nodeDef* pd = DefinitionOf(parent);
        parentRows = times(parentRows, pd ? pd->GetNumberOfStates() : 1);
    }
    const int outcomes = def_->GetNumberOfOutcomes();
    std::int64_t entries = 0;
    const std::int64_t read = dynamic_cast<const QUV_lazyDef*>(def_.get()) ? times(parentRows, outcomes) : 0;
    std::int64_t built = 0;
    if (typeCode == QUV_TYPE_TABLE) {
        built = parentRows;
    } else if (typeCode == QUV_TYPE_CPT || typeCode == QUV_TYPE_TRUTHTABLE) {
        // A utility becomes a table of two outcomes.
        built = times(parentRows, outcomes < 1 ? 2 : outcomes);
    }
    entries = std::max(read, built);
    if (entries > INT_MAX) throw QUV_tableOverflow(handle_, GetId(), entries);
    if (entries == 0) return 0;
    // Both tables are held at once while the new kind is built: they must fit beside what the process
    // holds, or the conversion ends in memory exhaustion after the arcs it drops are gone.
    std::string why;
    if (QUV_checkNodeTable(GetId(), entries, static_cast<double>(read + built) / static_cast<double>(entries), why,
                           read > 0 && built > 0 ? ", read and built anew," : "") != 0) {
        return net_->GetLogger().LogFormat(-42, "Node '%s' cannot be converted to kind %s: %s", GetId(),
                                           QUV_kindName(typeCode), why.c_str());
    }
    return 0;
}

int QUV_node::TypeCodeByName(const char* name) {
    static const struct {
        const char* name;
        int code;
    } kinds[] = {{"CPT", 18},       {"TRUTHTABLE", 20},  {"LIST", 17}, {"TABLE", 8},     {"NOISY_MAX", 146},
                 {"NOISY_ADDER", 274}, {"MAU", 520},      {"CAST", 50}, {"DEMORGAN", 82}};
    int code = -2;
    if (name) {
        for (const auto& kind : kinds) {
            if (std::strcmp(kind.name, name) == 0) code = kind.code;
        }
    }
    return code;
}

int QUV_node::ChangeTypeByName(const char* name) { return ChangeType(TypeCodeByName(name)); }

// ---- Family evidence ----

bool QUV_node::HasFamilyEvidence() const {
    if (!val_ || !val_->HasEvidence()) return false;
    for (int p : parents_) {
        QUV_node* parent = net_->GetNode(p);
        if (!parent || !parent->GetValue() || !parent->GetValue()->HasEvidence()) return false;
    }
    return true;
}

int QUV_node::GetEvidenceState() const {
    if (!val_ || !val_->HasEvidence()) return -2;
    if (def_ && def_->GetType() == QUV_TYPE_EQUATION) {
        // An equation node is observed as a value: the table sees the interval that holds it.
        double x = 0.0;
        if (val_->GetContEvidence(x) != 0) return -2;
        return static_cast<const QUV_equation*>(def_.get())->ValueToInterval(x);
    }
    return val_->GetEvidence();
}

bool QUV_node::TableHasParent(const QUV_node& parent) const {
    if (!def_ || def_->GetType() != QUV_TYPE_EQUATION) return true;
    if (parent.GetValue()->HasEvidence()) return false;
    const QUV_nodeDef* def = parent.GetDefinition();
    return !(def->GetType() == QUV_TYPE_EQUATION && static_cast<const QUV_equation*>(def)->GetEquation().isConstant);
}

bool QUV_node::GetFamilyEvidence(QUV_intArray& out) const {
    if (!HasFamilyEvidence()) return false;
    GetParentEvidenceCoordinates(out);
    out[out.GetSize() - 1] = GetEvidenceState();
    return true;
}

void QUV_node::GetParentEvidenceCoordinates(QUV_intArray& out) const {
    out.SetSize(0);
    for (int p : parents_) {
        const QUV_node* parent = net_->GetNode(p);
        if (TableHasParent(*parent)) out.Add(parent->GetEvidenceState());
    }
    out.Add(0);
}

// ---- Cost ----

const QUV_intArray& QUV_node::GetCostParents() const { return cost_ ? cost_->costParents : EmptyHandleList(); }

const QUV_intArray& QUV_node::GetCostChildren() const { return cost_ ? cost_->costChildren : EmptyHandleList(); }

const QUV_doubleMatrix& QUV_node::GetCost() const { return cost_ ? cost_->cost : ZeroCostTable(); }

QUV_costRecord& QUV_node::EnsureCostRecord() {
    if (!cost_) cost_ = std::make_unique<QUV_costRecord>();
    return *cost_;
}

// A cost must be a finite number. Diagnosis weighs a test by its measure minus the ratio times its cost:
// an infinite cost gives an infinite or NaN weight (+inf times a ratio of 0), which the ranking, ordered
// by magnitude, would put first, and a NaN ranks every test it reaches by NaN; the text formats write
// neither as a number that reads back as the same cost. The refusal names the first such cell.
template <typename Values>
int QUV_node::RefuseNonFiniteCost(const Values& values) const {
    int index = 0;
    for (double x : values) {
        if (!std::isfinite(x)) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", x);
            const std::string message = "Cost " + std::to_string(index) + " of node '" + GetId() +
                                        "' is not a finite number: " + text;
            return net_ ? net_->GetLogger().Log(-4, message.c_str()) : -4;
        }
        ++index;
    }
    return 0;
}

// Without a cost record only a single value is accepted: 0 (either sign) leaves the node without a
// record, any other value creates one.
template <typename Values>
int QUV_node::SetCostFrom(const Values& values, int count, double first) {
    if (const int refused = RefuseNonFiniteCost(values); refused != 0) return refused;
    if (cost_) return cost_->cost.SetValues(values);
    if (count != 1) return -2;
    if (first == 0.0) return 0;
    return EnsureCostRecord().cost.SetValues(values);
}

int QUV_node::SetCost(const QUV_doubleArray& values) {
    return SetCostFrom(values, values.GetSize(), values.GetSize() > 0 ? values[0] : 0.0);
}

int QUV_node::SetCostMatrix(const QUV_doubleMatrix& table) {
    if (cost_) {
        if (const int refused = RefuseNonFiniteCost(table.GetValues()); refused != 0) return refused;
        return cost_->cost.CopyValues(table);
    }
    return SetCostFrom(table.GetValues(), table.GetSize(), table.GetSize() > 0 ? table.ValueAt(0) : 0.0);
}

int QUV_node::SetCostValues(const std::vector<double>& values) {
    return SetCostFrom(values, static_cast<int>(values.size()), values.empty() ? 0.0 : values[0]);
}

// The dimension goes in first: when the table cannot grow (a size that leaves the int range) the
// lists stay as they were.
int QUV_node::AddCostParent(int parent) {
    QUV_node* p = net_->GetNode(parent);
    if (!p || parent == handle_) return -2;
    int outcomes = p->GetDefinition()->GetNumberOfOutcomes();
    if (outcomes < 1) return -19;
    bool hadRecord = cost_ != nullptr;
    QUV_costRecord& mine = EnsureCostRecord();
    int res;
    try {
        res = mine.cost.InsertDimension(mine.costParents.GetSize(), outcomes);
    } catch (...) {
        if (!hadRecord) cost_.reset();
        throw;
    }
    if (res != 0) {
        if (!hadRecord) cost_.reset();
        return res;
    }
    p->EnsureCostRecord().costChildren.Add(handle_);
    mine.costParents.Add(parent);
    return 0;
}

int QUV_node::DeleteCostParent(int parent) {
    if (!cost_) return -2;
    int position = cost_->costParents.FindPosition(parent);
    if (position < 0) return -2;
    int res = cost_->cost.RemoveDimension(position, 0);
    if (res != 0) return res;
    cost_->costParents.DeleteByContent(parent);
    if (QUV_node* p = net_->GetNode(parent); p && p->cost_) p->cost_->costChildren.DeleteByContent(handle_);
    return 0;
}

void QUV_node::OnOutcomeInserted(int position) {
    for (int c : GetCostChildren()) {
        QUV_node* child = net_->GetNode(c);
        if (!child || !child->cost_) continue;
        int p = child->cost_->costParents.FindPosition(handle_);
        if (p < 0) continue;
        QUV_doubleMatrix& table = child->cost_->cost;
        if (table.AppendPosition(p) != 0) continue;
        if (table.ShiftPositionsUp(p, position, 0.0) != 0) table.RemoveLastPosition(p);
    }
}

void QUV_node::OnOutcomeDeleted(int position) {
    for (int c : GetCostChildren()) {
        QUV_node* child = net_->GetNode(c);
        if (!child || !child->cost_) continue;
        int p = child->cost_->costParents.FindPosition(handle_);
        if (p < 0) continue;
        if (child->cost_->cost.ShiftPositionsDown(p, position) == 0) child->cost_->cost.RemoveLastPosition(p);
    }
}

void QUV_node::OnOutcomesReordered(const QUV_intArray& newOrder) {
    for (int c : GetCostChildren()) {
        QUV_node* child = net_->GetNode(c);
        if (!child || !child->cost_) continue;
        int p = child->cost_->costParents.FindPosition(handle_);
        if (p >= 0) child->cost_->cost.ReorderPositions(p, newOrder);
    }
}
