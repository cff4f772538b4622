#pragma once

// QUV_huginSpeaker: networks in the Hugin text format (extension "net"): a `net` block of network
// statements, node declarations (`node`, `decision`, `utility`, optionally after `discrete`) with
// their label, position, states and user properties, then one `potential` per node giving its parents
// and its table as nested parenthesized numbers. Chance, decision and utility nodes are read; truth
// tables and noisy nodes are written as their probability tables.
//
// Reading is lenient: an error inside a statement, a declaration or a potential is logged with its
// line and the statement or block is skipped; a second potential (or data) of a node is read, the later
// one kept, with a warning (-100) naming the node. Read fails when the file cannot be opened (-103), is
// empty (-102), does not begin with "net" (-127), when the net block's own braces are missing, when
// the file ends inside a block, a declaration or a potential (-128, the line logged), and, once it is
// over, when a potential's data do not fit its node (-4, the node and the element logged): a negative
// or non-finite probability, a non-finite utility, another number of values than the table holds, or
// a token that is no value among them (the element where the data broke off). A position or node size
// no int holds is refused statement by statement (a negative node size is kept); a position whose y
// turned over no int holds is logged (-2) and kept at the nearest int. Layout alone never fails the
// read.
// After reading, the vertical axis is turned over (the format's y grows upwards) and every CPT row is
// normalised, an all-zero row becoming uniform; a row that sums to 1 within the rounding of its sum is
// kept as written. States may be quoted texts or bare words. A node's name is every word of its
// declaration up to the "{", with the blanks between them as written (a  b and a b are two names), as
// other tools write names that hold blanks, digits and punctuation
// (node Wet grass 2, node a-b, potential (Wet grass 2 | Rain today Rain_today)): the node's name is
// the name, its id the name or, when that is no identifier, the name made one, distinct from every
// other node's (QUV_wordNames), and a potential's names are split into the declared ones. A name the
// reader cannot take whole (one that holds a parenthesis, a bar, a ";" or a quote) or declared twice
// fails the read on its line. What follows the last potential is not read; a declaration there, or
// after a declaration of a kind the format does not know, fails the read (-127), naming its line.
//
// A potential's parents are read before any of its arcs is added, and a table past 2^20 entries is
// built only when its data hold exactly that many values (else -4, logged, the read failing), so that
// a short file naming many parents is refused without building a table of their size. The tables of
// all potentials together stay within what the file can fill, and none is built once the read is
// bound to fail (QUV_fileFormat::ClaimTable).
//
// Labels and user properties are written escaped, numbers in the shortest text that reads back to the
// same double. Write refuses (-2, logged, no file opened) a network with a multi-attribute utility, a
// temporal plate, outcomes without ids, positions the reader would not bring back where they were
// (WhyTurnMovesNodes), and a node of a kind without a table (equation, CAST, DeMorgan), named in the
// message.

#include <string>
#include <vector>

#include "formats/network_format.h"
#include "formats/word_names.h"

class QUV_doubleMatrix;
class QUV_nodeDef;

class QUV_huginSpeaker : public QUV_fileFormat {
public:
    explicit QUV_huginSpeaker(QUV_network* network) : QUV_fileFormat(network) {}
    ~QUV_huginSpeaker() override = default;

    int Read(const char* fileName) override;
    // 0; -2 (logged) for a multi-attribute utility node, nothing written, or for another kind the
    // format cannot hold, the nodes before it written; -103 when the file cannot be opened or
    // writing it failed.
    int Write(const char* fileName) override;

    // "(" texts ")" without separators: quoted texts, or bare words (the touching pieces of one word
    // joined).
    int ReadIdList(QUV_stringArray& out) override;
    // "(" numbers ")" without separators.
    int ReadDoubleList(QUV_doubleArray& out) override;
    int WriteIdList(const std::vector<const char*>& ids) override;
    int WriteDoubleList(const QUV_doubleArray& values) override;
    int WriteCentreList(std::span<const long long> values) override;
    // name " = " value ";", the value never broken over lines (a break inside quotes would become
    // part of the text).
    int WriteField(const char* name, const char* value, int quoted, int escape) override;
    int WriteBlockStart(const char* keyword) override;

private:
    int ReadNetBlock();
    int ReadNodeSize();
    int ReadNode();
    int ReadNodeStatement(int handle);
    // The parents are read before any arc is added: a table past QUV_LARGE_READ_TABLE entries is built
    // only when the potential's data hold exactly its values.
    int ReadPotential();
    // The numbers of a data statement, in reading order, into values.
    int ReadData(int handle, QUV_doubleArray& values);
    // Gives the node the values read, refused (-4, the read failing) when they do not fit its table.
    int SetData(int handle, const QUV_doubleArray& values);
    int SkipBlock(int depth);
    // Turns the vertical axis over the centres read; a node whose turned position no int holds is
    // logged (-2), and kept at the nearest int when the centres are placed.
    void FlipVertically();
    void NormalizeTables();

    // Every node's kind is one the format holds (checked by Write).
    void WriteNetwork();
    void WriteNode(int handle);
    int WritePotential(int handle);
    int WriteData(const QUV_nodeDef& def);
    void WriteTableLevel(const QUV_doubleMatrix& table, int base, int depth, int flat);
    // The largest top corner (centre y − height / 2, as callers see it) over all nodes, at least 0, and
    // at most the lowest centre plus the largest centre a reader takes: every centre y is written as
    // this less the centre.
    long long TopOfDrawing() const;
    // Empty when the reader, turning the centres written back, places every node's box of the default
    // height within the int range, so that the drawing comes back shifted by one amount; else why not,
    // naming the node it would move and the lowest node.
    std::string WhyTurnMovesNodes() const;
    // -2 naming the node and the row for the first table or parameter row inference cannot divide by
    // its sum (the reader would make it uniform); 0 when there is none.
    int RefuseRowsReadAsUniform() const;

    int type_ = 18;      // of the node being declared
    QUV_wordNames names_;  // the declared names, with their nodes
    long long top_ = 0;  // TopOfDrawing while writing
};
