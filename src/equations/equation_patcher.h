#pragma once

// Rewrites of an equation in place, for the temporal structure and for unrolling: each patcher is
// handed to QUV_equationExpr::Patch, which calls its Patch with the addresses of both sides and then
// recomputes the equation's flags. A patcher walks a side by Accept with itself; only its variable
// visit does anything. Names are compared as whole byte strings, case included.

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "equations/expression.h"
#include "equations/expression_visitor.h"

class QUV_equation;
class QUV_equationExpr;
class QUV_network;

class QUV_equationPatcher : public QUV_expressionVisitor {
public:
    void VisitVariable(QUV_variable& node) override {}
    virtual void Patch(QUV_expression** lhs, QUV_expression** rhs) = 0;
};

// Both sides become clones of the source's sides.
class PatchReplaceEquation : public QUV_equationPatcher {
public:
    explicit PatchReplaceEquation(const QUV_equationExpr* source) : source_(source) {}
    void Patch(QUV_expression** lhs, QUV_expression** rhs) override;

private:
    const QUV_equationExpr* source_;
};

// Subscripts of the named variable (of every variable for an empty name) are removed.
class PatchRemoveSubscripts : public QUV_equationPatcher {
public:
    explicit PatchRemoveSubscripts(std::string name) : name_(std::move(name)) {}
    void VisitVariable(QUV_variable& node) override;
    void Patch(QUV_expression** lhs, QUV_expression** rhs) override;

private:
    std::string name_;
};

// The right side gains the variable as one more term.
class PatchAddVariable : public QUV_equationPatcher {
public:
    explicit PatchAddVariable(std::string name) : name_(std::move(name)) {}
    void Patch(QUV_expression** lhs, QUV_expression** rhs) override;

private:
    std::string name_;
};

// Every reference to a plate node, the left side included, points at slice 0.
class PatchZeroOrder : public QUV_equationPatcher {
public:
    explicit PatchZeroOrder(const QUV_equation* definition) : definition_(definition) {}
    void VisitVariable(QUV_variable& node) override;
    void Patch(QUV_expression** lhs, QUV_expression** rhs) override;

private:
    const QUV_equation* definition_;
};

// The named variable takes the left side's subscript (nothing without one).
class PatchAfterParentMovedIntoPlate : public QUV_equationPatcher {
public:
    explicit PatchAfterParentMovedIntoPlate(const char* name) : name_(name) {}
    void VisitVariable(QUV_variable& node) override;
    void Patch(QUV_expression** lhs, QUV_expression** rhs) override;

private:
    const char* name_;
    const QUV_subscript* leftSubscript_ = nullptr;
};

// The named variable on the right side points at slice 0.
class PatchZeroOrderParent : public QUV_equationPatcher {
public:
    explicit PatchZeroOrderParent(const char* name) : name_(name) {}
    void VisitVariable(QUV_variable& node) override;
    void Patch(QUV_expression** lhs, QUV_expression** rhs) override;

private:
    const char* name_;
};

// References to plate nodes of the source network are renamed to their copies in the unrolled network
// for slice s: a reference with offset o under a left side with offset L names the copy in slice
// o + s - L, found at mapping entry (o + s - L) * P + i, i being the node's position among the first P
// entries. Other names, and positions outside the mapping, stay as they are.
class PatchSliceEquation : public QUV_equationPatcher {
public:
    PatchSliceEquation(int32_t slice, const QUV_network* source, const QUV_network* unrolled,
                       const std::vector<int32_t>* mapping, int32_t plateCount)
        : slice_(slice), source_(source), unrolled_(unrolled), mapping_(mapping), plateCount_(plateCount) {}
    void VisitVariable(QUV_variable& node) override;
    void Patch(QUV_expression** lhs, QUV_expression** rhs) override;

private:
    void Rename(QUV_variable& node);

    int32_t slice_;
    const QUV_network* source_;
    const QUV_network* unrolled_;
    const std::vector<int32_t>* mapping_;
    int32_t plateCount_;
    int32_t leftOffset_ = 0;
};

// Removes the named variable at the given delay (>= 1 that delay, 0 undelayed, -1 any) from the right
// side, which becomes the sum of the variables it named besides (in name, offset, index-name order).
// With nothing else left: an undelayed removal leaves the constant 0; a delayed one leaves the side
// as it is and appends the delay to the drop list, so that the caller drops that equation.
class PatchRemoveVariable : public QUV_equationPatcher {
public:
    PatchRemoveVariable(const char* name, int32_t delay, std::vector<int32_t>* dropList)
        : name_(name), delay_(delay), dropList_(dropList) {}
    void VisitVariable(QUV_variable& node) override;
    void Patch(QUV_expression** lhs, QUV_expression** rhs) override;
    bool Found() const { return found_; }

private:
    bool MatchesDelay(const QUV_variable& node) const;

    const char* name_;
    int32_t delay_;
    const QUV_subscript* leftSubscript_ = nullptr;
    bool found_ = false;
    std::set<std::tuple<std::string, int32_t, std::string>> others_;
    std::vector<int32_t>* dropList_;
};
