#pragma once

// Root of the node definition family. A definition holds a node's parameters (a probability table, a
// truth table, decision alternatives, utilities, noisy-MAX weights, ...). Each node owns exactly one
// definition and one value object; the definition creates the value that matches its kind.
//
// A definition knows its node only by (network, handle): parents, children, identifier and temporal
// type are read from the network's node record on every use, so they are never stale.
//
// Status results: 0 success, a negative code on failure. -51 means that the operation is not supported
// by this kind of definition; such calls change nothing. Definitions never log.

#include <memory>
#include <string>
#include <vector>

#include "core/array.h"

class QUV_doubleMatrix;
class QUV_idArray;
class QUV_network;
class QUV_nodeVal;
class QUV_randomGenerator;
class QUV_extFunctionContainer;
struct QUV_outcomeDiagBlock;

// Type codes are sums of flag bits. Code elsewhere tests the decision and utility bits on their own.
inline constexpr int QUV_TYPE_BIT_DECISION = 1;
inline constexpr int QUV_TYPE_BIT_CHANCE = 2;
inline constexpr int QUV_TYPE_BIT_DETERMINISTIC = 4;
inline constexpr int QUV_TYPE_BIT_UTILITY = 8;
inline constexpr int QUV_TYPE_BIT_DISCRETE = 16;
inline constexpr int QUV_TYPE_BIT_CAST = 32;
inline constexpr int QUV_TYPE_BIT_DEMORGAN = 64;
inline constexpr int QUV_TYPE_BIT_NOISY_MAX = 128;
inline constexpr int QUV_TYPE_BIT_NOISY_ADDER = 256;
inline constexpr int QUV_TYPE_BIT_MAU = 512;

inline constexpr int QUV_TYPE_CPT = 18;           // "CPT"
inline constexpr int QUV_TYPE_TRUTHTABLE = 20;    // "TRUTHTABLE"
inline constexpr int QUV_TYPE_LIST = 17;          // "LIST" (decision)
inline constexpr int QUV_TYPE_TABLE = 8;          // "TABLE" (utility)
inline constexpr int QUV_TYPE_NOISY_MAX = 146;    // "NOISY_MAX"
inline constexpr int QUV_TYPE_NOISY_ADDER = 274;  // "NOISY_ADDER"
inline constexpr int QUV_TYPE_MAU = 520;          // "MAU"
inline constexpr int QUV_TYPE_CAST = 50;          // "CAST"
inline constexpr int QUV_TYPE_DEMORGAN = 82;      // "DEMORGAN"
inline constexpr int QUV_TYPE_EQUATION = 4;       // "EQUATION"

// Change kinds a definition reports through QUV_network::OnDefinitionChanged.
inline constexpr int QUV_CHANGE_OUTCOMES = 64;
inline constexpr int QUV_CHANGE_PROBABILITIES = 128;
inline constexpr int QUV_CHANGE_EQUATION = 256;

// One part of a conversion record: either lent by the old definition (never freed here) or made for
// the record and freed with it.
template <class T>
class QUV_lentOrOwned {
public:
    void Lend(const T* part) {
        owned_.reset();
        part_ = part;
    }
    void Own(std::unique_ptr<T> part) {
        owned_ = std::move(part);
        part_ = owned_.get();
    }
    const T* Get() const { return part_; }
    bool IsOwned() const { return owned_ != nullptr; }

private:
    const T* part_ = nullptr;
    std::unique_ptr<T> owned_;
};

// What a definition of a new kind is built from when a node changes type. A null part means that the
// old definition has nothing of that part.
struct QUV_conversionData {
    QUV_conversionData(QUV_network* network, int handle);
    ~QUV_conversionData();
    QUV_conversionData(const QUV_conversionData&) = delete;
    QUV_conversionData& operator=(const QUV_conversionData&) = delete;

    QUV_network* network;
    int handle;
    QUV_lentOrOwned<QUV_idArray> outcomeIds;
    QUV_lentOrOwned<QUV_doubleArray> numericValues;  // point values or interval bounds
    QUV_lentOrOwned<QUV_outcomeDiagBlock> diagBlock;
    QUV_lentOrOwned<QUV_doubleMatrix> table;
};

// A node's evidence carried from its old value object to the new one across a change of node kind.
struct QUV_evidenceRecord {
    enum Kind { kNone = 0, kOutcome = 1, kOutcomeWithValue = 2, kVirtual = 3 };

    QUV_evidenceRecord(QUV_network* network, int handle) : network(network), handle(handle) {}

