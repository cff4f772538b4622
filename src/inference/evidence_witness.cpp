// The search for one configuration that makes a component's evidence possible.

#include "inference/evidence_witness.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/double_matrix.h"
#include "inference/component_model.h"

namespace {

class WitnessSearch {
public:
    explicit WitnessSearch(const QUV_samplingModel& model) : model_(model), records_(model.GetRecords()) {}

    QUV_witness Run(int64_t budget) {
        const int n = static_cast<int>(records_.size());
        placed_.assign(static_cast<size_t>(n), 0);
        state_.assign(static_cast<size_t>(n), -1);
        for (int i = 0; i < n; ++i) {
            if (records_[static_cast<size_t>(i)]->HasEvidence() && !Place(i)) return QUV_witness::kUndecided;
        }
        const size_t m = order_.size();
        if (m == 0) return QUV_witness::kFound;
        candidates_.resize(m);
        next_.assign(m, 0);
        if (!Enter(0)) return QUV_witness::kUndecided;
        size_t depth = 0;
        int64_t steps = 0;
        while (true) {
            std::vector<int>& choices = candidates_[depth];
            if (next_[depth] >= choices.size()) {
                // Every outcome of this record failed below it: back to the previous choice.
                state_[static_cast<size_t>(order_[depth])] = -1;
                if (depth == 0) return QUV_witness::kNone;
                --depth;
                continue;
            }
            if (++steps > budget) return QUV_witness::kUndecided;
            state_[static_cast<size_t>(order_[depth])] = choices[next_[depth]++];
            if (++depth == m) return QUV_witness::kFound;
            if (!Enter(depth)) return QUV_witness::kUndecided;
        }
    }

private:
    // The record's position in the model; -1 for a record outside it.
    int IndexOf(const QUV_samplingNode* r) {
        const int n = static_cast<int>(records_.size());
        if (r->owner == &model_ && r->modelIndex >= 0 && r->modelIndex < n &&
            records_[static_cast<size_t>(r->modelIndex)] == r) {
            return r->modelIndex;
        }
        if (index_.empty()) {
            for (int i = 0; i < n; ++i) index_.emplace(records_[static_cast<size_t>(i)], i);
        }
        auto found = index_.find(r);
        return found == index_.end() ? -1 : found->second;
    }

    // Appends the record after its ancestors not placed yet, parents first; false when a parent lies
    // outside the model. Iterative: parent chains can be as long as the network.
    bool Place(int start) {
        if (placed_[static_cast<size_t>(start)]) return true;
        std::vector<std::pair<int, size_t>> stack{{start, 0}};
        placed_[static_cast<size_t>(start)] = 1;
        while (!stack.empty()) {
            auto& [i, next] = stack.back();
            const QUV_samplingNode* r = records_[static_cast<size_t>(i)];
            if (next < r->parents.size()) {
                const int p = IndexOf(r->parents[next++]);
                if (p < 0) return false;
                if (!placed_[static_cast<size_t>(p)]) {
                    placed_[static_cast<size_t>(p)] = 1;
                    stack.emplace_back(p, 0);
                }
                continue;
            }
            order_.push_back(i);
            stack.pop_back();
        }
        return true;
    }

    // The outcomes the record at that depth may take given its parents' outcomes: its evidence when its
    // entry there is positive, else every outcome of positive entry, the most probable first. False
    // when its table does not match its parents.
    bool Enter(size_t depth) {
        const QUV_samplingNode* r = records_[static_cast<size_t>(order_[depth])];
        const QUV_doubleMatrix* table = r->GetTable();
        std::vector<int>& choices = candidates_[depth];
        choices.clear();
        next_[depth] = 0;
        const int dims = static_cast<int>(r->parents.size()) + 1;
        if (!table || table->GetNumberOfDimensions() != dims) return false;
        int64_t offset = 0;
        for (int j = 0; j + 1 < dims; ++j) {
            const int p = IndexOf(r->parents[static_cast<size_t>(j)]);
            const int s = p < 0 ? -1 : state_[static_cast<size_t>(p)];
            if (s < 0) return false;
            offset += static_cast<int64_t>(s) * table->GetStride(j);
        }
        const int outcomes = table->GetDimensionSize(dims - 1);
        const double* row = table->GetData() + offset;
        if (r->HasEvidence()) {
            if (r->evidence < outcomes && row[r->evidence] > 0.0) choices.push_back(r->evidence);
            return true;
        }
        for (int k = 0; k < outcomes; ++k) {
            if (row[k] > 0.0) choices.push_back(k);
        }
        std::stable_sort(choices.begin(), choices.end(), [row](int a, int b) { return row[a] > row[b]; });
        return true;
    }

    const QUV_samplingModel& model_;
    const std::vector<QUV_samplingNode*>& records_;
    std::unordered_map<const QUV_samplingNode*, int> index_;
    std::vector<char> placed_;
    std::vector<int> state_;
    std::vector<int> order_;
    std::vector<std::vector<int>> candidates_;
    std::vector<size_t> next_;
};

}  // namespace

QUV_witness QUV_findEvidenceWitness(const QUV_samplingModel& model, int64_t budget) {
    return WitnessSearch(model).Run(budget);
}

int64_t QUV_witnessBudget(int records) { return 64 + 16 * static_cast<int64_t>(std::max(records, 0)); }
