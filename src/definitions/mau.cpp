/*
 * Keeps the parameters of a multi-attribute utility node in step with its parents: a weight table
 * and, optionally, a table of expressions that replaces the weighted sum. Both have one dimension
 * per decision parent, in parent order; the weights add a last dimension over the remaining
 * parents. The parent-change methods find the affected dimension or position from the current
 * parent list, so the parent concerned must be in that list when they run. Setting expressions
 * works the other way round: the identifiers they use decide which utility arcs the node has.
 */
#include "definitions/mau.h"

#include <set>

#include "core/network.h"
#include "core/node.h"
#include "definitions/expected_utility.h"
#include "definitions/expression_matrix.h"
#include "equations/expression.h"
#include "equations/expression_parser.h"
#include "equations/expression_visitor.h"
#include "equations/user_function.h"

namespace {

constexpr int kOutOfRange = -2;
constexpr int kNotSupported = -51;

using IdSet = std::set<std::string>;  // byte order

// The identifiers an expression of one MAU node may reference: utility and MAU nodes other than the
// node itself and its descendants, in handle order.
class MauIdentifierList {
public:
    MauIdentifierList(QUV_network& network, int handle) : network_(network), handle_(handle) {
        QUV_intArray descendants;
        network.GetDescendants(handle, descendants);
        for (int h = network.GetFirstNode(); h >= 0; h = network.GetNextNode(h)) {
            const int type = network.GetNode(h)->GetDefinition()->GetType();
            if (type != QUV_TYPE_TABLE && type != QUV_TYPE_MAU) continue;
            // An arc from the node itself or from a descendant would close a cycle.
            if (h == handle || descendants.FindPosition(h) >= 0) continue;
            // Pointers to the nodes' ids are kept, not copies, so the list is meant for use before
            // any id changes or node is removed.
            allowed_.push_back(network.GetNode(h)->GetId());
        }
    }

    // The allowed names are tried first; the later searches serve to choose the message. The
    // message is written only when the result is false.
    bool Check(const std::string& id, std::string& message) const {
        for (const char* a : allowed_) {
            if (id == a) return true;
        }
        const QUV_node* self = network_.GetNode(handle_);
        if (self && id == self->GetId()) {
            message = "self-references not allowed";
            return false;
        }
        for (int h = network_.GetFirstNode(); h >= 0; h = network_.GetNextNode(h)) {
            if (id == network_.GetNode(h)->GetId()) {
                message = "only non-descendant utility/ALU/MAU nodes are allowed";
                return false;
            }
        }
        message = "unknown identifier";
        return false;
    }

private:
    QUV_network& network_;
    int handle_;
    std::vector<const char*> allowed_;
};

// Gathers the variable names of the expressions it visits and, when given a list of checks, keeps
// the first complaint. An empty message means that everything visited so far was accepted.
class MauVarVisitor : public QUV_constExpressionVisitor {
public:
    MauVarVisitor(const MauIdentifierList* checks, IdSet* referenced) : checks_(checks), referenced_(referenced) {}
    void VisitVariable(const QUV_variable& node) override {
        if (checks_ && message.empty()) checks_->Check(node.name, message);
        referenced_->insert(node.name);
    }
    std::string message;

private:
    const MauIdentifierList* checks_;
    IdSet* referenced_;
};

void CollectReferences(const QUV_expression& e, IdSet& out) {
    MauVarVisitor visitor(nullptr, &out);
    e.AcceptConst(visitor);
}

}  // namespace

QUV_mau::QUV_mau(QUV_network* network, int handle) : QUV_nodeDef(network, handle) {}

QUV_mau::QUV_mau(const QUV_conversionData& data) : QUV_nodeDef(data.network, data.handle) {
    // The node keeps its decision, utility and MAU parents across the type change; weights for them
    // keep every later lookup inside the table.
    BuildWeightsForParents();
}

// The expression table is owned, so the copy gets its own trees. A null table stays null, which
// means that the weights are in use.
QUV_mau::QUV_mau(const QUV_mau& source, QUV_network& target) : QUV_nodeDef(source, target), weights_(source.weights_) {
    if (source.expressions_) expressions_ = std::make_unique<QUV_expressionMatrix>(*source.expressions_);
}

QUV_mau::~QUV_mau() = default;

std::unique_ptr<QUV_nodeDef> QUV_mau::Clone(QUV_network& target) const {
    return std::unique_ptr<QUV_nodeDef>(new QUV_mau(*this, target));
}