    QUV_network* network;
    int handle;
    int kind = kNone;
    int outcome = -1;
    double contValue = 0.0;
    std::vector<double> likelihoods;
    // The outcome was an intervention (a controlled value), not an observation.
    bool controlled = false;
};

class QUV_nodeDef {
public:
    QUV_nodeDef(QUV_network* network, int handle) : network_(network), handle_(handle) {}
    virtual ~QUV_nodeDef() = default;

    QUV_nodeDef(const QUV_nodeDef&) = delete;
    QUV_nodeDef& operator=(const QUV_nodeDef&) = delete;

    // A copy of this definition bound to the target network, same node handle.
    virtual std::unique_ptr<QUV_nodeDef> Clone(QUV_network& target) const = 0;
    // A new value object of this kind's value class for (network, handle).
    virtual std::unique_ptr<QUV_nodeVal> CreateValue() const = 0;
    // A new value object that takes over the evidence saved in the record.
    virtual std::unique_ptr<QUV_nodeVal> CreateValueWithEvidence(const QUV_evidenceRecord& record) const = 0;
    virtual int GetType() const = 0;
    virtual const char* GetTypeName() const = 0;

    // Parent changes. AddParent: the parent is already in the node's parent list and its dimension is
    // inserted at its position. DeleteParent: the parent is still in the list and its dimension goes.
    virtual int AddParent(int parent);
    virtual int DeleteParent(int parent);
    virtual void OnIdChanged(const char* oldId, const char* newId);
    virtual int OnParentOutcomeInserted(int parent, int outcome);
    virtual int OnParentOutcomeDeleted(int parent, int outcome);
    virtual int OnParentOutcomesReordered(int parent, const QUV_intArray& order);
    // The parent list has just been permuted: new position i holds the parent from old position
    // order[i]. A refusal must leave the definition unchanged, so that the caller can restore the list.
    virtual int OnParentsReordered(const QUV_intArray& order);
    virtual void OnParentIdChanged(int parent, const char* oldId, const char* newId);

    // Whether the table changes along one parent's dimension: the parent is influential when, for some
    // configuration of the other parents, sum_k (sqrt(p0[k]) - sqrt(pj[k]))^2 > epsilon^2 for some
    // state j of the parent. A kind without a table reports influential. -2 for a position outside the
    // table's dimensions.
    virtual int IsParentInfluential(int parentPosition, bool& influential, double epsilon) const;

    virtual int CheckExtFunctions(const QUV_extFunctionContainer& proposed, int& errorPosition,
                                  std::string& errorMessage) const;
    virtual int SetExtFunctions(const QUV_extFunctionContainer& functions);

    // Outcome operations (discrete kinds; the others answer -51).
    virtual int AddOutcome(const char* id);
    virtual int InsertOutcome(int position, const char* id);
    virtual int DeleteOutcome(int position);
    virtual int GetNumberOfOutcomes() const;
    virtual int RenameOutcome(int position, const char* id);
    virtual int RenameOutcomes(const std::vector<const char*>& ids);
    virtual int RenameOutcomesStrings(const std::vector<std::string>& ids);
    virtual const QUV_idArray* GetOutcomeIds() const;
    virtual int SetNumberOfOutcomes(int count);
    virtual int SetNumberOfOutcomes(const QUV_idArray& ids);
    virtual int ReorderOutcomes(const QUV_intArray& order);
    virtual int RemapOutcomes(const std::vector<const char*>& ids, const QUV_intArray& oldIndices);

    virtual int MakeUniform();
    virtual int MakeRandom(QUV_randomGenerator& generator);

    // The full conditional table that inference reads; by default the kind's own parameters.
    // The kinds that compute it on demand throw QUV_tableOverflow (definitions/table_overflow.h) when it
    // would hold more entries than a table can.
    virtual const QUV_doubleMatrix* GetTable() const;
    // GetTable, or null where it would throw QUV_tableOverflow: for callers that can do without the
    // table, such as the propagation of deterministic evidence (a table that cannot be built forces no
    // outcome, and entering evidence must not fail on it).
    virtual const QUV_doubleMatrix* GetTableIfBuildable() const { return GetTable(); }
    // The size of the dimension this node contributes to a child's table.
    virtual int GetNumberOfStates() const;
    virtual void GetConversionData(QUV_conversionData& out) = 0;
    // Copies this definition's parameters into a target of the same kind; a target whose table has
    // other dimensions is left unchanged.
    virtual void CopyParametersTo(QUV_nodeDef& target) const;
    virtual const QUV_doubleMatrix* GetParameters() const = 0;
    virtual QUV_doubleMatrix* GetParametersForEdit() = 0;

