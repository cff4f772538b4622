/*
 * Holds the expected utility tables of utility nodes and works out those of multi-attribute nodes
 * from their parents. Both value types start as one cell with the undefined marker and return to
 * that state on Reset. ComputeFromParents fills the table in the shape it already has, so the
 * dimensions and the indexing parents must be in place before the call. For each cell it reads the
 * parents' tables at matching coordinates, then applies the weights or the expression held by the
 * node's definition. Rescale changes defined cells in place and leaves the others alone.
 */
#include "definitions/expected_utility.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "core/numeric.h"
#include "definitions/expression_matrix.h"
#include "definitions/mau.h"
#include "equations/expression.h"
#include "equations/expression_visitor.h"

namespace {

// NaN and the undefined marker mean "no expected utility": they keep their cells and stay out of
// every range.
bool IsDefinedUtility(double v) { return v != QUV_UNDEFINED_VALUE && !std::isnan(v); }

// Clear comes first because AddDimension extends whatever shape is there. The one dimension of
// size 1 is the trailing dimension that remains when a node has no indexing parents.
void ResetToSingleCell(QUV_doubleMatrix& values) {
    values.Clear();
    values.AddDimension(1);
    // Not computed yet.
    values.At(0) = QUV_UNDEFINED_VALUE;
}

}  // namespace

// ---- Expected utility ----

QUV_expectedUtility::QUV_expectedUtility(QUV_network* network, int handle) : QUV_nodeVal(network, handle) {
    ResetToSingleCell(values_);
}

QUV_expectedUtility::QUV_expectedUtility(const QUV_evidenceRecord& record) : QUV_nodeVal(record) {
    ResetToSingleCell(values_);
}

// The copying constructor is protected, so std::make_unique could not call it; the pointer is
// wrapped by hand.
std::unique_ptr<QUV_nodeVal> QUV_expectedUtility::Clone(QUV_network& network) const {
    return std::unique_ptr<QUV_nodeVal>(new QUV_expectedUtility(*this, network));
}

void QUV_expectedUtility::Reset() {
    QUV_nodeVal::Reset();
    ResetToSingleCell(values_);
}

void QUV_expectedUtility::GetEvidenceRecord(QUV_evidenceRecord& out) const {}

// With source 0 to 10 and target 0 to 100, the values 2 and 6 give a factor of 10 and become 20
// and 60. Every path returns 0, also when no cell is defined and nothing changes.
int QUV_expectedUtility::Rescale(double sourceLow, double sourceHigh, double targetLow, double targetHigh) {
    double* v = values_.GetData();
    const int n = values_.GetSize();
    // Until any is set, mn and mx hold no real value, so the first defined cell replaces both.
    bool any = false;
    double mn = 0.0, mx = 0.0;
    for (int i = 0; i < n; ++i) {
        if (!IsDefinedUtility(v[i])) continue;
        if (!any || v[i] < mn) mn = v[i];
        if (!any || v[i] > mx) mx = v[i];
        any = true;
    }
    if (!any) return 0;
    // Equal source bounds ask for the range of the data itself.
    if (sourceLow == sourceHigh) {
        sourceLow = mn;
        sourceHigh = mx;
    }
    // The source range is widened to cover the data, so no result falls beyond the target range:
    // with source 0 to 10 and a cell of 12, hi becomes 12 and that cell maps to the target's upper
    // end.
    const double lo = sourceLow < mn ? sourceLow : mn;
    const double hi = sourceHigh > mx ? sourceHigh : mx;
    // A range of zero width has no slope, and lo == hi would divide by zero below. All defined
    // cells take targetHigh instead.
    if (targetLow == targetHigh || lo == hi) {
        for (int i = 0; i < n; ++i) {
            if (IsDefinedUtility(v[i])) v[i] = targetHigh;
        }
        return 0;
    }
    if (lo == targetLow && hi == targetHigh) return 0;
    const double factor = (targetHigh - targetLow) * (1.0 / (hi - lo));
    for (int i = 0; i < n; ++i) {
        if (IsDefinedUtility(v[i])) v[i] = (v[i] - lo) * factor + targetLow;
    }
    return 0;
}

// ---- Multi-attribute expected utility ----

QUV_mauExpectedUtility::QUV_mauExpectedUtility(QUV_network* network, int handle) : QUV_nodeVal(network, handle) {
    ResetToSingleCell(values_);
}

QUV_mauExpectedUtility::QUV_mauExpectedUtility(const QUV_evidenceRecord& record) : QUV_nodeVal(record) {
    ResetToSingleCell(values_);
}

std::unique_ptr<QUV_nodeVal> QUV_mauExpectedUtility::Clone(QUV_network& network) const {
    return std::unique_ptr<QUV_nodeVal>(new QUV_mauExpectedUtility(*this, network));
}

void QUV_mauExpectedUtility::Reset() {
    QUV_nodeVal::Reset();
    ResetToSingleCell(values_);
}

void QUV_mauExpectedUtility::GetEvidenceRecord(QUV_evidenceRecord& out) const {}

