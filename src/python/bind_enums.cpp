/*
 * Registers the integer enumerations that the Python module offers for node kinds, inference
 * algorithms, node roles, test ranking and case evidence. Each `py::enum_` is a temporary: its
 * chained `value` calls add the members, and the finished type stays with the module. The numbers
 * come from the `Wrp` enumerators, so none is repeated here. A binding that uses one of these
 * types as a default argument has to be registered after this function has run, because pybind11
 * converts defaults at registration.
 */
#include "python/bind_enums.h"

#include "python/enums.h"

namespace py = pybind11;

// Integer enumerations: members convert to and compare equal with their int values, but support no
// arithmetic and stay inside their enumeration (no export into the module).
void BindModuleEnums(py::module_& m) {
    // The Wrp enumerations are unscoped, and that is what lets pybind11 compare members with plain
    // ints: `net.get_node_type(n) == NodeType.CPT` works although the left side is an int. With an
    // `enum class` the same test would be False. Registering one member name twice in a type
    // throws while the module is being imported.
    py::enum_<Wrp::NodeType>(m, "NodeType", R"doc(The kind of a node, as add_node and set_node_type take it

get_node_type and set_node_type use the same codes as plain integers. Two kinds have no member:
274 (noisy-adder) and 50 (CAST), reached as set_node_type(node, 274) and set_node_type(node, 50).
CPT and TRUTH_TABLE hold a table per parent configuration (a truth table a 1 in each row),
NOISY_MAX and DEMORGAN parameters per parent, DECISION a choice, UTILITY a utility table, MAU a
utility that combines its utility parents (by weights or expressions), EQUATION a continuous
variable given by an equation.

Example:
    net.add_node(NodeType.CPT, "Rain"))doc")
        .value("CPT", Wrp::CPT, "Conditional probability table node")
        .value("TRUTH_TABLE", Wrp::TRUTH_TABLE, "Truth table node")
        .value("DECISION", Wrp::DECISION, "Decision node")
        .value("UTILITY", Wrp::UTILITY, "Utility node")
        .value("MAU", Wrp::MAU, "Multi-attribute utility node")
        .value("NOISY_MAX", Wrp::NOISY_MAX, "Noisy-MAX node")
        .value("EQUATION", Wrp::EQUATION, "Equation-based node")
        .value("DEMORGAN", Wrp::DEMORGAN, "DeMorgan logic node");

    py::enum_<Wrp::BayesianAlgorithmType>(m, "BayesianAlgorithmType", R"doc(The algorithm update_beliefs uses on a Bayesian network

Set with Network.set_bayesian_algorithm. LAURITZEN (the default) is exact, over join trees; PEARL
is exact message passing on singly connected networks only; LBP is loopy belief propagation
(propagation_length passes, a field of get_epis_params()). The others sample get_sample_count()
times: HENRION is probabilistic logic sampling (samples that disagree with the evidence are
dropped), L_SAMPLING and HEURISTIC_IMPORTANCE are likelihood weighting, SELF_IMPORTANCE
re-estimates its importance tables from its own samples, BACK_SAMPLING draws the parents of
observed nodes backwards from the evidence, AIS_SAMPLING learns its importance tables first and
EPIS_SAMPLING takes them from a short loopy propagation. Three exact algorithms have no member:
BayesianAlgorithmType(10) (clique potentials), (11) and (12) (relevance decomposition).

Example:
    net.set_bayesian_algorithm(BayesianAlgorithmType(10)))doc")
        .value("LAURITZEN", Wrp::LAURITZEN, "Lauritzen's exact inference algorithm")
        .value("HENRION", Wrp::HENRION, "Henrion's algorithm")
        .value("PEARL", Wrp::PEARL, "Pearl's exact algorithm")
        .value("L_SAMPLING", Wrp::L_SAMPLING, "Likelihood sampling")
        .value("SELF_IMPORTANCE", Wrp::SELF_IMPORTANCE, "Self importance sampling")
        .value("HEURISTIC_IMPORTANCE", Wrp::HEURISTIC_IMPORTANCE, "Heuristic importance sampling")
        .value("BACK_SAMPLING", Wrp::BACK_SAMPLING, "Backward sampling algorithm")
        .value("AIS_SAMPLING", Wrp::AIS_SAMPLING, "Adaptive Importance Sampling algorithm")
        .value("EPIS_SAMPLING", Wrp::EPIS_SAMPLING, "Evidence Pre-propagation Importance Sampling")
        .value("LBP", Wrp::LBP, "Loopy Belief Propagation algorithm");

    // The choice changes what a caller reads back, not just the speed. With three alternatives of
    // which the second is best, FIND_BEST_POLICY gives the first decision the values 0, 1, 0,
    // which are not utilities; POLICY_EVALUATION gives values indexed by decisions and
    // observations.
    py::enum_<Wrp::InfluenceDiagramAlgorithmType>(m, "InfluenceDiagramAlgorithmType", R"doc(The algorithm update_beliefs uses on an influence diagram

Set with Network.set_influence_diagram_algorithm. POLICY_EVALUATION (the default) gives every
node its value indexed by the decisions and observations it depends on; FIND_BEST_POLICY computes
only the best alternative of the first decision without evidence, given as that decision's value:
an indicator, 1 at the best alternative and 0 elsewhere.)doc")
        .value("POLICY_EVALUATION", Wrp::POLICY_EVALUATION, "Influence diagram policy evaluation")
        .value("FIND_BEST_POLICY", Wrp::FIND_BEST_POLICY, "Policy search algorithm");

    // The roles combine two choices: which parent state acts, and whether it raises or lowers the
    // probability. The Python name and the enumerator are separate arguments that the compiler
    // does not compare, so a mismatched pair would build and quietly turn an effect around, for
    // instance a cause into an inhibitor.
    py::enum_<Wrp::DeMorganParentType>(m, "DeMorganParentType", R"doc(The role of a parent of a DeMorgan node

Set with Network.set_de_morgan_parent_type. CAUSE (a new parent's role) and BARRIER raise the
node's probability of True, when the parent is True and False respectively; INHIBITOR and
REQUIREMENT lower it, when the parent is True and False respectively.)doc")
        .value("INHIBITOR", Wrp::INHIBITOR, "Inhibitor logic parent")
        .value("REQUIREMENT", Wrp::REQUIREMENT, "Requirement logic parent")
        .value("CAUSE", Wrp::CAUSE, "Causal parent")
        .value("BARRIER", Wrp::BARRIER, "Barrier logic parent");

    // The order of the `value` calls sets only the order in which members are listed; the numbers
    // stay those of `Wrp`. As an example of the roles, in a network of 3 slices a PLATE node
    // stands for 3 copies, an ANCHOR feeds slice 0 and a TERMINAL is a child of slice 2.
    py::enum_<Wrp::NodeTemporalType>(m, "NodeTemporalType", R"doc(Where a node sits in a dynamic network

Set with Network.set_node_temporal_type. PLATE nodes repeat in every time slice and may have
temporal arcs; CONTEMPORAL nodes (the default) hold once for all slices; ANCHOR nodes feed slice 0
only; TERMINAL nodes are children of the last slice only.)doc")
        .value("CONTEMPORAL", Wrp::CONTEMPORAL, "Contemporal node")
        .value("ANCHOR", Wrp::ANCHOR, "Anchor node")
        .value("TERMINAL", Wrp::TERMINAL, "Terminal node")
        .value("PLATE", Wrp::PLATE, "Plate node");

    // The role and the fault outcomes are set apart from each other: FAULT names the node,
    // `set_fault_outcome` says which of its outcomes count as faults. The short text after each
    // enumerator is shown by `help()` in the member list that pybind11 appends to the type's own
    // text.
    py::enum_<Wrp::NodeDiagType>(m, "NodeDiagType", R"doc(The role of a node in diagnosis

Set with Network.set_node_diag_type and read by DiagNetwork: FAULT nodes hold the faults (their
outcomes marked with set_fault_outcome), OBSERVATION nodes are the tests DiagNetwork ranks,
AUXILIARY nodes (the default) take part through the probabilities only.)doc")
        .value("FAULT", Wrp::FAULT, "Fault node")
        .value("OBSERVATION", Wrp::OBSERVATION, "Observation node")
        .value("AUXILIARY", Wrp::AUXILIARY, "Auxiliary diagnostic node");

    // Although the values are bit sets, the type is made without `py::arithmetic()`, so `a | b` on
    // two members raises a TypeError; `int(a) | int(b)` gives a plain int. For the entropy
    // measures, take two independent faults at 0.2 and 0.5: at least one is present with 1 - 0.8 *
    // 0.5 = 0.6, only one with 0.1 + 0.4 = 0.5, and all with 0.1. The DEPENDENCE_ cost grows fast:
    // ten fault nodes of two outcomes have 1024 configurations.
    py::enum_<Wrp::MultiFaultAlgorithmType>(m, "MultiFaultAlgorithmType", R"doc(How DiagNetwork ranks tests while several faults are pursued

Set with DiagNetwork.set_multi_fault_algorithm; MAX_PROB_CHANGE is the default. The values are bit
sets. The six INDEPENDENCE_ and DEPENDENCE_ measures rank a test by the expected drop of the
entropy of whether at least one, only one, or all of the pursued faults are present, the fault
nodes taken as independent or through their exact joint distribution (dearer: one update per
configuration of the fault nodes). MARGINAL_1 and MARGINAL_2 measure how far the pursued faults'
probabilities are from undecided. The five distance measures rank a test by the largest distance,
over its outcomes, between the pursued faults' probabilities before and after it.)doc")
        .value("INDEPENDENCE_AT_LEAST_ONE", Wrp::INDEPENDENCE_AT_LEAST_ONE,
               "Independence: at least one fault")
        .value("INDEPENDENCE_ONLY_ONE", Wrp::INDEPENDENCE_ONLY_ONE, "Independence: only one fault")
        .value("INDEPENDENCE_ONLY_ALL", Wrp::INDEPENDENCE_ONLY_ALL, "Independence: only all faults together")
        .value("DEPENDENCE_AT_LEAST_ONE", Wrp::DEPENDENCE_AT_LEAST_ONE, "Dependence: at least one fault")
        .value("DEPENDENCE_ONLY_ONE", Wrp::DEPENDENCE_ONLY_ONE, "Dependence: only one fault")
        .value("DEPENDENCE_ONLY_ALL", Wrp::DEPENDENCE_ONLY_ALL, "Dependence: only all faults together")
        .value("MARGINAL_1", Wrp::MARGINAL_1, "Marginal model #1")
        .value("MARGINAL_2", Wrp::MARGINAL_2, "Marginal model #2")
        .value("MAX_PROB_CHANGE", Wrp::MAX_PROB_CHANGE, "Maximum probability change")
        .value("L2_NORMALIZED_DISTANCE", Wrp::L2_NORMALIZED_DISTANCE, "L2 normalized distance")
        .value("COSINE_DISTANCE", Wrp::COSINE_DISTANCE, "Cosine distance")
        .value("CITYBLOCK_DISTANCE", Wrp::CITYBLOCK_DISTANCE, "Cityblock (Manhattan) distance")
        .value("AVG_L2_CITY_DISTANCE", Wrp::AVG_L2_CITY_DISTANCE, "Average of L2 and Cityblock distances");

    // A type of its own, apart from the multiple-fault one, so a binding that takes one refuses a
    // member of the other. A drop of 0.25 bits from an entropy of 0.5 counts as 0.25 under
    // CROSSENTROPY and as 0.25 / 0.5 = 0.5 under NORM_CROSSENTROPY.
    py::enum_<Wrp::SingleFaultAlgorithmType>(m, "SingleFaultAlgorithmType", R"doc(How DiagNetwork ranks tests while one fault is pursued

Set with DiagNetwork.set_single_fault_algorithm. PROB_CHANGE (the default) measures how much the
test is expected to move the fault's probability, CROSSENTROPY the expected drop of the fault's
entropy in bits, NORM_CROSSENTROPY that drop relative to the fault's entropy.)doc")
        .value("NORM_CROSSENTROPY", Wrp::NORM_CROSSENTROPY, "Normalized cross-entropy")
        .value("CROSSENTROPY", Wrp::CROSSENTROPY, "Cross-entropy")
        .value("PROB_CHANGE", Wrp::PROB_CHANGE, "Probability change");

    // Code that reads a case should look at this kind before the evidence itself, since the kinds
    // differ in form: an outcome, a number, or a list. For a node with three outcomes, VIRTUAL
    // means three likelihoods, which are not probabilities of the outcomes and need not add up to
    // 1.
    py::enum_<Wrp::CaseEvidenceType>(m, "CaseEvidenceType", R"doc(The kind of evidence a case holds for a node

The type field of CaseEvidenceInfo: DISCRETE an observed outcome, CONTINUOUS a value (as
set_cont_evidence enters it), VIRTUAL likelihoods, one per outcome.)doc")
        .value("DISCRETE", Wrp::DISCRETE, "Discrete evidence")
        .value("CONTINUOUS", Wrp::CONTINUOUS, "Continuous evidence")
        .value("VIRTUAL", Wrp::VIRTUAL, "Virtual evidence");
}
