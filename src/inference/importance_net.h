#pragma once

// The importance-sampler network: one component model seen as an array of nodes in topological order,
// each with its table, an importance table the routine may reshape, a learning accumulator, the
// vectors and message tables of loopy belief propagation and a belief accumulator. AIS, EPIS and loopy
// belief propagation (codes 7, 8, 9) run on it through one driver, QUV_runImportanceSampler; AIS and
// EPIS end with the common sampling phase, Sample.
//
// Configurations of a node's parents are numbered with the last parent fastest; parentStrides[i + 1]
// is the step of parent i, parentStrides[0] the number of configurations, and the table cell of
// configuration c and own outcome x is c · outcomes + x. Everything is allocated in Prepare; the
// sample and message loops allocate nothing, but for the long double rows of a node's messages, made
// once when a message first holds ratios that doubles cannot (QUV_messageRows).

#include <algorithm>
#include <vector>

#include "inference/component_model.h"
#include "inference/message_rows.h"
#include "inference/sampling_frame.h"

class QUV_network;
class QUV_randomGenerator;

struct QUV_importanceNode {
    int state = 0;
    std::vector<double> beliefs;  // belief accumulator
    int outcomes = 0;
    int evidence = -1;
    bool ancestor = false;
    QUV_samplingNode* source = nullptr;
    const double* table = nullptr;
    int tableSize = 0;
    std::vector<double> importance;
    std::vector<double> accumulator;
    std::vector<int> parents, children;
    std::vector<int> parentOutcomes;
    std::vector<int> parentStrides;
    std::vector<int> slotInParent;  // for parent j: this node's position among that parent's children
    std::vector<int> slotInChild;   // for child j: this node's position among that child's parents
    // Message passing.
    std::vector<double> evidenceVector, lambda, pi, belief, beliefSaved;
    int parentWidth = 0;  // the largest parent outcome count: row length of the parent message tables
    QUV_messageRows childMessages, childMessagesNew;    // [child][own outcome]
    QUV_messageRows parentMessages, parentMessagesNew;  // [parent][parent outcome]
    std::vector<double> configProduct;

    int ConfigOffset(const QUV_importanceNode* nodes) const {
        int c = 0;
        for (size_t i = 0; i < parents.size(); ++i) c += nodes[parents[i]].state * parentStrides[i + 1];
        return c * outcomes;
    }
    // configProduct[c] *= Π_i v_i[state of parent i in configuration c], v_i = parentVector(i): the
    // weight of each parent configuration under independent parents.
    template <class ParentVector>
    void MultiplyParentVectors(ParentVector parentVector) {
        const int configs = parentStrides[0];
        for (size_t i = 0; i < parents.size(); ++i) {
            const double* m = parentVector(i);
            const int step = parentStrides[i + 1];
            const int period = parentStrides[i];
            for (int base = 0; base < configs; base += period) {
                for (int k = 0; k < parentOutcomes[i]; ++k) {
                    double* block = configProduct.data() + base + k * step;
                    for (int c = 0; c < step; ++c) block[c] *= m[k];
                }
            }
        }
    }
    // out[k] = Σ_c configProduct[c] · rows[c · outcomes + k]: rows mixed by the configuration weights.
    void MixRows(const double* rows, double* out) const {
        std::fill(out, out + outcomes, 0.0);
        for (int c = 0; c < parentStrides[0]; ++c) {
            const double f = configProduct[c];
            const double* row = rows + static_cast<size_t>(c) * outcomes;
            for (int k = 0; k < outcomes; ++k) out[k] += f * row[k];
        }
    }
    void ResetMessages();
    // lambda = evidenceVector, times every child's message when the node is unobserved. With scratch,
    // the product is taken in long double there and stored scaled (its entries only matter by their
    // ratios), a positive entry staying positive; without, in doubles, from messages that the caller
    // knows are held in doubles.
    void ComputeLambda(std::vector<long double>* scratch);
    // Normalizes every message row; a row in doubles whose smallest entry would lose bits is moved to
    // long double first. A row whose sum is not positive becomes uniform when allowUniform is set, and
    // makes the call return -26 otherwise. 0.
    int NormalizeMessages(bool allowUniform);
};

