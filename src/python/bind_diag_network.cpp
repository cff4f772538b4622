// `DiagNetwork`: troubleshooting over a diagnostic network, and the ordering of its results.

#include "python/bind_diag_network.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "core/numeric.h"
#include "decisions/diag_network.h"
#include "definitions/disc_def.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "python/enums.h"
#include "python/py_network.h"
#include "python/wrapper_core.h"

namespace py = pybind11;

namespace {

// Probability of a fault whose node has no valid value: in `update` (sorted as -1.0) and in `get_fault`.
constexpr double kUpdateNoValue = 1.1125369292536007e-307;
// Deliberately a different number from kUpdateNoValue. TestClass and SortFaults recognise the
// missing value by exact comparison with kUpdateNoValue, so a record made with this mark would be
// sorted as an ordinary tiny probability. Both numbers are also spelled out in the Python docs
// below and have to change together with them.
constexpr double kGetFaultNoValue = 2.2250738585072014e-308;

// Access without the structure check, for restart and for the settings (algorithms, d-separation,
// ratio, past observations). Restart has to come through here: Session refuses a changed network,
// which is the very state restart is called to leave.
QUV_diagNetwork& Diag(PyDiagNetwork& self) {
    if (!self.diagnosis) RaiseNullObject();
    return *self.diagnosis;
}

// The diagnostic network for a call that reads or changes its faults, tests or observations: -2 under
// the call's context once a node was added, deleted, replaced or reshaped, until `restart`; the text
// says so, since nothing else tells this refusal from the others that give -2.
QUV_diagNetwork& Session(PyDiagNetwork& self, const char* context) {
    // The null check in Diag comes first, so a wrapper without a diagnosis raises the null-object
    // error before IsStructureCurrent is called on it.
    QUV_diagNetwork& diag = Diag(self);
    if (!diag.IsStructureCurrent()) {
        RaiseError(-2, context,
                   "The network changed since the diagnosis was built or last restarted; restart() brings the "
                   "diagnosis up to date");
    }
    return diag;
}

// Guards the direct subscripts of GetFaults() in the callers, which have no bounds check of their
// own. With 3 faults, indices 0 to 2 pass and 3 is refused with the text "0..2"; with no faults at
// all, each index is refused. The code is -4, unlike the -2 for a changed network, so a caller can
// tell them apart.
void FaultIndexValidation(QUV_diagNetwork& diag, int index) {
    if (index < 0 || index >= diag.GetFaultCount()) {
        RaiseCheck(-4, "Invalid fault index " + std::to_string(index) + "; valid indices are 0.." +
                           std::to_string(diag.GetFaultCount() - 1));
    }
}

// The index must be valid already: Update counts through the fault list and get_fault validates
// first. The is_pursued flag is not set here; each caller fills it in afterwards from the pursued
// list.
PyFaultInfo MakeFaultInfo(QUV_diagNetwork& diag, int index, double noValue) {
    PyFaultInfo info;
    const QUV_diagFault& fault = diag.GetFaults()[index];
    info.index = index;
    info.node = fault.node;
    info.outcome = fault.outcome;
    double p = 0.0;
    // Status 0 means that p was filled in. With another status p is disregarded and the caller's
    // mark is reported, so a missing value cannot be mistaken for a real probability of 0.
    info.probability = diag.GetFaultProbability(index, p) == 0 ? p : noValue;
    return info;
}

// Turns one ranking record into the Python result. The node handle is passed separately because
// the two callers find it in different places: Update takes it from the list of unperformed tests
// for the ranking, and from the record itself for past observations.
PyObservationInfo MakeObservationInfo(QUV_diagNetwork& diag, const QUV_diagTestInfo& record, int node) {
    PyObservationInfo info;
    info.node = node;
    // A negative entropy means that there is none to show, and the strength stands in for it.
    // Entropy 0.3 with strength -0.7 gives measure 0.3 and info_gain -0.7; entropy -1 with
    // strength 0.2 gives 0.2 for both. A NaN entropy fails the comparison too and gives the
    // strength.
    info.measure = record.entropy >= 0.0 ? record.entropy : record.strength;
    info.cost = record.cost;
    info.info_gain = record.strength;
    // The block's own geometry: the test's outcome probabilities, then the pursued fault states under
    // each outcome. An equation test is ranked over the intervals of its discretized copy, which its
    // definition does not report as outcomes.
    const long long priorsAt = record.testProbsOffset;
    // The offsets cut one shared array into adjoining ranges: the priors end where the posteriors
    // begin, and the posteriors end where the measures begin. With offsets 10, 13 and 19, entries
    // 10 to 12 are three outcome probabilities, and entries 13 to 18 are the posteriors, two for
    // each outcome.
    const long long posteriorsAt = record.faultProbsOffset;
    const long long end = record.measuresOffset;
    const std::vector<double>& details = diag.GetDetails();
    // The iterators below need offsets that ascend from 0 and stay within the array. Since they
    // are checked to ascend, comparing the last one with the size bounds all three. Equal offsets
    // are allowed and give an empty list.
    if (priorsAt < 0 || posteriorsAt < priorsAt || end < posteriorsAt ||
        end > static_cast<long long>(details.size())) {
        // A record without a usable block still counts as a result: node, measure, cost and
        // info_gain are set by now, and the two probability lists stay empty.
        return info;
    }
    info.observation_priors.assign(details.begin() + priorsAt, details.begin() + posteriorsAt);
    info.fault_posteriors.assign(details.begin() + posteriorsAt, details.begin() + end);
    return info;
}

// Test order: ordinary values by magnitude, largest first; then the no-value mark, the not-available
// mark, NaN.
int TestClass(double x) {
    // NaN equals nothing, so without this line it would fall through to class 0. There the
    // comparison by magnitude is false in both directions against each number, which is no
    // consistent order, and std::stable_sort requires one.
    if (std::isnan(x)) return 3;
    // This mark and the next are compared exactly, not within a tolerance: they are fixed
    // constants, and a tolerance around kUpdateNoValue would also catch a true gain of 0.
    if (x == QUV_NOT_AVAILABLE_VALUE) return 2;
    if (x == kUpdateNoValue) return 1;
    return 0;
}

// Sorts by class first and by magnitude within class 0. Gains 0.2, no-value, -0.9, 0.5 come out as
// -0.9, 0.5, 0.2, no-value. The sort is stable, so tests of equal magnitude keep the order in
// which the diagnosis lists them, and repeated updates do not shuffle them.
void SortTests(std::vector<PyObservationInfo>& tests) {
    std::stable_sort(tests.begin(), tests.end(), [](const PyObservationInfo& a, const PyObservationInfo& b) {
        const int ca = TestClass(a.info_gain);
        const int cb = TestClass(b.info_gain);
        if (ca != cb) return ca < cb;
        // Two entries of the same special class compare as equal and keep their order. Magnitudes
        // are compared just for ordinary values, which also keeps NaN out of the comparison.
        return ca == 0 && std::fabs(a.info_gain) > std::fabs(b.info_gain);
    });
}

// The tie-breaks read is_pursued, so the pursued flags have to be set before this runs. Sorting
// also ends the match between position and fault index; afterwards a fault is identified by its
// index field.
void SortFaults(std::vector<PyFaultInfo>& faults) {
    // The no-value mark is a tiny positive number and would sort ahead of a fault with probability
    // exactly 0. Mapped to -1.0 it falls below each real probability, so faults with no known
    // value come last. The stored probability itself keeps the mark.
    auto key = [](const PyFaultInfo& f) { return f.probability == kUpdateNoValue ? -1.0 : f.probability; };
    std::stable_sort(faults.begin(), faults.end(), [&](const PyFaultInfo& a, const PyFaultInfo& b) {
        // Equal probabilities are settled by the pursued flag, then by node handle, then by
        // outcome. Two faults at 0.4, one unpursued on node 2 and one pursued on node 5, list node
        // 5 first; if neither is pursued, node 2 leads.
        if (key(a) != key(b)) return key(a) > key(b);
        if (a.is_pursued != b.is_pursued) return a.is_pursued;
        if (a.node != b.node) return a.node < b.node;
        return a.outcome < b.outcome;
    });
}

// Why the ranking refused to run when the engine says nothing: a mandatory observation still missing,
// or no fault pursued.
std::string UpdateRefusal(const QUV_network& net, QUV_diagNetwork& diag, int status) {
    // Status -51 alone does not settle the reason: if the search finds no decision or utility
    // node, control goes on to the checks below instead of naming a wrong cause.
    if (status == -51) {
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            if (QUV_network::IsDecisionDiagramType(net.GetNode(h)->GetDefinition()->GetType())) {
                return "Node '" + NodeIdText(*net.GetNode(h)) +
                       "' is a decision or utility: diagnosis needs a Bayesian network of chance nodes";
            }
        }
    }
    // The first such node in network order is named, even if several are missing. This is looked
    // at before the pursued faults, so when both conditions hold the message asks for the
    // observation first.
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        const QUV_node& node = *net.GetNode(h);
        if (node.GetDiagType() == 1 && node.IsMandatory() && !node.GetValue()->HasEvidence()) {
            return "The mandatory observation '" + NodeIdText(node) + "' is not made yet";
        }
    }
    if (diag.GetPursuedFaults().GetSize() == 0) return "No fault is pursued";
    // Tested after the two conditions above, which the user can correct directly. The status is
    // the only sign of impossible evidence here, whereas those conditions are read from the state
    // of the network and the diagnosis.
    if (status == -43) {
        return "A belief update of the ranking found every potential zero: the evidence is impossible";
    }
    // What its working networks said: the update that ran out of memory or outgrew its limit, and why.
    if (const std::string& failure = diag.GetRankingFailure(); !failure.empty()) return failure;
    // Reached when no specific cause was recognised and the ranking left no text of its own, so
    // that the exception never carries an empty explanation.
    return "A belief update of the ranking failed";
}

