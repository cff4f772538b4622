#pragma once

// Definition of an equation node (type code 4, "EQUATION"): a continuous variable given by an equation
// id = expression over its parents, its value bounds, a default value, nominal (fault-free) bounds and
// an ordered list of discretization intervals through which discrete children and discretized
// inference see it as a discrete variable with one state per interval.
//
// Interval i spans (boundary[i-1], boundary[i]] with boundary[-1] = lowerBound; a value x belongs to
// the first interval whose boundary exceeds x, else to the last one (values at or above the upper
// bound, and NaN, fall into the last interval). SetDiscIntervals keeps the last boundary equal to the
// upper bound, and so does SetBounds.
//
// Setting an equation makes the node's arcs follow the variables it names. The solved right side and
// the discretized table (with the fixed parents it was computed for) are caches: every change of the
// equation drops the first, every change of bounds, intervals or a parent's outcomes drops the second.
// Status codes: 0 success; -2 refused equation or bounds; -4 bad interval order; -32 duplicate
// interval ids; -6 equation not solvable for the node; -51 not supported by this kind.

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/double_matrix.h"
#include "definitions/node_def.h"
#include "equations/equation.h"

class QUV_equationPatcher;

struct QUV_equationInterval {
    std::string id;   // may be empty
    double boundary;  // the interval's upper end

    bool operator==(const QUV_equationInterval&) const = default;
};

// A parent that gives the discretized table no dimension because its value is fixed: to one value, or
// (isInterval) to the interval (low, high] of its observed state.
struct QUV_fixedParent {
    int handle = -1;
    bool isInterval = false;
    double low = 0.0;
    double high = 0.0;

    // A parent fixed to NaN (a constant equation or an interval that evaluates to it) is the same fixing
    // the next time: were NaN unequal to itself, every request for the table would compute it anew and
    // free the one its users still hold.
    bool operator==(const QUV_fixedParent& other) const {
        auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
        return handle == other.handle && isInterval == other.isInterval && same(low, other.low) &&
               same(high, other.high);
    }
};

class QUV_equation : public QUV_nodeDef {
public:
    // The bounds of a new equation node.
    static constexpr double kDefaultLowerBound = -1.0;
    static constexpr double kDefaultUpperBound = 1.0;

    // id = 0, bounds -1 and 1, no intervals, default unset, nominal bounds -inf and +inf.
    QUV_equation(QUV_network* network, int handle, const char* nodeId);
    // id = p1 + ... + pn over the parents; one interval per outcome id of the record (see the source).
    explicit QUV_equation(const QUV_conversionData& data);
    ~QUV_equation() override;

    std::unique_ptr<QUV_nodeDef> Clone(QUV_network& target) const override;
    std::unique_ptr<QUV_nodeVal> CreateValue() const override;
    std::unique_ptr<QUV_nodeVal> CreateValueWithEvidence(const QUV_evidenceRecord& record) const override;
    int GetType() const override { return QUV_TYPE_EQUATION; }
    const char* GetTypeName() const override { return "EQUATION"; }

    // The parent is added to the right side (a zero right side becomes the bare variable).
    int AddParent(int parent) override;
    // The equation becomes id = sum of the remaining parents, in parent order.
    int DeleteParent(int parent) override;
    void OnIdChanged(const char* oldId, const char* newId) override;
    int OnParentOutcomeInserted(int parent, int outcome) override;
    int OnParentOutcomeDeleted(int parent, int outcome) override;
    int OnParentOutcomesReordered(int parent, const QUV_intArray& order) override;
    int OnParentsReordered(const QUV_intArray& order) override;
    void OnParentIdChanged(int parent, const char* oldId, const char* newId) override;
    int CheckExtFunctions(const QUV_extFunctionContainer& proposed, int& errorPosition,
                          std::string& errorMessage) const override;
    int SetExtFunctions(const QUV_extFunctionContainer& functions) override;

    // The interval count; a node without intervals is discretized automatically first.
    int GetNumberOfStates() const override;
    void GetConversionData(QUV_conversionData& out) override;
    const QUV_doubleMatrix* GetParameters() const override { return nullptr; }
    QUV_doubleMatrix* GetParametersForEdit() override { return nullptr; }

