// Annealed MAP search over a network copy.

#include "inference/annealed_map.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "core/scaled_arithmetic.h"
#include "definitions/belief_vector.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "learning/progress.h"

int QUV_annealedMapSearch::Evaluate(QUV_network& net, int node, QUV_doubleArray& b) {
    net.ClearAllTargets();
    net.SetTarget(node, true);
    net.InvalidateAllValues();
    const int status = net.UpdateBeliefs();
    if (status != 0) return status;
    const QUV_nodeVal* value = net.GetNode(node)->GetValue();
    const QUV_doubleMatrix* m = value->GetMatrix();
    if (!value->IsValid() || !m) return -42;
    b.SetSize(m->GetSize());
    for (int k = 0; k < m->GetSize(); ++k) b[k] = m->ValueAt(k);
    return 0;
}

int QUV_annealedMapSearch::Run(QUV_network& net, const QUV_intArray& mapNodes, QUV_intArray& mapStates,
                               const QUV_intArray& evidenceNodes, const QUV_intArray& evidenceStates, double& pMgivenE,
                               double& pE, int seed, QUV_progress* progress) {
    rng_.Seed(seed);
    const QUV_annealedMapTuning tuning = net.GetAnnealedMapTuning();
    double peakHeat = 0.0;
    double peakTemperature = tuning.t_init;

    // A pair that repeats a controlled value of the copy stays an intervention, or P(e) and every
    // update would condition on it as an observation. Controlled values go in first: evidence on a
    // descendant would refuse them.
    std::vector<char> controlled(evidenceNodes.GetSize(), 0);
    for (int i = 0; i < evidenceNodes.GetSize(); ++i) {
        const QUV_node* node = net.GetNode(evidenceNodes[i]);
        if (!node) return -2;
        const QUV_nodeVal* value = node->GetValue();
        controlled[i] = value->IsControlled() && value->GetEvidence() == evidenceStates[i];
    }
    net.ClearAllEvidence();
    {
        // The evidence goes in unchecked: what cannot happen together (an outcome a likelihood's child
        // rules out, say) is found below and refused as belief updating refuses it, naming the node,
        // not by the first entry that meets the conflict.
        const QUV_network::RelevanceSuspender unchecked(net);
        for (const bool interventions : {true, false}) {
            for (int i = 0; i < evidenceNodes.GetSize(); ++i) {
                if (static_cast<bool>(controlled[i]) != interventions) continue;
                QUV_nodeVal* value = net.GetNode(evidenceNodes[i])->GetValue();
                auto* beliefs = interventions ? dynamic_cast<QUV_beliefVector*>(value) : nullptr;
                const int state = evidenceStates[i];
                const int status = beliefs ? beliefs->SetControlledValue(state) : value->SetEvidence(state);
                if (status != 0) return status;
            }
        }
    }
    double probEvidence = 0.0;
    int status = net.CalcProbEvidence(probEvidence, 0);
    if (status != 0) return status;
    // P(e) is 0 as a success only for evidence that cannot happen (possible evidence too improbable for
    // a double is refused above), and then no assignment is more probable than another. The updates of
    // the moves, each with one target, may prune the part of the network where the evidence fails, so
    // the whole copy is updated once: it fails as belief updating does and names where.
    if (probEvidence == 0.0) {
        net.ClearAllTargets();
        net.InvalidateAllValues();
        status = net.UpdateBeliefs();
        if (status != 0) return status;
        return net.GetLogger().Log(-43, "ERROR: the evidence is impossible: its probability is 0");
    }

    const int count = mapNodes.GetSize();
    QUV_doubleArray b;
    // Entropy order.
    net.ClearAllTargets();
    for (int i = 0; i < count; ++i) {
        if (!net.GetNode(mapNodes[i])) return -2;
        net.SetTarget(mapNodes[i], true);
    }
    std::vector<double> entropy(count, 0.0);
    if (count > 0) {
        net.InvalidateAllValues();
        status = net.UpdateBeliefs();
        if (status != 0) return status;
        for (int i = 0; i < count; ++i) {
            const QUV_doubleMatrix* m = net.GetNode(mapNodes[i])->GetValue()->GetMatrix();
            for (int k = 0; m && k < m->GetSize(); ++k) {
                const double p = m->ValueAt(k);
                if (p > 0.0) entropy[i] -= p * std::log(p);
            }
        }
    }
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int c) { return entropy[a] < entropy[c]; });

    // Greedy start. The probability of the current assignment is kept as a scaled product: a walk
    // through unlikely states must not leave it subnormal, which would lose its digits for good.
    std::vector<int> current(count, 0);
    QUV_scaledProduct best;  // 1
    for (int i : order) {
        status = Evaluate(net, mapNodes[i], b);
        if (status != 0) return status;
        int choice = 0;
        for (int k = 1; k < b.GetSize(); ++k) {
            if (b[k] > b[choice]) choice = k;
        }
        best.Multiply(b[choice]);
        current[i] = choice;
        status = net.GetNode(mapNodes[i])->GetValue()->SetEvidence(choice);
        if (status != 0) return status;
    }
    std::vector<int> bestStates = current;

    double temperature = tuning.t_init;
    QUV_scaledProduct c = best;
    int withoutBest = 0, sinceReheat = 0;
    std::vector<double> history;
    while (true) {
        history.clear();
        bool improved = false;
        for (int cycle = 0; cycle < tuning.num_cycle; ++cycle) {
            for (int i = 0; i < count; ++i) {
                if (progress && !progress->Tick(nullptr, -1.0)) return -99;
                QUV_nodeVal* value = net.GetNode(mapNodes[i])->GetValue();
                // A node with a single outcome has nothing to move to.
                if (net.GetNode(mapNodes[i])->GetDefinition()->GetNumberOfOutcomes() < 2) {
                    history.push_back(c.Value());
                    continue;
                }
                value->ClearEvidence();
                status = Evaluate(net, mapNodes[i], b);
                if (status != 0) return status;
                const int x = current[i];
                double u = rng_.Uniform();
                if (u == 0.0) u = 1e-11;
                if (u == 1.0) u = 0.99999999999;
                double others = 0.0;
                for (int k = 0; k < b.GetSize(); ++k) {
                    if (k != x) others += b[k];
                }
                int y = -1;
                double running = 0.0;
                for (int k = 0; k < b.GetSize(); ++k) {
                    if (k == x) continue;
                    running += b[k];
                    y = k;
                    if (running >= others * u) break;
                }
                // A state of probability zero is never a move, whatever the temperature.
                if (y >= 0 && b[y] > 0.0 && b[x] > 0.0) {
                    const double r = b[y] / b[x];
                    bool accept = r >= 1.00001;
                    if (!accept) accept = rng_.Uniform() < std::pow(r, 1.0 / temperature - 1.0);
                    if (accept) {
                        current[i] = y;
                        c.Multiply(b[y]);
                        c.Divide(b[x]);
                        if (c.Value() > 1.0) c = QUV_scaledProduct();
                        if (c.Ratio(best) > 1.00001) {
                            best = c;
                            bestStates = current;
                            improved = true;
                        }
                    }
                }
                history.push_back(c.Value());
                status = value->SetEvidence(current[i]);
                if (status != 0) return status;
            }
        }
        if (improved) {
            withoutBest = sinceReheat = 0;
        } else {
            ++withoutBest;
            ++sinceReheat;
        }
        if (!history.empty()) {
            const double top = best.Value();
            double total = 0.0, m1 = 0.0, m2 = 0.0;
            for (double q : history) total += std::exp((q - top) / temperature);
            for (double q : history) {
                const double p = std::exp((q - top) / temperature) / total;
                m1 += p * (top - q);
                m2 += p * (top - q) * (top - q);
            }
            const double heat = std::max(0.0, m2 - m1 * m1) / (temperature * temperature);
            if (heat > peakHeat) {
                peakHeat = heat;
                peakTemperature = temperature;
            }
        }
        temperature *= tuning.speed;
        if (sinceReheat >= tuning.i_reheat_steps) {
            temperature = tuning.k_reheat * (1.0 - best.Value()) + peakTemperature;
            if (temperature >= 1.0) temperature = tuning.t_init;
            sinceReheat = 0;
        }
        if (withoutBest > tuning.i_stop_steps) break;
    }
    mapStates.SetSize(count);
    for (int i = 0; i < count; ++i) mapStates[i] = bestStates[i];
    pMgivenE = best.Value();
    pE = probEvidence;
    return 0;
}
