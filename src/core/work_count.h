#pragma once

#include <cstdint>

// Steps of the searches whose cost a regression would multiply by the size of the network: a test
// zeroes a count, runs an operation and holds the count to the size of what the operation read or
// changed, which no machine's speed or load can change. Nothing in the engine reads them; each step
// costs one addition.
struct QUV_workCount {
    // Nodes the cycle test of a new arc takes from its walk.
    static inline uint64_t acyclicTestSteps = 0;
    // Submodel slots looked at for a free slot or for an id.
    static inline uint64_t submodelSlotSteps = 0;
    // User-function definitions looked at to find one by name.
    static inline uint64_t functionLookupSteps = 0;
    // Bins and windows of the validator's calibration curves taken in turn.
    static inline uint64_t calibrationSteps = 0;
    // Runs of a Bayesian-network algorithm, the updates and the solvers' scenarios alike.
    static inline uint64_t beliefUpdates = 0;
};
