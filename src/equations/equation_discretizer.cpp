/*
 * Solves a network of equation and discrete nodes by forward sampling: nodes are drawn in
 * topological order, each from its parents' values in the same sample. Prepare first walks that
 * order, stores in fixedIndex_ and fixedValues_ the values that evidence and deterministic
 * equations settle, and refuses evidence below a parent that is not fixed. Run relies on those
 * arrays, checks the observed outcomes, sets up one record per node, draws, and writes the results
 * into the nodes' values. A sample travels by two routes: the context's value array feeds
 * equations, and the record's state selects columns in discrete tables.
 */
#include "equations/equation_discretizer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "core/double_matrix.h"
#include "core/memory_capacity.h"
#include "core/network.h"
#include "core/node.h"
#include "core/numeric.h"
#include "core/range_watch.h"
#include "definitions/disc_def.h"
#include "definitions/equation_evaluation.h"
#include "equations/equation_def.h"
#include "equations/eval_context.h"
#include "equations/network_equation_binder.h"
#include "inference/component_model_list.h"
#include "inference/random_generator.h"

namespace {

// One node of a run, in topological order.
struct SimulationRecord {
    QUV_node* node = nullptr;
    QUV_equation* equation = nullptr;        // null for a discrete node
    const QUV_discDef* discrete = nullptr;   // null for an equation node
    QUV_equationEvaluation* samples = nullptr;
    QUV_expression* solved = nullptr;
    // Only a discrete child reads an equation node's state, so values are mapped to intervals only
    // when this is set.
    bool hasDiscreteChild = false;
    // Index of the node's value in the context, where its children's equations read it.
    int32_t variable = -1;
    double lower = 0.0;
    double upper = 0.0;
    bool fixed = false;
    int outcomes = 0;
    std::vector<int> parentRecords;          // sampled discrete node: its parents' records
    std::vector<int> strides;                // their strides in the node's table
    const double* table = nullptr;
    std::vector<double> boundaries;
    // Set only for a discrete node observed in a state with intervals: its table column for the
    // parents' fixed states, the same in each sample.
    const double* evidenceColumn = nullptr;
    // Outcome or interval index in the current sample, -1 when there is none; discrete children
    // turn it into a table offset.
    int state = -1;
    // Draws per outcome; stays empty for equation, fixed and observed nodes.
    std::vector<double> counts;
    std::vector<std::pair<std::string, double>> firstInvalidInputs;
    bool invalidRecorded = false;
    bool descendantsKnown = false;
    std::vector<int> descendants;             // records skipped with this one
};

bool IsEquation(const QUV_node* node) { return node->GetDefinition()->GetType() == QUV_TYPE_EQUATION; }

}  // namespace

