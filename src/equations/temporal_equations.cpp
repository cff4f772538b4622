// Temporal equations of plate equation nodes: checking and storing an equation list, the references it
// makes, and what becomes of them when arcs, nodes and temporal types change.

#include "equations/temporal_equations.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "core/network.h"
#include "core/node.h"
#include "equations/equation_def.h"
#include "equations/equation_patcher.h"
#include "equations/temporal_network.h"
#include "equations/user_function.h"

namespace {

// Status for a text or function call that fails its check.
constexpr int kRefused = -2;
// Status for a list that cannot be applied at all, which Parse marks with a negative errorIndex.
constexpr int kNotSupported = -51;

// The delays at which an equation's right side names nodes: the left subscript's offset less the
// variable's, 0 for a variable without a subscript. The time index used as a value is no node.
class DelayCollector : public QUV_equationPatcher {
public:
    explicit DelayCollector(const QUV_network& net) : net_(net) {}
    // The left side is used just for its subscript and only the right side is walked. For x[t] =
    // x[t-2] + y the result is x at delay 2 and y at delay 0. References add up over calls, so an
    // equation needs a collector of its own, and left_ points into that equation.
    void Patch(QUV_expression** lhs, QUV_expression** rhs) override {
        left_ = *lhs != nullptr && (*lhs)->GetKind() == QUV_EXPR_VARIABLE ? static_cast<QUV_variable*>(*lhs)->subscript
                                                                          : nullptr;
        if (*rhs != nullptr) (*rhs)->Accept(*this);
    }
    void VisitVariable(QUV_variable& node) override {
        if (node.subscript == nullptr && left_ != nullptr && node.name == left_->indexName) return;
        const int h = net_.FindNode(node.name.c_str());
        if (h < 0) return;
        const int delay = node.subscript != nullptr && left_ != nullptr ? left_->offset - node.subscript->offset : 0;
        references.emplace(delay, h);
        largest = std::max(largest, delay);
    }
    // Whether the left side names its slice by the time index (its order is then its largest delay).
    bool Indexed() const { return left_ != nullptr && !left_->indexName.empty(); }

    std::set<std::pair<int, int>> references;
    int largest = 0;

private:
    const QUV_network& net_;
    const QUV_subscript* left_ = nullptr;
};

}  // namespace

// ---- QUV_temporalEquations ----

