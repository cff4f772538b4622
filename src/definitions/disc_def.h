#pragma once

// Base of every definition whose node has a finite list of named outcomes. It owns the outcome
// identifiers, the optional numeric values of the outcomes (point values: one per outcome; interval
// bounds: one more than the outcomes) and the optional per-outcome diagnostic data, and implements the
// outcome operations once for every discrete kind. Each operation moves the numeric values and the
// diagnostic data along, lets the kind adjust its own table through the hooks, tells the network (cost
// tables, cases, temporal structure) and then every child definition, whose tables have a dimension for
// this node.
//
// Every outcome operation checks all its arguments before it changes anything. Once the outcomes have
// changed, a failure reported by a hook or a child ends the operation with that code; what was done
// stays.

#include <map>
#include <string>

#include "core/documentation.h"
#include "core/double_matrix.h"
#include "core/string_array.h"
#include "definitions/node_def.h"
#include "definitions/outcome_diag.h"

class QUV_discDef : public QUV_nodeDef {
public:
    // Outcome ids copied from the given array (items and allow-empty flag).
    QUV_discDef(QUV_network* network, int handle, const QUV_idArray& ids);
    // Ids, numeric values and diagnostic block from the record; "State0", "State1" when it has no ids.
    explicit QUV_discDef(const QUV_conversionData& data);
    ~QUV_discDef() override;

    std::unique_ptr<QUV_nodeVal> CreateValue() const override;
    std::unique_ptr<QUV_nodeVal> CreateValueWithEvidence(const QUV_evidenceRecord& record) const override;

    int AddOutcome(const char* id) override;
    // Inserts before position (position = count appends). An identifier the id array refuses is
    // replaced by the generated prefix + count. An interval is split in two halves.
    int InsertOutcome(int position, const char* id) override;
    // Refused (-2) when only two outcomes would be left.
    int DeleteOutcome(int position) override;
    int GetNumberOfOutcomes() const override { return ids_.GetSize(); }
    int RenameOutcome(int position, const char* id) override;
    // RenameOutcome for a caller that keeps the ids by text: holder is the outcome whose id the text is
    // (-1 for none), which the rename would otherwise search for among all the ids. The same result
    // and the same refusals.
    int RenameOutcome(int position, const char* id, int holder);
    int RenameOutcomes(const std::vector<const char*>& ids) override;
    int RenameOutcomesStrings(const std::vector<std::string>& ids) override;
    const QUV_idArray* GetOutcomeIds() const override { return &ids_; }
    int SetNumberOfOutcomes(int count) override;
    int SetNumberOfOutcomes(const QUV_idArray& ids) override;
    // Outcome i afterwards is the outcome at order[i] before.
    int ReorderOutcomes(const QUV_intArray& order) override;
    // The new outcome list is ids; oldIndices[i] names the old outcome that becomes outcome i (its
    // slices and data move with it), a negative entry makes outcome i new.
    int RemapOutcomes(const std::vector<const char*>& ids, const QUV_intArray& oldIndices) override;
    int GetNumberOfStates() const override { return ids_.GetSize(); }
    void GetConversionData(QUV_conversionData& out) override;

    virtual bool HasFixedOutcomes() const { return false; }
    virtual const char* GetDefaultOutcomePrefix() const { return "State"; }
    // Hooks through which the kind keeps its table in step with its own outcomes.
    virtual int OnOutcomeInserted(int position) { return 0; }
    virtual int OnOutcomeDeleted(int position) { return 0; }
    virtual int OnOutcomesReordered(const QUV_intArray& order) { return 0; }
    virtual int OnOutcomesReplaced() = 0;

    // Changes the outcome count one outcome at a time, so that the children follow each step.
    int ChangeOutcomeCountStepwise(int count);
    // Whether every table with a dimension of this node's n outcomes (its own, its children's and its
    // cost children's cost tables) still fits the int range after extra more outcomes.
    bool OutcomeGrowthFits(int n, int extra) const;
    // 0 when each of those tables, grown by extra more outcomes, fits in what the process can still
    // obtain; otherwise logs why, after what (such as "cannot take another outcome"), and answers -42.
    int RefuseOutcomeGrowthBeyondMemory(int n, int extra, const char* what) const;
    // Whether a change of the outcome count must go one outcome at a time, so that what depends on
    // the outcomes hears of each one.
    bool HasOutcomeFollowers() const;
    // -2 (logged) when an equation names the outcome at position as a text literal, which the edit
    // (its participle) would leave naming nothing; else 0.
    int RefuseIfEquationNames(int position, const char* edit) const;
    // Text literals of equations that name renamed outcomes take the new ids: given as old -> new, or
    // as the ids before a rename by position.
    void FollowRenamesInEquations(const std::map<std::string, std::string>& renames);
    void FollowRenamesInEquations(const QUV_idArray& before);

