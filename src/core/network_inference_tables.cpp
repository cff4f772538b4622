// The tables inference reads: every row of a chance node's probabilities divided by its sum, checked
// once per update, probability of evidence or explanation (a table known to sum to 1 since it was
// last written is not read again), with a normalised copy of a table (or of a causal-independence
// definition) only where some row needs it.

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "core/network.h"
#include "core/node.h"
#include "core/scaled_arithmetic.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "definitions/noisy_max.h"

namespace {

// The kinds whose rows are read here, and which of them hold parameter rows instead of a full table.
bool HoldsReadRows(int type) {
    return type == QUV_TYPE_CPT || type == QUV_TYPE_TRUTHTABLE || type == QUV_TYPE_NOISY_MAX ||
           type == QUV_TYPE_NOISY_ADDER;
}

bool HoldsParameterRows(int type) { return type == QUV_TYPE_NOISY_MAX || type == QUV_TYPE_NOISY_ADDER; }

// A sum that a row can be divided by: positive, normal and finite. Zero, subnormal, negative, infinite
// and NaN sums are not (NaN fails every comparison).
bool IsReadableSum(double sum) { return sum >= DBL_MIN && sum <= DBL_MAX; }

const char* OutcomeIdOf(const QUV_network& net, int handle, int outcome) {
    const QUV_idArray* ids = net.GetNode(handle)->GetDefinition()->GetOutcomeIds();
    return ids && outcome >= 0 && outcome < ids->GetSize() ? ids->At(outcome) : nullptr;
}

void AppendState(std::string& out, const QUV_network& net, int parent, int state) {
    out += net.GetNode(parent)->GetId();
    out += " = ";
    if (const char* id = OutcomeIdOf(net, parent, state)) {
        out += id;
    } else {
        out += std::to_string(state);
    }
}

}  // namespace

std::string QUV_network::FormatRowSum(double sum) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", sum);
    return buffer;
}

QUV_network::RowReading QUV_network::ReadRows(const QUV_doubleMatrix& rows) {
    RowReading reading;
    // Tables rarely change between updates, and reading every row of a large one costs as much as
    // propagating it: a table whose rows were all found to sum to 1 is not read again until written.
    if (rows.AreRowsKnownToSumToOne() || rows.GetNumberOfDimensions() == 0) return reading;
    const int length = rows.GetDimensionSize(rows.GetNumberOfDimensions() - 1);
    if (length <= 0) return reading;
    // A row that sums to 1 but for the rounding of its sum is a distribution already.
    const double slack = length * std::numeric_limits<double>::epsilon();
    const double* v = rows.GetData();
    const int size = rows.GetSize();
    for (int start = 0; start < size; start += length) {
        double sum = 0.0;
        for (int k = 0; k < length; ++k) sum += v[start + k];
        if (!IsReadableSum(sum)) {
            reading.unreadableRow = start / length;
            reading.unreadableSum = sum;
            return reading;
        }
        reading.divide = reading.divide || !(std::fabs(sum - 1.0) <= slack);
    }
    if (!reading.divide) rows.MarkRowsSumToOne();
    return reading;
}

void QUV_network::DivideReadableRows(QUV_doubleMatrix& rows) {
    if (rows.GetNumberOfDimensions() == 0) return;
    const int length = rows.GetDimensionSize(rows.GetNumberOfDimensions() - 1);
    double* v = rows.GetData();
    for (int start = 0; length > 0 && start < rows.GetSize(); start += length) {
        double sum = 0.0;
        for (int k = 0; k < length; ++k) sum += v[start + k];
        if (IsReadableSum(sum) && sum != 1.0) QUV_divideTableRow(v + start, length, sum);
    }
}

std::unique_ptr<QUV_nodeDef> QUV_network::MakeDividedDefinition(const QUV_nodeDef& def) {
    const QUV_doubleMatrix* rows = def.GetParameters();
    if (!HoldsParameterRows(def.GetType()) || !rows || !ReadRows(*rows).divide) return nullptr;
    std::unique_ptr<QUV_nodeDef> copy = def.Clone(*this);
    DivideReadableRows(*copy->GetParametersForEdit());
    return copy;
}

