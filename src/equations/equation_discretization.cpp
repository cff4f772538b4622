// The discretized table of an equation node: for every configuration of its parents' states the
// equation is evaluated S times (S = the network's discretization sample count) with parent values
// drawn inside the parents' states, and the share of results in each interval is that column.
//
// Table layout: one dimension per parent that is not fixed (parent order; its state or interval count),
// then the node's intervals; each column is a distribution over the intervals. A parent is fixed, and
// gives no dimension, when fixing is on and it holds evidence, or it is an equation node with a
// constant equation. The table is cached with the list of fixed parents it was computed for and is
// recomputed only when that list changes or the cache was cleared.
//
// A result below the lower bound is an underflow, one above the upper bound an overflow; neither
// counts. With zero avoidance on and a random equation, every empty interval of a column that got
// samples counts once. A column without valid samples is uniform. Problems are logged once per run
// with -4; they never fail it.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "core/network.h"
#include "core/node.h"
#include "core/numeric.h"
#include "core/user_properties.h"
#include "definitions/node_val.h"
#include "definitions/disc_def.h"
#include "equations/equation_def.h"
#include "equations/eval_context.h"
#include "equations/network_equation_binder.h"
#include "inference/random_generator.h"

namespace {

// A parent that is sampled or looked up while the table is computed.
struct QUV_parentBinding {
    int handle = -1;
    int32_t variable = -1;
    int dimension = -1;                 // -1: fixed to one interval (sampled, no dimension)
    std::vector<double> boundaries;     // empty for a point-valued parent
    bool usesPointValue = false;        // discrete parent without intervals
    const QUV_discDef* discrete = nullptr;
    QUV_intervalSampler sampler;
};

struct QUV_discretizationSetup {
    QUV_evalContext context;
    std::vector<QUV_parentBinding> bindings;
    std::vector<QUV_fixedParent> fixed;
    QUV_intArray dims;
};

void FixTo(QUV_discretizationSetup& setup, int32_t variable, int handle, double value) {
    setup.context.values[static_cast<size_t>(variable)] = value;
    setup.fixed.push_back({handle, false, value, 0.0});
}

// Classifies every parent (see the file comment); the fixed values are written into the context.
void SetUpParents(const QUV_equation& def, bool fixing, QUV_discretizationSetup& setup) {
    const QUV_network* net = def.GetNetwork();
    for (int p : def.GetParents()) {
        const QUV_node* node = net->GetNode(p);
        const int32_t variable = setup.context.AddVariable(node->GetId() != nullptr ? node->GetId() : "");
        QUV_nodeDef* parentDef = node->GetDefinition();
        const QUV_nodeVal* value = node->GetValue();
        QUV_parentBinding binding;
        binding.handle = p;
        binding.variable = variable;
        if (parentDef->GetType() != QUV_TYPE_EQUATION) {
            const auto* disc = dynamic_cast<const QUV_discDef*>(parentDef);
            if (disc == nullptr) continue;
            binding.discrete = disc;
            double x = 0.0;
            if (fixing && value->HasEvidence()) {
                if (value->GetContEvidence(x) == 0) {
                    FixTo(setup, variable, p, x);
                    continue;
                }
                const int state = value->GetEvidence();
                if (disc->HasIntervals()) {
                    double low = 0.0;
                    double high = 0.0;
                    disc->GetInterval(state, low, high);
                    disc->GetIntervals(binding.boundaries);
                    binding.sampler.Init(state, binding.boundaries, nullptr);
                    setup.fixed.push_back({p, true, low, high});
                    setup.bindings.push_back(std::move(binding));
                } else {
                    FixTo(setup, variable, p, disc->GetOutcomeValue(state));
                }
                continue;
            }
            binding.dimension = setup.dims.GetSize();
            setup.dims.Add(disc->GetNumberOfOutcomes());
            if (disc->HasIntervals()) {
                disc->GetIntervals(binding.boundaries);
            } else {
                binding.usesPointValue = true;
            }
            setup.bindings.push_back(std::move(binding));
            continue;
        }
        auto* parent = static_cast<QUV_equation*>(parentDef);
        double x = 0.0;
        if (fixing && value->HasEvidence() && value->GetContEvidence(x) == 0) {
            FixTo(setup, variable, p, x);
            continue;
        }
        if (fixing && parent->GetEquation().isConstant && parent->GetConstant(x) == 0) {
            FixTo(setup, variable, p, x);
            continue;
        }
        const int states = parent->GetNumberOfStates();
        binding.dimension = setup.dims.GetSize();
        setup.dims.Add(states);
        parent->GetIntervalEdges(binding.boundaries);
        setup.bindings.push_back(std::move(binding));
    }
}

// Why a node or a parent has no intervals: its bounds have no double strictly between them.
std::string NoRoomMessage(const QUV_network& net, const char* id, int empty) {
    const QUV_node* node = net.GetNode(empty);
    std::string message = std::string("Discretization problem in node ") + id + ": node " + node->GetId() +
                          " has no intervals";
    if (node->GetDefinition()->GetType() == QUV_TYPE_EQUATION) {
        double lo = 0.0;
        double hi = 0.0;
        static_cast<const QUV_equation*>(node->GetDefinition())->GetBounds(lo, hi);
        message += ", its bounds ";
        QUV_appendDouble(message, lo);
        message += " and ";
        QUV_appendDouble(message, hi);
        message += " leave no room for two";
    }
    return message;
}

bool IsPlateCopy(const QUV_network& net, int handle, int& plate) {
    const QUV_userProperties& properties = net.GetNode(handle)->GetHeader().GetUserProperties();
    const int index = properties.FindProperty("QUV_PLATE_NODE");
    if (index < 0) return false;
    const char* text = properties.GetValue(index);
    if (text == nullptr || std::strchr(text, ' ') == nullptr) return false;
    plate = std::atoi(text);
    return true;
}

}  // namespace

