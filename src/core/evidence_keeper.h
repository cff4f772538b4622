#pragma once

// Saves a network's targets and evidence at construction and puts them back at destruction, for the
// query drivers that change both while they compute. What comes back is what was there: entered and
// continuous evidence, controlled values, virtual evidence and propagated evidence each in their own
// kind, and the relevance option as it was when the keeper was made.
//
// With targetsOnly the evidence is left alone and only the targets are restored. The evidence goes back
// with relevance off, so that what could be entered then can be entered again whatever the tables say
// now; a value that cannot take its saved evidence again (its outcome gone) stays without it, and the
// keeper reports nothing.

#include <map>
#include <utility>
#include <vector>

#include "core/array.h"
#include "equations/temporal_network.h"

class QUV_network;

class QUV_evidenceKeeper {
public:
    QUV_evidenceKeeper(QUV_network& net, bool targetsOnly);
    ~QUV_evidenceKeeper();
    QUV_evidenceKeeper(const QUV_evidenceKeeper&) = delete;
    QUV_evidenceKeeper& operator=(const QUV_evidenceKeeper&) = delete;

private:
    struct Saved {
        int handle = -1;
        int flags = 0;
        int outcome = -1;
        bool hasContinuous = false;
        double contValue = 0.0;
        std::vector<double> likelihoods;
    };

    QUV_network* net_;
    QUV_intArray targets_;
    std::vector<Saved> evidence_;  // in ascending handle order
    std::map<std::pair<int, int>, QUV_temporalEvidence> slices_;  // evidence of slices after the first
    bool relevanceWasOn_;
    bool targetsOnly_;
};