// Decides whether sampling applies and which nodes need no drawing. It returns false, with
// applies_ left false, on virtual evidence or on evidence below a parent that is not fixed; Run
// then answers -2.
bool QUV_equationDiscretizer::Prepare() {
    prepared_ = true;
    applies_ = false;
    const int slots = network_->GetSlotCount();
    // An entry is -1 for a node that is not fixed, otherwise the position of its value in
    // fixedValues_.
    fixedIndex_.SetSize(slots);
    for (int h = 0; h < slots; ++h) fixedIndex_[h] = -1;
    fixedValues_.Flush();
    auto fix = [&](int h, double x) {
        fixedIndex_[h] = fixedValues_.GetSize();
        fixedValues_.Add(x);
    };
    // Parents come before children, so a parent's entry is final when a child asks for it and
    // fixed values spread down chains. With a observed at 2, b = 3a becomes fixed at 6 and c = b +
    // 1 at 7, without a draw.
    for (int h : network_->GetTopologicalOrder()) {
        QUV_node* node = network_->GetNode(h);
        const QUV_nodeVal* value = node->GetValue();
        if (value->IsFlagSet(QUV_VALUE_VIRTUAL)) return false;
        bool parentsFixed = true;
        for (int p : node->GetParents()) parentsFixed = parentsFixed && fixedIndex_[p] >= 0;
        double x = 0.0;
        if (value->HasEvidence()) {
            // Forward sampling draws a node from its parents and never back, so evidence here
            // could not change the distribution of a parent that is drawn.
            if (!parentsFixed) return false;
            if (IsEquation(node) || value->GetContEvidence(x) == 0) {
                if (value->GetContEvidence(x) == 0) fix(h, x);
                continue;
            }
            const auto* disc = dynamic_cast<const QUV_discDef*>(node->GetDefinition());
            // A state with intervals gives a range and not one value, so such a node stays unfixed
            // and Run draws it inside the observed interval.
            if (disc != nullptr && !disc->HasIntervals()) fix(h, disc->GetOutcomeValue(value->GetEvidence()));
            continue;
        }
        if (!IsEquation(node) || !parentsFixed) continue;
        auto* eq = static_cast<QUV_equation*>(node->GetDefinition());
        // A node without a solved right side is left unfixed here, and the setup in Run stops on
        // it with -6.
        if (eq->GetEquation().isRandom || eq->GetSolvedRhs() == nullptr) continue;
        std::vector<std::pair<std::string, double>> parentValues;
        for (int p : node->GetParents()) {
            parentValues.emplace_back(network_->GetNode(p)->GetId(), fixedValues_[fixedIndex_[p]]);
        }
        // A failed evaluation is no error at this point: the node stays unfixed and is drawn like
        // a random one.
        if (eq->EvaluateWithParentValues(parentValues, x) == 0) fix(h, x);
    }
    applies_ = true;
    return true;
}

// An observed discrete node's parents are all fixed, so its outcome has one probability given them, read
// from its table: 0 makes the evidence impossible, which the update refuses as the other algorithms do.
int QUV_equationDiscretizer::CheckObservedOutcomes() {
    const QUV_subnormalModes modes;
    for (int h : network_->GetTopologicalOrder()) {
        QUV_node* node = network_->GetNode(h);
        const QUV_nodeVal* value = node->GetValue();
        // A control is an intervention: neither its parents nor its own table can refuse it.
        if (IsEquation(node) || !value->HasEvidence() || value->IsFlagSet(QUV_VALUE_CONTROLLED)) continue;
        const QUV_doubleMatrix* table = network_->GetInferenceTable(h);
        if (table == nullptr) continue;
        const QUV_intArray& parents = node->GetParents();
        QUV_intArray coordinates;
        for (int p : parents) {
            const QUV_node* parent = network_->GetNode(p);
            // Prepare accepts evidence only below fixed parents, and a discrete node is fixed only
            // through its own evidence, so a discrete parent has an observed state to read.
            int state = parent->GetValue()->GetEvidence();
            if (IsEquation(parent)) {
                state = fixedIndex_[p] < 0 ? -1
                                           : static_cast<const QUV_equation*>(parent->GetDefinition())
                                                 ->ValueToInterval(fixedValues_[fixedIndex_[p]]);
            }
            // A parent value outside its intervals reads no row: the node is not checked.
            if (state < 0) break;
            coordinates.Add(state);
        }
        // The loop above stops early at a parent without a state, which leaves the coordinates
        // shorter than the parent list.
        if (coordinates.GetSize() != parents.GetSize()) continue;
        coordinates.Add(value->GetEvidence());
        if (table->SliceEquals(coordinates, 0.0) != 1) continue;
        QUV_reportZeroPotential(*network_, h, nullptr);
        return -43;
    }
    return 0;
}

