/*
 * Finds and renames the text literals by which equations name the states of one node. Both
 * functions start from the node's id, go through its equation children and then the network's
 * temporal equations, and look at each equation with a StateLiteralPatcher. That class gets its
 * pairs from QUV_forEachStateLiteral, as the binder does, so a literal elsewhere in an equation is
 * left alone even if its text matches. Depending on which of its two pointers is set, the patcher
 * searches or renames.
 */
#include "equations/state_literals.h"

#include <algorithm>

#include "core/network.h"
#include "core/node.h"
#include "equations/equation_def.h"
#include "equations/equation_patcher.h"
#include "equations/network_equation_binder.h"
#include "equations/temporal_network.h"

namespace {

// Finds, or renames, the literals naming states of one node; the pairs are those the binder resolves.
class StateLiteralPatcher : public QUV_equationPatcher {
public:
    // The id, list and map are kept by reference or pointer and must outlive the patcher. A null
    // wanted switches the search off, a null renames the renaming.
    StateLiteralPatcher(const std::string& node, const std::vector<std::string>* wanted,
                        const std::map<std::string, std::string>* renames)
        : node_(node), wanted_(wanted), renames_(renames) {}

    void VisitOperator(QUV_operator& op) override { QUV_forEachStateLiteral(op, Visit()); }
    void VisitFunction(QUV_function& call) override { QUV_forEachStateLiteral(call, Visit()); }
    void Patch(QUV_expression** lhs, QUV_expression** rhs) override {
        if (*lhs != nullptr) (*lhs)->Accept(*this);
        if (*rhs != nullptr) (*rhs)->Accept(*this);
    }
    // Searches without going through Patch, so a const equation can be examined and nothing counts
    // as changed.
    void Walk(const QUV_equationExpr& equation) {
        if (equation.lhs != nullptr) equation.lhs->Accept(*this);
        if (equation.rhs != nullptr) equation.rhs->Accept(*this);
    }

    bool found = false;
    std::string foundId;

private:
    std::function<void(QUV_variable&, QUV_textLiteral&, bool)> Visit() {
        return [this](QUV_variable& v, QUV_textLiteral& t, bool) {
            // The same text may be a state of another node: renaming D's "high" must not touch E =
            // "high".
            if (v.name != node_) return;
            if (wanted_ != nullptr && !found && std::find(wanted_->begin(), wanted_->end(), t.text) != wanted_->end()) {
                found = true;
                foundId = t.text;
            }
            if (renames_ != nullptr) {
                // The text is looked up once as it stood, so a swap works: with a to b and b to a,
                // "a" becomes "b" and is not turned back.
                if (auto it = renames_->find(t.text); it != renames_->end()) t.text = it->second;
            }
        };
    }

    const std::string& node_;
    const std::vector<std::string>* wanted_;
    const std::map<std::string, std::string>* renames_;
};

QUV_equation* EquationOf(const QUV_network& net, int handle) {
    const QUV_node* node = net.GetNode(handle);
    if (node == nullptr || node->GetDefinition()->GetType() != QUV_TYPE_EQUATION) return nullptr;
    return static_cast<QUV_equation*>(node->GetDefinition());
}

}  // namespace

// equationNode and id are written only when the result is true. Children are searched before
// temporal equations.
bool QUV_findStateLiteral(const QUV_network& net, int node, const std::vector<std::string>& ids, int& equationNode,
                          std::string& id) {
    const QUV_node* source = net.GetNode(node);
    if (source == nullptr || source->GetId() == nullptr || ids.empty()) return false;
    // The finders hold a reference to this string, so it has to live as long as they do.
    const std::string name = source->GetId();
    for (int c : source->GetChildren()) {
        const QUV_equation* def = EquationOf(net, c);
        if (def == nullptr) continue;
        StateLiteralPatcher finder(name, &ids, nullptr);
        finder.Walk(def->GetEquation());
        if (finder.found) {
            equationNode = c;
            id = finder.foundId;
            return true;
        }
    }
    const QUV_temporalNetwork* temporal = net.GetTemporalNetwork();
    if (temporal == nullptr) return false;
    bool found = false;
    temporal->ForEachTemporalEquation([&](int owner, const QUV_equationExpr& equation) {
        // The iteration cannot be stopped from here, so the flag makes later visits do nothing and
        // keeps the first match.
        if (found) return;
        StateLiteralPatcher finder(name, &ids, nullptr);
        finder.Walk(equation);
        if (!finder.found) return;
        found = true;
        equationNode = owner;
        id = finder.foundId;
    });
    return found;
}

void QUV_renameStateLiterals(QUV_network& net, int node, const std::map<std::string, std::string>& renames) {
    const QUV_node* source = net.GetNode(node);
    if (source == nullptr || source->GetId() == nullptr || renames.empty()) return;
    const std::string name = source->GetId();
    std::vector<std::string> old;
    for (const auto& entry : renames) old.push_back(entry.first);
    for (int c : source->GetChildren()) {
        QUV_equation* def = EquationOf(net, c);
        if (def == nullptr) continue;
        // Only an equation that names one is patched: a patch drops what was derived from the equation.
        StateLiteralPatcher finder(name, &old, nullptr);
        finder.Walk(def->GetEquation());
        if (!finder.found) continue;
        StateLiteralPatcher renamer(name, nullptr, &renames);
        def->ApplyPatch(renamer);
    }
    if (QUV_temporalNetwork* temporal = net.GetTemporalNetwork()) {
        StateLiteralPatcher renamer(name, nullptr, &renames);
        // One patcher serves the temporal equations of all nodes; those without a matching pair
        // keep their text.
        temporal->PatchTemporalEquations(renamer);
    }
}
