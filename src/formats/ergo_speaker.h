#pragma once

// QUV_ergoSpeaker: the Ergo text format (extension "erg"), purely positional. A file gives the node
// count N, the N outcome counts, every node's parents by 1-based position, then sections opened by
// "/ * Name * /": Probabilities (per node a value count and its table, or 0 and cumulative noisy-MAX
// parameters), Names (one word per node), Labels (the outcome ids) and Centers (screen positions).
// Line breaks carry no meaning; the words are read with the lexer's blank-separated mode.
//
// Read fails when the file cannot be opened (-103) or is empty (-102), when the node count is not an
// integer (-127, logged), negative or larger than the file could describe (-2), when the outcome
// counts ask for more outcomes than the file could describe (-2, logged), when a node cannot be
// created or a parent position lies outside 1..N (both logged: no invalid handle is ever used), when
// the file ends inside the structure or a section (-128, the line logged), when a section header is
// malformed (-127), when no section follows the structure (-2), when a value count is no integer or a
// word stands where the next section or the end is due (-127, logged), when a label is no identifier
// (-2, the node and the label logged), or with the status of the first section that fails. An unknown
// section has no content that is read: it is logged (-127) and fails the read only as the last
// section. Once it is over, a read also fails when a table did not fit its node: a table count other
// than the node's table (-2), a count past 2^20 that the file is too small to hold values for, or
// that takes all tables together past what the file can fill (-4, the node and the size logged; the
// table is not built), a Probabilities section that ends before a node's table (-4, the node
// logged), a negative or non-finite probability (-4, the node and the element logged), a cumulative
// value that is NaN (-4 likewise; other cumulative values are clamped to [0, 1]), or a token that is
// no value where a table value is due (-4 likewise; reading stops there). A center that is a number
// but no int is logged and read past: only that coordinate is lost. Other faults are logged and
// reading goes on.
//
// Write accepts networks of probability-table and truth-table nodes only, without a temporal plate and
// with every outcome named; any other network is refused with -2 and no file. Tables are written in
// the shortest form that reads back as the same double; ids are never broken over lines.

#include "core/array.h"
#include "formats/network_format.h"

class QUV_node;

class QUV_ergoSpeaker : public QUV_fileFormat {
public:
    explicit QUV_ergoSpeaker(QUV_network* network) : QUV_fileFormat(network) {}
    ~QUV_ergoSpeaker() override = default;

    int Read(const char* fileName) override;
    int Write(const char* fileName) override;

private:
    int ReadStructure();
    int ReadOutcomeCounts();
    int ReadParents();
    // ReadInt of a count of the structure; a token that is no integer is logged (-127), naming what
    // was expected of which node (node counted from 0, named from 1).
    int ReadCount(int& out, const char* what, int node);
    int ReadSections();
    int ReadProbabilitiesSection();
    int ReadNoisyParameters(int handle);
    int ReadNamesSection();
    int ReadLabelsSection();
    int ReadCentersSection();
    // The cumulative list of one row of the node: 1, then n - 1 numbers in reverse order of reading,
    // clamped; element counts the node's numbers read so far, for the report of a refused one.
    int ReadCumulativeRow(int handle, int n, long long& element, QUV_doubleArray& cumulative);
    // The failure of a table value of node, the element-th it gives (from 1): a token that is no value
    // is refused with the node and the element (-4, the read fails); other statuses pass through.
    int RefuseBreak(const QUV_node& node, int status, long long element);
    // The size of node's probability table: its outcomes times its parents' (past INT_MAX, some count
    // beyond it).
    long long ExpectedTableSize(const QUV_node& node) const;
    void WriteNetwork();

    // Handles of the nodes read, in file order.
    QUV_intArray nodes_;
    bool probabilitiesRead_ = false;  // a Probabilities section was read
};
