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

}  // namespace tolva_test