std::unique_ptr<QUV_nodeVal> QUV_mau::CreateValue() const {
    return std::make_unique<QUV_mauExpectedUtility>(network_, handle_);
}

std::unique_ptr<QUV_nodeVal> QUV_mau::CreateValueWithEvidence(const QUV_evidenceRecord& record) const {
    return std::make_unique<QUV_mauExpectedUtility>(record);
}

// A node without a definition counts as no decision.
bool QUV_mau::IsDecisionNode(int handle) const {
    const QUV_nodeDef* def = GetDefinitionOfNode(handle);
    return def && def->GetType() == QUV_TYPE_LIST;
}

// Parent order is kept, and it fixes the order of the table dimensions and of the weights in a
// row.
void QUV_mau::CollectParents(QUV_intArray& out, bool decisions) const {
    out.Flush();
    for (int p : GetParents()) {
        if (IsDecisionNode(p) == decisions) out.Add(p);
    }
}

// The position counts parents of the same kind alone. For parents (D1, U1, D2, U2), with two
// decisions D1 and D2, both D2 and U2 are at position 1. It is negative for a node that is not a
// parent.
int QUV_mau::KindPosition(int parent, bool& isDecision) const {
    isDecision = IsDecisionNode(parent);
    QUV_intArray list;
    CollectParents(list, isDecision);
    return list.FindPosition(parent);
}

// One decision with 3 outcomes and two utility parents give shape (3, 2), all 1.0. Without other
// parents the last dimension is left out, and without any parents the table stays empty.
void QUV_mau::BuildWeightsForParents() {
    weights_.Clear();
    QUV_intArray decisions, others;
    CollectParents(decisions, true);
    CollectParents(others, false);
    QUV_intArray sizes;
    for (int d : decisions) {
        const int n = GetDefinitionOfNode(d)->GetNumberOfOutcomes();
        sizes.Add(n < 1 ? 1 : n);
    }
    if (others.GetSize() > 0) sizes.Add(others.GetSize());
    if (sizes.GetSize() == 0) return;
    weights_.SetDimensions(sizes.GetItems(), sizes.GetSize());
    weights_.FillWith(1.0);
}

void QUV_mau::MakeDefaultExpressions(QUV_expressionMatrix& out) const {
    QUV_intArray decisions, sizes;
    CollectParents(decisions, true);
    for (int d : decisions) sizes.Add(GetDefinitionOfNode(d)->GetNumberOfOutcomes());
    // Without decisions the shape is one dimension of size 1, not a table without sizes;
    // HasSameDimensions tells the two apart.
    if (sizes.GetSize() == 0) sizes.Add(1);
    out = QUV_expressionMatrix(sizes);
}

// ---- Parent changes ----

int QUV_mau::AddParent(int parent) {
    const QUV_nodeDef* def = GetDefinitionOfNode(parent);
    if (!def) return kOutOfRange;
    const int type = def->GetType();
    bool isDecision = false;
    const int b = KindPosition(parent, isDecision);
    if (b < 0) return kOutOfRange;
    if (type == QUV_TYPE_LIST) {
        const int n = def->GetNumberOfOutcomes();
        int result = weights_.InsertDimension(b, n);
        if (result != 0) return result;
        // The first dimension has no earlier weights to carry over, so they all start at 1.
        if (weights_.GetNumberOfDimensions() == 1) weights_.FillWith(1.0);
        if (expressions_) {
            QUV_intArray decisions;
            CollectParents(decisions, true);
            // The parent is already counted, so 1 means it is the first decision. The table then
            // has just its placeholder dimension of size 1, which is replaced, not extended, with
            // the one expression repeated for each outcome.
            if (decisions.GetSize() == 1) {
                QUV_intArray sizes;
                sizes.Add(n);
                auto grown = std::make_unique<QUV_expressionMatrix>(sizes);
                for (int i = 0; i < n; ++i) grown->Set(i, expressions_->Get(0)->Clone());
                expressions_ = std::move(grown);
            } else {
                expressions_->InsertDimension(b, n);
            }
        }
        return 0;
    }
    if (type != QUV_TYPE_TABLE && type != QUV_TYPE_MAU) return kOutOfRange;
    QUV_intArray others;
    CollectParents(others, false);
    // The first utility parent: the last dimension does not exist yet and has to be created.
    if (others.GetSize() == 1) {
        int result = weights_.AddDimension(1);
        if (result != 0) return result;
        weights_.FillWith(1.0);
    } else {
        const int last = weights_.GetNumberOfDimensions() - 1;
        // Grows at the end, then shifts to open position b. Weights {2, 3} with a new parent at
        // position 1 become {2, 1, 3}.
        int result = weights_.AppendPosition(last);
        if (result != 0) return result;
        result = weights_.ShiftPositionsUp(last, b, 1.0);
        if (result != 0) return result;
    }
    if (expressions_) {
        const char* id = GetIdOfNode(parent);
        for (int i = 0; i < expressions_->GetSize(); ++i) {
            // Works on a clone because Set deletes the tree now in the cell, so the new expression
            // must not share nodes with it.
            QUV_expression* old = expressions_->GetForEdit(i)->Clone();
            expressions_->Set(i, QUV_addVariableToExpression(old, id ? id : "", nullptr));
        }
    }
    return 0;
}