class QUV_importanceNet {
public:
    QUV_importanceNet(QUV_samplingModel& model, QUV_network& net, QUV_randomGenerator& rng);

    void Prepare();
    // Sets ancestor on the node and on all its ancestors.
    void MarkAncestors(int position);

    // The sampling phase of AIS and EPIS: the network's sample count of samples drawn from the
    // importance tables, weighted by table / importance. 0, or -5 when some node's accumulated weight
    // is zero (or not a number): that node and the ones after it are not written; or -5, logged with
    // the effective sample size and the sample count and nothing written, when the weights leave an
    // effective sample size below both 10 and a thousandth of the sample count.
    int Sample();
    // The routines; 0 or a negative status.
    int RunAis();
    int RunEpis();
    int RunLbp();

    // AIS heuristic importance table of one ancestor of evidence.
    void InitImportanceTable(int position, bool uniform);
    // One AIS learning step of one node.
    void UpdateImportanceTable(int position);
    // EPIS: lifts small importance probabilities of an ancestor of evidence to its epsilon.
    void ApplyEpsilonCutoff(int position, bool uniform);
    // Moves the importance rows of the unobserved ancestors of evidence from the base rows held in
    // their accumulators towards their current rows, importance = base + α (importance − base), with
    // the largest α in [0, 1] for which BlendCost stays within a budget; where α = 1 fits, the rows
    // are left as they are. Uses belief and configProduct as scratch; the accumulators keep the base.
    void BlendWithinBudget();
    // The expected log factor by which rows blended with α shrink the effective sample size against
    // the base rows; reads the chance of reaching each row from configProduct (set by
    // BlendWithinBudget).
    double BlendCost(double alpha) const;

    int GetSize() const { return static_cast<int>(nodes_.size()); }
    QUV_importanceNode& GetNode(int i) { return nodes_[i]; }

private:
    // One sample from the importance tables into w; false when its weight became 0 (the sample ends).
    bool DrawSample(QUV_sampleWeight& w);
    // AIS: draws one learning batch from the importance tables into the accumulators; its effective
    // sample size.
    double LearnBatch(QUV_weightScale& scale);
    // AIS: the learning phase from the current importance tables, with the learning rate from its
    // start; leaves the tables of the best measured batch (or the learnt ones when the last batch
    // measured best) and returns that batch's effective sample size.
    double Learn();
    // Belief accumulators 0, with 1 at the evidence outcome of observed nodes.
    void ResetBeliefAccumulators();
    // One synchronous iteration of loopy belief propagation. -26 when some belief sums to zero,
    // unless uniformOnZero, which replaces such a belief by the uniform one.
    int Iterate(bool uniformOnZero);
    // One node's part of an iteration: its lambda, pi and belief, and its messages to its parents and
    // children; in double, or in long double with every message stored as QUV_messageRows::Store
    // does (Iterate takes a pass in doubles again in long double where it lost digits).
    int PassNarrow(QUV_importanceNode& x, bool uniformOnZero);
    int PassWide(QUV_importanceNode& x, bool uniformOnZero);

    void WriteBeliefs(int position, const double* values);

    QUV_samplingModel& model_;
    QUV_network& net_;
    QUV_randomGenerator& rng_;
    std::vector<QUV_importanceNode> nodes_;
    double learningRate_ = 0.4;
    // Scratch of the steps in long double: a belief, message or importance row, lambda, pi and the
    // weights of the parent configurations.
    std::vector<long double> wide_;
    std::vector<long double> wideLambda_, widePi_, wideConfig_;
};

using QUV_importanceRoutine = int (QUV_importanceNet::*)();

// Every value without evidence is made not valid, then each component model is run through routine.
// 0; -5 (logged "No useful samples have been generated for some of nodes.") at the first component
// whose routine fails; later components are not computed. The components are built in mode (loopy
// propagation: QUV_MODE_LOOPY).
int QUV_runImportanceSampler(QUV_network& net, QUV_importanceRoutine routine, int mode = QUV_MODE_SAMPLING);
