#pragma once

// QUV_quvSpeaker: the system's older text network format (extension "quv"). A file holds one "net"
// block: the network's header, sample count, layout (screen information, window position, background
// colour, screen comments), user properties, documentation links, submodels, nodes with their parents,
// definitions and diagnostic extras, and observation costs. Fields are `KEYWORD = value;`, named blocks
// `KEYWORD = { ... };`, lists in parentheses.
//
// Reading is lenient: a statement that fails is logged with its line and skipped, and reading goes on
// to the end of the net block. Read fails when the file cannot be opened (-103), is empty (-102), does
// not begin with the word "net" (-127, the token logged) or ends before its net block does (-128, the
// line logged), and, once it is over, when a table did not fit its node (-4, the node and the element
// logged): a negative or non-finite probability, a non-finite utility, a list of another length than
// the table, or a list that broke off at a token that is no value (the element where it broke), or a
// PARENTS list (of a node or of its observation cost) or a TYPE that would give the node a table past
// 2^20 entries that the file is too small to fill (the node and the size logged; no arc is added and
// the type stays), or that takes all tables together past what the file can fill
// (QUV_fileFormat::ClaimTable), or when a NAMESTATES or NAMECHOICES list gives an outcome id twice
// (-19, the id logged). A table given twice is read, the later one kept, with a warning (-100) naming
// the node. Write
// refuses (-2, logged, no file) a network with a temporal plate or outcomes without ids, a submodel
// that shares its id with a node (the reader would lose the node), and an equation, DeMorgan or
// noisy-adder node or a multi-attribute utility given by expressions, whose parameters the format has
// no statements for (the node named with its kind); it returns -103 when the file cannot be opened or
// any write to it failed.
//
// Keywords recognised by peeking (statement starts, field lists) are case-sensitive; keywords matched
// as fields ignore case. Numbers are written in the shortest form that reads back as the same double.

#include <string>

#include "formats/network_format.h"

class QUV_documentation;
class QUV_header;
class QUV_node;
class QUV_nodeDef;
class QUV_noisyMAX;
class QUV_screenInfo;
class QUV_userProperties;
struct QUV_submodel;
struct QUV_textBox;

class QUV_quvSpeaker : public QUV_fileFormat {
public:
    explicit QUV_quvSpeaker(QUV_network* network) : QUV_fileFormat(network) {}
    ~QUV_quvSpeaker() override = default;

    int Read(const char* fileName) override;
    int Write(const char* fileName) override;
    // keyword "=" "{"; -129 (nothing consumed) without the keyword.
    int ReadBlockStart(const char* keyword) override;
    int WriteBlockStart(const char* keyword) override;
    // Escaped texts that are wrapped end their broken lines with a backslash and a blank.
    int BeginLineContinuation() override;
    int EndLineContinuation() override;

private:
    // A node header read before it is applied: the node's id changes only with a valid ID.
    struct PendingHeader {
        bool hasId = false, hasName = false, hasComment = false;
        std::string id, name, comment;
    };

    // The statement loop of every block, SkipField recovering a missing "}".
    template <class Statement>
    int Statements(Statement statement);
    // A named block (keyword "=" "{" statements "}"), -129 without the keyword.
    template <class Statement>
    int NamedBlock(const char* keyword, Statement statement);
    // keyword "=" of a list field, -129 without the keyword.
    int ListFieldStart(const char* keyword);
    const char* CurrentText() const { return tokenText_ ? tokenText_ : ""; }
    // The id of the network's or a submodel's header; -32 for an id held elsewhere.
    int SetHeaderId(QUV_header& header, const char* id);

    int ReadNet();
    int ReadNetStatement();
    int ReadNetField();
    int ReadHeader(QUV_header* header, PendingHeader* pending);
    int ReadScreen(QUV_screenInfo& screen);
    int ReadRectangle(const char* keyword, int& x, int& y, int& width, int& height);
    int ReadScreenComment(QUV_submodel& submodel);
    int ReadUserProperties(QUV_userProperties& properties);
    int ReadDocumentation(const char* keyword, QUV_documentation& documentation);
    int ReadSubmodel();
    int ReadNode();
    int ReadNodeField(int handle);
    int ReadParents(int handle, int arcKind);
    int ReadObservationCost();
    int ReadCostNode();

    // DEFINITION and EXTRA_DEFINITION statements.
    int ReadDefinitionStatement(int handle);
    int ReadStrengths(QUV_nodeDef& def);
    int ReadNoisyAnd(QUV_nodeDef& def, const char* id, const QUV_doubleArray& values);
    // The noisy-OR and noisy-AND lists as the noisy-MAX definition's reduced parameters: each row of
    // the node's outcomes read divided by its sum (QUV_normalizeReadRow), so that no sum overflows
    // on the way. A parent's row that the leak's near-zero values would turn into parameters no
    // double holds is refused (-4, logged naming the node, failing the read) with the parameters
    // left as they were.
    int SetNoisyRows(QUV_noisyMAX& noisy, const char* id, QUV_doubleArray& values);
    int ReadExtraStatement(int handle);

    // Before the node changes to the kind: the outcome ids its kind fixes, when it fixes them.
    void TakeOutcomesOfKind(QUV_node& node, int type);
    // 0, or -2 (logged) when the network holds what the format has no statements for; a node of a kind
    // it cannot hold is named with its kind.
    int RefuseWhatItCannotHold() const;
    void WriteNet();
    void WriteHeader(const QUV_header& header);
    void WriteScreen(const QUV_screenInfo& screen);
    void WriteRectangle(const char* keyword, int x, int y, int width, int height);
    void WriteScreenComments(const QUV_submodel& submodel);
    void WriteUserProperties(const QUV_userProperties& properties);
    void WriteDocumentation(const QUV_documentation* documentation);
    void WriteSubmodel(int handle);
    // "node <id>", then "{" one level in; CloseBlock writes the "}" and goes back out.
    void OpenNodeBlock(const QUV_node& node);
    void CloseBlock();
    void WriteParents(const QUV_intArray& parents);
    void WriteNode(int handle);
    void WriteCostNode(int handle);
    void WriteDefinition(const QUV_nodeDef& def);
    void WriteExtraDefinition(int handle);

    int stateDocumentation_ = 0;
    // The node whose table, or cost table, was refused before its arcs: the values the file gives for
    // it are read past, since they were meant for the table refused.
    int unfilled_ = -1;
    int unfilledCost_ = -1;
    bool noisyOr_ = false;
    bool noisyAnd_ = false;
};