// The parent must still be in the parent list, so a count of 1 below means that it is the last of
// its kind.
int QUV_mau::DeleteParent(int parent) {
    bool isDecision = false;
    const int b = KindPosition(parent, isDecision);
    if (b < 0) return kOutOfRange;
    if (isDecision) {
        // Position 0 is passed here and for the expressions, so both tables keep the slice of the
        // decision's first outcome.
        weights_.RemoveDimension(b, 0);
        if (expressions_) {
            QUV_intArray decisions;
            CollectParents(decisions, true);
            // The last decision goes: the table returns to one dimension of size 1, the shape
            // MakeDefaultExpressions uses without decisions.
            if (decisions.GetSize() == 1) {
                QUV_intArray sizes;
                sizes.Add(1);
                auto single = std::make_unique<QUV_expressionMatrix>(sizes);
                single->Set(0, expressions_->Get(0)->Clone());
                expressions_ = std::move(single);
            } else {
                expressions_->RemoveDimension(b, 0);
            }
            // The expressions of the other outcomes are gone, and with them perhaps the last use
            // of some utility parent.
            DropUnreferencedParents();
        }
        return 0;
    }
    QUV_intArray others;
    CollectParents(others, false);
    const int last = weights_.GetNumberOfDimensions() - 1;
    if (last >= 0) {
        if (others.GetSize() == 1) {
            weights_.RemoveDimension(last, 0);
        } else if (weights_.ShiftPositionsDown(last, b) == 0) {
            weights_.RemoveLastPosition(last);
        }
    }
    if (expressions_) {
        const char* raw = GetIdOfNode(parent);
        const std::string id = raw ? raw : "";
        for (int i = 0; i < expressions_->GetSize(); ++i) {
            IdSet refs;
            CollectReferences(*expressions_->Get(i), refs);
            // Expressions that do not use the parent are kept as they are. Any other is replaced
            // as a whole by the sum of its remaining variables: a*b+c without b becomes a+c.
            if (refs.erase(id) == 0) continue;
            expressions_->Set(i, QUV_makeSumOfVariables(std::vector<std::string>(refs.begin(), refs.end())));
        }
    }
    return 0;
}

int QUV_mau::OnParentOutcomeInserted(int parent, int outcome) {
    bool isDecision = false;
    const int b = KindPosition(parent, isDecision);
    if (!isDecision || b < 0) return 0;
    // An outcome equal to the current size is accepted and means insertion at the end.
    if (b >= weights_.GetNumberOfDimensions() || outcome < 0 || outcome > weights_.GetDimensionSize(b)) return 0;
    // Weights for the new outcome start at 1, and the shift runs only if the table has grown. The
    // new outcome's expressions are copies of cell 0's.
    if (weights_.AppendPosition(b) == 0) weights_.ShiftPositionsUp(b, outcome, 1.0);
    if (expressions_ && expressions_->AppendPosition(b) == 0) expressions_->ShiftPositionsUp(b, outcome);
    return 0;
}

int QUV_mau::OnParentOutcomeDeleted(int parent, int outcome) {
    bool isDecision = false;
    const int b = KindPosition(parent, isDecision);
    if (!isDecision || b < 0) return 0;
    if (weights_.ShiftPositionsDown(b, outcome) == 0) weights_.RemoveLastPosition(b);
    if (expressions_) {
        if (expressions_->ShiftPositionsDown(b, outcome) == 0) expressions_->RemoveLastPosition(b);
        // The deleted outcome may have held the only expressions that used some utility parent.
        DropUnreferencedParents();
    }
    return 0;
}

