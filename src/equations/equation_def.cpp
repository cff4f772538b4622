/*
 * Defines a node by an equation over its parents and can cut its range into intervals, so that
 * code for discrete nodes can read it as outcomes. The equation, the arcs to the parents, and the
 * bounds with their intervals must agree. Two results are cached: solvedRhs_, taken from the
 * equation, and the discretized table with its signature; a method that changes what they were
 * made from has to drop them. SetEquation checks the text, makes the arcs follow it and then
 * stores it. Changes to the intervals are passed on to the children whose tables use them as
 * outcomes.
 */
#include "equations/equation_def.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>
#include <string_view>
#include <unordered_set>

#include "core/memory_capacity.h"
#include "core/network.h"
#include "core/work_count.h"
#include "core/node.h"
#include "core/string_array.h"
#include "definitions/equation_evaluation.h"
#include "definitions/outcome_diag.h"
#include "equations/equation_patcher.h"
#include "equations/expression_visitor.h"
#include "equations/network_equation_binder.h"
#include "equations/temporal_network.h"
#include "equations/user_function.h"

namespace {

constexpr int kNotSupported = -51;
constexpr int kRefused = -2;
constexpr int kBadOrder = -4;
constexpr int kDuplicateId = -32;
constexpr int kNotSolvable = -6;
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// Starts as nodeId = 0 with no intervals. NaN in defaultValue_ means that no default is set, and
// infinite nominal bounds mean that no value lies outside the nominal range.
QUV_equation::QUV_equation(QUV_network* network, int handle, const char* nodeId)
    : QUV_nodeDef(network, handle),
      equation_(nodeId != nullptr ? nodeId : ""),
      defaultValue_(std::numeric_limits<double>::quiet_NaN()),
      nominalLower_(-kInf),
      nominalUpper_(kInf) {}

QUV_equation::QUV_equation(const QUV_conversionData& data)
    : QUV_nodeDef(data.network, data.handle),
      defaultValue_(std::numeric_limits<double>::quiet_NaN()),
      nominalLower_(-kInf),
      nominalUpper_(kInf) {
    std::vector<std::string> parents;
    for (int p : GetParents()) parents.emplace_back(GetIdOfNode(p) != nullptr ? GetIdOfNode(p) : "");
    // The table of the former definition is not turned into a formula: the node starts as the sum
    // of its parents, or as 0 without any.
    equation_.SetDefault(OwnId(), parents, nullptr);
    const QUV_idArray* ids = data.outcomeIds.Get();
    if (ids == nullptr || ids->GetSize() == 0) return;
    const int n = ids->GetSize();
    const QUV_doubleArray* edges = data.numericValues.Get();
    // n intervals need n + 1 edges: {0, 2, 5} with two outcomes gives the bounds 0 and 5 and the
    // boundaries 2 and 5. {0, 2, 2} fails the width test that follows, and the bounds keep their
    // defaults.
    bool bounded = edges != nullptr && edges->GetSize() == n + 1;
    // Discrete intervals may have a zero width; an equation node's may not, so such bounds are spread
    // evenly over the default range instead, as for outcomes without intervals.
    for (int i = 0; bounded && i < n; ++i) bounded = (*edges)[i] < (*edges)[i + 1];
    if (bounded) {
        lowerBound_ = (*edges)[0];
        upperBound_ = (*edges)[n];
    }
    for (int i = 0; i < n; ++i) {
        const char* id = ids->At(i);
        const double boundary =
            bounded ? (*edges)[i + 1] : lowerBound_ + (i + 1) * (upperBound_ - lowerBound_) / n;
        intervals_.push_back({id != nullptr ? id : "", boundary});
    }
}

// The solved side and the discretized table are copied in depth, so the clone starts with the same
// caches but can drop them without touching the source's.
QUV_equation::QUV_equation(const QUV_equation& source, QUV_network& target)
    : QUV_nodeDef(source, target),
      equation_(source.equation_),
      lowerBound_(source.lowerBound_),
      upperBound_(source.upperBound_),
      defaultValue_(source.defaultValue_),
      nominalLower_(source.nominalLower_),
      nominalUpper_(source.nominalUpper_),
      solvedRhs_(source.solvedRhs_ ? source.solvedRhs_->Clone() : nullptr),
      intervals_(source.intervals_),
      discTable_(source.discTable_ ? std::make_unique<QUV_doubleMatrix>(*source.discTable_) : nullptr),
      discSignature_(source.discSignature_ ? std::make_unique<std::vector<QUV_fixedParent>>(*source.discSignature_)
                                           : nullptr) {}

QUV_equation::~QUV_equation() = default;

std::unique_ptr<QUV_nodeDef> QUV_equation::Clone(QUV_network& target) const {
    return std::unique_ptr<QUV_nodeDef>(new QUV_equation(*this, target));
}

std::unique_ptr<QUV_nodeVal> QUV_equation::CreateValue() const {
    return std::make_unique<QUV_equationEvaluation>(network_, handle_);
}

std::unique_ptr<QUV_nodeVal> QUV_equation::CreateValueWithEvidence(const QUV_evidenceRecord& record) const {
    return std::make_unique<QUV_equationEvaluation>(record);
}

// Never null, so it can be used in strings and in log formats without a test.
const char* QUV_equation::OwnId() const {
    const char* id = GetIdOfNode(handle_);
    return id != nullptr ? id : "";
}

// ---- Parent changes ----

int QUV_equation::AddParent(int parent) {
    // While SetEquation makes the arcs follow a new equation, the equation it sets replaces whatever
    // this would write: rewriting it for each of n arcs would cost n squared.
    if (!followingEquation_) equation_.AddVariable(GetIdOfNode(parent), nullptr);
    // solvedRhs_ is a copy of the old right side and would go on answering for the equation
    // without the new parent.
    DropSolved();
    // The table's dimensions follow the parents.
    ClearDiscretizationCache();
    return 0;
}

int QUV_equation::DeleteParent(int parent) {
    // An arc removed from outside discards the formula: x = a * b without b becomes x = a, the sum
    // of the parents that remain. The removed parent is skipped by handle, so it does not matter
    // whether the list still holds it.
    if (!followingEquation_) {
        std::vector<std::string> rest;
        for (int p : GetParents()) {
            if (p != parent && GetIdOfNode(p) != nullptr) rest.emplace_back(GetIdOfNode(p));
        }
        equation_.SetDefault(OwnId(), rest, nullptr);
    }
    DropSolved();
    ClearDiscretizationCache();
    return 0;
}

void QUV_equation::OnIdChanged(const char* oldId, const char* newId) {
    if (oldId == nullptr || newId == nullptr) return;
    // Also reached through OnParentIdChanged, so one rename covers the node's own name on the left
    // and a parent's name on the right. The solved copy still holds the old name and has to go.
    equation_.RenameVariable(oldId, newId);
    DropSolved();
}

void QUV_equation::OnParentIdChanged(int parent, const char* oldId, const char* newId) { OnIdChanged(oldId, newId); }

// The equation keeps its text when a parent's states change; only the cached table, which has a
// dimension per parent, no longer fits. The next three hooks drop it for the same reason.
int QUV_equation::OnParentOutcomeInserted(int parent, int outcome) {
    ClearDiscretizationCache();
    return 0;
}

int QUV_equation::OnParentOutcomeDeleted(int parent, int outcome) {
    ClearDiscretizationCache();
    return 0;
}

int QUV_equation::OnParentOutcomesReordered(int parent, const QUV_intArray& order) {
    ClearDiscretizationCache();
    return 0;
}

int QUV_equation::OnParentsReordered(const QUV_intArray& order) {
    ClearDiscretizationCache();
    return 0;
}

int QUV_equation::CheckExtFunctions(const QUV_extFunctionContainer& proposed, int& errorPosition,
                                    std::string& errorMessage) const {
    // Checks the calls against the proposed functions without binding anything, so the caller can
    // refuse the whole set before SetExtFunctions replaces a definition. The first side that fails
    // sets the position and the message; the temporal equations are checked only when both sides
    // pass.
    for (const QUV_expression* side : {equation_.lhs, equation_.rhs}) {
        if (side == nullptr) continue;
        int32_t position = -1;
        if (!QUV_checkFunctionCalls(proposed, *side, true, &position, &errorMessage)) {
            errorPosition = position;
            return kRefused;
        }
    }
    const QUV_temporalNetwork* temporal = network_->GetTemporalNetwork();
    return temporal ? temporal->CheckTemporalUserFunctions(*this, proposed, errorPosition, errorMessage) : 0;
}

int QUV_equation::SetExtFunctions(const QUV_extFunctionContainer& functions) {
    equation_.BindUserFunctions(functions);
    if (QUV_temporalNetwork* temporal = network_->GetTemporalNetwork()) temporal->BindTemporalUserFunctions(*this, functions);
    DropSolved();
    // The table was drawn through the functions replaced.
    ClearDiscretizationCache();
    return 0;
}

// ---- The equation ----

bool QUV_equation::CheckEquation(const std::string& text, std::vector<std::string>& variables, std::string& message,
                                 int* position, bool* isConstant, const char* alternateId) const {
    auto fail = [&](const std::string& why, int at) {
        message = why;
        if (position != nullptr) *position = at;
        return false;
    };
    // The checks run from cheap to costly, and the first failure ends them. Nothing in the node or
    // the network is written; the text is parsed into a local equation.
    if (text.empty()) return fail("Equation cannot be empty.", 0);
    if (alternateId != nullptr && network_->FindNode(alternateId) >= 0) {
        return fail("Alternate id is already used by another node in the network", 0);
    }
    QUV_equationExpr parsed;
    int32_t errorPosition = -1;
    std::string parseMessage;
    std::vector<std::pair<const QUV_expression*, int32_t>> positions;
    if (parsed.Parse(text, &errorPosition, &parseMessage, &positions, network_->GetExtFunctionContainer()) != 0) {
        return fail(parseMessage, errorPosition);
    }
    // With an alternate id the text is judged as if the node already carried that id, so the left
    // side must name the alternate.
    const std::string name = alternateId != nullptr ? alternateId : OwnId();
    const bool alone = parsed.lhs->GetKind() == QUV_EXPR_VARIABLE &&
                       static_cast<const QUV_variable*>(parsed.lhs)->name == name &&
                       QUV_countVariable(*parsed.rhs, name) == 0;
    // Only the form name = expression is accepted, with the name absent from the right. x = a + b
    // passes, while a + b = x and x = x + 1 are refused.
    if (!alone) return fail("Can't solve equation for '" + name + "'", 0);
    // Filled before the names are looked up, so a false return can still leave names here.
    parsed.GetVariables(variables);
    if (isConstant != nullptr) *isConstant = parsed.isConstant;

    // Sorted by place in the text, so that the error reported is the leftmost one.
    std::sort(positions.begin(), positions.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    // The parents, looked up once per name: an equation naming n parents costs n lookups.
    const QUV_intArray& parentList = GetParents();
    const std::unordered_set<int> parents(parentList.begin(), parentList.end());
    for (const auto& [node, at] : positions) {
        if (node->GetKind() != QUV_EXPR_VARIABLE) continue;
        QUV_countWork(QUV_WORK_EQUATION_STEP);
        const std::string& used = static_cast<const QUV_variable*>(node)->name;
        if (alternateId != nullptr) {
            // Once the alternate id takes over, the present id no longer names a node, so the
            // equation may not use it.
            if (used == OwnId()) {
                return fail("Identifier '" + used + "' by '" + alternateId + " and cannot be used", at);
            }
            if (used == alternateId) continue;
        }
        const int h = network_->FindNode(used.c_str());
        if (h < 0) return fail("Unknown node identifier: '" + used + "'", at);
        // Asked of the names the equation holds, walking from both ends: taking every descendant of
        // the node would cost a pass over the network per equation.
        if (network_->IsDescendant(h, handle_)) {
            return fail("Node '" + used +
                            "' cannot be used in equation for current node, because it would result in a cycle.",
                        at);
        }
        // A node named in the equation becomes a parent: one whose kind or temporal type no arc to this
        // node allows would be named without the arc, and the file would name it before it is read.
        if (h != handle_ && parents.count(h) == 0 && network_->ValidateNewArc(h, handle_) != 0) {
            return fail("Node '" + used + "' cannot be used in equation for current node, because it cannot be its parent.",
                        at);
        }
    }

    // A trial binding of the local equation, made only to find text literals that match nothing in
    // the network.
    QUV_evalContext context;
    auto* binder = new QUV_networkEquationBinder(&context, network_, true);
    context.SetBinder(binder);
    parsed.Bind(context);
    std::vector<QUV_textLiteral*> unresolved;
    binder->GetUnresolvedLiterals(unresolved);
    if (!unresolved.empty()) {
        int at = 0;
        for (const auto& [node, p] : positions) {
            // The binder reports the literal's node, not its place in the text, so the place is
            // found by comparing node addresses.
            if (node == unresolved.front()) at = p;
        }
        return fail("Invalid text literal: '" + unresolved.front()->text + "'", at);
    }
    return true;
}

// Replaces the equation and lets the arcs follow it. For a node with parents a and c, the text x =
// a + b deletes the arc from c, keeps the one from a and adds one from b. A refused text changes
// nothing: the error is logged and -2 is returned.
int QUV_equation::SetEquation(const std::string& text, int* errorPosition, std::string* errorMessage) {
    std::vector<std::string> variables;
    std::string message;
    int position = -1;
    if (!CheckEquation(text, variables, message, &position, nullptr, nullptr)) {
        if (errorPosition != nullptr) *errorPosition = position;
        if (errorMessage != nullptr) *errorMessage = message;
        return network_->GetLogger().Log(kRefused, message.c_str());
    }
    QUV_network::ChangeScope scope(*network_, true);
    // While this is set, AddParent and DeleteParent leave equation_ alone. The guard below clears
    // it on every way out, exceptions included; if it stayed set, later arc changes would no
    // longer reach the equation.
    followingEquation_ = true;
    struct Following {
        bool& flag;
        ~Following() { flag = false; }
    } following{followingEquation_};
    // Names and parents are each looked up once, in sets: n names cost n lookups, not n squared.
    const std::unordered_set<std::string_view> named(variables.begin(), variables.end());
    // A copy, because DeleteArc changes the node's parent list while the loop runs over it.
    const QUV_intArray parents = GetParents();
    std::unordered_set<int> kept;
    {
        // The forced outcomes around the arcs changed are derived again once, after the last.
        QUV_network::BatchedRederivation batch(*network_);
        for (int i = parents.GetSize() - 1; i >= 0; --i) {
            QUV_countWork(QUV_WORK_EQUATION_STEP);
            const char* id = GetIdOfNode(parents[i]);
            if (id != nullptr && named.count(id) > 0) {
                kept.insert(parents[i]);
            } else {
                network_->DeleteArc(parents[i], handle_);
            }
        }
        const std::string own = OwnId();
        for (const std::string& name : variables) {
            QUV_countWork(QUV_WORK_EQUATION_STEP);
            if (name == own) continue;
            const int h = network_->FindNode(name.c_str());
            // The insert fails for a parent that was kept, so no arc is added twice.
            if (h >= 0 && kept.insert(h).second) network_->AddArc(h, handle_);
        }
    }
    followingEquation_ = false;
    // Stored only after the arcs are in place. The same text has already passed the same parser in
    // CheckEquation, so a failure is not expected here, and the status is simply handed on.
    const int status = equation_.Parse(text, nullptr, nullptr, nullptr, network_->GetExtFunctionContainer());
    // Beside temporal equations this one is the equation of slice 0, whose plate variables carry that
    // slice: written without it, the list of equations would not read back.
    if (const QUV_temporalNetwork* temporal = network_->GetTemporalNetwork();
        temporal != nullptr && temporal->HasTemporalEquations(*this)) {
        PatchZeroOrder zero(this);
        equation_.Patch(zero);
    }
    // The derived data is dropped before the value is refreshed and the network is told, so that
    // whoever reacts to the change does not read results of the old equation.
    DropSolved();
    ClearDiscretizationCache();
    RefreshValue();
    network_->OnDefinitionChanged(handle_, QUV_CHANGE_EQUATION);
    return status;
}

// The result is owned by solvedRhs_ and stays valid only until the next DropSolved. Callers must
// not delete it, and must clone it before binding or changing it.
QUV_expression* QUV_equation::GetSolvedRhs() const {
    if (solvedRhs_) return solvedRhs_.get();
    const std::string own = OwnId();
    const QUV_expression* lhs = equation_.lhs;
    // Nothing is rearranged here: the equation must already read own = expression with a positive
    // left side and without own on the right. Any other form is logged and gives null, and it is
    // tried again on the next call.
    if (lhs != nullptr && equation_.rhs != nullptr && lhs->GetKind() == QUV_EXPR_VARIABLE && lhs->sign > 0 &&
        static_cast<const QUV_variable*>(lhs)->name == own && QUV_countVariable(*equation_.rhs, own) == 0) {
        solvedRhs_.reset(equation_.rhs->Clone());
        return solvedRhs_.get();
    }
    const std::string message = "Can't solve the equation for " + own + " : " + equation_.ToString();
    network_->GetLogger().Log(kNotSolvable, message.c_str());
    return nullptr;
}

int QUV_equation::GetConstant(double& value) const {
    if (!equation_.isConstant) return kNotSupported;
    const QUV_expression* rhs = GetSolvedRhs();
    if (rhs == nullptr) return kNotSolvable;
    // No context is needed: the one name of a constant equation is the node's own on the left, so
    // the right side has no variable to look up.
    value = rhs->GetValue(nullptr);
    return 0;
}

// Writes the known values of constant equation parents into this equation. With a = 3, x = a + b
// becomes x = 3 + b; the list of parents is left as it is. It returns -3 when no parent qualifies.
int QUV_equation::SubstituteConstantParents(bool useEvidence) {
    std::vector<std::pair<std::string, double>> replacements;
    for (int p : GetParents()) {
        const QUV_node* node = network_->GetNode(p);
        if (node == nullptr || node->GetDefinition()->GetType() != QUV_TYPE_EQUATION) continue;
        const auto* def = static_cast<const QUV_equation*>(node->GetDefinition());
        if (!def->equation_.isConstant) continue;
        double value = 0.0;
        // Evidence comes first when it is wanted and present; otherwise the parent's own constant
        // is used. A parent that yields neither is skipped, not treated as an error.
        if (!(useEvidence && node->GetValue()->GetContEvidence(value) == 0) && def->GetConstant(value) != 0) continue;
        replacements.emplace_back(node->GetId(), value);
    }
    if (replacements.empty()) return -3;
    equation_.ReplaceVariablesByConstants(replacements);
    // After the replacement x = a may itself be constant, so a caller going from the top of a
    // chain downwards can resolve it node by node.
    DropSolved();
    ClearDiscretizationCache();
    return 0;
}

int QUV_equation::EvaluateWithParentValues(const std::vector<std::pair<std::string, double>>& parentValues,
                                           double& value) const {
    const QUV_expression* solved = GetSolvedRhs();
    if (solved == nullptr) return kNotSolvable;
    QUV_evalContext context;
    for (int p : GetParents()) {
        const char* id = GetIdOfNode(p);
        auto found = std::find_if(parentValues.begin(), parentValues.end(),
                                  [&](const auto& entry) { return id != nullptr && entry.first == id; });
        // Each parent needs a value, even one that does not matter for the result; extra entries
        // in parentValues are ignored.
        if (found == parentValues.end()) return kRefused;
        context.values[static_cast<size_t>(context.AddVariable(found->first))] = found->second;
    }
    // Bound as sampling binds it: a comparison with a discrete parent's state name must mean the same
    // here as in a sample.
    std::unique_ptr<QUV_expression> rhs(solved->Clone());
    // Done on the clone, because the context lives only for this call and the cached right side
    // must not stay bound to it.
    QUV_bindToNetwork(*rhs, context, *network_);
    value = rhs->GetValue(&context);
    return 0;
}

// ---- Bounds, default, nominal range ----

int QUV_equation::SetBounds(double lower, double upper) {
    // An unchanged pair returns before any cache is dropped or the network is told.
    if (lower == lowerBound_ && upper == upperBound_) return 0;
    // A bound that is not a number orders nothing: refused like a pair in the wrong order.
    if (std::isnan(lower) || std::isnan(upper) || lower > upper) return kRefused;
    // Only the last boundary follows the upper bound; the others must stay inside the new range.
    const size_t n = intervals_.size();
    // With boundaries 2, 5, 10 and bounds 0 to 10, the new bounds 1 to 20 pass and give 2, 5, 20.
    // Bounds 3 to 20 are refused, because the first interval would end below its start.
    if (n >= 2 && !(intervals_[0].boundary > lower && intervals_[n - 2].boundary < upper)) return kBadOrder;
    lowerBound_ = lower;
    upperBound_ = upper;
    if (n > 0) intervals_.back().boundary = upper;
    // Interval edges enter this node's table and those of its equation children, so both are
    // dropped before the network hears of the new bounds.
    ClearDiscretizationCache();
    ClearChildCaches();
    network_->OnEquationBoundsChanged(handle_);
    return 0;
}

int QUV_equation::SetDefaultValue(double value) {
    // NaN clears the default, because the getters read it as not set.
    defaultValue_ = value;
    return 0;
}

int QUV_equation::GetDefaultValue(double& value) const {
    if (std::isnan(defaultValue_)) return -4;
    value = defaultValue_;
    return 0;
}

std::pair<bool, double> QUV_equation::IsDefaultValueSet() const { return {!std::isnan(defaultValue_), defaultValue_}; }

// The nominal range does not limit the node's values; GetConversionData uses it to mark the
// outcomes of a fault node.
int QUV_equation::SetNominalBounds(double lower, double upper) {
    if (lower > upper) return kRefused;
    nominalLower_ = lower;
    nominalUpper_ = upper;
    return 0;
}

// ---- Intervals ----

void QUV_equation::GetIntervalEdges(std::vector<double>& out) const {
    // n intervals give n + 1 edges. An interval stores only its upper end, so the lower bound is
    // put in front: 0 with 2, 5, 10 gives {0, 2, 5, 10}.
    out.clear();
    out.reserve(intervals_.size() + 1);
    out.push_back(lowerBound_);
    for (const QUV_equationInterval& interval : intervals_) out.push_back(interval.boundary);
}

void QUV_equation::GetIntervalEdges(QUV_doubleArray& out) const {
    out.SetSize(static_cast<int>(intervals_.size()) + 1);
    out[0] = lowerBound_;
    for (size_t i = 0; i < intervals_.size(); ++i) out[static_cast<int>(i) + 1] = intervals_[i].boundary;
}

// The first boundary above x decides, so a value lying on a boundary belongs to the interval that
// begins there. With boundaries 2, 5, 10 the value 1.9 gives 0, 2 gives 1 and 10 gives 2. Values
// below the range fall into the first interval, values above it and NaN into the last, and a node
// without intervals answers 0.
int QUV_equation::ValueToInterval(double x) const {
    const int n = static_cast<int>(intervals_.size());
    if (n < 2) return 0;
    for (int i = 0; i < n; ++i) {
        if (intervals_[static_cast<size_t>(i)].boundary > x) return i;
    }
    return n - 1;
}

int QUV_equation::SetDiscIntervals(const std::vector<QUV_equationInterval>& intervals, double lower, double upper) {
    // An empty list means removal. It is refused while a child with more than one outcome reads
    // the intervals as states, because that child's table would lose a dimension it depends on.
    // All tests come before the first write.
    if (intervals.empty()) {
        if (intervals_.empty()) {
            return Refuse(kRefused, "Node '%s' has no discretization intervals to remove", OwnId());
        }
        for (int c : GetChildren()) {
            const QUV_nodeDef* child = GetDefinitionOfNode(c);
            if (child != nullptr && child->GetNumberOfOutcomes() > 1) {
                return Refuse(
                    kNotSupported,
                    "Node '%s' keeps its discretization intervals: its child '%s' reads them as outcomes",
                    OwnId(), GetIdOfNode(c));
            }
        }
        // A temporal child's definitions of later slices have a dimension for the intervals as well.
        if (const QUV_temporalNetwork* temporal = network_->GetTemporalNetwork()) {
            std::vector<std::pair<int, int>> temporalChildren;
            temporal->GetTemporalChildren(handle_, temporalChildren);
            for (const auto& [c, order] : temporalChildren) {
                const QUV_nodeDef* child = GetDefinitionOfNode(c);
                if (child != nullptr && child->GetNumberOfOutcomes() > 1) {
                    return Refuse(kNotSupported,
                                  "Node '%s' keeps its discretization intervals: its temporal child '%s' "
                                  "reads them as outcomes",
                                  OwnId(), GetIdOfNode(c));
                }
            }
        }
        intervals_.clear();
        ClearDiscretizationCache();
        ClearChildCaches();
        RefreshValue();
        lowerBound_ = lower;
        upperBound_ = upper;
        network_->OnEquationBoundsChanged(handle_);
        return 0;
    }
    const size_t n = intervals.size();
    if (n < 2)
        return Refuse(kRefused, "Node '%s' needs at least 2 discretization intervals, but 1 was given",
                      OwnId());
    std::set<std::string> ids;
    for (size_t i = 0; i < n; ++i) {
        std::string id = intervals[i].id;
        // Works on a copy of the id, so the uniqueness test sees the ids in their valid form while
        // the list is stored as given. Blank ids therefore remain blank in intervals_.
        QUV_makeValidIdWithIndex(id, static_cast<int>(i));
        if (!ids.insert(id).second) {
            return Refuse(kDuplicateId, "Discretization interval id '%s' of node '%s' is given twice",
                          id.c_str(), OwnId());
        }
    }
    // The last boundary is left out, because it is replaced by the upper bound further down.
    // Written with a negation, the test also refuses NaN.
    for (size_t i = 1; i + 1 < n; ++i) {
        if (!(intervals[i - 1].boundary < intervals[i].boundary)) {
            return Refuse(kBadOrder,
                          "Discretization bounds of node '%s' must rise: %g (interval %zu) is not below %g "
                          "(interval %zu)",
                          OwnId(), intervals[i - 1].boundary, i - 1, intervals[i].boundary, i);
        }
    }
    // Together with the rising order this puts every inner boundary strictly between the bounds,
    // so no interval is empty. Bounds 0 and 10 accept 2 and 5, but not 0 or 10.
    if (!(lower < intervals[0].boundary) || !(intervals[n - 2].boundary < upper)) {
        return Refuse(
            kBadOrder,
            "Discretization bounds of node '%s' must lie between its lower bound %g and its upper bound %g",
            OwnId(), lower, upper);
    }

    const bool had = !intervals_.empty();
    // Taken before the list is overwritten, since the children are told of the difference between
    // the old and the new boundaries.
    std::vector<double> oldBoundaries;
    for (const QUV_equationInterval& interval : intervals_) oldBoundaries.push_back(interval.boundary);
    intervals_ = intervals;
    lowerBound_ = lower;
    upperBound_ = upper;
    // Keeps the rule that the last interval ends at the upper bound: {2, 99} with an upper bound
    // of 10 is stored as {2, 10}.
    intervals_.back().boundary = upper;
    ClearDiscretizationCache();
    ClearChildCaches();
    RefreshValue();
    // With an unchanged count the children's tables keep their shape, and their numbers stay with
    // the interval of the same position.
    if (had && oldBoundaries.size() != n) {
        std::vector<double> newBoundaries;
        for (const QUV_equationInterval& interval : intervals_) newBoundaries.push_back(interval.boundary);
        NotifyIntervalCountChange(oldBoundaries, newBoundaries);
    }
    network_->OnEquationBoundsChanged(handle_);
    return 0;
}

namespace {

// Walks the shorter and the longer boundary list together and lists the positions (in the longer
// list's numbering) of the entries the longer one has in addition.
std::vector<int> ExtraPositions(const std::vector<double>& shorter, const std::vector<double>& longer) {
    std::vector<int> positions;
    // longer must have at least as many entries as shorter, or this unsigned difference wraps
    // round; the caller orders the two lists by size.
    const size_t need = longer.size() - shorter.size();
    size_t i = 0;
    size_t j = 0;
    while (positions.size() < need && i < shorter.size() && j < longer.size()) {
        if (longer[j] < shorter[i]) {
            // i entries of the shorter list have been passed and positions.size() extras found,
            // which together is the index in the longer list. {5, 10} against {2, 5, 7, 10} gives
            // 0 for the 2 and 1 + 1 = 2 for the 7.
            positions.push_back(static_cast<int>(i + positions.size()));
            ++j;
        } else {
            if (longer[j] == shorter[i]) ++j;
            ++i;
        }
    }
    while (positions.size() < need) positions.push_back(static_cast<int>(i + positions.size()));
    // The loop above fills up with the positions at the end when the walk ran out first: {5, 10}
    // against {5, 10, 20} gives 2. The result is in rising order, which the caller relies on.
    return positions;
}

}  // namespace

void QUV_equation::NotifyIntervalCountChange(const std::vector<double>& oldEdges, const std::vector<double>& newEdges) {
    const bool inserted = newEdges.size() > oldEdges.size();
    const std::vector<int> positions = inserted ? ExtraPositions(oldEdges, newEdges) : ExtraPositions(newEdges, oldEdges);
    const QUV_intArray children = GetChildren();
    for (int c : children) {
        QUV_nodeDef* child = GetDefinitionOfNode(c);
        // Equation children have no outcome slices to move, and their cached tables were already
        // dropped by ClearChildCaches.
        if (child == nullptr || child->GetType() == QUV_TYPE_EQUATION) continue;
        if (inserted) {
            // Rising order, because each position already counts the slices inserted before it.
            for (int p : positions) child->OnParentOutcomeInserted(handle_, p);
        } else {
            // Falling order, so that removing one slice does not shift the positions still to be
            // removed.
            for (auto it = positions.rbegin(); it != positions.rend(); ++it) child->OnParentOutcomeDeleted(handle_, *it);
        }
    }
}

int QUV_equation::SetUniformDiscretization(int count) {
    // Checked before the count, because an infinite bound gives no width to divide.
    if (!std::isfinite(lowerBound_) || !std::isfinite(upperBound_)) {
        return Refuse(kRefused,
                      "Node '%s' has the bounds %g and %g: intervals of one width need finite bounds",
                      OwnId(), lowerBound_, upperBound_);
    }
    if (count < 2) return Refuse(-19, "Node '%s' needs 2 intervals or more, not %d", OwnId(), count);
    // What one interval costs while the list is made, checked and stored (the interval, a copy, its
    // id in the uniqueness test, its boundaries), and in the table of every child, which gets one
    // slice of its present table per interval.
    double perInterval = 200.0;
    const double present = std::max<double>(1.0, static_cast<double>(intervals_.size()));
    for (int c : GetChildren()) {
        const QUV_nodeDef* child = GetDefinitionOfNode(c);
        const QUV_doubleMatrix* table = nullptr;
        if (child != nullptr && child->GetDefinition(table) == 0 && table != nullptr) {
            // A child table of 12 cells over 3 present intervals has 4 cells per interval, which
            // adds 2 * 8 * 4 = 64 bytes for each new one. The factor 2 leaves room for the old and
            // the new table side by side.
            perInterval += 2.0 * sizeof(double) * table->GetSize() / present;
        }
    }
    std::string why;
    // Asked before anything is allocated, so that a huge count ends in a status and a message
    // instead of a failed allocation halfway through.
    if (const int status = QUV_checkMemoryFor(perInterval * count, std::to_string(count) + " intervals", &why);
        status != 0) {
        return Refuse(status, "Node '%s': %s", OwnId(), why.c_str());
    }
    std::vector<QUV_equationInterval> intervals;
    intervals.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Bounds 0 and 10 with 4 intervals give 2.5, 5, 7.5 and 10.
        double boundary = lowerBound_ + (i + 1) * (upperBound_ - lowerBound_) / count;
        // Near the largest double the width, or a multiple of it, overflows although every boundary
        // lies between finite bounds: then the boundary is formed from the bounds' shares instead.
        if (!std::isfinite(boundary)) {
            const double share = static_cast<double>(i + 1) / count;
            // For the bounds -1.5e308 and 1.5e308 with 2 intervals the width overflows, but a
            // share of 0.5 gives (-1.5e308 + 0.75e308) + 0.75e308 = 0.
            boundary = (lowerBound_ - share * lowerBound_) + share * upperBound_;
        }
        intervals.push_back({"", boundary});
    }
    return SetDiscIntervals(intervals, lowerBound_, upperBound_);
}

// Gives a node without intervals two states, so that code asking for outcomes has something to
// work with. Existing intervals are never replaced.
void QUV_equation::DiscretizeAutomatically() {
    if (!intervals_.empty()) return;
    const std::string message = std::string("Equation node ") + OwnId() + " was discretized.";
    network_->GetLogger().Log(-19, message.c_str());
    // A constant gets an unlimited range, which makes the split 0, so the two states tell negative
    // values from the rest.
    if (equation_.isConstant) {
        lowerBound_ = -kInf;
        upperBound_ = kInf;
    }
    const double lo = lowerBound_;
    const double hi = upperBound_;
    double split = 0.0;
    if (std::isfinite(lo) && std::isfinite(hi)) {
        // The halfway point without forming lo + hi, which overflows for bounds beyond half the
        // largest double.
        split = std::midpoint(lo, hi);
    } else if (std::isfinite(lo)) {
        // With one finite bound the split is put at a distance that follows the bound's size: from
        // 3 upwards it is 6, from -3 it is 3 and from 0 it is 1. The branch for a finite upper
        // bound mirrors this: 3 gives -3, -3 gives -6 and 0 gives -1.
        split = lo > 0 ? 2 * lo : (lo < 0 ? -lo : 1.0);
    } else if (std::isfinite(hi)) {
        split = hi > 0 ? -hi : (hi < 0 ? 2 * hi : -1.0);
    }
    // Doubling a bound beyond half the largest double overflows: the largest double is the split
    // nearest to the one meant.
    if (std::isinf(split)) split = std::copysign(std::numeric_limits<double>::max(), split);
    SetDiscIntervals({{"State0", split}, {"State1", hi}}, lo, hi);
}

// A query with a side effect: the first call on a node without intervals discretizes it, which is
// why the const is cast away. Later calls only count.
int QUV_equation::GetNumberOfStates() const {
    if (intervals_.empty()) {
        // Asking for the state count is no change of the model: nothing may go stale meanwhile.
        QUV_network::RelevanceSuspender suspended(*network_);
        const_cast<QUV_equation*>(this)->DiscretizeAutomatically();
    }
    return static_cast<int>(intervals_.size());
}

// The table and the signature that describes it are dropped together, so that one is never matched
// with the other's successor.
void QUV_equation::ClearDiscretizationCache() {
    discTable_.reset();
    discSignature_.reset();
}

// Only equation children need this, since their cached tables depend on this node's intervals;
// children of other types are told of the slices they gain or lose.
void QUV_equation::ClearChildCaches() {
    for (int c : GetChildren()) {
        QUV_nodeDef* child = GetDefinitionOfNode(c);
        if (child != nullptr && child->GetType() == QUV_TYPE_EQUATION) {
            static_cast<QUV_equation*>(child)->ClearDiscretizationCache();
        }
    }
}

void QUV_equation::RefreshValue() {
    QUV_node* node = network_->GetNode(handle_);
    if (node == nullptr || node->GetValue() == nullptr) return;
    QUV_nodeVal* value = node->GetValue();
    double evidence = 0.0;
    if (value->HasEvidence()) {
        if (!intervals_.empty() && value->GetContEvidence(evidence) == 0) {
            // Evidence is a number, but the value matrix has one cell per interval and must be
            // rebuilt when the intervals change. Evidence 3 with boundaries 2, 5, 10 gives 0, 1,
            // 0.
            QUV_doubleMatrix* table = value->GetMatrixForEdit();
            table->Clear();
            table->AddDimension(static_cast<int>(intervals_.size()));
            table->FillWith(0.0);
            table->At(ValueToInterval(evidence)) = 1.0;
        }
    } else {
        value->SetValid(false);
    }
    // Only a value that is valid and holds no evidence can lose its validity here; while no value of
    // the network is (a network being read, or not updated since), the walk below the node is skipped,
    // so that setting the equations of a chain from its top costs no walk per equation.
    if (network_->IsRelevanceOn() && network_->HasInvalidatableValues()) InvalidateDescendants();
}

void QUV_equation::InvalidateDescendants() {
    QUV_intArray descendants;
    network_->GetDescendants(handle_, descendants);
    for (int d : descendants) {
        QUV_nodeVal* value = network_->GetNode(d)->GetValue();
        // A value that holds evidence is given from outside and does not depend on its ancestors,
        // so it stays valid.
        if (value != nullptr && !value->HasEvidence()) value->SetValid(false);
    }
}

// ---- Conversion ----

void QUV_equation::GetConversionData(QUV_conversionData& out) {
    // Without intervals there are no outcomes to hand over, and the record stays as it came.
    if (intervals_.empty()) return;
    const int n = static_cast<int>(intervals_.size());
    auto ids = std::make_unique<QUV_idArray>();
    bool blank = false;
    for (const QUV_equationInterval& interval : intervals_) blank = blank || interval.id.empty();
    // One blank or refused id makes the whole list blank, so the record does not mix given ids
    // with empty ones. The count stays n in either case.
    for (int i = 0; i < n && !blank; ++i) blank = ids->Add(intervals_[static_cast<size_t>(i)].id.c_str()) != 0;
    if (blank) {
        ids = std::make_unique<QUV_idArray>();
        ids->FillEmpty(n);
    }
    out.outcomeIds.Own(std::move(ids));
    auto edges = std::make_unique<QUV_doubleArray>();
    GetIntervalEdges(*edges);
    out.numericValues.Own(std::move(edges));
    // discTable_ keeps owning the matrix, so anything that drops the cache also frees what is
    // passed here. The ids, the edges and the diagnostic block are handed over for good.
    if (Discretize(false) == 0 && discTable_) out.table.Lend(discTable_.get());
    const QUV_node* node = network_->GetNode(handle_);
    const bool fault = node != nullptr && node->GetDiagType() == QUV_DIAG_FAULT;
    if (!std::isnan(defaultValue_) || fault) {
        auto block = std::make_unique<QUV_outcomeDiagBlock>(n);
        // The default is a number here but an outcome index in the record, with -1 standing for
        // none.
        block->defaultOutcome = std::isnan(defaultValue_) ? -1 : ValueToInterval(defaultValue_);
        if (fault) {
            double low = lowerBound_;
            for (int i = 0; i < n; ++i) {
                const double high = intervals_[static_cast<size_t>(i)].boundary;
                // An outcome is a fault unless its interval lies wholly inside the nominal range.
                // With a nominal range of 2 to 8 and edges 0, 2, 8, 10 the first and the last are
                // faults and the middle one is not.
                block->records[static_cast<size_t>(i)].fault = nominalLower_ > low || high > nominalUpper_;
                low = high;
            }
        }
        out.diagBlock.Own(std::move(block));
    }
}

void QUV_equation::ApplyPatch(QUV_equationPatcher& patcher) {
    equation_.Patch(patcher);
    // A patch may rewrite any part of the equation, so both caches go, whatever was changed.
    DropSolved();
    ClearDiscretizationCache();
}

// ---- Temporal equations ----

int QUV_equation::GetTemporalEquationList(std::vector<std::pair<const QUV_equationExpr*, int>>& out) const {
    if (network_->GetTemporalType(handle_) != 3) return kNotSupported;
    out.clear();
    // The node's own equation comes first, as order 0, followed by the stored ones. The pointers
    // refer to the live equations and must not be deleted or kept across a change.
    out.emplace_back(&equation_, 0);
    const QUV_temporalNetwork* temporal = network_->GetTemporalNetwork();
    std::vector<std::pair<const QUV_equationExpr*, int>> stored;
    if (temporal && temporal->GetTemporalEquations(*this, stored) == 0) out.insert(out.end(), stored.begin(), stored.end());
    return 0;
}

int QUV_equation::SetTemporalEquations(const std::vector<std::string>& texts, int& errorIndex, int& errorPosition,
                                       std::string& message) {
    QUV_temporalNetwork* temporal = network_->GetTemporalNetwork();
    // Index and position are both set to -1, because the refusal concerns the node and not one of
    // the texts.
    if (temporal == nullptr || network_->GetTemporalType(handle_) != 3) {
        errorIndex = -1;
        errorPosition = -1;
        message = std::string(OwnId()) + " is not a temporal plate node";
        return kNotSupported;
    }
    return temporal->SetTemporalEquations(*this, texts, errorIndex, errorPosition, message);
}

bool QUV_equation::AreTemporalEquationsDeterministic() const {
    const QUV_temporalNetwork* temporal = network_->GetTemporalNetwork();
    // Without a temporal network there is no temporal equation that could draw a random number, so
    // the answer is true.
    return temporal == nullptr || temporal->AreTemporalEquationsDeterministic(*this);
}

int QUV_equation::GetTemporalEquations(std::vector<std::string>& out) const {
    std::vector<std::pair<const QUV_equationExpr*, int>> list;
    const int status = GetTemporalEquationList(list);
    if (status != 0) return status;
    // Cleared only after the list was obtained, so a refusal leaves the caller's texts as they
    // were.
    out.clear();
    for (const auto& entry : list) out.push_back(entry.first->ToString());
    return 0;
}
