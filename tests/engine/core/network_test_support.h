#pragma once

// Helpers for the network tests: a stand-in definition whose answers a test controls (to reach the
// refusal paths that the real kinds never take), brute-force graph oracles, and small builders.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

// Hands both objects over to the node, replacing the pair together. References to the previous
// definition or value must not be used afterwards.
struct QUV_nodeTestAccess {
    static void Install(QUV_node& node, std::unique_ptr<QUV_nodeDef> def, std::unique_ptr<QUV_nodeVal> val) {
        node.def_ = std::move(def);
        node.val_ = std::move(val);
    }
};

namespace tolva_test {

class StubVal : public QUV_nodeVal {
public:
    StubVal(QUV_network* net, int handle) : QUV_nodeVal(net, handle) {}
    StubVal(const StubVal& other, QUV_network& net) : QUV_nodeVal(other, net), evidence(other.evidence) {}
    std::unique_ptr<QUV_nodeVal> Clone(QUV_network& net) const override {
        return std::make_unique<StubVal>(*this, net);
    }
    int GetType() const override { return QUV_VALUE_BELIEF_VECTOR; }
    const QUV_doubleMatrix* GetMatrix() const override { return &table; }
    QUV_doubleMatrix* GetMatrixForEdit() override { return &table; }
    // The flags decide, not the field: without evidence the answer is -2, whatever number
    // `evidence` still holds.
    int GetEvidence() const override { return HasEvidence() ? evidence : -2; }
    // Leaves the record as it was when the flag is not set, so the caller must pass one that
    // already means no evidence.
    void GetEvidenceRecord(QUV_evidenceRecord& out) const override {
        if (IsFlagSet(QUV_VALUE_EVIDENCE)) {
            out.kind = QUV_evidenceRecord::kOutcome;
            out.outcome = evidence;
        }
    }
    // Sets the flags to exactly this value instead of adding to them: with 6 set before and 1
    // passed, clearing ~1 removes the 6 and 1 remains.
    void SetFlags(int flags) {
        ClearFlag(~flags);
        SetFlag(flags);
    }

    int evidence = -1;
    QUV_doubleMatrix table;
};

// A definition that keeps one entry per parent (its "dimensions") and answers the parent hooks with
// codes the test sets. Each refusal leaves it unchanged.
class StubDef : public QUV_nodeDef {
public:
    StubDef(QUV_network* net, int handle, int type, int outcomes) : QUV_nodeDef(net, handle), type(type), outcomes(outcomes) {}
    // Copies the dims but not the return codes or counters, so a clone accepts each change and
    // counts from zero.
    std::unique_ptr<QUV_nodeDef> Clone(QUV_network& target) const override {
        auto copy = std::make_unique<StubDef>(&target, handle_, type, outcomes);
        copy->dims = dims;
        return copy;
    }
    std::unique_ptr<QUV_nodeVal> CreateValue() const override { return std::make_unique<StubVal>(network_, handle_); }
    std::unique_ptr<QUV_nodeVal> CreateValueWithEvidence(const QUV_evidenceRecord& record) const override {
        auto val = std::make_unique<StubVal>(network_, handle_);
        // A record of another kind yields a plain value without evidence.
        if (record.kind == QUV_evidenceRecord::kOutcome) {
            val->evidence = record.outcome;
            val->SetFlags(QUV_VALUE_EVIDENCE);
        }
        return val;
    }
    int GetType() const override { return type; }
    const char* GetTypeName() const override { return "STUB"; }
    int AddParent(int parent) override {
        if (addParentCode != 0) return addParentCode;
        // Inserting at the parent's own position keeps dims in the order of the parent list. The
        // position must lie between 0 and the current size.
        dims.insert(dims.begin() + FindParentPosition(parent), parent);
        return 0;
    }
    int DeleteParent(int parent) override {
        if (deleteParentCode != 0) return deleteParentCode;
        // The parent must still have a position when this runs, as it selects the entry to erase.
        dims.erase(dims.begin() + FindParentPosition(parent));
        return 0;
    }
    int OnParentsReordered(const QUV_intArray& order) override {
        if (reorderCode != 0) return reorderCode;
        // order[i] is the old index of the entry that moves to i: dims 5, 7, 9 with order 2, 0, 1
        // become 9, 5, 7. The old list is copied first because entries are overwritten on the way.
        std::vector<int> old = dims;
        for (int i = 0; i < order.GetSize(); ++i) dims[i] = old[order[i]];
        return 0;
    }
    void OnIdChanged(const char* oldId, const char* newId) override { ++idChanges; }
    void OnParentIdChanged(int parent, const char* oldId, const char* newId) override { ++parentIdChanges; }
    int GetNumberOfOutcomes() const override { return outcomes; }
    int GetNumberOfStates() const override { return outcomes; }
    void GetConversionData(QUV_conversionData& out) override {}
    // A stubbed node has no parameter table, so code that dereferences this result cannot be run
    // on it.
    const QUV_doubleMatrix* GetParameters() const override { return nullptr; }
    QUV_doubleMatrix* GetParametersForEdit() override { return nullptr; }

