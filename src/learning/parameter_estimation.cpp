/*
 * Fills the probability tables of a network by counting complete discrete records. Node types,
 * matches and all the codes to be read are checked before a table is touched, because cell indexes
 * are later computed from the codes without a bounds test. Each family, a node with its parents,
 * then gets a plan that maps a record to a table cell; one pass adds the counts, the rows are
 * normalized, the network is notified, and a second pass sums the log-likelihood if wanted.
 */
#include "learning/parameter_estimation.h"

#include <cmath>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "learning/dataset.h"

namespace {

constexpr int kCptType = 18;

// One family's reading plan: the family members' columns, each with its table stride.
struct FamilyPlan {
    // The node's own table, edited in place, not a copy.
    QUV_doubleMatrix* table = nullptr;
    int first = 0;  // index of the first term in the shared term list
    int count = 0;
};

struct Term {
    const int32_t* column;
    int stride;
};

}  // namespace

int QUV_estimateParameters(QUV_network& net, const QUV_dataset& data, const std::vector<QUV_dataMatch>& matches,
                           double* logLikelihood, double priorSampleSize) {
    // With as many matches as nodes, and each node required below to be matched, no node can be
    // matched twice.
    if (static_cast<int>(matches.size()) != net.GetNumberOfNodes()) return -2;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (net.GetNode(h)->GetDefinition()->GetType() != kCptType) return -51;
    }

    // Every node reads exactly one column; a node read from no column would be counted at outcome 0.
    const int slots = net.GetSlotCount();
    std::vector<const int32_t*> columnOf(static_cast<size_t>(slots), nullptr);
    std::vector<char> matched(static_cast<size_t>(slots), 0);
    for (const QUV_dataMatch& m : matches) {
        if (!net.IsValidHandle(m.node) || m.column < 0 || m.column >= data.GetNumberOfVariables() ||
            !data.IsDiscrete(m.column)) {
            return -2;
        }
        columnOf[static_cast<size_t>(m.node)] = data.IntColumn(m.column);
        matched[static_cast<size_t>(m.node)] = 1;
    }
    const int records = data.GetNumberOfRecords();
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (!matched[static_cast<size_t>(h)]) return -2;
        const int32_t* col = columnOf[static_cast<size_t>(h)];
        const int outcomes = net.GetNode(h)->GetDefinition()->GetNumberOfOutcomes();
        for (int r = 0; r < records; ++r) {
            // Columns are indexed by stored position, so the record number must be translated
            // first.
            const int32_t c = col[data.StoredRecord(r)];
            if (c < 0 || c >= outcomes) return -2;
        }
    }

    std::vector<FamilyPlan> plans;
    std::vector<Term> terms;
    plans.reserve(static_cast<size_t>(net.GetNumberOfNodes()));
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        QUV_node* node = net.GetNode(h);
        FamilyPlan plan;
        node->GetDefinition()->GetDefinitionForEdit(plan.table);
        plan.first = static_cast<int>(terms.size());
        const QUV_intArray& parents = node->GetParents();
        for (int i = 0; i < parents.GetSize(); ++i) {
            terms.push_back(Term{columnOf[static_cast<size_t>(parents[i])], plan.table->GetStride(i)});
        }
        // The node's own outcome changes fastest, hence stride 1 after the parents' strides.
        terms.push_back(Term{columnOf[static_cast<size_t>(h)], 1});
        plan.count = parents.GetSize() + 1;
        plans.push_back(plan);
    }
    auto cellOf = [&](const FamilyPlan& plan, int stored) {
        int index = 0;
        // For parents with 2 and 3 outcomes and a node with 2, the strides are 6, 2 and 1; codes
        // 1, 2, 0 give cell 6 + 4 + 0 = 10.
        for (int t = plan.first, end = plan.first + plan.count; t < end; ++t) index += terms[t].column[stored] * terms[t].stride;
        return index;
    };

    const bool prior = priorSampleSize != 0.0;
    for (FamilyPlan& plan : plans) {
        if (prior) {
            // The present probabilities become pseudo-counts: with a prior size of 10, a cell of
            // 0.3 weighs as much as 3 records.
            plan.table->MultiplyBy(priorSampleSize);
        } else {
            plan.table->FillWith(0.0);
        }
    }
    for (int r = 0; r < records; ++r) {
        const int stored = data.StoredRecord(r);
        for (FamilyPlan& plan : plans) plan.table->At(cellOf(plan, stored)) += 1.0;
    }
    for (FamilyPlan& plan : plans) {
        QUV_doubleMatrix& t = *plan.table;
        if (!prior) {
            const int n = t.GetDimensionSize(t.GetNumberOfDimensions() - 1);
            double* v = t.GetData();
            for (int start = 0; start < t.GetSize(); start += n) {
                // One empty cell is enough to smooth its whole row: counts (3, 0) become (3.5,
                // 0.5), so 0.875 and 0.125, and (0, 0) becomes uniform. This also keeps the
                // logarithm below away from 0.
                bool zero = false;
                for (int k = 0; k < n; ++k) zero = zero || v[start + k] == 0.0;
                if (!zero) continue;
                for (int k = 0; k < n; ++k) v[start + k] += 1.0 / n;
            }
        }
        t.Normalize();
    }
    {
        QUV_network::ChangeScope scope(net, true);
        // The tables were changed through pointers, so the network has to be told node by node.
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) net.OnDefinitionChanged(h, 128);
    }

    if (logLikelihood) {
        double sum = 0.0;
        for (int r = 0; r < records; ++r) {
            const int stored = data.StoredRecord(r);
            for (const FamilyPlan& plan : plans) sum += std::log(plan.table->ValueAt(cellOf(plan, stored)));
        }
        *logLikelihood = sum;
    }
    return 0;
}
