#pragma once

// QUV_microsoftSpeaker: networks in the MSBN text format (extension "dsc"): a header (a network kind
// word, "network" and the quoted name), node declarations with their name, position and discrete
// states, and definition blocks ("probability", "utility" or "information") that give a node its
// kind, its parents and the rows of its table. Fields read `keyword : value`; commas and vertical bars
// count as blanks.
//
// Reading is lenient: a failed object, statement or row is logged with its line and skipped; a second
// definition block of a node is read, the later one kept, with a warning (-100) naming the node. Read
// fails when the file cannot be opened (-103), is empty (-102), does not begin with a network kind
// word (-127), or ends inside an object, or right after the header of a probability or utility block
// (-128, the line logged). A row's coordinates may name the parents only or every dimension; a row
// for a node without a table is refused and nothing of it is written. A row that would reach outside
// the node's table (-2) or holds a negative or non-finite probability or a non-finite utility (-4, the
// node and the element logged) is not written either, and fails the read once it is over; so does a
// row broken off by a token that is no value before its ";" (-4, the element where it broke), and a
// row that does not hold the whole table, or, addressed by the parents' outcomes, at least the node's
// whole row (-4, the counts logged); a longer row runs on into the following rows. A definition block
// whose kind and parents give its node a table past 2^20 entries that the file is too small to fill is
// refused before the kind or any arc is given (-4, the node and the size logged), its rows passed
// over, and fails the read once it is over; so do tables that would take all tables together past
// what the file can fill (QUV_fileFormat::ClaimTable). Outcome names that are no identifiers are
// repaired. A node's name is every word of its declaration up to the "{", as other tools write names
// that hold blanks, digits and punctuation (node Wet grass 2 {): its id is the name or the name made
// an identifier, distinct from every other node's (QUV_wordNames), and a definition's names, which the
// bar and commas do not separate, are split into the declared ones. A name declared twice, or one the
// reader cannot take whole, fails the read.
//
// The writer gives rows the parent coordinates only, numbers in the shortest text that reads back to
// the same double. Write refuses (-2, logged, no file opened) a network with a multi-attribute
// utility, a temporal plate or outcomes without ids, and a node of a kind without a table (equation,
// CAST, DeMorgan), named in the message.

#include <string>

#include "formats/network_format.h"

class QUV_doubleMatrix;
class QUV_nodeDef;

class QUV_microsoftSpeaker : public QUV_fileFormat {
public:
    explicit QUV_microsoftSpeaker(QUV_network* network) : QUV_fileFormat(network) {}
    ~QUV_microsoftSpeaker() override = default;

    int Read(const char* fileName) override;
    // 0; -2 (logged) for a multi-attribute utility node, nothing written, or for another kind the
    // format cannot hold, the nodes before it written; -103 when the file cannot be opened or
    // writing it failed.
    int Write(const char* fileName) override;

    // "(" integers ")".
    int ReadIntList(QUV_intArray& out) override;
    // ReadIntList of a node's position: centres of boxes (QUV_isBoxCentre), which may lie beyond the
    // int range.
    int ReadPositionList(std::vector<long long>& out);
    // keyword ":" value (the keyword's case ignored); -129 with nothing consumed when absent.
    int ReadKeywordValue(const char* keyword, int kind) override;
    // name " : " value ";", the value never broken over lines.
    int WriteField(const char* name, const char* value, int quoted, int escape) override;
    int WriteBlockStart(const char* keyword) override;

private:
    int ReadHeader();
    int ReadObjects();
    int ReadNode();
    int ReadNodeStatement(int handle);
    int ReadOutcomes(int handle);
    int ReadDefinition();
    int ReadRow(int handle);
    int SkipBlock(int depth);

    // Every node's kind is one the format holds (checked by Write).
    void WriteNetwork();
    void WriteNode(int handle);
    void WriteOutcomes(int handle);
    void WriteDefinition(const QUV_nodeDef& def);
    void WriteNodeList(int handle);
    void WriteRows(const QUV_doubleMatrix& table);

    int type_ = 18;  // requested by the definition block being read
    QUV_wordNames names_;  // the declared names, with their nodes
};
