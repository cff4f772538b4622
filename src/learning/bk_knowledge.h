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
// Tier indices only order the variables, and a file may declare any of them: tiers 0 and 7 are as good
// as tiers 0 and 1. The widths are therefore held by tier index for the tiers that have one, so that a
// far index read from a file costs one entry and not one per tier below it. The writer, though, writes
// every tier from 0 up to the highest one in use, so it refuses a knowledge whose file would be huge.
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
    // `error` when given ("Error at <line>, <column>: <message>") and the object unchanged. Only a
    // regular file is read ("Can't open file <path>: not a regular file" for any other path).
    int ReadFile(const std::string& fileName, std::string* error);
    // The writer's bound: it writes tier elements with indices up to kWriteBound, so a variable's tier
    // lies below it, and it names variables "var<i>" only for indices below it. The reader refuses a
    // file past it, so that what is read can be written back.
    static constexpr int kWriteBound = 100000;

    // Checks that the file would read back, completes the display data in the object itself, then
    // writes the file. 0; -2 before the file is opened, with the reason in `error` when given, for a
    // knowledge the reader would refuse or the writer cannot hold (a negative tier or one of
    // kWriteBound or more, a width for a tier above kWriteBound, a variable index of kWriteBound or
    // more beyond the named variables), the object unchanged; -103 with "Can't open file <path>" or "Can't write
    // file <path>". The completions: variables "var<i>" for every index the lists use beyond the named
    // variables; a width for every tier from 0 up to the highest one declared, and, when a variable's
    // tier is not below the number of tiers, up to that tier plus one (320 for tier 0, 160 for the
    // others, also in place of a width below 1); stacked rectangles for unplaced variables. Every tier
    // from 0 up to the highest width is written.
    int WriteFile(const std::string& fileName, std::string* error);
    // Without variables: takes one variable per data-set column. Otherwise rewrites arcs and tiers into
    // column indices, dropping those naming a variable the data set lacks: 0, or -2 when no variable is
    // found ("MatchData: there are no matches between dataset and background knowledge."), unchanged.
    int MatchData(const QUV_dataset& data, std::string* error);
    // The knowledge a learner applies to the data set's columns: this one when its indices are column
    // indices already (no named variables, or matched before); else a copy matched by name into
    // scratch (MatchData), so that the variables' order need not be the columns'. Knowledge none of
    // whose names is a column keeps its indices as they stand.
    const QUV_bkKnowledge& ForColumns(const QUV_dataset& data, QUV_bkKnowledge& scratch) const;
    // The tier of the variable's first entry, 0 when it has none.
    int GetTier(int variable) const;
    // Index of the first variable with exactly this id, -1 when none.
    int FindVariable(const std::string& id) const;

    std::vector<Arc> forcedArcs;
    std::vector<Arc> forbiddenArcs;
    // (variable, tier), at most one entry per variable.
    std::vector<std::pair<int, int>> tiers;
    std::vector<QUV_bkVariable> variables;
    // Display width by tier index, for the tiers that have one; the number of tiers is the highest
    // index plus one, and a tier without an entry has width 0.
    std::map<int, int> tierWidths;
    std::map<Arc, std::string> arcComments;
    // The indices are data-set column indices: set by MatchData, and by WriteFile when it names the
    // variables of a knowledge that had none.
    bool indexedByColumn = false;
};