// Returns 0, or -5 when some node got no valid samples, in which case the other nodes still
// receive their results. The other error returns all come before the first draw.
int QUV_equationDiscretizer::Run() {
    if (!prepared_) Prepare();
    if (!applies_) return -2;
    if (const int impossible = CheckObservedOutcomes(); impossible != 0) return impossible;
    const QUV_intArray order = network_->GetTopologicalOrder();
    const int count = order.GetSize();

    bool allFixed = true;
    for (int h : order) allFixed = allFixed && fixedIndex_[h] >= 0;
    // With nothing left to draw, equation nodes take their constants and discrete nodes, which are
    // fixed only by evidence, are left as they stand.
    if (allFixed) {
        for (int h : order) {
            QUV_node* node = network_->GetNode(h);
            if (IsEquation(node)) {
                static_cast<QUV_equationEvaluation*>(node->GetValue())->SetConstantValue(fixedValues_[fixedIndex_[h]]);
            }
        }
        return 0;
    }

    const int sampleCount = network_->GetSampleCount();
    // Every equation node that is drawn keeps all its samples: they must fit before the first is kept.
    int drawn = 0;
    for (int h : order) drawn += IsEquation(network_->GetNode(h)) && fixedIndex_[h] < 0 ? 1 : 0;
    std::string why;
    // Computed as a double so that the product cannot overflow an int. Three drawn nodes with
    // 10000 samples need 3 * 10000 * 8 = 240000 bytes.
    const double bytes = static_cast<double>(drawn) * std::max(sampleCount, 0) * sizeof(double);
    if (QUV_checkMemoryFor(bytes, std::to_string(sampleCount) + " samples of " + std::to_string(drawn) +
                                      " equation nodes", &why) != 0) {
        return network_->GetLogger().Log(-42, why.c_str());
    }
    QUV_randomGenerator& generator = network_->GetRandomGenerator();
    network_->ReseedRandomGenerator();
    QUV_evalContext context;
    context.generator = &generator;
    std::vector<SimulationRecord> records(static_cast<size_t>(count));
    std::vector<int> recordOf(static_cast<size_t>(network_->GetSlotCount()), -1);
    // Every node gets its record index and variable before the setup below, which looks up parents
    // through recordOf and binds equations to the context.
    for (int i = 0; i < count; ++i) {
        const int h = order[i];
        recordOf[static_cast<size_t>(h)] = i;
        SimulationRecord& r = records[static_cast<size_t>(i)];
        r.node = network_->GetNode(h);
        r.variable = context.AddVariable(r.node->GetId());
        r.fixed = fixedIndex_[h] >= 0;
    }

    // Setup: nothing is drawn before every node proved usable.
    for (int i = 0; i < count; ++i) {
        SimulationRecord& r = records[static_cast<size_t>(i)];
        const double fixedValue = r.fixed ? fixedValues_[fixedIndex_[r.node->GetHandle()]] : 0.0;
        if (IsEquation(r.node)) {
            r.equation = static_cast<QUV_equation*>(r.node->GetDefinition());
            r.solved = r.equation->GetSolvedRhs();
            if (r.solved == nullptr) return -6;
            r.samples = static_cast<QUV_equationEvaluation*>(r.node->GetValue());
            r.samples->ReserveSamples(sampleCount > 0 && !r.fixed ? sampleCount : 0, 1);
            for (int c : r.node->GetChildren()) r.hasDiscreteChild = r.hasDiscreteChild || !IsEquation(network_->GetNode(c));
            if (r.fixed) {
                context.values[static_cast<size_t>(r.variable)] = fixedValue;
                // A fixed node holds its value as a single sample, so the commit at the end
                // handles it like a drawn node.
                r.samples->GetSamples()[0].push_back(fixedValue);
                if (r.hasDiscreteChild) r.state = r.equation->ValueToInterval(fixedValue);
            } else {
                QUV_bindToNetwork(*r.solved, context, *network_);
                r.equation->GetBounds(r.lower, r.upper);
            }
            continue;
        }
        r.discrete = dynamic_cast<const QUV_discDef*>(r.node->GetDefinition());
        r.outcomes = r.node->GetDefinition()->GetNumberOfOutcomes();
        if (r.discrete == nullptr || r.outcomes < 2) return -51;
        r.lower = 0.0;
        r.upper = r.outcomes - 1;
        if (r.discrete->HasIntervals()) r.discrete->GetIntervals(r.boundaries);
        const QUV_nodeVal* value = r.node->GetValue();
        const bool observed = value->HasEvidence();
        if (observed) r.state = value->GetEvidence();
        // The sampling loop passes over fixed nodes, so the value written here serves all samples
        // and no table is needed.
        if (r.fixed) {
            context.values[static_cast<size_t>(r.variable)] = fixedValue;
            continue;
        }
        const QUV_doubleMatrix* table = network_->GetInferenceTable(r.node->GetHandle());
        if (table == nullptr) return -51;
        r.table = table->GetData();
        int stride = r.outcomes;
        const QUV_intArray& parents = r.node->GetParents();
        r.parentRecords.assign(static_cast<size_t>(parents.GetSize()), -1);
        r.strides.assign(static_cast<size_t>(parents.GetSize()), 0);
        // The node's outcomes vary fastest, then its last parent. With 3 outcomes and parents of 2
        // and 4 states the strides are 12 and 3, so parent states 1 and 2 give offset 12 + 6 = 18,
        // and the column is cells 18 to 20.
        for (int k = parents.GetSize() - 1; k >= 0; --k) {
            r.parentRecords[static_cast<size_t>(k)] = recordOf[static_cast<size_t>(parents[k])];
            r.strides[static_cast<size_t>(k)] = stride;
            stride *= table->GetDimensionSize(k);
        }
        if (observed) {
            // Observed in a state with intervals: drawn inside that interval, parents all fixed.
            int offset = 0;
            // Parents stand earlier in the order, so this same setup loop has already set their
            // states.
            for (size_t k = 0; k < r.parentRecords.size(); ++k) {
                offset += records[static_cast<size_t>(r.parentRecords[k])].state * r.strides[k];
            }
            r.evidenceColumn = r.table + offset;
            r.parentRecords.clear();
        } else {
            r.counts.assign(static_cast<size_t>(r.outcomes), 0.0);
        }
    }

    const bool rejectOutliers = network_->GetOutlierRejection();
    std::vector<char> skip(static_cast<size_t>(count), 0);
    // Taken only after the last AddVariable, since adding a variable could move the array.
    double* values = context.values.data();
    for (int s = 0; s < sampleCount; ++s) {
        // A rejection counts for one sample only; in the next one the descendants are tried again.
        std::fill(skip.begin(), skip.end(), 0);
        for (int i = 0; i < count; ++i) {
            SimulationRecord& r = records[static_cast<size_t>(i)];
            if (r.fixed || skip[static_cast<size_t>(i)]) continue;
            double x = 0.0;
            if (r.equation != nullptr) {
                x = r.solved->GetValue(&context);
                const bool finite = std::isfinite(x);
                // Without outlier rejection, values that are out of bounds or not finite are kept
                // and passed on to the children.
                if (rejectOutliers && (!finite || x < r.lower || x > r.upper)) {
                    // Only the first non-finite result is recorded, for the message at the end.
                    // The node itself was not skipped, so its parents' values belong to this
                    // sample.
                    if (!finite && !r.invalidRecorded) {
                        r.invalidRecorded = true;
                        for (int p : r.node->GetParents()) {
                            const SimulationRecord& pr = records[static_cast<size_t>(recordOf[static_cast<size_t>(p)])];
                            r.firstInvalidInputs.emplace_back(pr.node->GetId(), values[pr.variable]);
                        }
                    }
                    // The descendants are looked up at the first rejection and kept, so later
                    // rejections only set flags.
                    if (!r.descendantsKnown) {
                        QUV_intArray descendants;
                        network_->GetDescendants(r.node->GetHandle(), descendants);
                        for (int d : descendants) r.descendants.push_back(recordOf[static_cast<size_t>(d)]);
                        r.descendantsKnown = true;
                    }
                    // Descendants come later in the order, so the flags are set before the loop
                    // reaches them. They store nothing for this sample, hence nodes can end with
                    // different numbers of samples.
                    for (int d : r.descendants) skip[static_cast<size_t>(d)] = 1;
                    continue;
                }
                r.samples->GetSamples()[0].push_back(x);
                // A non-finite value has no interval; its state -1 tells discrete children that
                // they have no column to draw from.
                if (r.hasDiscreteChild) r.state = finite ? r.equation->ValueToInterval(x) : -1;
            } else if (r.evidenceColumn != nullptr) {
                x = generator.SampleInInterval(r.state, r.outcomes, r.boundaries.data(), r.evidenceColumn);
            } else {
                int offset = 0;
                // One parent without a state makes the offset -1 and ends the loop, whatever the
                // other parents hold.
                for (size_t k = 0; k < r.parentRecords.size() && offset >= 0; ++k) {
                    const int state = records[static_cast<size_t>(r.parentRecords[k])].state;
                    offset = state < 0 ? -1 : offset + state * r.strides[k];
                }
                if (offset < 0) {
                    // The missing state is handed on: discrete children see -1, equations read a
                    // NaN, and the sample is not counted for this node.
                    r.state = -1;
                    x = std::nan("");
                } else {
                    const double* column = r.table + offset;
                    // The outcome is drawn first, with the column's probabilities as weights; a
                    // node with intervals then gets a value inside the chosen one, while another
                    // takes the outcome's own value.
                    r.state = QUV_pickWeightedIndex(column, r.outcomes, generator.Uniform());
                    x = r.boundaries.empty()
                            ? r.discrete->GetOutcomeValue(r.state)
                            : generator.SampleInInterval(r.state, r.outcomes, r.boundaries.data(), column);
                    if (r.state >= 0) r.counts[static_cast<size_t>(r.state)] += 1.0;
                }
            }
            // Written before the loop moves on, because equations further down the order read it
            // in this same sample.
            values[r.variable] = x;
        }
    }

    bool reported = false;
    for (SimulationRecord& r : records) {
        std::string message;
        if (r.equation != nullptr) {
            if (r.samples->CommitSamples() == 0) continue;
            message = std::string("No valid samples were generated for node ") + r.node->GetId();
            if (r.invalidRecorded) {
                message += ". First invalid sample generated with the following inputs:";
                for (const auto& [id, x] : r.firstInvalidInputs) {
                    message += " " + id + "=";
                    QUV_appendDouble(message, x);
                }
            }
        } else {
            // Neither kind has counts, so its value is left as the evidence set it.
            if (r.fixed || r.evidenceColumn != nullptr) continue;
            double total = 0.0;
            for (double c : r.counts) total += c;
            QUV_nodeVal* value = r.node->GetValue();
            if (total > 0.0) {
                QUV_doubleMatrix* beliefs = value->GetMatrixForEdit();
                beliefs->Clear();
                beliefs->AddDimension(r.outcomes);
                // The divisor is the number of counted draws, not the sample count. If 200 of 1000
                // samples were skipped and an outcome was drawn 600 times, its belief is 600 / 800
                // = 0.75.
                for (int k = 0; k < r.outcomes; ++k) beliefs->At(k) = r.counts[static_cast<size_t>(k)] / total;
                value->SetValid(true);
                continue;
            }
            value->SetValid(false);
            message = std::string("No valid samples were generated for node ") + r.node->GetId();
        }
        // Each node without valid samples is logged separately, and the loop goes on so that the
        // remaining nodes are still finished.
        network_->GetLogger().Log(-5, message.c_str());
        reported = true;
    }
    return reported ? -5 : 0;
}
