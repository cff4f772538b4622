#pragma once

// Influence-diagram solution by best-policy search (algorithm code 1): the best alternative of the
// first decision without evidence, under the current evidence. It applies only when every parent of
// that decision is observed: it holds evidence, or likelihoods that leave one outcome possible (a
// one-hot likelihood counts as the outcome it keeps).
//
// A private copy is made into a Bayesian network: MAU nodes folded into their parents by their
// weights (weights that depend on the MAU's decision parents make those decisions parents of the
// weighted utilities, weighted alternative by alternative), all utilities merged into one utility
// node holding their sum (at most 20 parents), utilities turned into two-outcome chance nodes (first
// outcome = utility rescaled onto [0, 1]) and decisions into uniform parentless chance nodes. With the merged node
// observed at its first outcome, each later open decision, from the last, is fixed for every
// configuration of what was seen before it (earlier decisions included; only the nodes its choice can
// depend on) to its most probable outcome given that configuration. The first open decision's best
// alternative is the one of greatest expected utility given the evidence: its belief divided by its
// belief without the merged node observed, which carries how likely the alternative makes the evidence
// (needed only where evidence lies below the decision); an alternative the evidence rules out is never
// taken. Where evidence lies below a later open decision, fixing it would weigh the observations before
// it by how likely its chosen alternative makes the evidence: the answer is then policy evaluation's,
// on a copy of the caller's network. Ties go to the last alternative: scores within 1e-12 of the
// largest, relative to it, count as equal to it (a score is proportional to (EU - lowest total) /
// (highest total - lowest total), the merged utility rescaled onto [0, 1]), since equal expected
// utilities reach the beliefs with the rounding of the propagation; when only the lowest utility can
// happen, every alternative the evidence allows ties. The caller's targets play no part. Its value in the caller's network becomes the
// indicator of that alternative; every other value is left not valid.
//
// Solve: 0; -2 with "Can't solve this network using best policy algorithm: parent [X] of decision [D]
// holds no evidence" (every such parent named) when a parent of the first open decision is not
// observed (nothing but the log changes); -2 with "Cannot solve this network using SHACHTER's
// algorithm. Error while merging utility nodes (too many parents)" for more than 20 parents over all
// utility nodes; -2 with "Can't solve this network using best policy algorithm: every decision holds
// evidence" and "Error when running Shachter's algorithm" when no decision is open; -2 when a later
// decision would be fixed for more than 1,000,000 configurations of what it observes (the log names
// it); the status of a failed belief update, logged the same way. A configuration whose update finds
// it impossible (-43, or a sampler's -5 when the join tree gives its evidence probability 0) is
// passed over; a sampler's -5 on evidence that can happen is a failure. The log entries of the
// updates are passed on, except those of configurations passed over. Two decisions without a path
// between them get an arc in the caller's network, which stays ("Temporal order assumed" warning).

#include <vector>

#include "core/array.h"
#include "core/network.h"
#include "decisions/kept_likelihoods.h"

class QUV_shachterSolver {
public:
    QUV_shachterSolver() = default;
    QUV_shachterSolver(const QUV_shachterSolver&) = delete;
    QUV_shachterSolver& operator=(const QUV_shachterSolver&) = delete;

    // Called once per object.
    int Solve(QUV_network& net);

    // Whether the evidence of net is impossible, after an update returned status. The exact algorithms
    // say so with -43. A sampler returns -5 for impossible evidence and also when its weights collapse
    // on evidence that is merely rare: its -5 counts only when the join tree finds the probability of
    // the evidence to be zero, not merely below the smallest double.
    static bool IsImpossibleEvidence(QUV_network& net, int status);

private:
    // Gives every MAU node with expressions the weights that its expressions amount to, one row per
    // configuration of its decision parents, and their constant terms as a utility of those decisions.
    // -2, logged, when an expression is not affine in the utility parents: the combination of expected
    // utilities is then no expected utility that the search could maximise.
    int LinearizeMauExpressions();
    // Folds every MAU node into its parents' tables, row by row of its decision parents when its
    // weights depend on them (its decisions then become parents of its parents). The status of an
    // arc that cannot be added.
    int FoldMauNodes();
    // -2 when the merged node cannot be made or would have more than 20 parents.
    int MergeUtilities();
    void Transform();
    int FixDecisions(int& best);
    // Makes the later decision d a function of the sequence nodes before it that its choice can depend
    // on (with the merged utility observed; the others' configurations would repeat the same choice):
    // for each of their configurations, the alternative most probable given it. The status of a failed
    // update; -2 above 1,000,000 configurations.
    int FixByObservation(int d);

    // Whether evidence (an entered outcome or likelihoods, not the merged utility's) lies below the
    // decision in the working copy: how likely it is then depends on the alternative.
    bool EvidenceBelow(int d);
    // The first open decision's best alternative as policy evaluation values them, on a copy of the
    // caller's network: where evidence lies below a later open decision, fixing that decision weighs
    // the observations before it by how likely its chosen alternative makes the evidence, where policy
    // evaluation takes its alternatives as equally likely.
    int ChooseByPolicyEvaluation(int& best);

    QUV_keptLikelihoods likelihoods_;
    // The lowest and highest entry of the merged utility table before it is rescaled onto [0, 1].
    double utilityLow_ = 0.0;
    double utilityHigh_ = 0.0;
    QUV_network* network = nullptr;
    QUV_network workingCopy;
    QUV_intArray openDecisions;
    int mergedUtility = -1;
    QUV_intArray decisionSequence;
    QUV_intArray assumedOrderArcs;
};
