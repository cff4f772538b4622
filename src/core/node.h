#pragma once

// QUV_node: one node of a QUV_network. It ties together the node's handle, its place in the graph
// (parent and child lists, in the order the arcs were added; the parent order is the order of the
// definition's parent dimensions), its definition and value, its header, its diagnosis role and its
// cost arcs. The network creates, copies and deletes node records; everything else reaches them
// through a handle.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/double_matrix.h"
#include "core/documentation.h"
#include "core/header.h"
#include "core/screen_info.h"
#include "core/string_array.h"
#include "core/user_properties.h"

class QUV_network;
class QUV_node;
class QUV_nodeDef;
class QUV_nodeVal;

// Temporal types of a node.
enum QUV_nodeTemporalType { QUV_CONTEMPORAL = 0, QUV_ANCHOR = 1, QUV_TERMINAL = 2, QUV_PLATE = 3 };

// Diagnosis roles (bits 0-1 of the diagnosis flags); bit 2 ranked, bit 3 mandatory.
enum QUV_nodeDiagType { QUV_DIAG_FAULT = 0, QUV_DIAG_OBSERVATION = 1, QUV_DIAG_AUXILIARY = 2 };

// Scratch marks of the graph walks. Each walk clears its own bits before it starts.
inline constexpr int QUV_MARK_DONE = 0x02;
inline constexpr int QUV_MARK_ANCESTOR = 0x04;
inline constexpr int QUV_MARK_DESCENDANT = 0x08;
inline constexpr int QUV_MARK_PLACED = 0x10;
inline constexpr int QUV_MARK_ON_PATH = 0x20;
inline constexpr int QUV_MARK_NO_SUCCESSOR = 0x40;

// The header of a node: id, name and comment, plus display attributes, user properties and
// documentation. SetId goes through the owning network, which checks the id and tells the
// definitions.
class QUV_nodeHeader : public QUV_header {
public:
    QUV_nodeHeader(QUV_node* node, const char* id);
    QUV_nodeHeader(const QUV_nodeHeader& other, QUV_node* node, int copyFlags);
    ~QUV_nodeHeader() override = default;
    QUV_nodeHeader(const QUV_nodeHeader&) = delete;
    QUV_nodeHeader& operator=(const QUV_nodeHeader&) = delete;

    // 0, -30 invalid id, -32 id used by another node or a submodel; nothing changes on failure.
    int SetId(const char* id) override;

    QUV_screenInfo& GetScreenInfo() { return screen_; }
    const QUV_screenInfo& GetScreenInfo() const { return screen_; }
    QUV_userProperties& GetUserProperties() { return userProperties_; }
    const QUV_userProperties& GetUserProperties() const { return userProperties_; }
    QUV_documentation& GetDocumentation() { return documentation_; }
    const QUV_documentation& GetDocumentation() const { return documentation_; }

private:
    QUV_node* node_;
    QUV_screenInfo screen_;
    QUV_userProperties userProperties_;
    QUV_documentation documentation_;
};

// Cost arcs of a node and its cost table. The table has one dimension per cost parent (the
// parent's outcome count, in cost-parent order) and a last dimension of size 1.
struct QUV_costRecord {
    QUV_intArray costParents;
    QUV_intArray costChildren;
    QUV_doubleMatrix cost;

    QUV_costRecord();
};

class QUV_node {
public:
    // The definition comes from the factory; callers check the type code first. Throws only on
    // memory exhaustion.
    QUV_node(QUV_network& net, int typeCode, int handle, const char* id);
    // A copy of other that belongs to the target network (flags as QUV_network::Copy).
    QUV_node(const QUV_node& other, QUV_network& target, int copyFlags);
    ~QUV_node();
    QUV_node(const QUV_node&) = delete;
    QUV_node& operator=(const QUV_node&) = delete;

    QUV_network& GetNetwork() const { return *net_; }
    int GetHandle() const { return handle_; }
    const char* GetId() const { return header_.GetId(); }

    bool IsTarget() const { return target_; }
    int GetTemporalType() const { return temporalType_; }

    // ---- Submodel ----
    int GetSubmodel() const { return submodel_; }
    // 0, or -2 when the handle names no live submodel.
    int SetSubmodel(int submodelHandle);
    // 0, -2 for a null id or a bad submodel, -30 (logged "Unknown submodel") for an unknown id.
    int SetSubmodelById(const char* submodelId);

    // ---- Diagnosis ----
    const char* GetQuestion() const { return question_ ? question_->c_str() : nullptr; }
    const char* SetQuestion(const char* text);
    int GetDiagFlags() const { return diagFlags_; }
    int GetDiagType() const { return diagFlags_ & 3; }
    // 0; -51 (nothing changed) for a role other than 0 (fault), 1 (observation) and 2 (auxiliary).
    int SetDiagType(int role) {
        if (role < 0 || role > 2) return -51;
        diagFlags_ = (diagFlags_ & ~3) | role;
        return 0;
    }
    int IsRanked() const { return (diagFlags_ & 4) ? 1 : 0; }
    int IsMandatory() const { return (diagFlags_ & 8) ? 1 : 0; }
    void SetRanked(int flag) { diagFlags_ = flag ? (diagFlags_ | 4) : (diagFlags_ & ~4); }
    void SetMandatory(int flag) { diagFlags_ = flag ? (diagFlags_ | 8) : (diagFlags_ & ~8); }

