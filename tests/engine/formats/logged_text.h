#pragma once

// The network's log as text, one "code message" line per entry: compared with the expected log, and
// shown when a reading step fails.

#include <string>

#include "core/network.h"

namespace tolva_test {

inline std::string Log(const QUV_network& net) {
    std::string all;
    const auto& log = net.GetLogger();
    for (int i = 0; i < log.GetNumberOfEntries(); ++i) {
        all += std::to_string(log.GetCode(i)) + " " + log.GetMessage(i) + "\n";
    }
    return all;
}

// The message of the XML loader's failure (its first entry of code -103): a refusal of the network
// that the failure follows logs its reason before it. "" when there is none.
inline std::string LoaderFailure(const QUV_network& net) {
    const auto& log = net.GetLogger();
    for (int i = 0; i < log.GetNumberOfEntries(); ++i) {
        if (log.GetCode(i) == -103) return log.GetMessage(i);
    }
    return {};
}

}  // namespace tolva_test