const QUV_doubleMatrix* QUV_equation::GetTable() const {
    // The table is derived data computed on first use; computing it changes no observable state.
    return const_cast<QUV_equation*>(this)->GetDiscretizedTable();
}

const QUV_doubleMatrix* QUV_equation::GetDiscretizedTable() {
    const QUV_doubleMatrix* table = nullptr;
    FindDiscretizedTable(table);
    return table;
}

int QUV_equation::FindDiscretizedTable(const QUV_doubleMatrix*& out) {
    out = nullptr;
    int plate = 0;
    if (IsPlateCopy(*network_, handle_, plate) && GetSolvedRhs() != nullptr) {
        QUV_discretizationSetup setup;
        SetUpParents(*this, true, setup);
        for (int h = network_->GetFirstNode(); h >= 0; h = network_->GetNextNode(h)) {
            int other = 0;
            if (h == handle_ || !IsPlateCopy(*network_, h, other) || other != plate) continue;
            const QUV_nodeDef* def = network_->GetNode(h)->GetDefinition();
            if (def->GetType() != QUV_TYPE_EQUATION) continue;
            const auto* sibling = static_cast<const QUV_equation*>(def);
            if (sibling->discTable_ && sibling->discSignature_ && *sibling->discSignature_ == setup.fixed) {
                out = sibling->discTable_.get();
                return 0;
            }
        }
    }
    const int status = Discretize(true);
    if (status == 0) out = discTable_.get();
    return status;
}

