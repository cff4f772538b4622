/*
 * Rewrites the two sides of an equation through the addresses of their owning pointers, either
 * editing variable nodes during an Accept walk or deleting a whole side and storing a new tree.
 * Where the right side's treatment depends on the left, Patch first keeps the left side's
 * subscript or offset in a member, because the visits to the right side compare against it. Either
 * side may be null.
 */
#include "equations/equation_patcher.h"

#include <cstring>

#include "core/network.h"
#include "core/node.h"
#include "equations/equation.h"
#include "equations/equation_def.h"

namespace {

constexpr int kPlate = 3;

bool SameName(const QUV_variable& node, const char* name) { return name != nullptr && node.name == name; }

const QUV_subscript* SubscriptOfVariable(const QUV_expression* side) {
    if (side == nullptr || side->GetKind() != QUV_EXPR_VARIABLE) return nullptr;
    return static_cast<const QUV_variable*>(side)->subscript;
}

}  // namespace

void PatchReplaceEquation::Patch(QUV_expression** lhs, QUV_expression** rhs) {
    // Both clones exist before anything is deleted, so the source may be the very equation being
    // patched.
    QUV_expression* newLhs = source_->lhs != nullptr ? source_->lhs->Clone() : nullptr;
    QUV_expression* newRhs = source_->rhs != nullptr ? source_->rhs->Clone() : nullptr;
    delete *lhs;
    delete *rhs;
    *lhs = newLhs;
    *rhs = newRhs;
}

void PatchRemoveSubscripts::VisitVariable(QUV_variable& node) {
    if (node.subscript != nullptr && (name_.empty() || node.name == name_)) node.ClearSubscript();
}

void PatchRemoveSubscripts::Patch(QUV_expression** lhs, QUV_expression** rhs) {
    if (*lhs != nullptr) (*lhs)->Accept(*this);
    if (*rhs != nullptr) (*rhs)->Accept(*this);
}

// The helper takes over the old right side. A null side or a constant 0 yields the variable alone,
// so 0 becomes x rather than 0+x.
void PatchAddVariable::Patch(QUV_expression** lhs, QUV_expression** rhs) {
    *rhs = QUV_addVariableToExpression(*rhs, name_, nullptr);
}

void PatchZeroOrder::VisitVariable(QUV_variable& node) {
    const QUV_network* net = definition_->GetNetwork();
    const int h = net->FindNode(node.name.c_str());
    if (h >= 0 && net->GetTemporalType(h) == kPlate) node.SetSubscript(0, "");
}

void PatchZeroOrder::Patch(QUV_expression** lhs, QUV_expression** rhs) {
    // The left side gets slice 0 without a lookup of its temporal type; on the right, names that
    // are unknown or not on the plate keep their subscripts.
    if (*lhs != nullptr && (*lhs)->GetKind() == QUV_EXPR_VARIABLE) {
        static_cast<QUV_variable*>(*lhs)->SetSubscript(0, "");
    }
    if (*rhs != nullptr) (*rhs)->Accept(*this);
}

void PatchAfterParentMovedIntoPlate::VisitVariable(QUV_variable& node) {
    if (SameName(node, name_) && leftSubscript_ != nullptr) node.SetSubscript(*leftSubscript_);
}

void PatchAfterParentMovedIntoPlate::Patch(QUV_expression** lhs, QUV_expression** rhs) {
    // Points into the left tree, which this patch leaves alone; each matching variable gets its
    // own copy.
    leftSubscript_ = SubscriptOfVariable(*lhs);
    if (leftSubscript_ == nullptr || *rhs == nullptr) return;
    (*rhs)->Accept(*this);
}

void PatchZeroOrderParent::VisitVariable(QUV_variable& node) {
    if (SameName(node, name_)) node.SetSubscript(0, "");
}

void PatchZeroOrderParent::Patch(QUV_expression** lhs, QUV_expression** rhs) {
    if (*rhs != nullptr) (*rhs)->Accept(*this);
}