    // ---- The equation ----
    // 0; -2 (logged) when CheckEquation refuses the text. Arcs follow the named variables.
    int SetEquation(const std::string& text, int* errorPosition = nullptr, std::string* errorMessage = nullptr);
    // True when the text is a valid equation for this node (or for the node under alternateId).
    bool CheckEquation(const std::string& text, std::vector<std::string>& variables, std::string& message,
                       int* position = nullptr, bool* isConstant = nullptr, const char* alternateId = nullptr) const;
    const QUV_equationExpr& GetEquation() const { return equation_; }
    // The right side for evaluation, made on demand; null (-6 logged) when the node does not stand
    // alone on the left or appears on the right.
    QUV_expression* GetSolvedRhs() const;
    // -51 unless the equation is constant; -6 when not solvable; else its value.
    int GetConstant(double& value) const;
    // Constant-equation parents become constants in both sides (their evidence when useEvidence and
    // they have some); -3 when there are none.
    int SubstituteConstantParents(bool useEvidence);
    // -6 unsolvable; -2 when a parent is missing from the list; else the right side with the parents'
    // values. The values are bound as sampling binds them, so state names of discrete parents resolve.
    int EvaluateWithParentValues(const std::vector<std::pair<std::string, double>>& parentValues,
                                 double& value) const;
    void ApplyPatch(QUV_equationPatcher& patcher);

    // ---- Bounds, default and nominal range ----
    // -2 (nothing changes) when a bound is not a number or lower > upper; -4 when the inner interval
    // boundaries would leave the new range.
    int SetBounds(double lower, double upper);
    double GetLowerBound() const { return lowerBound_; }
    double GetUpperBound() const { return upperBound_; }
    void GetBounds(double& lower, double& upper) const {
        lower = lowerBound_;
        upper = upperBound_;
    }
    int SetDefaultValue(double value);
    int GetDefaultValue(double& value) const;
    std::pair<bool, double> IsDefaultValueSet() const;
    int SetNominalBounds(double lower, double upper);
    void GetNominalBounds(double& lower, double& upper) const {
        lower = nominalLower_;
        upper = nominalUpper_;
    }

    // ---- Discretization ----
    int SetDiscIntervals(const std::vector<QUV_equationInterval>& intervals, double lower, double upper);
    // count intervals of equal width between the bounds. -2 for a bound that is not finite, -19 for a
    // count below 2; -42 when the intervals and the tables of the children they size cannot fit in
    // memory (nothing is built then). Each refusal logs its reason.
    int SetUniformDiscretization(int count);
    const std::vector<QUV_equationInterval>& GetDiscIntervals() const { return intervals_; }
    bool HasIntervals() const { return !intervals_.empty(); }
    // lowerBound followed by every interval's boundary.
    void GetIntervalEdges(QUV_doubleArray& out) const;
    void GetIntervalEdges(std::vector<double>& out) const;
    int ValueToInterval(double x) const;
    // Two intervals split by the bounds' rule; logs -19. Nothing when the node has intervals.
    void DiscretizeAutomatically();

    // The table inference reads: fixed parents with evidence and constant equation parents removed;
    // an unrolled plate copy may lend a sibling's table. Null when Discretize fails.
    const QUV_doubleMatrix* GetDiscretizedTable();
    // The same with the status of the failure: 0 (out set), -6 or -4 (out null).
    int FindDiscretizedTable(const QUV_doubleMatrix*& out);
    const QUV_doubleMatrix* GetTable() const override;
    // Computes the table unless the cached one was made for the same fixed parents; 0, -6 when the
    // equation is not solvable, -4 (logged) when the node or a parent that is a dimension has no
    // intervals, because its bounds leave no room for two.
    int Discretize(bool fixing);
    void ClearDiscretizationCache();
    const std::vector<QUV_fixedParent>* GetDiscSignature() const { return discSignature_.get(); }

    // ---- Temporal equations (plate nodes) ----
    int GetTemporalEquationList(std::vector<std::pair<const QUV_equationExpr*, int>>& out) const;
    int GetTemporalEquations(std::vector<std::string>& out) const;
    // texts hold the equations of orders 0 ... n (see QUV_temporalNetwork::SetTemporalEquations).
    int SetTemporalEquations(const std::vector<std::string>& texts, int& errorIndex, int& errorPosition,
                             std::string& message);
    bool AreTemporalEquationsDeterministic() const;

private:
    QUV_equation(const QUV_equation& source, QUV_network& target);

    const char* OwnId() const;
    void DropSolved() { solvedRhs_.reset(); }
    // After a change of equation or intervals: evidence maps to its interval, or the value goes stale.
    void RefreshValue();
    void ClearChildCaches();
    void InvalidateDescendants();
    // The children that are not equation nodes hear about inserted or deleted interval positions.
    void NotifyIntervalCountChange(const std::vector<double>& oldEdges, const std::vector<double>& newEdges);

    QUV_equationExpr equation_;
    double lowerBound_ = kDefaultLowerBound;
    double upperBound_ = kDefaultUpperBound;
    double defaultValue_;
    double nominalLower_;
    double nominalUpper_;
    mutable std::unique_ptr<QUV_expression> solvedRhs_;
    std::vector<QUV_equationInterval> intervals_;
    std::unique_ptr<QUV_doubleMatrix> discTable_;
    std::unique_ptr<std::vector<QUV_fixedParent>> discSignature_;
    // Set while SetEquation adds and deletes the arcs of the equation it is about to set.
    bool followingEquation_ = false;
};
