#pragma once

// QUV_bkKnowledge: what a user knows about a network's structure before learning it.
//
// Forced arcs must be present, forbidden arcs must be absent, and tiers order the variables so that no
// arc leads from a later tier into an earlier one (a variable without a tier entry is in no tier and
// reports tier 0). Variables are referred to by index: the position in `variables` while the knowledge
// has named variables; MatchData turns those indices into data-set column indices, and knowledge without
// named variables uses column indices from the start.
//
// Beside the constraints the object keeps what an editor shows: a comment and a rectangle (left, top,
// right, bottom) per variable, a display width per tier column and a comment per constrained arc (one
// map for forced and forbidden arcs alike). All of it is stored in the background-knowledge XML file
// (bk_knowledge_file.cpp).
//
// The object is a plain value; operations do not check that indices lie below the number of variables,
// and the learners refuse knowledge that does not fit their data.

#include <map>
#include <string>
#include <utility>
#include <vector>

class QUV_dataset;

struct QUV_bkVariable {
    std::string id;
    std::string comment;
    // Empty while the variable has no place, else left, top, right, bottom.
    std::vector<int> position;
};

class QUV_bkKnowledge {
public:
    using Arc = std::pair<int, int>;  // (from, to)

    // Replaces the whole content with the file's: 0, or -103 with the message of the last error in
    // `error` when given ("Error at <line>, <column>: <message>"). After a failure the object keeps what
    // was read before the error.
    int ReadFile(const std::string& fileName, std::string* error);
    // Completes the display data in the object itself (variables "var<i>" for every index the lists use
    // beyond the named variables, tier widths 320 for tier 0 and 160 for the others, stacked rectangles
    // for unplaced variables), then writes the file: 0, or -103 when the file cannot be opened or written.
    int WriteFile(const std::string& fileName);
    // Without variables: takes one variable per data-set column. Otherwise rewrites arcs and tiers into
    // column indices, dropping those naming a variable the data set lacks: 0, or -2 when no variable is
    // found ("MatchData: there are no matches between dataset and background knowledge."), unchanged.
    int MatchData(const QUV_dataset& data, std::string* error);
    // The tier of the variable's first entry, 0 when it has none.
    int GetTier(int variable) const;
    // Index of the first variable with exactly this id, -1 when none.
    int FindVariable(const std::string& id) const;

    std::vector<Arc> forcedArcs;
    std::vector<Arc> forbiddenArcs;
    // (variable, tier), at most one entry per variable.
    std::vector<std::pair<int, int>> tiers;
    std::vector<QUV_bkVariable> variables;
    std::vector<int> tierWidths;
    std::map<Arc, std::string> arcComments;
};