    int type;
    int outcomes;
    std::vector<int> dims;
    int addParentCode = 0;
    int deleteParentCode = 0;
    int reorderCode = 0;
    int idChanges = 0;
    int parentIdChanges = 0;
};

// Replaces the definition of node h by a stand-in of the given kind; returns it.
inline StubDef& InstallStub(QUV_network& net, int h, int type = QUV_TYPE_CPT, int outcomes = 2) {
    auto def = std::make_unique<StubDef>(&net, h, type, outcomes);
    // Taken before the move; the object stays at its address, so the reference holds until the
    // node gets another definition or is destroyed.
    StubDef& ref = *def;
    for (int p : net.GetNode(h)->GetParents()) ref.dims.push_back(p);
    auto val = def->CreateValue();
    QUV_nodeTestAccess::Install(*net.GetNode(h), std::move(def), std::move(val));
    return ref;
}

// The cast is unchecked, so the node must hold a StubDef.
inline StubDef& Stub(QUV_network& net, int h) { return static_cast<StubDef&>(*net.GetNode(h)->GetDefinition()); }

inline std::vector<int> ToVector(const QUV_intArray& a) { return std::vector<int>(a.begin(), a.end()); }

// Adds n probability-table nodes and returns their handles.
inline std::vector<int> AddNodes(QUV_network& net, int n) {
    std::vector<int> handles;
    for (int i = 0; i < n; ++i) handles.push_back(net.AddNode(QUV_TYPE_CPT, nullptr));
    return handles;
}

// Whether `to` is reachable from `from` along arcs, by brute force over the child lists.
inline bool Reaches(const QUV_network& net, int from, int to) {
    std::vector<char> seen(net.GetSlotCount(), 0);
    std::vector<int> stack{from};
    while (!stack.empty()) {
        int n = stack.back();
        stack.pop_back();
        if (n == to) return true;
        if (seen[n]) continue;
        seen[n] = 1;
        for (int c : net.GetNode(n)->GetChildren()) stack.push_back(c);
    }
    return false;
}

// Every arc stands once in the parent's child list and once in the child's parent list.
inline void ExpectListsMirror(const QUV_network& net) {
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_node* n = net.GetNode(h);
        for (int c : n->GetChildren()) {
            ASSERT_NE(net.GetNode(c), nullptr) << "child " << c << " of " << h << " is not live";
            EXPECT_EQ(net.GetNode(c)->GetParents().FindPosition(h) >= 0, true) << h << "->" << c;
        }
        for (int p : n->GetParents()) {
            ASSERT_NE(net.GetNode(p), nullptr) << "parent " << p << " of " << h << " is not live";
            EXPECT_GE(net.GetNode(p)->GetChildren().FindPosition(h), 0) << p << "->" << h;
        }
    }
}

}  // namespace tolva_test