    // Table access through the kind's parameters: -51 when the kind has none.
    int GetDefinition(const QUV_doubleMatrix*& out) const;
    int GetDefinitionForEdit(QUV_doubleMatrix*& out);
    // Value setters: -51 without a table, -4 for other dimensions or another count, or a value the
    // kind cannot hold (FindInvalidParameter); the table is then unchanged.
    int SetDefinition(const QUV_doubleMatrix& table);
    int SetDefinitionArray(const QUV_doubleArray& values);
    int SetDefinitionVector(const std::vector<double>& values);

    // Whether the kind's parameters are probabilities (rows need not sum to 1, but every entry is a
    // finite number, not negative); the others (utilities, weights) may be negative but must be finite:
    // a NaN utility would come out of every expected utility it reaches as NaN.
    bool HoldsProbabilities() const;
    // The position of the first value this kind's parameters cannot hold, or -1 when all fit.
    long FindInvalidParameter(const double* values, size_t count) const;

    QUV_network* GetNetwork() const { return network_; }
    int GetHandle() const { return handle_; }
    // For a network that hands its whole model to another object: the definition now belongs to
    // that network.
    void RebindNetwork(QUV_network* network) { network_ = network; }

    // The node's parent and child lists as the network's node record holds them (empty lists when
    // the handle is not a live node).
    const QUV_intArray& GetParents() const;
    const QUV_intArray& GetChildren() const;
    // The parent's position in the parent list (its dimension in the table), -2 when not a parent.
    int FindParentPosition(int parent) const;
    // Another node of the same network; null for a handle that is not a live node.
    QUV_nodeDef* GetDefinitionOfNode(int handle) const;
    const char* GetIdOfNode(int handle) const;
    bool TypeIsOneOf(const int* codes, int count) const;
    // True when the table has the shape this definition's table must have: one dimension per parent
    // of that parent's state count, then the own outcome count.
    bool CheckTableDims(const QUV_doubleMatrix& table) const;

    // Temporal definitions of a plate node, kept by the network's temporal structure.
    QUV_nodeDef* FindPlateTemporalDef(int order) const;
    const QUV_doubleMatrix* GetTemporalDefinition(int order) const;
    int GetTemporalDef(int order, QUV_nodeDef*& out) const;
    int SetTemporalDefinition(int order, const QUV_doubleMatrix& table);
    int SetTemporalDefinition(int order, const QUV_doubleArray& values);
    int SetTemporalDefinition(int order, const std::vector<double>& values);

protected:
    QUV_nodeDef(const QUV_nodeDef& source, QUV_network& target) : network_(&target), handle_(source.handle_) {}

    // Tells the network that this definition changed (change kind 64, 128 or 256).
    void NotifyChanged(int changeKind) const;
    // A refusal with its reason: logs the printf-formatted text into the network's log (nothing
    // without a network) and returns the code.
    int Refuse(int code, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    // The node's id as messages show it ("" when the handle names no node).
    const char* OwnId() const;
    // The id of the parent at that position of the node's parent list ("" when there is none).
    const char* ParentId(int position) const;
    // Refuses a parent position outside the parent list (-2), saying so.
    int RefuseParentIndex(int position) const;

    QUV_network* network_;
    int handle_;

private:
    template <class Writer>
    int WriteTemporal(int order, Writer write);
};

// The factory: a new definition of the kind in its initial state, null for a code it does not make.
std::unique_ptr<QUV_nodeDef> QUV_createNodeDef(int type, QUV_network* network, int handle, const char* nodeId);
// A definition of the new kind built from the old one (node type change); null for a code it does not
// make.
std::unique_ptr<QUV_nodeDef> QUV_convertNodeDef(QUV_nodeDef& old, int newType);
// Whether an arc parent -> child may join the two kinds.
bool QUV_isArcTypeAllowed(int parentType, int childType);
// Why an arc parent -> child may not join the two kinds, in the words of QUV_kindName; "" when it may.
std::string QUV_arcTypeRefusal(int parentType, int childType);
// The kind as the Python API names it: "CPT", "TRUTH_TABLE", "DECISION", "UTILITY", "MAU",
// "NOISY_MAX", "NOISY_ADDER", "CAST", "DEMORGAN", "EQUATION"; "unknown" for any other code.
const char* QUV_kindName(int type);
// Whether the code is one of the ten definition type codes.
bool QUV_isValidNodeType(int type);
void QUV_copyNodeParameters(const QUV_nodeDef& source, QUV_nodeDef& target);