const QUV_doubleMatrix* QUV_network::GetEvidenceTable(int handle, std::unique_ptr<QUV_nodeDef>& copy) {
    const QUV_nodeDef* def = nodes_[handle]->GetDefinition();
    if (!HoldsParameterRows(def->GetType())) return def->GetTableIfBuildable();
    // Inside a scope that read every row, its copy is the one inference reads.
    if (inferenceDepth_ > 0 && inferenceStatus_ == 0) return GetInferenceDefinition(handle)->GetTableIfBuildable();
    copy.reset();
    if (const QUV_doubleMatrix* rows = def->GetParameters()) {
        const RowReading reading = ReadRows(*rows);
        if (reading.unreadableRow >= 0) return nullptr;
        if (reading.divide) copy = MakeDividedDefinition(*def);
    }
    return copy ? copy->GetTableIfBuildable() : def->GetTableIfBuildable();
}

// Which row it is, in the user's terms: the parents' states for a table row, the parent state or the
// leak for a parameter row.
std::string QUV_network::DescribeRow(int handle, const QUV_doubleMatrix& rows, int row) const {
    const QUV_network& net = *this;
    const QUV_node& node = *nodes_[handle];
    const QUV_intArray& parents = node.GetParents();
    const int type = node.GetDefinition()->GetType();
    std::string text;
    if (HoldsParameterRows(type)) {
        const auto& def = static_cast<const QUV_ciDef&>(*node.GetDefinition());
        for (int i = 0; i < parents.GetSize(); ++i) {
            const int start = def.GetParentStartRow(i);
            const int count = def.GetParentOutcomeCount(i);
            if (row < start || row >= start + count) continue;
            int state = row - start;
            if (type == QUV_TYPE_NOISY_MAX) {
                // A noisy-MAX parent's rows follow its strength order, not its outcome order.
                const auto& strengths = static_cast<const QUV_noisyMAX&>(def).GetParentOutcomeStrengths();
                if (i < static_cast<int>(strengths.size()) && state < strengths[i].GetSize()) state = strengths[i][state];
            }
            text = "parameter row " + std::to_string(row) + " (";
            AppendState(text, net, parents[i], state);
            return text + ")";
        }
        return "parameter row " + std::to_string(row) + " (the leak)";
    }
    text = "row " + std::to_string(row);
    // The leading coordinates of the row's first cell are the parents' states.
    QUV_intArray states;
    const int length = rows.GetDimensionSize(rows.GetNumberOfDimensions() - 1);
    if (parents.GetSize() == 0 || rows.IndexToCoordinates(row * length, states) != 0 ||
        states.GetSize() != parents.GetSize() + 1) {
        return text;
    }
    text += " (";
    for (int i = 0; i < parents.GetSize(); ++i) {
        if (i > 0) text += ", ";
        AppendState(text, net, parents[i], states[i]);
    }
    return text + ")";
}

QUV_network::InferenceTables::InferenceTables(QUV_network& net) : net_(&net) {
    if (net.inferenceDepth_++ > 0) return;
    net.inferenceStatus_ = 0;
    net.inferenceDefinitions_.clear();
    net.inferenceTables_.clear();
    net.inferenceLossy_.clear();
    net.inferenceLossLogged_ = false;
    // A scope whose construction throws is never destroyed: it must not stay open, or every later scope
    // would share its half-read state.
    try {
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            const QUV_node& node = *net.nodes_[h];
            const QUV_nodeDef* def = node.GetDefinition();
            const int type = def->GetType();
            if (!HoldsReadRows(type)) continue;
            const QUV_doubleMatrix* rows = def->GetParameters();
            if (!rows) continue;
            const RowReading reading = ReadRows(*rows);
            if (reading.unreadableRow >= 0) {
                net.inferenceStatus_ = -4;
                net.inferenceDefinitions_.clear();
                net.inferenceTables_.clear();
                const std::string row = net.DescribeRow(h, *rows, reading.unreadableRow);
                net.logger_->LogFormat(-4,
                                       "ERROR: %s of node %s sums to %s: inference reads a row divided by its "
                                       "sum, which must be positive and finite",
                                       row.c_str(), node.GetId(), FormatRowSum(reading.unreadableSum).c_str());
                return;
            }
            const bool divide = reading.divide;
            if (!divide) continue;
            if (HoldsParameterRows(type)) {
                // The table is expanded from the parameters: the copy is of the whole definition.
                if (net.inferenceDefinitions_.empty()) net.inferenceDefinitions_.resize(net.nodes_.size());
                net.inferenceDefinitions_[h] = net.MakeDividedDefinition(*def);
            } else {
                // A probability or truth table is its parameters: a copy of the table is enough, and far
                // cheaper than one of the definition with its outcome ids.
                auto copy = std::make_unique<QUV_doubleMatrix>(*rows);
                DivideReadableRows(*copy);
                if (net.inferenceTables_.empty()) net.inferenceTables_.resize(net.nodes_.size());
                net.inferenceTables_[h] = std::move(copy);
            }
        }
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            if (net.nodes_[h]->GetDefinition()->GetType() != QUV_TYPE_NOISY_MAX) continue;
            const auto* def = static_cast<const QUV_noisyMAX*>(net.GetInferenceDefinition(h));
            // The full table is expanded here only where some product of its parameters may fall below
            // the smallest normal double; a table too large to build is refused where it is read.
            if (def->MayLoseTableEntries() && def->GetTableIfBuildable() && def->GetLostTableEntry() >= 0) {
                net.inferenceLossy_.push_back(h);
            }
        }
    } catch (...) {
        --net.inferenceDepth_;
        net.inferenceDefinitions_.clear();
        net.inferenceTables_.clear();
        net.inferenceLossy_.clear();
        net.inferenceStatus_ = 0;
        throw;
    }
}