// Runs in a fixed order: refuse a changed structure, refresh the fault beliefs, rank the tests,
// then copy the outcome into plain result objects. Copying comes last because the faults, records
// and details are read from the diagnosis after ranking, and a failed ranking raises before a
// result is built.
PyDiagResults Update(PyDiagNetwork& self) {
    constexpr const char* kContext = "DiagNetwork.Update ComputeTestStrengths";
    QUV_diagNetwork& diag = Session(self, kContext);
    // The ranking and the fault probabilities reported below both rest on the beliefs under the
    // present evidence, so these are refreshed before anything is measured. Evidence may have been
    // entered through the Network itself since the previous update.
    diag.UpdateFaultBeliefs();
    RaiseOnLoggedStatus(
        *self.network, kContext,
        [&] {
            // Memory exhaustion is caught inside the callback, where the diagnosis can still say
            // which step it had reached. The helper in the handler has to throw, since the
            // callback has no status to return after it.
            try {
                return diag.Update();
            } catch (const std::bad_alloc&) {
                RaiseMemoryExhausted(kContext, std::string("the ranking ") + diag.GetRankingStep());
            }
        },
        [&](int status) { return UpdateRefusal(*self.network, diag, status); });
    PyDiagResults results;
    // Faults are added in index order, so until the sort results.faults[i] is fault i. The loop
    // over the pursued faults depends on that to set its flags by subscript.
    for (int i = 0; i < diag.GetFaultCount(); ++i) results.faults.push_back(MakeFaultInfo(diag, i, kUpdateNoValue));
    for (int i : diag.GetPursuedFaults()) {
        // The pursued list survives a restart while the fault list is rebuilt, so an index in it
        // need not fit the present faults. The check keeps such an index from writing outside the
        // vector.
        if (diag.IsFaultIndexValid(i)) results.faults[static_cast<size_t>(i)].is_pursued = true;
    }
    // The two lists are parallel: record i holds the measures of test i. The loop stops at the
    // shorter one, so a test without a record is left out and not read past the end.
    const QUV_intArray& tests = diag.GetUnperformedTests();
    const std::vector<QUV_diagTestInfo>& records = diag.GetTestResults();
    for (int i = 0; i < tests.GetSize() && i < static_cast<int>(records.size()); ++i) {
        // A test that cannot be performed at the current evidence (its cost is "not available") is
        // no test to recommend.
        if (records[i].node == -1) continue;
        // The handle comes from the list of tests, at the same position as the record; the
        // record's own node field served just now to detect a test that cannot be performed.
        results.observations.push_back(MakeObservationInfo(diag, records[i], tests[i]));
    }
    SortTests(results.observations);
    // Has to follow the loop that set is_pursued, because pursued faults win ties, and the
    // subscripting by fault index, which is no longer valid once the order changes.
    SortFaults(results.faults);
    // Kept beside the list so that the two empty cases stay distinct: measuring was off, which
    // Python sees as None, or it was on and no observation has been made, which gives an empty
    // list.
    results.hasPastObservations = diag.IsPastObservationsMeasureEnabled();
    if (results.hasPastObservations) {
        for (const QUV_diagTestInfo& record : diag.GetPastObservations()) {
            // Past observations have no parallel list of handles, so the record's own node is
            // used. They share the sort order of the unperformed tests, which lets the two lists
            // be compared side by side.
            results.pastObservations.push_back(MakeObservationInfo(diag, record, record.node));
        }
        SortTests(results.pastObservations);
    }
    return results;
}

