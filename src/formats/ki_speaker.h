#pragma once

// QUV_kiSpeaker: reads diagnostic networks in the KI text format (extension "dxp"); the format is
// never written. A file holds a header line ("diagnostic network" and the network's name), a `kb`
// block of the authoring tool's settings, a `nodes` block declaring every node with its outcomes and
// diagnostic data, and a `network` block giving every node its parents and its parameters: a
// probability table for a "standard" node, noisy-MAX parameters for a "ci" node. Fields are
// `keyword : value`; every keyword comparison ignores case.
//
// Reading is lenient: a failed entry is logged and skipped; a node's PROB or FUNCTION given twice is
// read, the later one kept, with a warning (-100) naming the node. Read fails when the file cannot be opened
// (-103), is empty (-102) or does not begin with "diagnostic" (-127, the token logged), when the
// header is malformed, when `kb`, `nodes` or `network` or the "{" after one is missing (-127, logged), when
// the file ends before its last block does (-128, the line logged), and, once it is over, when a
// table did not fit its node (a row of another length, rows missing or left over, a negative or
// non-finite probability: -2 or -4, the node and the element logged), or when an entry's parents give
// its node a table past 2^20 entries that the file is too small to fill (-4, the node and the size
// logged; no arc of the entry is added and its block is passed over), or one that takes all tables
// together past what the file can fill (QUV_fileFormat::ClaimTable). After a successful read every
// parameter is rounded to five decimals and node names lose their outer blanks.

#include <string>
#include <unordered_map>
#include <vector>

#include "formats/network_format.h"

class QUV_idArray;

class QUV_kiSpeaker : public QUV_fileFormat {
public:
    explicit QUV_kiSpeaker(QUV_network* network);
    ~QUV_kiSpeaker() override = default;

    int Read(const char* fileName) override;
    // Refused: logs (-2, "Writing to KI file format not supported.") and writes nothing.
    int Write(const char* fileName) override;
    // keyword ":" value.
    int ReadKeywordValue(const char* keyword, int kind) override;
    // keyword ":" integer; a value that is not an integer gives -127 without a message.
    int ReadIntField(const char* keyword, int& value) override;
    int ReadBlockStart(const char* keyword) override;
    int WriteBlockStart(const char* keyword) override;
    int BeginLineContinuation() override;
    int EndLineContinuation() override;

    // Skips one brace group; the lexer's status (logged) when the input ends first.
    int SkipGroup();

private:
    // The rows of one FUNCTION statement: group i holds parent i's rows, group m the leak row.
    using Groups = std::vector<std::vector<QUV_doubleArray>>;

    template <class Entry>
    int Entries(Entry entry);
    // An identifier or a quoted text into out.
    int ReadName(std::string& out);

    int ReadHeader();
    // The keyword of one of the file's three blocks and its "{": 0, or -127, logged with the token
    // found there unless the input ended there (a file cut short, which the read reports).
    int OpenBlock(const char* keyword);
    int ReadKnowledgeBase();
    int ReadKnowledgeBaseStatement();
    int ReadNodes();
    int ReadNodeStatement();
    int ReadNodeField(int handle);
    int ReadOutcomes(int handle);
    int ReadState(int handle, int k);
    int ReadStateField(int handle, int k);
    void FinishNodeDiagnosis(int handle);
    void RoundParameters();
    void TrimNodeNames();

    // The network block.
    int ReadNetwork();
    int ReadDefinition();
    int ReadParentNames(QUV_idArray& out);
    int ReadDefinitionStatement(int handle);
    int ReadProbabilities(int handle);
    int ReadFunction(int handle);
    int ReadAbsentStates(QUV_intArray& out);
    // Refuses (logs and returns -2) rows or absent states that do not fit the node's table.
    int CheckNoisyInput(int handle, const Groups& groups, const QUV_intArray& absent);
    void SetNoisyParameters(int handle, const Groups& groups, const QUV_intArray& absent);
    void ReverseOutcomes(int handle);

    int observable_ = -1;
    int mandatory_ = -1;
    int hypothesis_ = -1;
    int recommendable_ = -1;
    // Outcomes the nodes read so far ask for.
    long long outcomesAskedFor_ = 0;
    // The outcome ids of the node whose states are being read, by text: each state's name is checked
    // against the others through it, not by a search of all of them.
    std::unordered_map<std::string, int> outcomeAt_;
};