bool QUV_temporalEquations::Parse(QUV_network& net, const QUV_equation& definition,
                                  const std::vector<std::string>& texts, int& errorIndex, int& errorPosition,
                                  std::string& message, const char* alternateId) {
    // Both maps are filled as the texts are read, so a failure can leave them partly filled.
    // Callers therefore parse into a separate object and keep it only on success.
    equationsByOrder.clear();
    referencesByDelay.clear();
    const int self = definition.GetHandle();
    const QUV_node* node = net.GetNode(self);
    // An index of -1 says that the node or the list as a whole is at fault, not one text;
    // SetTemporalEquations picks its status by that.
    auto fail = [&](int index, int position, const std::string& why) {
        errorIndex = index;
        errorPosition = position;
        message = why;
        return false;
    };
    if (!node || node->GetTemporalType() != QUV_PLATE) {
        return fail(-1, -1, std::string(node ? node->GetId() : "") + " is not a temporal plate node");
    }
    if (texts.empty()) return fail(-1, -1, "No equations");
    using Positions = std::vector<std::pair<const QUV_expression*, int32_t>>;
    // Errors are looked for in text order, so the leftmost offending variable is the one reported.
    auto byPosition = [](Positions& positions) {
        std::stable_sort(positions.begin(), positions.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    };
    // A single text is the plate node's ordinary equation. It is checked by the definition itself,
    // may not use subscripts and leaves both maps empty.
    if (texts.size() == 1) {
        std::vector<std::string> variables;
        int position = 0;
        if (!definition.CheckEquation(texts[0], variables, message, &position, nullptr, alternateId)) {
            errorIndex = 0;
            errorPosition = position;
            return false;
        }
        QUV_equationExpr parsed;
        Positions positions;
        int32_t at = -1;
        std::string why;
        // CheckEquation has already accepted the text; it is parsed again to get the tree and the
        // position of each expression, which the subscript test needs.
        parsed.Parse(texts[0], &at, &why, &positions, net.GetExtFunctionContainer());
        byPosition(positions);
        for (const auto& [expr, p] : positions) {
            if (expr->GetKind() == QUV_EXPR_VARIABLE && static_cast<const QUV_variable*>(expr)->subscript) {
                return fail(0, p, "Subscripts are not allowed in single equation for a plate node");
            }
        }
        return true;
    }
    // With alternateId the list is checked as if the node already had that id: it is expected on
    // the left, and on the right it stands for this node without a lookup in the network.
    const std::string leftName = alternateId != nullptr ? alternateId : node->GetId();
    std::string timeIndex;
    bool timeIndexSeen = false;
    int largestOrder = -1;
    for (size_t n = 0; n < texts.size(); ++n) {
        const int i = static_cast<int>(n);
        QUV_equationExpr parsed;
        Positions positions;
        int32_t at = -1;
        std::string why;
        if (parsed.Parse(texts[n], &at, &why, &positions, net.GetExtFunctionContainer()) != 0) {
            return fail(i, at, why);
        }
        if (parsed.lhs->GetKind() != QUV_EXPR_VARIABLE) return fail(i, 0, "Variable expected on the LHS");
        const auto* left = static_cast<const QUV_variable*>(parsed.lhs);
        if (left->name != leftName) return fail(i, 0, "Invalid variable on the LHS, expected '" + leftName + "'");
        if (left->subscript == nullptr) return fail(i, 0, "LHS subscript expression missing");
        const QUV_subscript leftSub = *left->subscript;
        if (leftSub.offset < 0) return fail(i, 0, "Negative subscript expressions are not allowed on the LHS of this equation");
        // Equations with constant subscripts come first and count up from 0 with their place in
        // the list. After the first one that uses a time index, the rest must use the same index.
        // So x[0], x[1], x[t] passes, while x[0], x[2] and x[t], x[1] are refused.
        if (!leftSub.indexName.empty()) {
            if (!timeIndexSeen) {
                timeIndex = leftSub.indexName;
                timeIndexSeen = true;
            } else if (leftSub.indexName != timeIndex) {
                return fail(i, 0, "Subscript expression variable is invalid, expected '" + timeIndex + "'");
            }
        } else if (timeIndexSeen) {
            return fail(i, 0, "Constant subscript expression is not allowed on the LHS of this equation");
        } else if (leftSub.offset != i) {
            return fail(i, 0, std::to_string(i) + " expected as subscript expression");
        }
        byPosition(positions);
        int largestDelay = 0;
        for (const auto& [expr, p] : positions) {
            // Comparing pointers is enough to recognise the left side, because the positions refer
            // to nodes of this same parsed tree.
            if (expr == parsed.lhs || expr->GetKind() != QUV_EXPR_VARIABLE) continue;
            const auto* v = static_cast<const QUV_variable*>(expr);
            // The time index used as a plain value is skipped before the lookup, so it needs no
            // node of that name.
            if (v->subscript == nullptr && !leftSub.indexName.empty() && v->name == leftSub.indexName) continue;
            const int h = (alternateId != nullptr && v->name == alternateId) ? self : net.FindNode(v->name.c_str());
            auto refuse = [&, p = p](const char* rule) { return fail(i, p, v->ToString() + ": " + rule); };
            if (h < 0) return refuse("Unknown node identifier");
            const int type = net.GetTemporalType(h);
            if (v->subscript != nullptr && type != QUV_PLATE) {
                return refuse("Subscript expressions are not allowed for non-plate nodes");
            }
            if (v->subscript == nullptr && type == QUV_PLATE) return refuse("Subscript expressions are required for plate nodes");
            int delay = 0;
            // Anchor nodes are allowed in the first equation alone and terminal nodes in none.
            // Both, like other nodes outside the plate, carry no subscript here, so their delay
            // stays 0.
            if (type == QUV_ANCHOR) {
                if (i > 0) return refuse("Anchor nodes can only be referenced in the first equation");
            } else if (type == QUV_PLATE) {
                if (v->subscript->indexName != leftSub.indexName) {
                    const std::string rule = leftSub.indexName.empty()
                                                 ? std::string("Constant subscript expression expected")
                                                 : "Invalid subscript expression variable, expected " + leftSub.indexName;
                    return refuse(rule.c_str());
                }
                // The delay is the distance between the slices: x[t] = x[t-2] gives 0 - (-2) = 2,
                // and x[3] = x[1] gives 3 - 1 = 2. A negative result would mean reading a later
                // slice than the one being computed.
                delay = leftSub.offset - v->subscript->offset;
                if (delay < 0) {
                    const std::string rule =
                        "Subscript expression cannot contain time delta greater than " + std::to_string(leftSub.offset);
                    return refuse(rule.c_str());
                }
            } else if (type == QUV_TERMINAL) {
                return refuse("Terminal nodes cannot be referenced in temporal equations");
            }
            if (delay == 0 && h != self) {
                const int code = net.ValidateNewArc(h, self);
                if (code != 0) message = "Can't add static arc from " + v->name + ", error code " + std::to_string(code);
            }
            referencesByDelay[delay].insert(h);
            largestDelay = std::max(largestDelay, delay);
        }
        // Slice 0 has nothing before it, so the first equation may not look back. This also
        // ensures that the first equation is stored as order 0, which SetTemporalEquations counts
        // on.
        if (i == 0 && largestDelay > 0) return fail(0, 0, "First equation must specify initial conditions");
        int order = largestDelay;
        // A constant equation without delays, such as x[1] = 5, takes its slice number as order;
        // with 0 it would clash with the first equation. An indexed one without delays keeps 0 and
        // is therefore refused as a duplicate unless it is the first.
        if (order == 0 && i > 0 && leftSub.indexName.empty()) order = leftSub.offset;
        if (equationsByOrder.count(order) > 0) return fail(i, 0, "Duplicate equation of order " + std::to_string(order));
        // Orders must rise along the list. Orders 0, 1, 3 pass, while 0, 2, 1 stops at the third
        // text.
        if (order < largestOrder) {
            return fail(i, 0, "Invalid equation order " + std::to_string(order) + ", expected value greater than " +
                                  std::to_string(largestOrder));
        }
        largestOrder = order;
        equationsByOrder.emplace(order, parsed);
    }
    return true;
}

// Takes node out of the equations at one delay, or at all delays when delay is negative, and then
// brings the orders and the reference sets back in line with what is left. The equations may all
// be gone afterwards, and the caller has to check for that.
void QUV_temporalEquations::RemoveReference(const QUV_network& net, int node, int delay) {
    const QUV_node* n = net.GetNode(node);
    if (!n) return;
    const std::string id = n->GetId();
    std::vector<int32_t> dropList;
    for (auto& [order, equation] : equationsByOrder) {
        std::vector<int32_t> own;
        PatchRemoveVariable patcher(id.c_str(), delay, &own);
        equation.Patch(patcher);
        for (int32_t d : own) {
            if (d >= 0) {
                // The order is noted and erased after the loop, because erasing the current entry
                // would break the iteration over the map.
                dropList.push_back(order);
                continue;
            }
            // Removed at every delay with nothing else on the right: the right side must not keep
            // naming a node that is going away.
            const auto* left = static_cast<const QUV_variable*>(equation.lhs);
            // The replacement keeps the left side with its subscript, so the equation stays valid
            // for its slice. The cast relies on the left side being a variable, which Parse
            // enforces.
            QUV_equationExpr zero(left->name.c_str(), left->subscript);
            PatchReplaceEquation replace(&zero);
            equation.Patch(replace);
        }
    }
    if (delay >= 1) {
        auto it = referencesByDelay.find(delay);
        if (it != referencesByDelay.end()) {
            it->second.erase(node);
            if (it->second.empty()) referencesByDelay.erase(it);
        }
    } else if (delay < 0) {
        // A negative delay clears the node from all the sets. A set that becomes empty is removed
        // too, so that a delay listed in the map has at least one node.
        for (auto it = referencesByDelay.begin(); it != referencesByDelay.end();) {
            it->second.erase(node);
            it = it->second.empty() ? referencesByDelay.erase(it) : std::next(it);
        }
    }
    for (int order : dropList) equationsByOrder.erase(order);
    // An equation is known by its largest delay: one that no longer names anything at its order is
    // what a reader takes for an equation of a lower order. It becomes that order's equation when the
    // order is free and delayed, and goes otherwise, with what only it referred to.
    std::set<std::pair<int, int>> kept;
    // Built as a second map because orders may change on the way, and a map's keys cannot be
    // altered in place.
    std::map<int, QUV_equationExpr> ordered;
    for (auto& [order, equation] : equationsByOrder) {
        DelayCollector delays(net);
        equation.Patch(delays);
        int key = order;
        // Take x[t] = x[t-1] + y[t-3], stored at order 3. Once y is removed the largest delay is
        // 1, so the equation moves to order 1 if that is free and is dropped if not. Order 0 and
        // equations with constant left subscripts keep their key.
        if (order >= 1 && delays.Indexed() && delays.largest != order) {
            // Both maps are asked: equationsByOrder still has all the keys from before this pass,
            // including those of equations already moved out, and ordered has the keys given to
            // equations that moved down.
            if (delays.largest < 1 || equationsByOrder.count(delays.largest) > 0 || ordered.count(delays.largest) > 0) {
                continue;
            }
            key = delays.largest;
        }
        // Reached only by equations that stay, so references made solely by a dropped one are
        // missing from kept and are cleared below.
        kept.insert(delays.references.begin(), delays.references.end());
        ordered.emplace(key, std::move(equation));
    }
    equationsByOrder = std::move(ordered);
    for (auto it = referencesByDelay.begin(); it != referencesByDelay.end();) {
        // Only delayed references are compared with kept; the set at delay 0 is left as it is.
        if (it->first >= 1) {
            for (auto h = it->second.begin(); h != it->second.end();) {
                h = kept.count({it->first, *h}) > 0 ? std::next(h) : it->second.erase(h);
            }
        }
        it = it->second.empty() ? referencesByDelay.erase(it) : std::next(it);
    }
    bool delayed = false;
    for (const auto& entry : referencesByDelay) delayed = delayed || entry.first >= 1;
    // Without a reference at delay 1 or more nothing temporal remains. The empty map tells
    // RemoveFromEquationsWithCleanup to drop the whole entry.
    if (referencesByDelay.empty() || !delayed) equationsByOrder.clear();
}

bool QUV_temporalEquations::ReferencesNode(int node) const {
    for (const auto& entry : referencesByDelay) {
        if (entry.second.count(node) > 0) return true;
    }
    return false;
}

bool QUV_temporalEquations::ReferencesNodeAtDelay(int node, int delay) const {
    auto it = referencesByDelay.find(delay);
    return it != referencesByDelay.end() && it->second.count(node) > 0;
}

void QUV_temporalEquations::GetNodesAtDelay(int delay, QUV_intArray& out) const {
    auto it = referencesByDelay.find(delay);
    if (it == referencesByDelay.end()) return;
    for (int h : it->second) out.Add(h);
}

// The pairs are node handle first, then delay, in ascending order of delay.
void QUV_temporalEquations::GetAllReferences(std::vector<std::pair<int, int>>& out) const {
    for (const auto& [delay, nodes] : referencesByDelay) {
        for (int h : nodes) out.emplace_back(h, delay);
    }
}

// The pairs carry child, not node: if node is referenced at delays 1 and 3, (child, 1) and (child,
// 3) are added.
void QUV_temporalEquations::GetChildReferences(int node, int child, std::vector<std::pair<int, int>>& out) const {
    for (const auto& [delay, nodes] : referencesByDelay) {
        if (nodes.count(node) > 0) out.emplace_back(child, delay);
    }
}

// The first index found in ascending order is taken, which is enough because Parse accepts a
// single index name per list. The result is empty when the left subscripts are all constant.
std::string QUV_temporalEquations::GetIndexName() const {
    for (const auto& entry : equationsByOrder) {
        const QUV_expression* lhs = entry.second.lhs;
        if (lhs && lhs->GetKind() == QUV_EXPR_VARIABLE) {
            const QUV_subscript* sub = static_cast<const QUV_variable*>(lhs)->subscript;
            if (sub && !sub->indexName.empty()) return sub->indexName;
        }
    }
    return {};
}

// Picks the highest order that does not exceed slice, by stepping back from the first order above
// it. With orders 1 and 3, slice 2 uses order 1 and slice 5 uses order 3, while slice 0 gives
// null. The order argument may be null.
const QUV_equationExpr* QUV_temporalEquations::FindEquationForSlice(int slice, int* order) const {
    auto it = equationsByOrder.upper_bound(slice);
    if (it == equationsByOrder.begin()) return nullptr;
    --it;
    if (order) *order = it->first;
    return &it->second;
}

// The map is sorted by order, so the last key is the largest; -1 means there are no equations.
int QUV_temporalEquations::GetMaxOrder() const {
    return equationsByOrder.empty() ? -1 : equationsByOrder.rbegin()->first;
}

bool QUV_temporalEquations::IsDeterministic() const {
    for (const auto& entry : equationsByOrder) {
        if (entry.second.isRandom) return false;
    }
    return true;
}

void QUV_temporalEquations::AppendOrders(QUV_intArray& out) const {
    for (const auto& entry : equationsByOrder) out.Add(entry.first);
}

void QUV_temporalEquations::Patch(QUV_equationPatcher& patcher) {
    for (auto& entry : equationsByOrder) entry.second.Patch(patcher);
}

void QUV_temporalEquations::RenameVariable(const std::string& oldName, const std::string& newName) {
    for (auto& entry : equationsByOrder) entry.second.RenameVariable(oldName, newName);
}

void QUV_temporalEquations::BindUserFunctions(const QUV_extFunctionContainer& functions) {
    for (auto& entry : equationsByOrder) entry.second.BindUserFunctions(functions);
}

// Stops at the first refused call, going up the orders and taking the left side before the right.
// errorPosition is written only on refusal.
int QUV_temporalEquations::CheckUserFunctions(const QUV_extFunctionContainer& functions, int& errorPosition,
                                              std::string& message) const {
    for (const auto& entry : equationsByOrder) {
        for (const QUV_expression* side : {entry.second.lhs, entry.second.rhs}) {
            if (side == nullptr) continue;
            int32_t position = -1;
            if (!QUV_checkFunctionCalls(functions, *side, true, &position, &message)) {
                errorPosition = position;
                return kRefused;
            }
        }
    }
    return 0;
}

// ---- The temporal structure's side ----

const QUV_temporalEquations* QUV_temporalNetwork::FindEquations(int node) const {
    auto it = equations_.find(node);
    return it == equations_.end() ? nullptr : &it->second;
}

bool QUV_temporalNetwork::ValidateTemporalEquations(const QUV_equation& definition,
                                                    const std::vector<std::string>& texts, int& errorIndex,
                                                    int& errorPosition, std::string& message,
                                                    const char* alternateId) const {
    // Parsing into a scratch object leaves the stored equations as they are, whatever the outcome.
    QUV_temporalEquations scratch;
    return scratch.Parse(*net_, definition, texts, errorIndex, errorPosition, message, alternateId);
}

// Parses the whole list before touching the network, so a list that Parse refuses changes nothing.
// With several texts the node's own equation is set in two steps: first a form that merely lists
// the undelayed parents, then the real order 0 equation patched over it. Delayed references stay
// out of the own equation and are stored here.
int QUV_temporalNetwork::SetTemporalEquations(QUV_equation& definition, const std::vector<std::string>& texts,
                                              int& errorIndex, int& errorPosition, std::string& message) {
    errorIndex = -1;
    errorPosition = -1;
    message.clear();
    QUV_temporalEquations parsed;
    if (!parsed.Parse(*net_, definition, texts, errorIndex, errorPosition, message, nullptr)) {
        return errorIndex < 0 ? kNotSupported : kRefused;
    }
    const int node = definition.GetHandle();
    QUV_network::ChangeScope scope(*net_, true);
    std::string ownText = texts[0];
    if (texts.size() > 1) {
        // The undelayed references become the node's static parents.
        QUV_equationExpr statics(net_->GetNode(node)->GetId(), nullptr);
        auto undelayed = parsed.referencesByDelay.find(0);
        if (undelayed != parsed.referencesByDelay.end()) {
            for (int h : undelayed->second) {
                // The node is not made its own static parent; its references to itself at earlier
                // slices are kept in the temporal part.
                if (h != node) statics.AddVariable(net_->GetNode(h)->GetId(), nullptr);
            }
        }
        ownText = statics.ToString();
    }
    int position = -1;
    std::string why;
    // The own equation is set as one without temporal equations; a refusal puts them back.
    auto old = equations_.extract(node);
    // On refusal the error is reported at index 0, whatever the number of texts, because it
    // concerns the node's own equation.
    if (const int status = definition.SetEquation(ownText, &position, &why); status != 0) {
        if (!old.empty()) equations_.insert(std::move(old));
        errorIndex = 0;
        errorPosition = position;
        message = why;
        return status;
    }
    if (texts.size() > 1) {
        // at(0) finds an entry, since Parse stores the first of several equations at order 0. Once
        // the definition holds that equation it is taken out here, so that it does not exist in
        // two places and the stored orders begin at 1.
        PatchReplaceEquation replace(&parsed.equationsByOrder.at(0));
        definition.ApplyPatch(replace);
        parsed.equationsByOrder.erase(0);
        parsed.referencesByDelay.erase(0);
        equations_[node] = std::move(parsed);
    }
    // The orders present may have changed, so a maximum kept from before no longer holds.
    maxOrder_ = -1;
    return 0;
}

bool QUV_temporalNetwork::HasTemporalEquations(const QUV_equation& definition) const {
    return equations_.count(definition.GetHandle()) > 0;
}

// Gives -3 and leaves out as it was when the node has no temporal equations. The pointers lead
// into the stored map, so they must not be used after the node's equations are changed or dropped.
int QUV_temporalNetwork::GetTemporalEquations(const QUV_equation& definition,
                                              std::vector<std::pair<const QUV_equationExpr*, int>>& out) const {
    auto it = equations_.find(definition.GetHandle());
    if (it == equations_.end()) return -3;
    out.clear();
    for (const auto& [order, equation] : it->second.equationsByOrder) out.emplace_back(&equation, order);
    return 0;
}

// Looks at the temporal equations alone; a node that has none counts as deterministic.
bool QUV_temporalNetwork::AreTemporalEquationsDeterministic(const QUV_equation& definition) const {
    auto it = equations_.find(definition.GetHandle());
    return it == equations_.end() || it->second.IsDeterministic();
}

void QUV_temporalNetwork::BindTemporalUserFunctions(const QUV_equation& definition,
                                                    const QUV_extFunctionContainer& functions) {
    auto it = equations_.find(definition.GetHandle());
    if (it != equations_.end()) it->second.BindUserFunctions(functions);
}

int QUV_temporalNetwork::CheckTemporalUserFunctions(const QUV_equation& definition,
                                                    const QUV_extFunctionContainer& functions, int& errorPosition,
                                                    std::string& message) const {
    auto it = equations_.find(definition.GetHandle());
    return it == equations_.end() ? 0 : it->second.CheckUserFunctions(functions, errorPosition, message);
}

// visit runs while the maps are being iterated, so it must not add or remove equations. Order 0 is
// passed over because it belongs to the node's own equation.
void QUV_temporalNetwork::ForEachTemporalEquation(
    const std::function<void(int, const QUV_equationExpr&)>& visit) const {
    for (const auto& [node, eqs] : equations_) {
        for (const auto& entry : eqs.equationsByOrder) {
            if (entry.first >= 1) visit(node, entry.second);
        }
    }
}

// The patcher meets the equations of all nodes in turn, so it has to decide by itself which ones
// concern it.
void QUV_temporalNetwork::PatchTemporalEquations(QUV_equationPatcher& patcher) {
    for (auto& entry : equations_) entry.second.Patch(patcher);
}

void QUV_temporalNetwork::RenameNodeInTemporalEquations(const char* oldId, const char* newId) {
    if (oldId == nullptr || newId == nullptr) return;
    for (auto& entry : equations_) entry.second.RenameVariable(oldId, newId);
}

// Makes child's equation of the given order read parent that many slices back, creating the
// equation if needed. The child must be an equation node, because its definition is cast without a
// test. Either branch keeps the rule that the left offset less the parent's offset equals order.
void QUV_temporalNetwork::AddEquationReference(int parent, int child, int order) {
    auto* def = static_cast<QUV_equation*>(net_->GetNode(child)->GetDefinition());
    auto it = equations_.find(child);
    if (it == equations_.end()) {
        PatchZeroOrder zero(def);
        def->ApplyPatch(zero);
        it = equations_.emplace(child, QUV_temporalEquations()).first;
    }
    QUV_temporalEquations& eqs = it->second;
    const char* parentId = net_->GetNode(parent)->GetId();
    auto existing = eqs.equationsByOrder.find(order);
    const QUV_subscript* leftSub = nullptr;
    if (existing != eqs.equationsByOrder.end() && existing->second.lhs &&
        existing->second.lhs->GetKind() == QUV_EXPR_VARIABLE) {
        leftSub = static_cast<const QUV_variable*>(existing->second.lhs)->subscript;
    }
    if (leftSub != nullptr) {
        // With x[t] on the left and order 2 the parent is added at t-2; with x[3] on the left it
        // is added at the constant 1.
        QUV_subscript sub{leftSub->offset - order, leftSub->indexName};
        existing->second.AddVariable(parentId, &sub);
    } else {
        std::string index = eqs.GetIndexName();
        if (index.empty()) index = "t";
        // A new equation puts the shift on the left: order 2 gives x[t+2] with the parent at t,
        // again a delay of 2, and avoids the negative left offset that Parse refuses.
        QUV_subscript left{order, index};
        QUV_subscript right{0, index};
        QUV_equationExpr equation(net_->GetNode(child)->GetId(), &left);
        equation.AddVariable(parentId, &right);
        eqs.equationsByOrder[order] = equation;
    }
    eqs.referencesByDelay[order].insert(parent);
    maxOrder_ = -1;
}

// Does nothing if child has no temporal equations. When the last one goes, the entry is erased and
// the own equation loses its subscripts, since it is now the node's single equation and those may
// not have any.
void QUV_temporalNetwork::RemoveFromEquationsWithCleanup(int node, int child, int delay) {
    auto it = equations_.find(child);
    if (it == equations_.end()) return;
    it->second.RemoveReference(*net_, node, delay);
    if (it->second.equationsByOrder.empty()) {
        equations_.erase(it);
        // The child may no longer be in the network, in which case there is no own equation to
        // tidy up.
        if (QUV_node* c = net_->GetNode(child)) {
            PatchRemoveSubscripts patcher("");
            static_cast<QUV_equation*>(c->GetDefinition())->ApplyPatch(patcher);
        }
    }
    maxOrder_ = -1;
}

// Drops the node's own temporal equations first, so that what follows deals only with other nodes
// that refer to it.
void QUV_temporalNetwork::DropEquationsOf(int node) {
    equations_.erase(node);
    // The handles are collected beforehand because RemoveFromEquationsWithCleanup can erase
    // entries from equations_, which must not happen during the loop over it.
    std::vector<int> referring;
    for (const auto& [child, eqs] : equations_) {
        if (eqs.ReferencesNode(node)) referring.push_back(child);
    }
    for (int child : referring) RemoveFromEquationsWithCleanup(node, child, -1);
    maxOrder_ = -1;
}

// Works from the equation held in scratchEquation_, which must have been filled before the call;
// with a null left side nothing is done. The parent is removed from that copy at delay 0 and the
// result replaces child's own equation.
void QUV_temporalNetwork::RemoveParentFromTemporalEquations(int parent, int child) {
    if (!IsEquationNode(child)) return;
    auto it = equations_.find(child);
    auto* def = static_cast<QUV_equation*>(net_->GetNode(child)->GetDefinition());
    if (it == equations_.end()) {
        // The object was emptied by the arc deletion: the own equation keeps no subscripts.
        if (scratchEquation_.lhs == nullptr) return;
    }
    const QUV_node* p = net_->GetNode(parent);
    if (!p || scratchEquation_.lhs == nullptr) return;
    PatchRemoveVariable remove(p->GetId(), 0, nullptr);
    scratchEquation_.Patch(remove);
    PatchReplaceEquation replace(&scratchEquation_);
    def->ApplyPatch(replace);
    if (it != equations_.end() && it->second.equationsByOrder.empty()) {
        equations_.erase(it);
        it = equations_.end();
    }
    // Reached both when child had no entry to begin with and when its empty entry was erased just
    // above. In either case a single equation remains, and it may not carry subscripts.
    if (it == equations_.end()) {
        PatchRemoveSubscripts strip("");
        def->ApplyPatch(strip);
    }
    // Emptied so that the copy serves one removal: a later call without a fresh one stops at the
    // test for a null left side.
    scratchEquation_ = QUV_equationExpr();
    maxOrder_ = -1;
}