// Decided by the class of the node's definition, so classes derived from QUV_discDef count as
// well. dynamic_cast on a pointer yields null for another kind and does not throw, which makes the
// test usable on any node.
bool IsDiscrete(const QUV_node& node) {
    return dynamic_cast<const QUV_discDef*>(node.GetDefinition()) != nullptr;
}

// The node of an observation, checked for its kind before any outcome is looked up: an equation or
// utility node has no outcomes, so an outcome check would refuse it for the wrong reason.
void ObservationNodeValidation(PyDiagNetwork& self, int node) {
    // The handle is validated before the definition is read, so an unknown handle is reported as
    // such and not as a node of the wrong kind.
    const QUV_node& n = NodeHandleValidation(self.network, node);
    if (!IsDiscrete(n)) {
        RaiseError(-51, "DiagNetwork.InstantiateObservation", NodeKindText(n) + ", which cannot be observed here");
    }
}

// The same for a fault named by an outcome identifier or read as one: an equation node's faults are
// the sides of its nominal range, which have no identifiers, and other kinds without outcomes have no
// faults.
void FaultOutcomeIdValidation(PyDiagNetwork& self, int node, const char* context) {
    // Here too the handle check comes first. The equation test then precedes the general one: an
    // equation node is not discrete either, and the later message would deny that it has faults,
    // while it does have them, as outcomes -1 and 1.
    const QUV_node& n = NodeHandleValidation(self.network, node);
    if (QUV_diagEquationOf(n) != nullptr) {
        RaiseError(-51, context,
                   NodeKindText(n) + ", whose faults have no outcome identifiers: they are outcome -1 (below its "
                                     "nominal range) and 1 (above it)");
    }
    if (!IsDiscrete(n)) RaiseError(-51, context, NodeKindText(n) + ", which has no outcomes to be faults");
}

// The overloads that take identifiers end here as well, so the checks and messages exist once. The
// order decides which error is seen: changed structure, then unknown handle or wrong kind, then
// outcome out of range, and last a refusal by the diagnosis itself.
void InstantiateObservation(PyDiagNetwork& self, int node, int outcome) {
    QUV_diagNetwork& diag = Session(self, "DiagNetwork.InstantiateObservation");
    ObservationNodeValidation(self, node);
    // Returns the validated node, which the message callback captures by reference. The callback
    // runs within the RaiseOnLoggedStatus call, so the reference does not outlive this function.
    const QUV_node& n = OutcomeIndexValidation(self.network, node, outcome);
    RaiseOnLoggedStatus(
        *self.network, "DiagNetwork.InstantiateObservation",
        [&] { return diag.InstantiateObservation(node, outcome); },
        [&](int status) {
            // At this point -4 comes from the diagnosis and not from an identifier lookup, since
            // node and outcome were validated above. It therefore gets its own text, as the
            // generic refusal would hide that the node's outcome already follows from other
            // evidence.
            if (status == -4) {
                return "Node '" + NodeIdText(n) +
                       "' holds evidence that other observations imply: it is observed already";
            }
            return status == -51 ? NodeKindText(n) + ", which cannot be observed here"
                                 : "Node '" + NodeIdText(n) + "' refused the observation";
        });
}

// Any existing node gets as far as the diagnosis, with no check of its kind: a node that could not
// be observed holds no observation, and the refusal below says so for it too.
void ReleaseObservation(PyDiagNetwork& self, int node) {
    QUV_diagNetwork& diag = Session(self, "DiagNetwork.ReleaseObservation");
    const QUV_node& n = NodeHandleValidation(self.network, node);
    RaiseOnLoggedStatus(
        *self.network, "DiagNetwork.ReleaseObservation", [&] { return diag.ReleaseObservation(node); },
        [&](int) { return "Node '" + NodeIdText(n) + "' holds no observation to release"; });
}

// The outcome is passed on without a range check because an equation node has a fault at outcome
// -1, which OutcomeIndexValidation would be the wrong test for. The diagnosis itself decides
// whether the pair is a fault.
int GetFaultIndex(PyDiagNetwork& self, int node, int outcome) {
    const int index = Session(self, "DiagNetwork.GetFaultIndex").GetFaultIndex(node, outcome);
    if (index < 0) {
        // A negative index is an error code and is raised unchanged. The node is looked up again
        // just for the text: a null pointer means that the handle was wrong, otherwise the node
        // exists and the outcome is not one of its faults.
        const QUV_node* n = self.network->GetNode(node);
        RaiseError(index, "DiagNetwork.GetFaultIndex",
                   n ? "Outcome " + std::to_string(outcome) + " of node '" + NodeIdText(*n) + "' is no fault"
                     : "Handle " + std::to_string(node) + " names no node");
    }
    return index;
}

