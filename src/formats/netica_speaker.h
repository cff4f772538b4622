#pragma once

// QUV_neticaSpeaker: the Netica text format (extension "dne"). A file holds one block
// `bnet <id> { ... };` of statements ended by ";": network fields (title, comment, ...), a visual
// block, param blocks and `node <id> { ... };` blocks whose fields give the node's kind, parents,
// states, levels, probabilities or function table, equation, user properties and position. Lists
// are parenthesised and comma-separated; a table is nested one level per parent, or given flat.
//
// Reading gathers every node block into a record and builds the network only after the whole
// network block: first every node, then outcomes, every arc, equations and last tables. So a
// node may name a parent declared after it, and a parent's outcomes are known before a child's table
// is set. Errors inside statements are logged with their line and the statement is skipped; errors of
// building name the node. Read fails when the file cannot be opened (-103), is empty (-102), does not
// begin with "bnet" (-127, the token logged), lacks the network's identifier or "{" (-127), or ends
// before its network block does (-128, the line logged; nothing is built then), and, once it is
// over, when a table does not fit its node (-4, the node and the element logged): a negative or
// non-finite probability, a non-finite utility, another number of values than the table holds, or a
// list of values that broke off at a token that is no value (the element where it broke). A node whose
// parents would give it a table past 2^20 entries is refused before its arcs unless its block lists
// exactly that many values (-4, the node and the counts logged), so that a short file naming many
// parents builds no table of their size; so is one whose table would take all tables together past
// what the file can fill, and every one once the read is bound to fail (QUV_fileFormat::ClaimTable).
// The arcs are added parents first, so that a file that lists children before their parents costs
// what one in the other order costs. An equation that cannot be translated or set fails the read
// with the reason logged.
//
// Writing refuses networks with multi-attribute utility nodes or a temporal plate (-2, no file).
// Probability tables, decisions and utilities are written as such; truth tables as deterministic
// nodes with a function table of resulting states; the kinds whose table is computed from parameters
// (noisy-MAX, noisy-adder, CAST, DeMorgan) as chance nodes with their full table; equation nodes with
// their equation and discretization. Quoted texts, user property values included, are written escaped
// and numbers in full precision; a failed write gives -103.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/array.h"
#include "core/string_array.h"
#include "core/user_properties.h"
#include "formats/network_format.h"

class QUV_doubleMatrix;
class QUV_nodeDef;

// The display form of a node's visual block that shows it without its bar chart; a centre without it
// reads as a node shown with one.
inline constexpr const char* kNoBarChart = "LABELBOX";

// The fields of one node block, kept until the network block ends.
struct QUV_neticaNodeRecord {
    explicit QUV_neticaNodeRecord(const char* id) : id(id) {}

    std::string id;
    std::string title, comment, kind, equation, chance;
    int equationLine = 0;  // the line of the equation's keyword
    bool discrete = false;
    int numstates = 0;
    QUV_idArray states;
    QUV_doubleArray levels;
    QUV_doubleArray probs;
    long long probsBrokenAt = 0;  // the element, from 1, where the list of probs broke off; 0 if it did not
    QUV_stringArray functable;
    QUV_stringArray parents;
    QUV_userProperties properties;
    std::vector<long long> center;  // in 64 bits: a box's centre may lie beyond the int range
    QUV_intArray size;
    std::string dispform;  // "LABELBOX" shows the node without its bar chart
    int handle = -1;  // the node built from the record; -1 until then or when refused
    int index = 0;    // its place in the file
    bool tableRefused = false;  // refused before its arcs: neither they nor its table are built
    std::vector<int> arcs;  // the parents found, in the file's order, whose arcs are to be added
    std::vector<const char*> arcIds;  // their ids as the file gives them
    std::vector<std::pair<size_t, int>> arcFailures;  // the arcs refused: place in arcs, status
};

class QUV_neticaSpeaker : public QUV_fileFormat {
public:
    explicit QUV_neticaSpeaker(QUV_network* network) : QUV_fileFormat(network) {}
    ~QUV_neticaSpeaker() override = default;

    int Read(const char* fileName) override;
    int Write(const char* fileName) override;
    int WriteBlockStart(const char* keyword) override;
    int BeginLineContinuation() override;
    int EndLineContinuation() override;

private:
    int ReadNetwork();
    int ReadNetStatement();
    int ReadNetField();
    int ReadNetVisual();
    int ReadVisualNetStatement(int submodel);
    // An integer field that also takes the hexadecimal form 0x... of colours.
    int ReadColor(const char* keyword, int& value);
    int ReadParam();
    int ReadNode();
    int ReadNodeStatement();
    int ReadNodeField();
    int ReadUserBlock();
    int ReadUserProperty();
    int ReadNodeVisual();
    int ReadNodeVisualField();
    int ReadLink();
    // keyword "=": -129 (nothing consumed) without the keyword.
    int ListFieldStart(const char* keyword);
    // depth + 1 levels of parentheses, the innermost holding the items; at the outermost level one flat
    // list may stand for the whole nesting. Items are appended in file order.
    template <class Item>
    int ReadNested(int depth, bool emptyAllowed, Item item);
    int ReadNestedNumbers(QUV_doubleArray& out, int depth, bool marks);
    int ReadNestedIds(QUV_stringArray& out, int depth);
    int ReadProbability(QUV_doubleArray& out);
    // Name "{" after a block keyword; -127 without the "{".
    int OpenNamedBlock(const char* keyword);

    // -2 naming the first equation node without intervals whose bounds are not those of a new node
    // (the format would lose them); 0 when there is none.
    int RefuseEquationBoundsLost() const;
    // -2 naming the node and the label for an equation node whose interval labels, not all empty, hold
    // one that is no identifier (the reader takes them as states); 0 otherwise.
    int RefuseIntervalLabelsLost() const;

    // Building, after the network block.
    void BuildNetwork();
    void BuildNode(QUV_neticaNodeRecord& record);
    // Finds the record's parents and claims its table; the arcs are added by AddArcsParentsFirst.
    void BuildArcs(QUV_neticaNodeRecord& record);
    void AddArcsParentsFirst();
    void BuildOutcomes(QUV_neticaNodeRecord& record);
    void BuildEquationOf(QUV_neticaNodeRecord& record);
    void BuildTable(QUV_neticaNodeRecord& record);
    // The state count the record's node will have once its outcomes and equation are built.
    int FinalStates(const QUV_neticaNodeRecord& record) const;

    void WriteNetwork();
    void WriteNode(int handle);
    void WriteDefinitionFields(const QUV_nodeDef& def);
    void WriteUserProperty(const char* name, const char* value);
    // A table nested over its leading dimensions; the last flatCount dimensions form the flat lists.
    void WriteTable(const char* keyword, const QUV_doubleMatrix& table, int flatCount);
    void WriteNestedLevels(const QUV_intArray& dims, int levels, int flatSize,
                           const std::function<void(int offset, int size)>& writeFlat);
    void CloseBlock();

    std::vector<std::unique_ptr<QUV_neticaNodeRecord>> records_;
    QUV_neticaNodeRecord* record_ = nullptr;  // the record of the node block being read
    std::vector<const QUV_neticaNodeRecord*> byHandle_;  // the record of each node built, by handle
};