void PatchSliceEquation::Rename(QUV_variable& node) {
    const int h = source_->FindNode(node.name.c_str());
    if (h < 0 || source_->GetTemporalType(h) != kPlate || mapping_ == nullptr) return;
    const int32_t offset = node.subscript != nullptr ? node.subscript->offset : 0;
    // The mapping may hold fewer than plateCount_ entries, so its size bounds the search too.
    const int count = std::min(plateCount_, static_cast<int32_t>(mapping_->size()));
    int i = -1;
    for (int k = 0; k < count && i < 0; ++k) {
        if ((*mapping_)[static_cast<size_t>(k)] == h) i = k;
    }
    if (i < 0) return;
    // With plateCount_ 3, i 1, slice_ 2, offset 0 and leftOffset_ 1 the entry is (0 + 2 - 1) * 3 +
    // 1 = 4. With slice_ 0 it is -2, before the first slice, and the reference stays unchanged.
    const int64_t entry = static_cast<int64_t>(offset + slice_ - leftOffset_) * plateCount_ + i;
    if (entry < 0 || entry >= static_cast<int64_t>(mapping_->size())) return;
    const QUV_node* copy = unrolled_->GetNode((*mapping_)[static_cast<size_t>(entry)]);
    if (copy == nullptr || copy->GetId() == nullptr) return;
    node.ClearSubscript();
    node.name = copy->GetId();
}

void PatchSliceEquation::VisitVariable(QUV_variable& node) { Rename(node); }

void PatchSliceEquation::Patch(QUV_expression** lhs, QUV_expression** rhs) {
    const QUV_subscript* left = SubscriptOfVariable(*lhs);
    // Copied out as a number because Rename may clear the left side's subscript before the right
    // side is walked.
    leftOffset_ = left != nullptr ? left->offset : 0;
    if (*lhs != nullptr && (*lhs)->GetKind() == QUV_EXPR_VARIABLE) Rename(*static_cast<QUV_variable*>(*lhs));
    if (*rhs != nullptr) (*rhs)->Accept(*this);
}

// Index names play no part: under a left offset of 2, a reference with offset 1 has delay 1. A
// reference without a subscript counts as undelayed.
bool PatchRemoveVariable::MatchesDelay(const QUV_variable& node) const {
    if (delay_ < 0) return true;
    if (delay_ == 0) {
        return node.subscript == nullptr ||
               (leftSubscript_ != nullptr && node.subscript->offset == leftSubscript_->offset);
    }
    return node.subscript != nullptr && leftSubscript_ != nullptr &&
           leftSubscript_->offset - node.subscript->offset == delay_;
}

void PatchRemoveVariable::VisitVariable(QUV_variable& node) {
    if (SameName(node, name_) && MatchesDelay(node)) {
        found_ = true;
        return;
    }
    others_.emplace(node.name, node.subscript != nullptr ? node.subscript->offset : -1,
                    node.subscript != nullptr ? node.subscript->indexName : std::string());
}

void PatchRemoveVariable::Patch(QUV_expression** lhs, QUV_expression** rhs) {
    others_.clear();
    leftSubscript_ = SubscriptOfVariable(*lhs);
    found_ = false;
    if (*rhs != nullptr) (*rhs)->Accept(*this);
    if (!found_) return;
    // The variables survive, not the formula: removing b from 2*a+b*a leaves just a, since the set
    // folds repeats.
    if (!others_.empty()) {
        std::vector<std::string> names;
        std::vector<QUV_subscript> subscripts;
        std::vector<bool> hasSubscript;
        for (const auto& [name, offset, indexName] : others_) {
            names.push_back(name);
            subscripts.push_back(QUV_subscript{offset, indexName});
            hasSubscript.push_back(!(offset == -1 && indexName.empty()));
        }
        std::vector<QUV_subscript*> pointers;
        // Addresses are taken only once subscripts has its final size, since growing it could move
        // the elements. The new variables copy what they point to.
        for (size_t i = 0; i < names.size(); ++i) pointers.push_back(hasSubscript[i] ? &subscripts[i] : nullptr);
        QUV_expression* sum = QUV_makeSumOfVariables(names, &pointers);
        delete *rhs;
        *rhs = sum;
    } else if (delay_ == 0) {
        delete *rhs;
        *rhs = new QUV_constant(0.0);
    } else if (dropList_ != nullptr) {
        // A delay of -1 lands here too and is appended as -1.
        dropList_->push_back(delay_);
    }
}