    // Numeric values and diagnostic data.
    bool HasPointValues() const;
    bool HasIntervals() const;
    const QUV_doubleArray* GetNumericValues() const { return numericValues_.get(); }
    const QUV_outcomeDiagBlock* GetDiagBlock() const { return diagBlock_.get(); }
    int GetDefaultOutcome() const;
    int SetDefaultOutcome(int index);
    bool IsFaultOutcome(int index) const;
    int SetFaultOutcome(int index, bool fault);
    const char* GetOutcomeLabel(int index) const;
    const char* GetOutcomeDescription(int index) const;
    const char* GetOutcomeFix(int index) const;
    int SetOutcomeDescription(int index, const char* text);
    int SetOutcomeFix(int index, const char* text);
    int SetOutcomeLabel(int index, const char* text);
    const QUV_documentation* GetOutcomeDocumentation(int index) const;
    int SetOutcomeDocumentation(int index, const QUV_documentation* documentation);
    bool HasOutcomeIds() const;
    int GetPointValue(int index, double& value) const;
    int GetPointValues(std::vector<double>& values) const;
    int GetPointValuesArray(QUV_doubleArray& values) const;
    int GetInterval(int index, double& low, double& high) const;
    int GetIntervals(std::vector<double>& bounds) const;
    int GetIntervalsArray(QUV_doubleArray& bounds) const;
    // One value per outcome, in any order: -2 another count, -4 a value that is not a number; a
    // refusal changes nothing.
    int SetPointValues(const std::vector<double>& values);
    int SetPointValuesArray(const QUV_doubleArray& values);
    // Interval bounds b[0..m-1] for m - 1 outcomes (the count changes to fit). -2 fewer than three
    // bounds; -51 a new count on a kind with fixed outcomes; -4 a bound that is not a number, bounds
    // that decrease, or two zero-width intervals in a row. A refusal changes nothing.
    int SetIntervals(const std::vector<double>& bounds, bool blankIds);
    int SetIntervalsArray(const QUV_doubleArray& bounds, bool blankIds);
    int RemovePointValues();
    int RemoveIntervals();
    double GetOutcomeValue(int index) const;
    int FindPointValue(double x) const;
    int FindInterval(double x) const;
    int ExpectedValue(const QUV_doubleMatrix& probabilities, double& out) const;
    int StdDeviation(const QUV_doubleMatrix& probabilities, double& out) const;

protected:
    QUV_discDef(const QUV_discDef& source, QUV_network& target);

    // Tells every child definition, in child order; the first non-zero result ends it.
    template <class Call>
    int TellChildren(Call call) const;

    // Brings the diagnostic records to one per outcome after a wholesale replacement.
    void ResizeDiagRecords(int count);
    // Whether the outcomes are known by their intervals alone (blank identifiers).
    bool HasBlankIds() const;
    // Inserts the identifier of a new outcome: blank among blank ones; a generated name not yet taken
    // when the identifier is not valid or another outcome has it.
    void InsertOutcomeId(int position, const char* id);
    // Appends the ids InsertOutcomeId would give to new unnamed outcomes until count are held.
    void AppendGeneratedOutcomeIds(int count);
    // Names every outcome prefix + index.
    void NameOutcomesByIndex();
    // Tells the network that the intervals or point values changed.
    void NotifyNumericValues() const;

    QUV_idArray ids_;
    std::unique_ptr<QUV_doubleArray> numericValues_;
    std::unique_ptr<QUV_outcomeDiagBlock> diagBlock_;
};

// The initial outcome ids of a new definition: the given ids, or prefix + "0" and prefix + "1".
class QUV_defaultOutcomes {
public:
    explicit QUV_defaultOutcomes(const QUV_idArray* ids = nullptr, const char* prefix = nullptr)
        : ids_(ids), prefix_(prefix) {}
    const QUV_idArray& GetIds();

private:
    const QUV_idArray* ids_;
    QUV_idArray generated_;
    const char* prefix_;
};

// Shapes a fresh table for a node: one dimension per parent (the parent's state count, in parent
// order), then the own outcome count; every row uniform. A handle that is not a live node gets the own
// dimension alone.
int QUV_makeTableDims(const QUV_network* network, int handle, int outcomeCount, QUV_doubleMatrix& table);
