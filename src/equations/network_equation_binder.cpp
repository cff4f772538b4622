/*
 * Binds equation trees to an evaluation context, turning text that names a discrete node's state
 * into a number. Visits to operators and calls go through QUV_forEachStateLiteral, which picks out
 * pairs of variable and literal, and ResolveStateName then looks the literal up among the node's
 * outcomes. What it finds is registered with the context as a substitute. Where a node's value
 * must be read as a state index, a DiscretizeNodeExpr works that out at evaluation time from the
 * variable's slot, so the slot has to be filled before the tree is evaluated.
 */
#include "equations/network_equation_binder.h"

#include <cstring>
#include <strings.h>

#include "core/network.h"
#include "core/node.h"
#include "core/string_array.h"
#include "definitions/disc_def.h"

namespace {

// A tree bound before keeps the substitute indices of its old context; they mean nothing in a new one.
class SubstituteReset : public QUV_expressionVisitor {
public:
    void VisitVariable(QUV_variable& node) override { node.substituteIndex = -1; }
    void VisitConstant(QUV_constant& node) override { node.substituteIndex = -1; }
    void VisitTextLiteral(QUV_textLiteral& node) override { node.substituteIndex = -1; }
    void VisitFunction(QUV_function& node) override { node.substituteIndex = -1; }
    void VisitOperator(QUV_operator& node) override { node.substituteIndex = -1; }
};

// Relies on the comparison kinds being numbered without a gap from QUV_EXPR_LT to QUV_EXPR_NE;
// another kind placed between them would pass as a comparison.
bool IsComparison(int kind) { return kind >= QUV_EXPR_LT && kind <= QUV_EXPR_NE; }

QUV_variable* AsVariable(QUV_expression* e) {
    return e != nullptr && e->GetKind() == QUV_EXPR_VARIABLE ? static_cast<QUV_variable*>(e) : nullptr;
}

QUV_textLiteral* AsLiteral(QUV_expression* e) {
    return e != nullptr && e->GetKind() == QUV_EXPR_TEXT_LITERAL ? static_cast<QUV_textLiteral*>(e) : nullptr;
}

}  // namespace

// Null covers an unknown name, a node without a definition, fewer than two outcomes and a
// definition that is not a QUV_discDef; callers then leave the variable and its literals as they
// are.
const QUV_discDef* QUV_networkEquationBinder::FindDiscreteNode(const std::string& name) const {
    const int handle = network_->FindNode(name.c_str());
    if (handle < 0) return nullptr;
    const QUV_nodeDef* def = network_->GetNode(handle)->GetDefinition();
    if (def == nullptr || def->GetNumberOfOutcomes() < 2) return nullptr;
    return dynamic_cast<const QUV_discDef*>(def);
}

void QUV_networkEquationBinder::ReplaceByIndex(QUV_variable& variable, const QUV_discDef& def) {
    // The variable's name still needs a slot although the variable itself is replaced, because the
    // substitute reads its value from there.
    const int32_t slot = context->AddVariable(variable.name);
    context->AddSubstitute(variable, new DiscretizeNodeExpr(&def, slot));
}

void QUV_networkEquationBinder::ResolveStateName(QUV_variable& variable, QUV_textLiteral& literal,
                                                 bool replaceVariable) {
    const QUV_discDef* def = FindDiscreteNode(variable.name);
    if (def == nullptr) return;
    const int state = def->GetOutcomeIds()->Find(literal.text.c_str());
    if (state < 0) return;
    if (collecting_) resolved_.insert(&literal);
    // Point values are tested before intervals: a state with point value 7.5 turns its literal
    // into 7.5, which compares directly with the variable's value, so the variable needs no
    // substitute.
    if (def->HasPointValues()) {
        context->AddSubstitute(literal, new QUV_constant(def->GetOutcomeValue(state)));
        return;
    }
    // The literal is now an index, so a variable with intervals must become one too. If state 2
    // covers 10 to 20, a value of 15 has to be compared as 2, not as 15.
    context->AddSubstitute(literal, new QUV_constant(static_cast<double>(state)));
    if (def->HasIntervals() && replaceVariable) ReplaceByIndex(variable, *def);
}

