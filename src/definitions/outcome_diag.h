#pragma once

// Per-outcome diagnostic data of a discrete definition: fault flags, labels, texts and documentation,
// and the node's default outcome.

#include <string>
#include <vector>

#include "core/documentation.h"

struct QUV_outcomeDiagInfo {
    bool fault = false;
    std::string description;
    std::string label;
    std::string fix;
    QUV_documentation documentation;
};

struct QUV_outcomeDiagBlock {
    QUV_outcomeDiagBlock() = default;
    explicit QUV_outcomeDiagBlock(int outcomeCount) : records(outcomeCount > 0 ? outcomeCount : 0) {}

    int defaultOutcome = -1;  // -1: no default
    std::vector<QUV_outcomeDiagInfo> records;  // one per outcome, in outcome order
};