void SetEntropyCostRatio(PyDiagNetwork& self, double ratio) {
    QUV_diagNetwork& diag = Diag(self);
    // A NaN ratio would turn every strength into NaN.
    if (!(ratio > 0.0)) {
        // The condition is written as "not above 0" because comparisons with NaN are false: ratio
        // <= 0.0 would let NaN through, while the negated form refuses it along with 0 and
        // negative numbers. Raising here leaves the stored ratio as it was.
        RaiseError(1, "DiagNetwork.SetEntropyCostRatio",
                   "The ratio " + FormatNumber(ratio) + " must be a number above 0");
    }
    // Ratio and maximum are set in one call and keep a fixed proportion, so a ratio of 0.5 sets
    // the maximum to 5. A maximum that was in force before is overwritten.
    diag.SetEntropyCostRatio(ratio, 10.0 * ratio);
}

}  // namespace

const char* ClassDoc(Of<PyDiagNetwork>) {
    return R"doc(Wrapper for diagnostic Bayesian networks

Troubleshooting over a Network whose nodes carry diagnostic roles (set_node_diag_type): fault
nodes with fault outcomes (set_fault_outcome), observation nodes that are tests (set_ranked, with
costs from set_node_cost), and auxiliary nodes. It keeps the list of faults, the faults pursued
(at first the most likely one) and the tests not yet performed, and ranks those tests by what they
are expected to tell about the pursued faults against their cost. Troubleshooting goes: update,
perform the best test, instantiate_observation with its result, update again.

The diagnosis works on the Network it was made from, which it keeps alive; evidence it enters is
that network's evidence. After nodes, arcs, cost arcs, outcome counts, tables, fault marks or
diagnostic roles (set_node_diag_type, set_ranked) change, its calls refuse (-2) until restart.

Constructors:
    DiagNetwork(network): a diagnosis over the network, pursuing its most likely fault.
    DiagNetwork(other): a second diagnosis over the same network, with a copy of the other's
        state, pursuing the most likely fault.

Example:
    diagnosis = DiagNetwork(net)
    results = diagnosis.update()
    for fault in results.faults:
        print(net.get_node_id(fault.node), fault.outcome, fault.probability)
    diagnosis.instantiate_observation("Lights", "off"))doc";
}

// Both constructors fill the same fields and finish by choosing a pursued fault. They differ in
// the source of the state: the first builds it from the network, the second takes it from another
// diagnosis.
void AddConstructors(Of<PyDiagNetwork>) {
    BoundClass<PyDiagNetwork>()
        .def(py::init([](PyNetwork& network) {
            // Held by a unique_ptr from the start, so an exception in a later step, such as
            // building the diagnosis, releases what was made so far and Python receives no
            // half-built object.
            auto self = std::make_unique<PyDiagNetwork>();
            // The registered Python object of this very Network, not a copy.
            self->networkRef = py::cast(&network, py::return_value_policy::reference);
            // A plain pointer into the Python-owned Network, with no ownership of its own. It
            // stays valid because networkRef, set just above, holds a reference to that Python
            // object; dropping that reference would leave this pointer and the diagnosis dangling.
            self->network = &network.net;
            self->diagnosis = std::make_unique<QUV_diagNetwork>(network.net);
            self->diagnosis->PursueMostLikelyFault();
            return self;
        }))
        .def(py::init([](PyDiagNetwork& other) {
            // Going through Diag makes a source without a diagnosis raise the null-object error.
            // The structure check is not applied here, so copying is not refused on account of a
            // changed network.
            QUV_diagNetwork& source = Diag(other);
            auto self = std::make_unique<PyDiagNetwork>();
            // Both wrappers hold the same Python Network, which lives until the last of them is
            // gone. Evidence entered through one is therefore evidence for the other too, although
            // each has its own diagnosis object.
            self->networkRef = other.networkRef;
            self->network = other.network;
            // The QUV_diagStateCopy argument is an empty tag that selects the constructor taking
            // over the source's state.
            self->diagnosis = std::make_unique<QUV_diagNetwork>(source, QUV_diagStateCopy{});
            self->detailedEntropy = other.detailedEntropy;
            // Done after the copy, so it replaces whatever the source was pursuing: if the source
            // pursues faults 2 and 3, the new diagnosis starts with the single most likely fault.
            self->diagnosis->PursueMostLikelyFault();
            return self;
        }));
}