int QUV_mau::OnParentOutcomesReordered(int parent, const QUV_intArray& order) {
    bool isDecision = false;
    const int b = KindPosition(parent, isDecision);
    if (!isDecision || b < 0) return 0;
    weights_.ReorderPositions(b, order);
    if (expressions_) expressions_->ReorderPositions(b, order);
    return 0;
}

// order[i] is the old position of the parent now at i. With parents now (U, D) and order (1, 0),
// the old list was (D, U). The old list is rebuilt because the tables are still laid out by it.
int QUV_mau::OnParentsReordered(const QUV_intArray& order) {
    const QUV_intArray& now = GetParents();
    const int n = now.GetSize();
    if (order.GetSize() != n) return kOutOfRange;
    QUV_intArray old;
    old.SetSize(n);
    std::vector<bool> seen(n, false);
    for (int i = 0; i < n; ++i) {
        // A position out of range or used twice is refused before any table changes.
        if (order[i] < 0 || order[i] >= n || seen[order[i]]) return kOutOfRange;
        seen[order[i]] = true;
        old[order[i]] = now[i];
    }
    QUV_intArray oldDecisions, oldOthers, newDecisions, newOthers;
    for (int h : old) (IsDecisionNode(h) ? oldDecisions : oldOthers).Add(h);
    for (int h : now) (IsDecisionNode(h) ? newDecisions : newOthers).Add(h);
    if (newDecisions.GetSize() > 0) {
        QUV_intArray perm;
        for (int h : newDecisions) perm.Add(oldDecisions.FindPosition(h));
        // The expressions have no dimension for the other parents, so they are reordered before
        // that dimension is added to perm. For the weights it stays last.
        if (expressions_) expressions_->ReorderDimensions(perm);
        if (newOthers.GetSize() > 0) perm.Add(newDecisions.GetSize());
        weights_.ReorderDimensions(perm);
    }
    if (newOthers.GetSize() > 0) {
        QUV_intArray perm;
        for (int h : newOthers) perm.Add(oldOthers.FindPosition(h));
        // The other parents are positions within the last dimension, so they are reordered there
        // and not as dimensions.
        weights_.ReorderPositions(weights_.GetNumberOfDimensions() - 1, perm);
    }
    return 0;
}

// Nothing to rename: the checks in SetExpressions refuse expressions that refer to the node
// itself.
void QUV_mau::OnIdChanged(const char* oldId, const char* newId) {}

// Expressions refer to parents by id, so a stale name would no longer match when utilities are
// assigned to variables.
void QUV_mau::OnParentIdChanged(int parent, const char* oldId, const char* newId) {
    if (!expressions_ || !oldId || !newId) return;
    for (int i = 0; i < expressions_->GetSize(); ++i) QUV_renameVariable(*expressions_->GetForEdit(i), oldId, newId);
}

// ---- User-defined functions ----

int QUV_mau::CheckExtFunctions(const QUV_extFunctionContainer& proposed, int& errorPosition,
                               std::string& errorMessage) const {
    if (!expressions_) return 0;
    // Stops at the first expression that fails; errorPosition is written only in that case.
    for (int i = 0; i < expressions_->GetSize(); ++i) {
        int32_t index = 0;
        if (!QUV_checkFunctionCalls(proposed, *expressions_->Get(i), false, &index, &errorMessage)) {
            errorPosition = index;
            return kOutOfRange;
        }
    }
    return 0;
}

int QUV_mau::SetExtFunctions(const QUV_extFunctionContainer& functions) {
    if (!expressions_) return 0;
    for (int i = 0; i < expressions_->GetSize(); ++i) QUV_bindUserFunctions(functions, *expressions_->GetForEdit(i));
    return 0;
}

void QUV_mau::GetConversionData(QUV_conversionData& out) {}

void QUV_mau::CopyParametersTo(QUV_nodeDef& target) const { QUV_nodeDef::CopyParametersTo(target); }

// ---- Expressions ----

int QUV_mau::GetExpressions(std::vector<std::string>& out) const {
    if (!expressions_) return kNotSupported;
    out.resize(expressions_->GetSize());
    for (int i = 0; i < expressions_->GetSize(); ++i) expressions_->Get(i)->ToString(out[i]);
    return 0;
}