int QUV_equation::Discretize(bool fixing) {
    QUV_expression* solved = GetSolvedRhs();
    if (solved == nullptr) {
        ClearDiscretizationCache();
        return -6;
    }
    DiscretizeAutomatically();
    QUV_discretizationSetup setup;
    SetUpParents(*this, fixing, setup);
    // Bounds with no double strictly between them (equal, or a few ulps apart) leave the node, or an
    // equation parent, without the two intervals its automatic discretization makes: a table with a
    // dimension of no states has no column to fill.
    int empty = intervals_.empty() ? handle_ : -1;
    for (const QUV_parentBinding& b : setup.bindings) {
        if (empty < 0 && b.dimension >= 0 && setup.dims[b.dimension] < 1) empty = b.handle;
    }
    if (empty >= 0) {
        ClearDiscretizationCache();
        network_->GetLogger().Log(-4, NoRoomMessage(*network_, OwnId(), empty).c_str());
        return -4;
    }
    if (discTable_ && discSignature_ && *discSignature_ == setup.fixed) return 0;

    QUV_randomGenerator generator(network_->GetRandomSeed());
    setup.context.generator = &generator;
    QUV_bindToNetwork(*solved, setup.context, *network_);
    ClearDiscretizationCache();
    RefreshValue();
    const int n = static_cast<int>(intervals_.size());
    QUV_intArray dims = setup.dims;
    dims.Add(n);
    auto table = std::make_unique<QUV_doubleMatrix>(dims, 0.0);

    const int samples = network_->GetDiscretizationSampleCount();
    const double lo = lowerBound_;
    const double hi = upperBound_;
    const bool avoidZeros = network_->GetZeroAvoidance() && !solved->IsDeterministic();
    std::vector<QUV_parentBinding*> sampled;
    for (QUV_parentBinding& b : setup.bindings) {
        if (!b.usesPointValue) sampled.push_back(&b);
    }
    std::vector<double> counts(static_cast<size_t>(n), 0.0);
    QUV_intArray coordinates;
    double* values = setup.context.values.data();
    const int configurations = table->GetSize() / n;
    int64_t underflow = 0, overflow = 0, valid = 0;
    int emptyColumns = 0;
    double smallest = std::numeric_limits<double>::infinity();
    double largest = -std::numeric_limits<double>::infinity();
    for (int column = 0; column < configurations; ++column) {
        table->IndexToCoordinates(column * n, coordinates);
        for (QUV_parentBinding& b : setup.bindings) {
            if (b.dimension < 0) continue;
            const int state = coordinates[b.dimension];
            if (b.usesPointValue) {
                values[b.variable] = b.discrete->GetOutcomeValue(state);
            } else {
                b.sampler.Init(state, b.boundaries, nullptr);
            }
        }
        std::fill(counts.begin(), counts.end(), 0.0);
        int64_t columnValid = 0;
        for (int s = 0; s < samples; ++s) {
            for (QUV_parentBinding* b : sampled) values[b->variable] = b->sampler.Sample(generator);
            const double r = solved->GetValue(&setup.context);
            if (r < lo) {
                ++underflow;
                if (r < smallest) smallest = r;
            } else if (r > hi) {
                ++overflow;
                if (r > largest) largest = r;
            } else {
                counts[static_cast<size_t>(ValueToInterval(r))] += 1.0;
                ++columnValid;
            }
        }
        valid += columnValid;
        double* cell = table->GetData() + static_cast<ptrdiff_t>(column) * n;
        if (columnValid == 0) {
            for (int k = 0; k < n; ++k) cell[k] = 1.0 / n;
            ++emptyColumns;
            continue;
        }
        double total = static_cast<double>(columnValid);
        if (avoidZeros) {
            for (double& c : counts) {
                if (c == 0.0) {
                    c = 1.0;
                    total += 1.0;
                }
            }
        }
        for (int k = 0; k < n; ++k) cell[k] = counts[static_cast<size_t>(k)] / total;
    }

    if (underflow > 0 || overflow > 0 || emptyColumns > 0) {
        std::string message = std::string("Discretization problem in node ") + OwnId() + ":";
        if (underflow > 0) {
            message += "  Underflow samples: ";
            QUV_appendInt(message, static_cast<int>(underflow));
            message += ", min=";
            QUV_appendDouble(message, smallest);
            message += " loBound=";
            QUV_appendDouble(message, lo);
        }
        if (overflow > 0) {
            message += "  Overflow samples: ";
            QUV_appendInt(message, static_cast<int>(overflow));
            message += ", max=";
            QUV_appendDouble(message, largest);
            message += " hiBound=";
            QUV_appendDouble(message, hi);
        }
        if (underflow > 0 || overflow > 0) {
            message += "  Total valid samples: ";
            QUV_appendInt(message, static_cast<int>(valid));
            message += " of ";
            QUV_appendInt(message, static_cast<int>(static_cast<int64_t>(samples) * configurations));
        }
        if (emptyColumns > 0) {
            message += "  CPT configs with no valid samples: ";
            QUV_appendInt(message, emptyColumns);
            message += " of ";
            QUV_appendInt(message, configurations);
        }
        network_->GetLogger().Log(-4, message.c_str());
    }
    discTable_ = std::move(table);
    discSignature_ = std::make_unique<std::vector<QUV_fixedParent>>(std::move(setup.fixed));
    return 0;
}