void QUV_networkEquationBinder::VisitTextLiteral(QUV_textLiteral& node) {
    if (collecting_) literals_.push_back(&node);
}

void QUV_forEachStateLiteral(QUV_operator& node,
                             const std::function<void(QUV_variable&, QUV_textLiteral&, bool)>& visit) {
    if (!IsComparison(node.GetKind())) return;
    auto& op = static_cast<QUV_binaryOperator&>(node);
    // A variable on the left settles the matter: with variables on both sides there is no literal
    // to visit, so the right one is not tried.
    if (QUV_variable* v = AsVariable(op.left)) {
        if (QUV_textLiteral* t = AsLiteral(op.right)) visit(*v, *t, true);
    } else if (QUV_variable* v2 = AsVariable(op.right)) {
        if (QUV_textLiteral* t = AsLiteral(op.left)) visit(*v2, *t, true);
    }
}

void QUV_forEachStateLiteral(QUV_function& node,
                             const std::function<void(QUV_variable&, QUV_textLiteral&, bool)>& visit) {
    const char* name = node.GetName();
    if (name == nullptr || node.arguments.empty() || strcasecmp(name, "Switch") != 0 || node.arguments.size() < 2) {
        return;
    }
    QUV_variable* selector = AsVariable(node.arguments[0]);
    if (selector == nullptr) return;
    // Stays set until a literal label turns up, so a computed label in front does not use up the
    // one visit that may replace the selector.
    bool first = true;
    // Labels sit at odd positions: in Switch(D, "low", 1, "high", 2) the loop looks at arguments 1
    // and 3 and passes over the values at 2 and 4.
    for (size_t i = 1; i < node.arguments.size(); i += 2) {
        QUV_textLiteral* t = AsLiteral(node.arguments[i]);
        if (t == nullptr) continue;
        visit(*selector, *t, first);
        first = false;
    }
}

void QUV_networkEquationBinder::VisitOperator(QUV_operator& node) {
    QUV_forEachStateLiteral(node, [&](QUV_variable& v, QUV_textLiteral& t, bool first) { ResolveStateName(v, t, first); });
}

void QUV_networkEquationBinder::VisitFunction(QUV_function& node) {
    QUV_forEachStateLiteral(node, [&](QUV_variable& v, QUV_textLiteral& t, bool first) { ResolveStateName(v, t, first); });
    const char* name = node.GetName();
    if (name == nullptr || node.arguments.empty() || strcasecmp(name, "Choose") != 0) return;
    QUV_variable* selector = AsVariable(node.arguments[0]);
    if (selector == nullptr) return;
    const QUV_discDef* def = FindDiscreteNode(selector->name);
    if (def != nullptr && (def->HasIntervals() || def->HasPointValues())) ReplaceByIndex(*selector, *def);
}

// Empty in plain mode, since literals_ is filled only while collecting.
void QUV_networkEquationBinder::GetUnresolvedLiterals(std::vector<QUV_textLiteral*>& out) const {
    out.clear();
    for (QUV_textLiteral* t : literals_) {
        if (resolved_.count(t) == 0) out.push_back(t);
    }
}

QUV_expression* DiscretizeNodeExpr::Clone() const { return CopyBaseTo(new DiscretizeNodeExpr(definition_, slot_)); }

// A null context or a slot outside values gives -3 as well, which equals no state index.
double DiscretizeNodeExpr::Evaluate(QUV_evalContext* context) const {
    if (context == nullptr || slot_ < 0 || static_cast<size_t>(slot_) >= context->values.size()) return -3.0;
    const double x = context->values[static_cast<size_t>(slot_)];
    const int index = definition_->HasIntervals() ? definition_->FindInterval(x) : definition_->FindPointValue(x);
    return static_cast<double>(index < 0 ? -3 : index);
}

void QUV_bindToNetwork(QUV_expression& expression, QUV_evalContext& context, const QUV_network& network) {
    // The reset must come before the binding, or it would wipe the indices that the binding has
    // just assigned.
    SubstituteReset reset;
    expression.Accept(reset);
    context.SetBinder(new QUV_networkEquationBinder(&context, &network, false));
    QUV_bindExpression(expression, context);
}
