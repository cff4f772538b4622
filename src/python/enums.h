#pragma once

// The enumerations that Python sees, with the values the engine uses for the same settings.
// Each has a fixed underlying type: Python can build a member from any integer, and the binding
// refuses unknown values itself, which is only defined behaviour when every int is a valid value.

namespace Wrp {

enum NodeType : int {
    CPT = 18,
    TRUTH_TABLE = 20,
    DECISION = 17,
    UTILITY = 8,
    MAU = 520,
    NOISY_MAX = 146,
    EQUATION = 4,
    DEMORGAN = 82,
};

enum BayesianAlgorithmType : int {
    LAURITZEN = 0,
    HENRION = 1,
    PEARL = 2,
    L_SAMPLING = 3,
    SELF_IMPORTANCE = 4,
    HEURISTIC_IMPORTANCE = 5,
    BACK_SAMPLING = 6,
    AIS_SAMPLING = 7,
    EPIS_SAMPLING = 8,
    LBP = 9,
};

enum InfluenceDiagramAlgorithmType : int {
    POLICY_EVALUATION = 0,
    FIND_BEST_POLICY = 1,
};

enum DeMorganParentType : int {
    INHIBITOR = 0,
    REQUIREMENT = 1,
    CAUSE = 2,
    BARRIER = 3,
};

enum NodeTemporalType : int {
    CONTEMPORAL = 0,
    ANCHOR = 1,
    TERMINAL = 2,
    PLATE = 3,
};

enum NodeDiagType : int {
    FAULT = 0,
    OBSERVATION = 1,
    AUXILIARY = 2,
};

// Bit sets: 2 independence, 4 dependence, 8 at least one fault, 16 only one fault, 32 only all faults
// together; 64 + 1 and 128 + 1 the marginal models; 256 + 1 to 256 + 5 the distance measures.
enum MultiFaultAlgorithmType : int {
    INDEPENDENCE_AT_LEAST_ONE = 2 | 8,
    INDEPENDENCE_ONLY_ONE = 2 | 16,
    INDEPENDENCE_ONLY_ALL = 2 | 32,
    DEPENDENCE_AT_LEAST_ONE = 4 | 8,
    DEPENDENCE_ONLY_ONE = 4 | 16,
    DEPENDENCE_ONLY_ALL = 4 | 32,
    MARGINAL_1 = 64 + 1,
    MARGINAL_2 = 128 + 1,
    MAX_PROB_CHANGE = 256 + 1,
    L2_NORMALIZED_DISTANCE = 256 + 2,
    COSINE_DISTANCE = 256 + 3,
    CITYBLOCK_DISTANCE = 256 + 4,
    AVG_L2_CITY_DISTANCE = 256 + 5,
};

enum SingleFaultAlgorithmType : int {
    NORM_CROSSENTROPY = 512,
    CROSSENTROPY = 1024,
    PROB_CHANGE = 2048,
};

enum CaseEvidenceType : int {
    DISCRETE = 0,
    CONTINUOUS = 1,
    VIRTUAL = 2,
};

// Nested in learning.Pattern.
enum EdgeType : int {
    DIRECTED = 2,
    UNDIRECTED = 1,
    NONE = 0,
};

// Nested in learning.DataSet.
enum DiscretizationAlgorithmType : int {
    HIERARCHICAL = 0,
    UNIFORM_COUNT = 2,
    UNIFORM_WIDTH = 1,
};

}  // namespace Wrp
