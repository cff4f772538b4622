#pragma once

// Every field of a background knowledge as text, for comparing two knowledges whole with a readable
// difference; shared by the reader's tests and its fuzz harness.

#include <sstream>
#include <string>

#include "learning/bk_knowledge.h"

inline std::string DumpKnowledge(const QUV_bkKnowledge& k) {
    std::ostringstream out;
    for (const QUV_bkVariable& v : k.variables) {
        out << "variable [" << v.id << "] [" << v.comment << "]";
        for (int p : v.position) out << " " << p;
        out << "\n";
    }
    for (const auto& a : k.forcedArcs) out << "force " << a.first << " " << a.second << "\n";
    for (const auto& a : k.forbiddenArcs) out << "forbid " << a.first << " " << a.second << "\n";
    for (const auto& t : k.tiers) out << "tier of " << t.first << ": " << t.second << "\n";
    for (const auto& w : k.tierWidths) out << "width of " << w.first << ": " << w.second << "\n";
    for (const auto& c : k.arcComments) {
        out << "comment " << c.first.first << " " << c.first.second << " [" << c.second << "]\n";
    }
    return out.str();
}