int QUV_network::CheckLostTableEntries() {
    for (int h : inferenceLossy_) {
        // Without evidence on the node or below it, the node and its descendants are summed out: the
        // entry, below 5e-324, moves no answer by more than its own size.
        std::vector<int> walk{h};
        std::vector<char> seen(nodes_.size(), 0);
        seen[static_cast<size_t>(h)] = 1;
        int observed = -1;
        while (!walk.empty() && observed < 0) {
            const int n = walk.back();
            walk.pop_back();
            const QUV_nodeVal* value = nodes_[n]->GetValue();
            if (value->HasEvidence() || value->IsFlagSet(QUV_VALUE_VIRTUAL)) {
                observed = n;
                break;
            }
            for (int c : nodes_[n]->GetChildren()) {
                if (seen[static_cast<size_t>(c)]) continue;
                seen[static_cast<size_t>(c)] = 1;
                walk.push_back(c);
            }
        }
        if (observed < 0) continue;
        if (!inferenceLossLogged_) {
            inferenceLossLogged_ = true;
            const auto* def = static_cast<const QUV_noisyMAX*>(GetInferenceDefinition(h));
            const QUV_doubleMatrix& table = *def->GetTable();
            const int entry = def->GetLostTableEntry();
            QUV_intArray coordinates;
            table.IndexToCoordinates(entry, coordinates);
            const QUV_intArray& parents = nodes_[h]->GetParents();
            std::string cell;
            for (int i = 0; i < parents.GetSize() && i + 1 < coordinates.GetSize(); ++i) {
                if (i > 0) cell += ", ";
                AppendState(cell, *this, parents[i], coordinates[i]);
            }
            const char* outcome = OutcomeIdOf(*this, h, coordinates[coordinates.GetSize() - 1]);
            logger_->LogFormat(-42,
                               "ERROR: the full table of noisy-MAX node %s holds 0 for outcome %s%s%s, which its "
                               "parameters make positive but smaller than the smallest subnormal double, and the "
                               "evidence on %s depends on it: no double holds that probability",
                               nodes_[h]->GetId(), outcome ? outcome : "", cell.empty() ? "" : " given ",
                               cell.c_str(), nodes_[observed]->GetId());
        }
        return -42;
    }
    return 0;
}

QUV_network::InferenceTables::~InferenceTables() {
    if (--net_->inferenceDepth_ > 0) return;
    net_->inferenceDefinitions_.clear();
    net_->inferenceTables_.clear();
    net_->inferenceStatus_ = 0;
}

const QUV_nodeDef* QUV_network::GetInferenceDefinition(int handle) const {
    if (handle >= 0 && handle < static_cast<int>(inferenceDefinitions_.size()) && inferenceDefinitions_[handle]) {
        return inferenceDefinitions_[handle].get();
    }
    return nodes_[handle]->GetDefinition();
}

const QUV_doubleMatrix* QUV_network::GetInferenceTable(int handle) const {
    if (handle >= 0 && handle < static_cast<int>(inferenceTables_.size()) && inferenceTables_[handle]) {
        return inferenceTables_[handle].get();
    }
    return GetInferenceDefinition(handle)->GetTable();
}
