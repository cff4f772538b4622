#pragma once

// Native wrapper classes of the module. Every Python class is bound to one of these; the records below
// are plain values that own their fields (strings and lists are copied in and out, never shared).

#include <string>
#include <vector>

// Empty common base of every wrapper class (no virtual functions, not visible to Python).
struct PyWrapper {};

struct PyAnnealedMapResults : PyWrapper {
    double prob_m1e = 0.0;
    double prob_e = 0.0;
    std::vector<int> map_states;
};

struct PyMpeResults : PyWrapper {
    double prob_m1e = 0.0;
    double prob_e = 0.0;
    std::vector<int> mpe_nodes;
    std::vector<int> mpe_states;
};

struct PyAnnealedMapTuning : PyWrapper {
    double speed = 0.0;
    double t_min = 0.0;
    double t_init = 0.0;
    double k_reheat = 0.0;
    int k_map = 0;
    double k_rfc = 0.0;
    int num_cycle = 0;
    int i_reheat_steps = 0;
    int i_stop_steps = 0;
    int rand_seed = 0;
};

struct PyObservationInfo : PyWrapper {
    int node = 0;
    double measure = 0.0;
    double cost = 0.0;
    double info_gain = 0.0;
    std::vector<double> observation_priors;
    std::vector<double> fault_posteriors;
};

struct PyFaultInfo : PyWrapper {
    int index = 0;
    int node = 0;
    int outcome = 0;
    bool is_pursued = false;
    double probability = 0.0;
};

struct PyDiagResults : PyWrapper {
    std::vector<PyObservationInfo> observations;
    std::vector<PyFaultInfo> faults;
    // Only meaningful while hasPastObservations is set; Python then reads a list, otherwise None.
    std::vector<PyObservationInfo> pastObservations;
    bool hasPastObservations = false;
};

struct PyDiscretizationInterval : PyWrapper {
    std::string id;
    double boundary = 0.0;
};

struct PyDocItemInfo : PyWrapper {
    std::string title;
    std::string path;
};

struct PyTemporalInfo : PyWrapper {
    int handle = 0;
    std::string id;
    int order = 0;
};

struct PyUserProperty : PyWrapper {
    std::string name;
    std::string value;
};

struct PyNodeSensitivity : PyWrapper {
    std::vector<double> coeff_a;
    std::vector<double> coeff_b;
    std::vector<double> coeff_c;
    std::vector<double> coeff_d;
    std::vector<double> sensitivity;
};

struct PyCaseEvidenceInfo : PyWrapper {
    int type = -1;
    int discrete = -1;
    double continuous = 0.0;
    std::vector<double> virtual_;  // Python property `virtual`
    int slice = -1;
};

struct PyEPISParams : PyWrapper {
    int propagation_length = 0;
    int num_state_small = 0;
    int num_state_medium = 0;
    int num_state_big = 0;
    double state_small_epsil = 0.0;
    double state_medium_epsil = 0.0;
    double state_big_epsil = 0.0;
    double state_otherwise = 0.0;
};

struct PyDataMatch : PyWrapper {
    int column = 0;
    int node = 0;
    int slice = 0;
    // What the node was when DataSet.match_network made the match, which translated the column's
    // states into its outcome indices: its id and outcome ids. A match whose node has since lost that
    // id or those outcomes (deleted and its handle reused, an outcome inserted, deleted or moved) is
    // refused by the learners. Records built or edited in Python carry none.
    bool stamped = false;
    std::string nodeId;
    std::vector<std::string> outcomeIds;
};

struct PyCurve : PyWrapper {
    std::vector<double> x;
    std::vector<double> y;
    double stat = 0.0;
};