// A null table returns the node to its weights. Otherwise the shape and every expression are
// checked before an arc or the current table is touched, so a refusal leaves the node unchanged.
int QUV_mau::SetExpressions(const QUV_expressionMatrix* table, std::string* error) {
    if (!table) {
        expressions_.reset();
        return 0;
    }
    QUV_expressionMatrix reference;
    if (expressions_) {
        reference = *expressions_;
    } else {
        MakeDefaultExpressions(reference);
    }
    if (!table->HasSameDimensions(reference)) {
        if (error) *error = "Wrong matrix dimensions";
        return kOutOfRange;
    }
    if (!network_) return kOutOfRange;
    MauIdentifierList checks(*network_, handle_);
    IdSet referenced;
    MauVarVisitor visitor(&checks, &referenced);
    for (int i = 0; i < table->GetSize(); ++i) {
        const QUV_expression* e = table->Get(i);
        // An expression with random numbers would give a different utility on each evaluation.
        if (!e->IsDeterministic()) {
            visitor.message = "Random number generators not allowed";
        } else {
            e->AcceptConst(visitor);
        }
        if (!visitor.message.empty()) {
            if (error) *error = "Invalid expression at index " + std::to_string(i) + ": " + visitor.message;
            return -1;
        }
    }
    // Validated: from here the arcs follow the references.
    auto copy = std::make_unique<QUV_expressionMatrix>(*table);
    // Cleared before the arcs change: with no expressions, AddParent and DeleteParent touch the
    // weights alone, and DropUnreferencedParents returns at once. The checked copy is put in after
    // the batch has ended.
    expressions_.reset();
    QUV_intArray others;
    CollectParents(others, false);
    {
        const QUV_network::BatchedRederivation batch(*network_);
        // The loop runs over a collected list because deleting arcs changes the parent list.
        // Decision arcs stay, so the checked shape still fits.
        for (int p : others) network_->DeleteArc(p, handle_, QUV_ORDINARY_ARC);
        // The set is sorted, so arcs are added in byte order of the ids, whatever order the
        // expressions name them in.
        for (const std::string& id : referenced) {
            const int h = network_->FindNode(id.c_str());
            if (h >= 0) network_->AddArc(h, handle_, QUV_ORDINARY_ARC);
        }
    }
    expressions_ = std::move(copy);
    return 0;
}

// An empty list removes the expressions. Otherwise one text is needed per combination of decision
// outcomes, the last decision varying fastest: decisions with 2 and 3 outcomes need 6 texts.
int QUV_mau::SetExpressionsFromText(const std::vector<std::string>& texts, std::string* error) {
    if (texts.empty()) return SetExpressions(nullptr, error);
    QUV_expressionMatrix table;
    MakeDefaultExpressions(table);
    if (static_cast<int>(texts.size()) != table.GetSize()) {
        if (error) *error = "Wrong vector size";
        return kOutOfRange;
    }
    QUV_extFunctionContainer* functions = network_ ? network_->GetExtFunctionContainer() : nullptr;
    for (int i = 0; i < table.GetSize(); ++i) {
        int32_t position = 0;
        std::string message;
        QUV_expression* e = QUV_parseExpression(texts[i], &position, &message, nullptr, functions);
        if (!e) {
            if (error) {
                *error = "Can't parse expression at index " + std::to_string(i) + ", error at position " +
                         std::to_string(position) + ": " + message;
            }
            return kOutOfRange;
        }
        // The table takes ownership of each parsed tree. It is local, so a later parse error
        // discards the trees and leaves the node as it was.
        table.Set(i, e);
    }
    return SetExpressions(&table, error);
}

int QUV_mau::DropUnreferencedParents() {
    if (!expressions_ || !network_) return 0;
    IdSet referenced;
    // References are gathered over all cells, so one expression that uses a parent is enough to
    // keep its arc.
    for (int i = 0; i < expressions_->GetSize(); ++i) CollectReferences(*expressions_->Get(i), referenced);
    QUV_intArray others;
    CollectParents(others, false);
    const QUV_network::BatchedRederivation batch(*network_);
    for (int p : others) {
        const char* id = GetIdOfNode(p);
        // A parent without an id cannot be named by an expression, so its arc goes too.
        if (!id || referenced.count(id) == 0) network_->DeleteArc(p, handle_, QUV_ORDINARY_ARC);
    }
    return 0;
}
