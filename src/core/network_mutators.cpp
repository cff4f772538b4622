// Random and uniform parameters for every node or a list of nodes, as EM's starting points.

#include "core/mutator.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "equations/temporal_network.h"
#include "inference/random_generator.h"

namespace {

// A plate node's temporal definitions (one per order) change with its own definition.
QUV_temporalNetwork* PlateTemporal(const QUV_nodeDef& definition, bool plate) {
    return plate ? definition.GetNetwork()->GetTemporalNetwork() : nullptr;
}

class Randomizator : public Mutator {
public:
    explicit Randomizator(QUV_randomGenerator& generator) : generator_(&generator) {}
    void Apply(QUV_nodeDef& definition, bool plate) override {
        definition.MakeRandom(*generator_);
        if (QUV_temporalNetwork* temporal = PlateTemporal(definition, plate)) {
            temporal->RandomizeTemporalDefinitions(definition.GetHandle(), *generator_);
        }
    }

private:
    QUV_randomGenerator* generator_;
};

class Uniformizator : public Mutator {
public:
    void Apply(QUV_nodeDef& definition, bool plate) override {
        definition.MakeUniform();
        if (QUV_temporalNetwork* temporal = PlateTemporal(definition, plate)) {
            temporal->UniformizeTemporalDefinitions(definition.GetHandle());
        }
    }
};

}  // namespace

int QUV_network::RandomizeParameters(QUV_randomGenerator* generator, const QUV_intArray* nodes) {
    ChangeScope scope(*this, true);
    Randomizator mutator(generator != nullptr ? *generator : GetRandomGenerator());
    ApplyMutator(nodes, mutator);
    return 0;
}

int QUV_network::UniformizeParameters(const QUV_intArray* nodes) {
    ChangeScope scope(*this, true);
    Uniformizator mutator;
    ApplyMutator(nodes, mutator);
    return 0;
}

// New parameters for many nodes at once: every value goes first, and the outcomes the entered evidence
// forces are derived again once at the end (a mutated table can force or free outcomes of nodes that
// were not mutated).
void QUV_network::ApplyMutator(const QUV_intArray* nodes, Mutator& mutator) {
    InvalidateEveryValue();
    {
        const UnchangedValues invalidated(*this);
        RelevanceSuspender suspend(*this);
        auto apply = [&](int h) {
            QUV_node& node = *nodes_[h];
            mutator.Apply(*node.GetDefinition(), node.GetTemporalType() == QUV_PLATE);
            QUV_nodeVal* value = node.GetValue();
            if (value != nullptr && value->IsFlagSet(QUV_VALUE_PROPAGATED)) value->ClearPropagatedEvidence();
        };
        if (nodes == nullptr) {
            for (int h = GetFirstNode(); h >= 0; h = GetNextNode(h)) apply(h);
        } else {
            // The walk ends silently at the first handle that names no node.
            for (int h : *nodes) {
                if (!IsValidHandle(h)) break;
                apply(h);
            }
        }
    }
    if (IsRelevanceOn()) DeriveForcedOutcomes();
}
