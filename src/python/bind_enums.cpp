#include "python/bind_enums.h"

#include "python/enums.h"

namespace py = pybind11;

// Integer enumerations: members convert to and compare equal with their int values, but support no
// arithmetic and stay inside their enumeration (no export into the module).
void BindModuleEnums(py::module_& m) {
    py::enum_<Wrp::NodeType>(m, "NodeType")
        .value("CPT", Wrp::CPT, "Conditional probability table node")
        .value("TRUTH_TABLE", Wrp::TRUTH_TABLE, "Truth table node")
        .value("DECISION", Wrp::DECISION, "Decision node")
        .value("UTILITY", Wrp::UTILITY, "Utility node")
        .value("MAU", Wrp::MAU, "Multi-attribute utility node")
        .value("NOISY_MAX", Wrp::NOISY_MAX, "Noisy-MAX node")
        .value("EQUATION", Wrp::EQUATION, "Equation-based node")
        .value("DEMORGAN", Wrp::DEMORGAN, "DeMorgan logic node");

    py::enum_<Wrp::BayesianAlgorithmType>(m, "BayesianAlgorithmType")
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

    py::enum_<Wrp::InfluenceDiagramAlgorithmType>(m, "InfluenceDiagramAlgorithmType")
        .value("POLICY_EVALUATION", Wrp::POLICY_EVALUATION, "Influence diagram policy evaluation")
        .value("FIND_BEST_POLICY", Wrp::FIND_BEST_POLICY, "Policy search algorithm");

    py::enum_<Wrp::DeMorganParentType>(m, "DeMorganParentType")
        .value("INHIBITOR", Wrp::INHIBITOR, "Inhibitor logic parent")
        .value("REQUIREMENT", Wrp::REQUIREMENT, "Requirement logic parent")
        .value("CAUSE", Wrp::CAUSE, "Causal parent")
        .value("BARRIER", Wrp::BARRIER, "Barrier logic parent");

    py::enum_<Wrp::NodeTemporalType>(m, "NodeTemporalType")
        .value("CONTEMPORAL", Wrp::CONTEMPORAL, "Contemporal node")
        .value("ANCHOR", Wrp::ANCHOR, "Anchor node")
        .value("TERMINAL", Wrp::TERMINAL, "Terminal node")
        .value("PLATE", Wrp::PLATE, "Plate node");

    py::enum_<Wrp::NodeDiagType>(m, "NodeDiagType")
        .value("FAULT", Wrp::FAULT, "Fault node")
        .value("OBSERVATION", Wrp::OBSERVATION, "Observation node")
        .value("AUXILIARY", Wrp::AUXILIARY, "Auxiliary diagnostic node");

    py::enum_<Wrp::MultiFaultAlgorithmType>(m, "MultiFaultAlgorithmType")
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

    py::enum_<Wrp::SingleFaultAlgorithmType>(m, "SingleFaultAlgorithmType")
        .value("NORM_CROSSENTROPY", Wrp::NORM_CROSSENTROPY, "Normalized cross-entropy")
        .value("CROSSENTROPY", Wrp::CROSSENTROPY, "Cross-entropy")
        .value("PROB_CHANGE", Wrp::PROB_CHANGE, "Probability change");

    py::enum_<Wrp::CaseEvidenceType>(m, "CaseEvidenceType")
        .value("DISCRETE", Wrp::DISCRETE, "Discrete evidence")
        .value("CONTINUOUS", Wrp::CONTINUOUS, "Continuous evidence")
        .value("VIRTUAL", Wrp::VIRTUAL, "Virtual evidence");
}