// Overloads of one name are chosen by argument type, an int or a str for the node and for the
// outcome. All but the last of a group pass kDocBelow, and the last carries the text for the
// group. The lambdas that resolve identifiers call Session first, so that a changed network is
// reported ahead of an unknown identifier.
void AddMethods(Of<PyDiagNetwork>) {
    using W = PyDiagNetwork;
    auto cls = BoundClass<W>();
    cls.def("update", &Update, R"doc(Updates the diagnostic reasoning state

Updates the faults' probabilities under the network's evidence and ranks the tests not yet
performed (get_unperformed_observations: the ranked observation nodes without evidence when the
diagnosis was built or restarted, less those instantiated since, plus those released; a test given
evidence through Network.set_evidence stays among them and adds nothing) by what each is expected to
tell about the pursued faults against what it costs. A dynamic network is diagnosed as its unrolled
network: the evidence of every slice counts, and a plate node stands for its copy in slice 0.

Returns:
    DiagResults: observations, one ObservationInfo per test not yet performed that can be performed
    (a test whose cost is not available at the current evidence is left out), listed by the
    absolute value of info_gain, largest first (a test whose cost far outweighs what it tells comes
    before a cheap informative one: sort by info_gain itself to rank by worth); faults, one
    FaultInfo per fault, the most probable first; past_observations, when enabled
    (set_past_observations_measure_enabled), the same measures of the observations made, else None.

Raises:
    TOLVAException: -2 when no fault is pursued, when a mandatory observation is not made yet, or
        when the network changed since the diagnosis was built (restart first); -43 for evidence
        that cannot happen; -51 for an influence diagram. The message says which.

Example:
    results = DiagNetwork(net).update()
    best = max(results.observations, key=lambda o: o.info_gain, default=None)
    net.get_node_id(best.node)      # the test to perform next (None: no test can be performed))doc")
        .def(
            "restart", [](W& self) { Diag(self).Restart(); }, R"doc(Restarts diagnostic inference

Clears all evidence of the network and the records of the tests, and rebuilds the faults, the
default observations and the tests to perform from the network as it now is, its diagnostic roles
read afresh; the pursued faults stay. Call it after the network's structure or roles changed.)doc")
        .def(
            "get_multi_fault_algorithm",
            [](W& self) {
                // The diagnosis stores the algorithm as an int, and the cast gives it its Python
                // enumeration type. The enumerators therefore have to keep the same numbers as the
                // codes of the diagnosis.
                return static_cast<Wrp::MultiFaultAlgorithmType>(Diag(self).GetMultiFaultAlgorithm());
            },
            R"doc(Gets current multi-fault reasoning algorithm

Returns:
    MultiFaultAlgorithmType: the measure used to rank tests while faults of several nodes are
    pursued (MAX_PROB_CHANGE by default).)doc")
        .def(
            "set_multi_fault_algorithm",
            [](W& self, Wrp::MultiFaultAlgorithmType type) {
                // The code is not checked on this side: the diagnosis refuses one it does not
                // know, and the status becomes the exception. Diag suffices here, because the
                // choice of a measure does not depend on the fault list.
                RaiseOnStatus(Diag(self).SetMultiFaultAlgorithm(static_cast<int>(type)),
                              "DiagNetwork.SetMultiFaultAlgorithm");
            },
            R"doc(Sets multi-fault reasoning algorithm

Args:
    type (MultiFaultAlgorithmType): the measure used to rank tests while faults of several nodes are
        pursued.

Raises:
    TOLVAException: -2 for a code that is no such measure; the setting is then unchanged.)doc", py::arg("type"))
        .def(
            "get_single_fault_algorithm",
            [](W& self) {
                return static_cast<Wrp::SingleFaultAlgorithmType>(Diag(self).GetSingleFaultAlgorithm());
            },
            R"doc(Gets current reasoning algorithm

Returns:
    SingleFaultAlgorithmType: the measure used to rank tests while one fault is pursued
    (PROB_CHANGE by default).)doc")
        .def(
            "set_single_fault_algorithm",
            [](W& self, Wrp::SingleFaultAlgorithmType type) {
                // Handled like the multi-fault setting, but stored apart from it: changing one
                // leaves the other alone, and the number of pursued faults and their nodes decide
                // which of the two a ranking uses.
                RaiseOnStatus(Diag(self).SetSingleFaultAlgorithm(static_cast<int>(type)),
                              "DiagNetwork.SetSingleFaultAlgorithm");
            },
            R"doc(Sets single-fault reasoning algorithm

Chooses how tests are ranked while one fault is pursued: PROB_CHANGE (the default, how much the
test is expected to move the fault's probability), CROSSENTROPY (the expected drop of the fault's
entropy, in bits) or NORM_CROSSENTROPY (that drop relative to the fault's entropy).

Args:
    type (SingleFaultAlgorithmType): the measure.

Raises:
    TOLVAException: -2 for a code that is no such measure; the setting is then unchanged.)doc", py::arg("type"))
        .def(
            "get_d_sep", [](W& self) { return Diag(self).GetDSep(); }, R"doc(Gets d-separation state

Returns:
    bool: whether the ranking measures only the tests that lie below a pursued fault (False by
    default).)doc")
        .def(
            "set_d_sep", [](W& self, bool value) { Diag(self).SetDSep(value); }, R"doc(Sets d-separation state

With it on and some observation made, the fault probabilities are updated only for the faults
whose node lies above an observation made (for the first fault's node when no fault's does): the
others are not computed, and update reports their probability as 1.1125369292536007e-307
(get_fault as 2.2250738585072014e-308).

Args:
    value (bool): True to have the ranking measure only the tests that are descendants of a
        pursued fault's node (a shortcut for networks where tests lie below their faults), False to
        measure every test.)doc",
            py::arg("value"))
        .def(
            "set_detailed_entropy_enabled", [](W& self, bool enable) { self.detailedEntropy = enable; },
            R"doc(Enables or disables detailed entropy

Kept for compatibility: the setting is stored and read back, and changes nothing in the ranking.

Args:
    enable (bool): the setting.)doc", py::arg("enable"))
        .def(
            "is_detailed_entropy_enabled", [](W& self) { return self.detailedEntropy; },
            R"doc(Checks if detailed entropy mode is enabled

Returns:
    bool: the value last set with set_detailed_entropy_enabled (True by default); it changes
    nothing in the ranking.)doc")
        .def(
            "set_pursued_fault",
            [](W& self, int faultIndex) {
                QUV_diagNetwork& diag = Session(self, "DiagNetwork.SetPursuedFault");
                // Checked before the diagnosis sees the index, which gives -4 and the valid range
                // in the message. The list form below has no such check and reports a bad index as
                // -2.
                FaultIndexValidation(diag, faultIndex);
                RaiseOnStatus(diag.SetPursuedFault(faultIndex), "DiagNetwork.SetPursuedFault");
            },
            R"doc(Sets a pursued fault

Pursues one fault alone: the tests are ranked by what they tell about it (with the single-fault
measure).

Args:
    fault_index (int): the fault's index, from 0 (get_fault_count).

Raises:
    TOLVAException: -4 for an index out of range; -2 when the network changed since the diagnosis
        was built (restart first).)doc", py::arg("fault_index"))
        .def(
            "set_pursued_faults",
            [](W& self, const std::vector<int>& faultIndices) {
                QUV_intArray indices;
                VectorToIntArray(faultIndices, indices);
                QUV_diagNetwork& diag = Session(self, "DiagNetwork.SetPursuedFaults");
                // The whole list goes to the diagnosis in one call, which accepts or refuses it as
                // a unit. The reason is worked out only after a refusal, from the list that the
                // caller gave.
                RaiseOnLoggedStatus(
                    *self.network, "DiagNetwork.SetPursuedFaults",
                    [&] { return diag.SetPursuedFaults(indices); },
                    [&](int) {
                        // Finds the first bad index for the message: with 5 faults, [0, 7, 9]
                        // reports 7 and the range 0..4. If all indices are valid, the loop falls
                        // through and an empty list is the remaining reason.
                        for (int i : faultIndices) {
                            if (!diag.IsFaultIndexValid(i)) {
                                return "Fault index " + std::to_string(i) + " is out of range 0.." +
                                       std::to_string(diag.GetFaultCount() - 1);
                            }
                        }
                        return std::string("The list of faults to pursue is empty");
                    });
            },
            R"doc(Sets list of pursued faults

Pursues several faults together; faults of more than one node are ranked with the multi-fault
measure.

Args:
    fault_indices (list[int]): the faults' indices, from 0.

Raises:
    TOLVAException: -2 for an empty list, an index out of range, or a network changed since the
        diagnosis was built; the pursued faults are then unchanged.

Example:
    faults = diag.update().faults          # the most probable first
    diag.set_pursued_faults([f.index for f in faults[:2]]))doc", py::arg("fault_indices"))
        .def(
            "get_pursued_fault",
            [](W& self) { return Session(self, "DiagNetwork.GetPursuedFault").GetPursuedFault(); },
            R"doc(Gets pursued fault

Returns:
    int: the index of the pursued fault when exactly one is pursued, else -2.

Raises:
    TOLVAException: -2 when the network changed since the diagnosis was built (restart first).)doc")
        .def(
            "get_pursued_faults",
            [](W& self) {
                // The result is converted to a std::vector, which pybind11 turns into a new Python
                // list. Changing that list has no effect on the faults being pursued.
                return ToVector(Session(self, "DiagNetwork.GetPursuedFaults").GetPursuedFaults());
            },
            R"doc(Gets list of pursued faults

Returns:
    list[int]: the indices of the pursued faults. A new DiagNetwork pursues the most likely fault.

Raises:
    TOLVAException: -2 when the network changed since the diagnosis was built.)doc")
        .def(
            "get_fault_count",
            [](W& self) { return Session(self, "DiagNetwork.GetFaultCount").GetFaultCount(); },
            R"doc(Gets total number of faults

Returns:
    int: the number of faults: one per outcome marked as a fault (set_fault_outcome) of each fault
    node.

Raises:
    TOLVAException: -2 when the network changed since the diagnosis was built.)doc")
        .def(
            "get_unperformed_test_count",
            [](W& self) {
                return Session(self, "DiagNetwork.GetUnperformedTestCount").GetUnperformedTests().GetSize();
            },
            R"doc(Gets count of unperformed tests

Returns:
    int: the number of tests not yet performed (get_unperformed_observations).

Raises:
    TOLVAException: -2 when the network changed since the diagnosis was built.)doc")
        .def(
            "get_unperformed_observations",
            [](W& self) {
                return ToVector(Session(self, "DiagNetwork.GetUnperformedObservations").GetUnperformedTests());
            },
            R"doc(Gets list of unperformed observations

Returns:
    list[int]: the handles of the tests not yet performed: the ranked observation nodes without
    evidence when the diagnosis was built or restarted, less those instantiated since
    (instantiate_observation), plus those released (release_observation), in that order. Evidence
    entered through Network.set_evidence does not take a test off the list.

Raises:
    TOLVAException: -2 when the network changed since the diagnosis was built.)doc")
        .def(
            "get_unperformed_observation_ids",
            [](W& self) {
                const QUV_diagNetwork& diag = Session(self, "DiagNetwork.GetUnperformedObservationIds");
                // The unperformed tests are kept as handles and their identifiers are looked up at
                // the time of the call, so a renamed node appears under its present name.
                return HandlesToNodeIds(self.network, diag.GetUnperformedTests());
            },
            R"doc(Gets IDs of unperformed observations

Returns:
    list[str]: the identifiers of the tests not yet performed.

Raises:
    TOLVAException: -2 when the network changed since the diagnosis was built.)doc")
        .def("instantiate_observation", &InstantiateObservation, kDocBelow,
             py::arg("node_handle"), py::arg("outcome_index"))
        .def(
            "instantiate_observation",
            [](W& self, int node, const std::string& outcomeId) {
                // Called for its check alone, and the returned reference is dropped.
                // InstantiateObservation repeats it, but too late for this overload: the
                // identifier lookup would by then have run on the changed network and perhaps
                // raised another error.
                Session(self, "DiagNetwork.InstantiateObservation");
                // Has to precede OutcomeIdToIndex. An equation node has no outcome identifiers, so
                // the lookup would fail with -4 for an unknown identifier instead of -51 for a
                // node that cannot be observed.
                ObservationNodeValidation(self, node);
                InstantiateObservation(self, node, OutcomeIdToIndex(self.network, node, outcomeId));
            },
            kDocBelow, py::arg("node_handle"), py::arg("outcome_id"))
        .def(
            "instantiate_observation",
            [](W& self, const std::string& nodeId, const std::string& outcomeId) {
                Session(self, "DiagNetwork.InstantiateObservation");
                // The node identifier is resolved first because the kind check and the outcome
                // lookup both work on a handle. An unknown node is thus reported before anything
                // is said about its outcome.
                const int node = NodeIdToHandle(self.network, nodeId);
                ObservationNodeValidation(self, node);
                InstantiateObservation(self, node, OutcomeIdToIndex(self.network, node, outcomeId));
            },
            kDocBelow, py::arg("node_id"), py::arg("outcome_id"))
        .def(
            "instantiate_observation",
            [](W& self, const std::string& nodeId, int outcome) {
                Session(self, "DiagNetwork.InstantiateObservation");
                // No separate kind check is needed with an outcome index: nothing is looked up by
                // outcome here, and the called function checks the kind before the index.
                InstantiateObservation(self, NodeIdToHandle(self.network, nodeId), outcome);
            },
            R"doc(Instantiates an observation

Enters a test's result: the outcome becomes the node's evidence in the network, and the test
leaves the ones to perform.

Args:
    node_handle (int) / node_id (str): the observation node, by handle or by identifier.
    outcome_index (int) / outcome_id (str): the outcome seen, by index from 0 or by identifier.

Raises:
    TOLVAException: -3 for a node that does not exist; -51 for a node that cannot be observed
        here (an equation or utility node), before its outcome is looked at; -2 for an index out of range, or
        a network changed since the diagnosis was built; -4 for an outcome identifier the node
        does not have, or a node whose outcome other observations imply already; the network's
        refusal of the evidence otherwise.

Example:
    diagnosis.instantiate_observation("Lights", "off"))doc", py::arg("node_id"), py::arg("outcome_index"))
        .def("release_observation", &ReleaseObservation, kDocBelow, py::arg("node_handle"))
        .def(
            "release_observation",
            [](W& self, const std::string& nodeId) {
                // The structure check comes ahead of the identifier lookup, so a node deleted
                // since the last restart gives the advice to restart and not merely an unknown
                // identifier.
                Session(self, "DiagNetwork.ReleaseObservation");
                ReleaseObservation(self, NodeIdToHandle(self.network, nodeId));
            },
            R"doc(Releases an observation

Removes a test's result: the node's evidence is cleared and the test is to perform again.

Args:
    node_handle (int) / node_id (str): the observation node, by handle or by identifier.

Raises:
    TOLVAException: -3 for a node that does not exist; -2 for a node that holds no observation, or
        a network changed since the diagnosis was built.)doc", py::arg("node_id"))
        .def(
            "mandatories_instantiated",
            [](W& self) {
                return Session(self, "DiagNetwork.MandatoriesInstantiated").MandatoriesInstantiated();
            },
            R"doc(Checks if all mandatory observations are instantiated

Returns:
    bool: True when every mandatory observation (set_mandatory) holds evidence, as update requires.

Raises:
    TOLVAException: -2 when the network changed since the diagnosis was built.)doc")
        .def(
            "find_most_likely_fault",
            [](W& self) {
                // -2 without faults (or after a structure change, said as such): no index to answer.
                const int index = Session(self, "DiagNetwork.FindMostLikelyFault").FindMostLikelyFault();
                // A changed structure has already raised inside Session, so a negative value at
                // this point means that there is no fault to choose from. Raising keeps the
                // negative code from being used as an index, which Python would accept and count
                // from the end of a list.
                if (index < 0) {
                    RaiseError(index, "DiagNetwork.FindMostLikelyFault", "The network has no faults");
                }
                return index;
            },
            R"doc(Finds the most likely fault

Returns:
    int: the index of the fault of highest probability (the first on ties).

Raises:
    TOLVAException: -2 for a network without faults, or one changed since the diagnosis was built.)doc")
        .def("get_fault_index", &GetFaultIndex, kDocBelow, py::arg("node_handle"),
             py::arg("outcome_index"))
        .def(
            "get_fault_index",
            [](W& self, int node, const std::string& outcomeId) {
                Session(self, "DiagNetwork.GetFaultIndex");
                // Runs before the identifier is looked up, so an equation node gets the
                // explanation about outcomes -1 and 1 and not a complaint about an unknown
                // identifier.
                FaultOutcomeIdValidation(self, node, "DiagNetwork.GetFaultIndex");
                return GetFaultIndex(self, node, OutcomeIdToIndex(self.network, node, outcomeId));
            },
            kDocBelow, py::arg("node_handle"), py::arg("outcome_id"))
        .def(
            "get_fault_index",
            [](W& self, const std::string& nodeId, const std::string& outcomeId) {
                Session(self, "DiagNetwork.GetFaultIndex");
                const int node = NodeIdToHandle(self.network, nodeId);
                FaultOutcomeIdValidation(self, node, "DiagNetwork.GetFaultIndex");
                return GetFaultIndex(self, node, OutcomeIdToIndex(self.network, node, outcomeId));
            },
            kDocBelow, py::arg("node_id"), py::arg("outcome_id"))
        .def(
            "get_fault_index",
            [](W& self, const std::string& nodeId, int outcome) {
                Session(self, "DiagNetwork.GetFaultIndex");
                // FaultOutcomeIdValidation is left out on purpose when the outcome is a number: it
                // refuses equation nodes, whose faults can be asked for by the outcomes -1 and 1
                // and in no other way.
                return GetFaultIndex(self, NodeIdToHandle(self.network, nodeId), outcome);
            },
            R"doc(Gets index of a fault

Args:
    node_handle (int) / node_id (str): the fault node, by handle or by identifier.
    outcome_index (int) / outcome_id (str): the fault outcome, by index from 0 or by identifier.

Returns:
    int: the fault's index in the diagnosis.

Raises:
    TOLVAException: -3 for a node that does not exist; -51 for an outcome identifier of an
        equation node, whose faults are outcome -1 and 1; -4 for an outcome identifier the node
        does not have; -2 for an outcome that is no fault, or a network changed since the
        diagnosis was built.)doc", py::arg("node_id"), py::arg("outcome_index"))
        .def(
            "get_fault_node",
            [](W& self, int faultIndex) {
                QUV_diagNetwork& diag = Session(self, "DiagNetwork.GetFaultNode");
                // Must stay between Session and the subscript. Session makes sure that the fault
                // list matches the network, and this check that the index lies within that list.
                FaultIndexValidation(diag, faultIndex);
                return diag.GetFaults()[faultIndex].node;
            },
            R"doc(Gets fault node object

Args:
    fault_index (int): the fault's index, from 0.

Returns:
    int: the handle of the fault's node.

Raises:
    TOLVAException: -4 for an index out of range; -2 when the network changed since the diagnosis
        was built.)doc", py::arg("fault_index"))
        .def(
            "get_fault_node_id",
            [](W& self, int faultIndex) {
                QUV_diagNetwork& diag = Session(self, "DiagNetwork.GetFaultNodeId");
                FaultIndexValidation(diag, faultIndex);
                // The handle stored in the fault is validated like one from a caller, which yields
                // the node reference that the identifier is read from.
                return NodeIdText(NodeHandleValidation(self.network, diag.GetFaults()[faultIndex].node));
            },
            R"doc(Gets fault node ID

Args:
    fault_index (int): the fault's index, from 0.

Returns:
    str: the identifier of the fault's node.

Raises:
    TOLVAException: -4 for an index out of range; -2 when the network changed since the diagnosis
        was built.)doc", py::arg("fault_index"))
        .def(
            "get_fault_outcome",
            [](W& self, int faultIndex) {
                QUV_diagNetwork& diag = Session(self, "DiagNetwork.GetFaultOutcome");
                FaultIndexValidation(diag, faultIndex);
                // For a discrete node this is an index from 0, but for an equation node it can be
                // -1, so the result cannot be used as a subscript without knowing the kind of
                // node.
                return diag.GetFaults()[faultIndex].outcome;
            },
            R"doc(Gets fault outcome

Args:
    fault_index (int): the fault's index, from 0.

Returns:
    int: the index of the fault's outcome in its node (for an equation node, -1 below its nominal
    range and 1 above it).

Raises:
    TOLVAException: -4 for an index out of range; -2 when the network changed since the diagnosis
        was built.)doc", py::arg("fault_index"))
        .def(
            "get_fault_outcome_id",
            [](W& self, int faultIndex) {
                QUV_diagNetwork& diag = Session(self, "DiagNetwork.GetFaultOutcomeId");
                FaultIndexValidation(diag, faultIndex);
                const QUV_diagFault fault = diag.GetFaults()[faultIndex];
                // Equation faults are turned away before the outcome is used as an index, as their
                // outcome may be -1. The error then explains the lack of identifiers and does not
                // speak of a bad index.
                FaultOutcomeIdValidation(self, fault.node, "DiagNetwork.GetFaultOutcomeId");
                // The stored outcome is checked against the node's present outcomes, because it is
                // the subscript into the identifier array below.
                const QUV_node& node = OutcomeIndexValidation(self.network, fault.node, fault.outcome);
                const QUV_idArray* ids = node.GetDefinition()->GetOutcomeIds();
                // A definition may have no identifier array, and then the answer is an empty
                // string and no error. TextOrEmpty covers the other gap, an entry without text.
                return ids != nullptr ? TextOrEmpty(ids->At(fault.outcome)) : std::string();
            },
            R"doc(Gets fault outcome ID

Args:
    fault_index (int): the fault's index, from 0.

Returns:
    str: the identifier of the fault's outcome.

Raises:
    TOLVAException: -4 for an index out of range; -51 for a fault of an equation node, whose
        outcomes -1 and 1 have no identifiers; -2 when the network changed since the diagnosis
        was built.)doc", py::arg("fault_index"))
        .def(
            "get_fault",
            [](W& self, int faultIndex) {
                QUV_diagNetwork& diag = Session(self, "DiagNetwork.GetFault");
                FaultIndexValidation(diag, faultIndex);
                // Reads the probability as it stands, without a belief update, so evidence entered
                // since the last update or update_fault_beliefs is not reflected. The mark for a
                // missing value is the one for get_fault, not the one that update reports.
                PyFaultInfo info = MakeFaultInfo(diag, faultIndex, kGetFaultNoValue);
                // FindPosition gives a position in the pursued list, and position 0 is a hit,
                // hence the comparison with >= 0 and not a plain truth test.
                info.is_pursued = diag.GetPursuedFaults().FindPosition(faultIndex) >= 0;
                return info;
            },
            R"doc(Gets specific fault by index

Args:
    fault_index (int): the fault's index, from 0.

Returns:
    FaultInfo: its index, node, outcome, whether it is pursued, and its probability as the last
    update left it (2.2250738585072014e-308 when the node's value is not valid). Beliefs are not
    updated by this call.

Raises:
    TOLVAException: -4 for an index out of range; -2 when the network changed since the diagnosis
        was built.)doc", py::arg("fault_index"))
        .def("set_entropy_cost_ratio", &SetEntropyCostRatio, R"doc(Sets entropy/cost ratio

Sets how much a unit of cost weighs against what a test tells: a test's info_gain is its measure
minus the ratio times its cost. The maximum ratio is set to ten times it. Both are kept in the
network's user properties DIAG_alphaValue and DIAG_maxAlphaValue.

Args:
    entropy_cost_ratio (float): the ratio, above 0 (1 by default).

Raises:
    TOLVAException: 1 for a ratio that is not above 0 (NaN included); nothing is then stored.)doc",
             py::arg("entropy_cost_ratio"))
        .def(
            "get_entropy_cost_ratio", [](W& self) { return Diag(self).GetEntropyCostRatio(); },
            R"doc(Gets entropy/cost ratio

Returns:
    float: the weight of a unit of cost against what a test tells (1 by default).)doc")
        .def(
            "get_max_entropy_cost_ratio", [](W& self) { return Diag(self).GetMaxEntropyCostRatio(); },
            R"doc(Gets maximum entropy/cost ratio

Returns:
    float: the largest ratio (10 by default, ten times the ratio once one is set).)doc")
        .def(
            "update_fault_beliefs",
            [](W& self) { Session(self, "DiagNetwork.UpdateFaultBeliefs").UpdateFaultBeliefs(); },
            R"doc(Updates beliefs for fault nodes

Updates the network's beliefs, so that the faults' probabilities (get_fault) are current, without
ranking the tests.

Raises:
    TOLVAException: -2 when the network changed since the diagnosis was built.)doc")
        .def(
            "set_past_observations_measure_enabled",
            [](W& self, bool enable) { Diag(self).SetPastObservationsMeasureEnabled(enable); },
            R"doc(Enables or disables filling of past observations field during update

Args:
    enable (bool): True to have update also measure the observations already made (in
        DiagResults.past_observations); off by default.)doc", py::arg("enable"))
        .def(
            "is_past_observations_measure_enabled",
            [](W& self) { return Diag(self).IsPastObservationsMeasureEnabled(); },
            R"doc(Checks whether past observations field will be filled during update

Returns:
    bool: whether update measures the observations already made (False by default).)doc");
    // The copy module is refused in both forms, so a second diagnosis is made explicitly with
    // DiagNetwork(other). That constructor states what is shared, the network and its evidence,
    // and what is chosen anew, the pursued fault.
    cls.def("__copy__", &refuse_copy);
    cls.def("__deepcopy__", &refuse_deepcopy, py::arg("memo"));
}
