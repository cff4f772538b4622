#pragma once

// The temporal equations of one plate equation node: the equations of orders 1 and above (order 0 is
// the node's own equation), each with the node on the left under a time subscript, and for every time
// delay the nodes referenced with it. x{0} = 10 followed by x{t} = 0.9 * x{t-1} + y{t} stores the
// order-1 equation, x at delay 1; y, at delay 0, is a static parent of x instead.

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/array.h"
#include "equations/equation.h"

class QUV_network;
class QUV_equation;
class QUV_equationPatcher;
class QUV_extFunctionContainer;

class QUV_temporalEquations {
public:
    std::map<int, QUV_equationExpr> equationsByOrder;
    std::map<int, std::set<int>> referencesByDelay;

    // Checks the texts (orders 0 ... n) for the node (under alternateId when given) and fills both maps,
    // order 0 and delay 0 included. False with the failing text's index (-1 when no text is at fault),
    // the position in it and the message.
    bool Parse(QUV_network& net, const QUV_equation& definition, const std::vector<std::string>& texts,
               int& errorIndex, int& errorPosition, std::string& message, const char* alternateId);
    // Removes the node's references at one delay (>= 1), the undelayed ones (0) or all (-1). A right
    // side left with nothing of a removal at every delay becomes 0; one left by a single delay drops
    // its equation, or all equations go when no delayed reference is left.
    void RemoveReference(const QUV_network& net, int node, int delay);
    bool ReferencesNode(int node) const;
    bool ReferencesNodeAtDelay(int node, int delay) const;
    void GetNodesAtDelay(int delay, QUV_intArray& out) const;
    // (node, delay) by ascending delay, then node.
    void GetAllReferences(std::vector<std::pair<int, int>>& out) const;
    // Appends (child, delay) for every delay at which node is referenced.
    void GetChildReferences(int node, int child, std::vector<std::pair<int, int>>& out) const;
    // The first non-empty index name of a left side, ascending order; empty when none.
    std::string GetIndexName() const;
    // The equation of the largest order not above the slice, with its order; null when none.
    const QUV_equationExpr* FindEquationForSlice(int slice, int* order = nullptr) const;
    int GetMaxOrder() const;
    bool IsDeterministic() const;
    void AppendOrders(QUV_intArray& out) const;
    void Patch(QUV_equationPatcher& patcher);
    void RenameVariable(const std::string& oldName, const std::string& newName);
    void BindUserFunctions(const QUV_extFunctionContainer& functions);
    // 0, or -2 at the first side (ascending order, left first) whose calls do not fit the functions.
    int CheckUserFunctions(const QUV_extFunctionContainer& functions, int& errorPosition, std::string& message) const;
};