// Returns 0 and leaves the table untouched when the node is not found or its definition is not a
// QUV_mau. Otherwise every cell is rewritten, so no earlier result stays behind.
int QUV_mauExpectedUtility::ComputeFromParents() {
    const QUV_node* node = network_ ? network_->GetNode(handle_) : nullptr;
    const auto* def = node ? dynamic_cast<const QUV_mau*>(node->GetDefinition()) : nullptr;
    if (!def) return 0;
    const QUV_doubleMatrix& weights = *def->GetParameters();
    const QUV_expressionMatrix* expressions = def->GetExpressionMatrix();
    const QUV_intArray& indexing = GetIndexingParents();

    // Decision parents: their indexing position, or the decision itself (encoded as -2 - handle).
    struct DecisionSource {
        // Negative when the decision is not among the indexing parents; its evidence then supplies
        // the outcome for every cell.
        int indexPosition;
        int handle;
    };
    // Where each of a utility parent's indexing parents sits among ours, looked up once per call.
    struct UtilitySource {
        const QUV_doubleMatrix* table;
        std::vector<int> positions;
        bool mapped;  // false when one of its indexing parents is not among ours
        int handle;
    };
    std::vector<DecisionSource> decisions;
    std::vector<UtilitySource> utilities;
    // Both lists keep parent order. The weight and expression tables use the same order, which is
    // what lets k and i below serve as positions in them.
    for (int p : node->GetParents()) {
        const QUV_node* parent = network_->GetNode(p);
        if (!parent) continue;
        if (parent->GetDefinition()->GetType() == QUV_TYPE_LIST) {
            decisions.push_back({indexing.FindPosition(p), p});
            continue;
        }
        const QUV_nodeVal* pv = parent->GetValue();
        if (pv && (pv->GetType() == QUV_VALUE_EXPECTED_UTILITY || pv->GetType() == QUV_VALUE_MAU_EXPECTED_UTILITY)) {
            UtilitySource source{pv->GetMatrix(), {}, true, p};
            for (int h : pv->GetIndexingParents()) {
                const int at = indexing.FindPosition(h);
                // The negative position is stored as well, so mapped has to be tested before
                // positions is used to index x.
                if (at < 0) source.mapped = false;
                source.positions.push_back(at);
            }
            utilities.push_back(std::move(source));
        }
    }

    const int cells = values_.GetSize();
    QUV_intArray x, parentCoords, decisionCoords;
    std::vector<double> u(utilities.size());
    for (int cell = 0; cell < cells; ++cell) {
        values_.IndexToCoordinates(cell, x);
        bool outside = false;
        bool undefined = false;
        for (size_t k = 0; k < utilities.size(); ++k) {
            const UtilitySource& source = utilities[k];
            if (!source.mapped || !source.table) {
                outside = true;
                break;
            }
            parentCoords.Flush();
            // Picks this parent's coordinates out of ours. With our indexing parents (A, B), x =
            // (2, 1, 0) and a parent indexed by B alone, positions is {1} and the parent's cell is
            // (1, 0), the final 0 being the trailing dimension of size 1.
            for (int at : source.positions) parentCoords.Add(x[at]);
            parentCoords.Add(0);
            // The parent's table may have another shape, such as the single cell left by Reset, so
            // the coordinates are checked before the read.
            if (!source.table->AreValidCoordinates(parentCoords)) {
                outside = true;
                break;
            }
            u[k] = source.table->ValueAtCoordinates(parentCoords);
            if (u[k] == QUV_UNDEFINED_VALUE) undefined = true;
        }
        decisionCoords.Flush();
        for (const DecisionSource& d : decisions) {
            int c = -1;
            if (d.indexPosition >= 0) {
                c = x[d.indexPosition];
            } else {
                const QUV_nodeVal* dv = network_->GetNode(d.handle)->GetValue();
                c = dv ? dv->GetEvidence() : -1;
            }
            // A decision with neither an indexing position nor evidence leaves the row of weights
            // or the expression unknown.
            if (c < 0) outside = true;
            decisionCoords.Add(c);
        }
        double result = QUV_UNDEFINED_VALUE;
        if (outside) {
            // The solver did not establish what this cell needs; it has no expected utility.
        } else if (!expressions) {
            const int nd = static_cast<int>(decisions.size());
            const int nu = static_cast<int>(utilities.size());
            if (nu == 0) {
                result = 0.0;
            } else if (!undefined) {
                // Weights: decision dimensions, then one over the non-decision parents.
                bool fits = weights.GetNumberOfDimensions() == nd + 1 && weights.GetDimensionSize(nd) == nu;
                for (int i = 0; fits && i < nd; ++i) fits = decisionCoords[i] < weights.GetDimensionSize(i);
                if (fits) {
                    // Coordinate 0 in the last dimension finds the row's first weight, and the
                    // rest of the row follows it in storage. With weights of shape (3, 2), outcome
                    // 1, row {0.5, 2} and utilities 10 and 20, r is 2 and the sum is 5 + 40 = 45.
                    decisionCoords.Add(0);
                    const int r = weights.CoordinatesToIndex(decisionCoords);
                    double sum = 0.0;
                    for (int k = 0; k < nu; ++k) sum += u[k] * weights.ValueAt(r + k);
                    result = sum;
                }
            }
        } else if (!undefined || utilities.empty()) {
            const QUV_intArray& sizes = expressions->GetDimensions();
            const QUV_intArray& strides = expressions->GetStrides();
            int r = 0;
            // Without decisions the expression table may still have one dimension of size 1, so
            // its shape is not compared and r stays 0.
            bool fits = decisions.empty() || sizes.GetSize() == static_cast<int>(decisions.size());
            for (int i = 0; fits && i < static_cast<int>(decisions.size()); ++i) {
                fits = decisionCoords[i] < sizes[i];
                r += decisionCoords[i] * strides[i];
            }
            if (fits && r < expressions->GetSize()) {
                // The utilities are written into a copy, because the definition's expression must
                // keep its variables for the next cell and the next call.
                std::unique_ptr<QUV_expression> copy(expressions->Get(r)->Clone());
                for (size_t k = 0; k < utilities.size(); ++k) {
                    QUV_assignVariable(*copy, network_->GetNode(utilities[k].handle)->GetId(), u[k]);
                }
                result = copy->GetValue(nullptr);
            }
        }
        values_.At(cell) = result;
    }
    return 0;
}