    // ---- Scratch marks ----
    int GetMarks() const { return marks_; }
    bool HasMark(int mask) const { return (marks_ & mask) != 0; }
    void SetMark(int mask) { marks_ |= mask; }
    void ClearMark(int mask) { marks_ &= ~mask; }

    // ---- Definition, value, graph, header ----
    QUV_nodeDef* GetDefinition() const { return def_.get(); }
    QUV_nodeVal* GetValue() const { return val_.get(); }
    const QUV_intArray& GetParents() const { return parents_; }
    const QUV_intArray& GetChildren() const { return children_; }
    QUV_nodeHeader& GetHeader() { return header_; }
    const QUV_nodeHeader& GetHeader() const { return header_; }

    // ---- Type change ----
    // Replaces the definition by one of another kind, converted from the current one, and drops the
    // arcs the new kind cannot have (cost arcs too, when it has fewer than two outcomes; the cost
    // tables of its cost children follow its outcome count). 0, -51 for an unknown kind or one whose
    // definition is not available. A refusal changes nothing: no arc is removed before the conversion is known to work,
    // and a table too large to build throws QUV_tableOverflow before anything changes.
    int ChangeType(int typeCode);
    // The kind by its name ("CPT", "TRUTHTABLE", "LIST", "TABLE", "NOISY_MAX", "NOISY_ADDER", "MAU",
    // "CAST", "DEMORGAN", case-sensitive); any other name gives -51.
    int ChangeTypeByName(const char* name);
    // The code of the kind of that name, as ChangeTypeByName takes it; -2 for any other name.
    static int TypeCodeByName(const char* name);

    // ---- Evidence of the family ----
    bool HasFamilyEvidence() const;
    // The state the node's evidence stands for in tables: its evidence outcome, or for an equation node
    // the interval that holds its continuous evidence; negative when it holds no evidence.
    int GetEvidenceState() const;
    // Whether the node's table has a dimension for that parent: an equation node's discretized table
    // has none for a parent it holds fixed (one with evidence, or an equation with a constant).
    bool TableHasParent(const QUV_node& parent) const;
    // The evidence states of the parents that are dimensions of the node's table, in parent order,
    // then the node's own: the coordinates of its table cell; false (out left unchanged) when some
    // family member holds no evidence.
    bool GetFamilyEvidence(QUV_intArray& out) const;
    // The same parents' evidence states followed by 0: the table coordinates of the first entry of the
    // node's own run under the parents' evidence. A parent without evidence gives a negative state.
    void GetParentEvidenceCoordinates(QUV_intArray& out) const;

    // ---- Cost ----
    const QUV_intArray& GetCostParents() const;
    const QUV_intArray& GetCostChildren() const;
    // The cost table; a node without a cost record answers one shared table holding a single 0.
    const QUV_doubleMatrix& GetCost() const;
    bool HasCostRecord() const { return cost_ != nullptr; }
    // 0; -2 without a cost record for anything but a single value; -4 for a count or shape that
    // differs from the table's, or a value that is not finite (NaN or an infinity; logged with the cell
    // and the node) — nothing changes. A single 0 without a record creates nothing.
    int SetCost(const QUV_doubleArray& values);
    int SetCostMatrix(const QUV_doubleMatrix& table);
    int SetCostValues(const std::vector<double>& values);
    // Called on the child by the network's cost arcs.
    int AddCostParent(int parent);
    int DeleteCostParent(int parent);
    // Keep the cost tables of this node's cost children in step with this node's outcomes.
    void OnOutcomeInserted(int position);
    void OnOutcomeDeleted(int position);
    void OnOutcomesReordered(const QUV_intArray& newOrder);

private:
    friend class QUV_network;
    // Engine tests install stand-in definitions through it.
    friend struct QUV_nodeTestAccess;

    QUV_costRecord& EnsureCostRecord();
    QUV_nodeDef* DefinitionOf(int handle) const;
    // After a change of kind: drops the cost arcs at a node left with fewer than two outcomes, and
    // gives this node's dimension in its cost children's tables the new outcome count.
    void FitCostArcsToOutcomes();
    // Throws QUV_tableOverflow when changing to typeCode with only the parents in kept would need a
    // table too large to build; -42, logged, when the tables read and built would not fit in memory.
    int RefuseConversionTooLargeToBuild(int typeCode, const QUV_intArray& kept) const;
    // -2 (logged) when the new kind would leave a text literal of an equation naming no outcome.
    int RefuseLosingNamedOutcomes(int typeCode) const;
    template <typename Values>
    int SetCostFrom(const Values& values, int count, double first);
    template <typename Values>
    int RefuseNonFiniteCost(const Values& values) const;

    QUV_network* net_;
    int handle_;
    // Given by the owning network when the node joins its table (QUV_network::GetNodeSerial).
    std::uint64_t serial_ = 0;
    bool target_ = false;
    int temporalType_ = QUV_CONTEMPORAL;
    int submodel_ = 0x8000;
    int diagFlags_ = QUV_DIAG_AUXILIARY;
    std::optional<std::string> question_;
    int marks_ = 0;
    std::unique_ptr<QUV_nodeDef> def_;
    std::unique_ptr<QUV_nodeVal> val_;
    QUV_intArray parents_;
    QUV_intArray children_;
    QUV_nodeHeader header_;
    std::unique_ptr<QUV_costRecord> cost_;
};
