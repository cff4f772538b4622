#pragma once

// QUV_dataMatch: one link between a data-set variable and a network node.

#include <cstdint>

struct QUV_dataMatch {
    int32_t node = 0;    // node handle in the network
    int32_t slice = 0;   // time slice of a plate node of a dynamic network; 0 otherwise
    int32_t column = 0;  // variable index in the data set
};
