#pragma once

// QUV_fileFormat: the interface through which a network's file operations read a network from a
// file or write it to one. Each format is a speaker derived from it, made on one network for one
// Read or Write and then destroyed. The network's file operations reset the network before Read and
// set its loading flags from SkipIdChecks and SkipCycleChecks.
//
// Besides the interface the base carries what every text format needs: the output text file, the
// lexer while a text reader runs, the current token, a message buffer and the case rule of keyword
// comparison. The text formats read their files as a stream of tokens and write indented lines of
// `name = value;` fields, lists in parentheses and named blocks in braces; the token, list, field and
// block operations below serve them, each virtual one with a default a format may override.
//
// Status codes of the text operations: -2 no lexer or a null keyword; -127 a token that does not match
// (with a message only from ExpectToken and ReadBoolField); -129 a field keyword that is not there, so
// the caller tries its next field; -111, -126, -128 the lexer's statuses, passed through.

#include <array>
#include <cstdarg>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "definitions/node_def.h"
#include "formats/lexer.h"
#include "formats/text_file.h"
#include "formats/word_names.h"

class QUV_network;
class QUV_stringArray;
class QUV_intArray;
class QUV_doubleArray;
class QUV_nodeDef;

class QUV_fileFormat {
public:
    static constexpr int kMessageSize = 1085;

    explicit QUV_fileFormat(QUV_network* network);
    QUV_fileFormat(const QUV_fileFormat&) = delete;
    QUV_fileFormat& operator=(const QUV_fileFormat&) = delete;
    virtual ~QUV_fileFormat();

    // Reads the named file into the network; 0 or a negative status.
    virtual int Read(const char* fileName) = 0;
    // Writes the network to the named file; 0 or a negative status.
    virtual int Write(const char* fileName) = 0;
    // True when the format guarantees valid, unique node identifiers: the network then skips its
    // identifier checks while this speaker reads.
    virtual bool SkipIdChecks() { return false; }
    // True when the format guarantees acyclic arcs: the network then skips its cycle test.
    virtual bool SkipCycleChecks() { return false; }
    // Hands over the optional handler of the layout extension element; ignored by default.
    virtual void SetExtension(void* extension) {}

    // ---- Error recovery, lists, fields and blocks of the text formats ----

    // Skips to the next ";" outside braces and leaves it unread; a "}" at depth 0 takes the depth to
    // -1, so the skip runs on past the enclosing block. A failing peek is logged with its standard
    // text and returned.
    virtual int SkipStatement();
    virtual int SkipField() { return SkipStatement(); }
    // "(" [item {"," item}] ")"; items read before a failure stay in out. A "," not followed by an item
    // is refused (-127) with the token found there, as ExpectToken logs it.
    virtual int ReadIdList(QUV_stringArray& out);
    virtual int ReadStringList(QUV_stringArray& out);
    virtual int ReadDoubleList(QUV_doubleArray& out);
    virtual int ReadIntList(QUV_intArray& out);
    virtual int WriteIdList(const std::vector<const char*>& ids);
    virtual int WriteStringList(const std::vector<const char*>& texts);
    virtual int WriteDoubleList(const QUV_doubleArray& values);
    // Ints are written as centres are: a format's list of numbers is its WriteCentreList.
    int WriteIntList(const QUV_intArray& values);
    // Centres of boxes (QUV_boxCentre), which may lie beyond the int range.
    virtual int WriteCentreList(std::span<const long long> values);
    // keyword "=" value: -129 (nothing consumed) when the next token is not the keyword; afterwards the
    // value is the current token.
    virtual int ReadKeywordValue(const char* keyword, int kind);
    virtual int ReadIntField(const char* keyword, int& value);
    virtual int ReadBoolField(const char* keyword, int& value);
    virtual int WriteField(const char* name, const char* value, int quoted, int escape);
    int WriteIntField(const char* name, int value);
    // A box's centre (QUV_boxCentre), which may lie beyond the int range, written as ints are.
    int WriteCentreField(const char* name, long long value);
    virtual int WriteBoolField(const char* name, int value);
    virtual int WriteStringField(const char* name, const char* value);
    virtual int ReadBlockStart(const char* keyword) { return 0; }
    virtual int ReadBlockEnd();
    virtual int WriteBlockStart(const char* keyword) { return 0; }
    virtual int WriteBlockEnd();
    // True when the next token's text is "}" or when no token can be peeked.
    virtual bool AtBlockEnd();

    // Logs (code, text) into the network's logger, a null text standing for the code's standard
    // text; while a lexer runs the message is prefixed with "(line N) : ". Code 0 logs nothing.
    // Returns the code, so that any engine status can be passed through.
    virtual int ReportError(int code, const char* text);
    // ReportError (status, null) for a refused outcome list, followed by ". " and the reason when the
    // file gives the node fewer than two outcomes (QUV_tooFewOutcomesText).
    int ReportOutcomesStatus(int status, const char* nodeId, int count);
    // The same with a printf format (a literal of the caller, never data); the message is cut to the
    // message buffer.
    virtual int ReportErrorFormat(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));

    virtual int WriteIdListField(const char* name, const std::vector<const char*>& ids);
    virtual int WriteStringListField(const char* name, const std::vector<const char*>& texts);
    virtual int WriteDoubleListField(const char* name, const QUV_doubleArray& values);
    virtual int WriteIntListField(const char* name, const QUV_intArray& values);
    int WriteCentreListField(const char* name, std::span<const long long> values);
    virtual int BeginLineContinuation() { return 0; }
    virtual int EndLineContinuation() { return 0; }

    // ---- Token operations ----

    // Consumes the next token when it matches kind and (when given) text, ignoring case; a punctuator
    // expected by text also matches a lone "=", "/" or sign of that text. -127 without a message when
    // it does not match, nothing consumed; -2 without a lexer; a failing peek's status.
    int AcceptToken(int kind, const char* text);
    // As AcceptToken, but every failure is logged and yields -127.
    int ExpectToken(int kind, const char* text);
    int ReadIdentifier(std::string& out);
    int ReadQuotedText(std::string& out);
    int ReadInt(int& out);
    // ReadInt and ReadIntList (the default, comma-separated) for positions and sizes: an integer token
    // whose text is no int is refused with -127 and a message, and left unread.
    int ReadCoordinate(int& out);
    int ReadCoordinateList(QUV_intArray& out);
    // The same for a box's centre, which a file may give beyond the int range (QUV_isBoxCentre): an
    // integer token that is no such centre is refused with -127 and a message, and left unread.
    int ReadCentre(long long& out);
    int ReadCentreList(std::vector<long long>& out);
    int ReadNumber(double& out);
    // A value of a table: a number, or one of the words nan, inf and infinity in any letter case, after
    // a sign or not. No table can hold the words, but a damaged file may: they are read as the values
    // they name so that the table's check refuses them with their position. -127 for another token.
    int ReadTableValue(double& out);
    // 1 when the next token begins a table value (a number, a sign or one of the words); 0; -111.
    int PeekTableValue();
    // "(" [value {"," value}] ")" of table values.
    int ReadTableValueList(QUV_doubleArray& out);
    // 1 or 0; -111 at the end of input.
    int PeekIdentifier();
    int PeekQuotedText();
    int PeekNumber();
    int PeekInt();
    int PeekComma();
    int PeekOpenParen();
    int PeekIs(const char* text);
    int PeekOneOf(std::initializer_list<const char*> texts);
    // Compares the current token's text without peeking.
    int TokenIs(const char* text) const;
    int WriteIndented(const char* text, int escape);
    int WriteText(const char* text, int escape);
    // A field or block name at the indentation, never wrapped.
    int WriteName(const char* name);
    // The escaped form of text (tab, newline, carriage return, double quote and backslash as
    // two-character escapes); out must hold twice the text's length plus one.
    static int EscapeText(const char* text, char* out);
    static void EscapeText(const char* text, std::string& out);
    int SetLineWidth(int width) { return outFile_.SetWidth(width); }

    QUV_network* GetNetwork() const { return network_; }
    QUV_lexer* GetLexer() const { return lexer_.get(); }
    QUV_textFile& GetOutputFile() { return outFile_; }
    int GetTokenKind() const { return tokenKind_; }
    const char* GetTokenText() const { return tokenText_; }
    int GetTokenLength() const { return tokenLength_; }
    bool IsCaseSensitive() const { return caseSensitive_; }

    // For the engine tests: a lexer of the given mode over a file, as a text reader makes it.
    int OpenLexer(int mode, const char* path);
    void SetLexerText(int mode, const char* text);

protected:
    // The statement loop of the text formats: statements until "}" or the end of input, a failed one
    // skipped to its ";", each ";" taken; then the "}", with recover() when it is missing. Errors are
    // logged where they arise and never passed up: the result is 0.
    template <class Statement, class Recover>
    int StatementLoop(Statement statement, Recover recover) {
        while (!AtBlockEnd()) {
            if (statement() != 0) SkipStatement();
            if (AcceptToken(QUV_TOKEN_PUNCTUATOR, ";") != 0) SkipStatement();
        }
        if (ReadBlockEnd() != 0) recover();
        return 0;
    }

    // Peeks into the current token: 0, or the lexer's status (-2 without a lexer). An unterminated text
    // or comment (-128) and a character no token can hold (-126) fail the read once it is over.
    int PeekToken();
    // Converts and consumes the current integer token; -127 (logged, token left) when its text is no
    // int.
    int TakeCoordinateToken(int& out);
    // The same for a box's centre (QUV_isBoxCentre).
    int TakeCentreToken(long long& out);
    // Opens a lexer of the mode on the file; an empty file is logged ("ERROR: Empty file", -102). The
    // lexer is deleted again when the file cannot be read; the result is the lexer's status.
    int OpenTextInput(int mode, const char* fileName);
    // True when count items, each taking at least bytesEach bytes, cannot all be in the input being
    // read (also once its lexer is gone): a count no true file could describe. False when the input's
    // size is unknown.
    bool InputCannotHold(long long count, int bytesEach) const;
    // The words of a node's name from the next token on: every token up to one that frames names
    // (quoted text, a brace, a parenthesis, a bar or a ";"), as other tools write names that hold
    // blanks, digits and punctuation.
    void ReadNameWords(std::vector<QUV_nameWord>& words);
    // Refuses input that does not begin with the format's opening word: logs (-127) the token found, or
    // the end of the input, deletes the lexer and returns -127.
    int RefuseOpening(const char* expected);
    // The centres the file gives its nodes, in 64 bits, by handle: a file may give the centre of a box
    // past the edge of the int range, which a node stores only once its size is known. The first call
    // for a node starts from the centre it holds.
    struct FileCentre {
        long long x = 0;
        long long y = 0;
    };
    FileCentre& FileCentreOf(int handle);
    // Every node whose centre the file gave is placed there with the size it has now
    // (QUV_screenInfo::PlaceBoxCentre): a format that keeps centres alone gives its nodes the default
    // size, and a centre written for another size at the edge of the int range keeps the corner at the
    // nearest int rather than wrapped round to the far side.
    void PlaceNodeCentres();

    // A text reader goes on past the faults it logs, but some of them mean the file cannot be the
    // network it claims to be: input that ends while a block, a statement, a list or a table is still
    // open, or a table its node cannot take. Those fail the read once it is over, whatever else was
    // read, so that a damaged file is never taken for a whole one.

    // Notes that the input ended (or held an unterminated text or comment, -128) where a token was
    // still needed, or that a character no token can hold (-126, never consumed) stands there, so
    // that nothing after it can be read; other statuses are ignored. Returns the status.
    int NoteEarlyEnd(int status) {
        if (status == -111 || status == -128) cutShort_ = -128;
        else if (status == -126 && cutShort_ == 0) cutShort_ = -126;
        return status;
    }
    // Notes an early end when the input ends in a word that is the beginning of one of words (the
    // keywords that open the format's next part): a file cut inside that keyword. Consumes the word.
    void NoteCutWord(std::initializer_list<const char*> words);
    // AcceptToken of a token the reader cannot go on without: the end of the input there is noted.
    int AcceptNeeded(int kind, const char* text) { return NoteEarlyEnd(AcceptToken(kind, text)); }
    // Makes the read fail with code once it is over; the first code is kept. Returns code.
    int FailRead(int code) {
        if (refusal_ == 0) refusal_ = code;
        return code;
    }
    // A format that holds the network's id reads it before the nodes, and a node may not take the
    // network's id (QUV_network::AddNode): a network whose id a node holds too, as the XML format
    // reads it, would come back without that node. -2 with "ERROR: '<id>' : Network and node share
    // this id, which <format> files cannot hold" before the file is opened; 0 otherwise.
    int RefuseNetworkIdOfANode(const char* format) const;
    // QUV_yieldNetworkId, unless the file gave the network its id (NoteNetworkIdRead): that id stays,
    // and a node of that id is refused.
    void YieldNetworkId(const char* nodeId);
    // The network's id was given by the file: YieldNetworkId leaves it.
    void NoteNetworkIdRead() { networkIdRead_ = true; }
    // Why a node the file declares with `id` cannot be made with it: "the file declares a node of this
    // id before", "the file gives the network this id" or "a submodel of the file has this id"; "" when
    // the id is free, is the network's id that gives way (YieldNetworkId), or is no identifier (the
    // network then makes one). Readers ask before they add the node, so that the refusal says why.
    std::string WhyIdTaken(const char* id) const;
    // A file may give a node's table twice; the read keeps the later one, as the file reads, and the
    // second logs a warning (-100, "Warning: the table of node '<id>' is given twice; the later one is
    // kept"), which does not fail the read. Called once for every table the file gives the node.
    void NoteTableGiven(int handle);
    // Checks values read for the table of def before they are set: a list whose length differs from
    // expected, or a value the definition would refuse (a negative or non-finite probability, a
    // non-finite utility), is logged (-4) naming the node and the element, counted from 1, and fails
    // the read. first is the element number of values[0] in the node's list. 0 when the values fit.
    int CheckTableValues(const QUV_nodeDef& def, const char* nodeId, const double* values, long long count,
                         long long expected, long long first = 1);
    // Before the arcs from `added` give the node `child` (as a definition of typeCode) its table, for
    // the readers whose values come in a later part of the file: refuses a table past
    // QUV_LARGE_READ_TABLE entries that the input is too small to hold values for (two bytes at least
    // each), which the file cannot fill. Logged (-4) naming the node and the size, and fails the read
    // once it is over; the caller then builds nothing of it. 0 when the table may be built.
    // With outcomes above 0, the same for the node's own outcomes about to become that many.
    // The table is then claimed (ClaimTable), so that the tables of all nodes stay within what the
    // file can fill, and nothing is built once the read is bound to fail.
    int RefuseUnfillableTable(int child, int typeCode, std::span<const int> added, int outcomes = 0);
    // The same for the cost table that cost arcs from `added` give the node.
    int RefuseUnfillableCostTable(int child, std::span<const int> added);
    // A short file can name many nodes, each with a table just within the limit of a single one, so
    // the limit holds for the tables of one read in all as well: before a reader gives the node
    // `child` a table (its cost table with cost set) of `entries` entries, in place of the one it
    // claimed for the node before, the claim is counted against QUV_LARGE_READ_TABLE entries more
    // than the input can fill (two bytes a value at least). Past that it is logged (-4) naming the
    // node and the total, and fails the read; the caller then builds nothing of it. Once the read is
    // bound to fail (a refusal, or an input cut short), nothing more is built: the claim is refused
    // without a message, with the code the read will fail with. A negative size (a kind whose
    // parameters grow linearly with its parents) claims nothing. 0 when the table may be built.
    int ClaimTable(int child, long long entries, bool cost = false);
    // True once the read is bound to fail: a refusal was made, or the input could not be read to
    // its end. Readers build no more tables then.
    bool BoundToFail() const { return refusal_ != 0 || cutShort_ != 0; }
    // For the readers that have a table's values before its arcs: refuses a table past
    // QUV_LARGE_READ_TABLE entries whose values the file does not give exactly (listed; -1 when it
    // gives none), with CheckTableValues' message (-4) and the read failing once it is over. 0 when
    // the table may be built; a smaller one is checked against its values once it is built.
    int RefuseLargeTableMismatch(const char* nodeId, long long expected, long long listed);
    // Refuses the element of def's table, counted from 1, that the file gives as something no table
    // can hold: a value CheckTableValues refuses, or a token that is no value where the list of values
    // breaks off. Logged (-4) naming the node and the element, and fails the read. Returns -4.
    int RefuseTableElement(const QUV_nodeDef& def, const char* nodeId, long long element);
    // The result of a text read: -128 (logged with the line, "ERROR: Unexpected End of File") when the
    // input ended early, status is an end-of-input status, or the read stopped (any status) at a number cut
    // short by the end of the input; -126 when a character no token can hold stopped it (the lexer
    // has logged it); else status, else the first refusal. Deletes the lexer.
    int FinishTextRead(int status);
    // A field on one line: name, separator, the value (quoted and escaped when asked), ";". The value
    // is never broken: a line break inside quotes would become part of the text.
    int WriteOneLineField(const char* name, const char* separator, const char* value, int quoted, int escape);
    // keyword " {" and a newline, one level in.
    int WriteBraceBlockStart(const char* keyword);
    // True when some node's definition is of the type.
    bool HasNodeOfType(int typeCode) const;
    // The first node, in the order the writers take them (parents first), whose definition is of none
    // of the types; -1 when every node's is.
    int FindNodeOfOtherType(std::span<const int> types) const;
    // The first node whose outcomes have no ids (interval outcomes may be left without); -1 when
    // there is none. The formats of other tools and the older text format name every outcome.
    int FindNodeWithoutOutcomeIds() const;
    // Why a format cannot hold the network at all, naming the first node that shows it: a MAU node
    // (when `mau`), a temporal node, outcomes without ids (when `outcomeIds`); "" when none does.
    std::string WhyFormatCannotHold(const char* format, bool mau, bool outcomeIds) const;
    // Logs (-2, whole + ": " + why) and returns -2: a format's own refusal followed by its reason.
    int RefuseWhole(const char* whole, const std::string& why) const;
    // The table formats of other tools (Hugin, MSBN) refuse what they cannot hold before their file is
    // opened, so a refused write leaves what the file held: -2 with `whole` and the reason for a
    // network they cannot hold at all (a multi-attribute utility, a temporal plate, outcomes without
    // ids, or a non-empty `alsoRefused`, which is the reason), else -2 with "ERROR: '<id>' : Node type
    // not supported by <format>" for the first node of a kind without a table, else the refusals of
    // RefuseTablesTooLargeToBuild and PrepareComputedTables; 0 when the network can be written.
    int RefuseWhatTableFormatsCannotHold(const char* whole, const char* format,
                                         const std::string& alsoRefused);
    // Writers that expand parametric kinds into full tables check, before their file is opened, that
    // every such table can be built: -42 with "ERROR: the table of node ..." for the first that cannot
    // (its entry count leaves the int range), 0 otherwise. A write stopped halfway would leave a part
    // of the network in place of what the file held.
    int RefuseTablesTooLargeToBuild();
    // Those writers give a noisy-MAX or noisy-adder node the full table inference reads: expanded from
    // its parameter rows divided by their sums (QUV_network::InferenceTables), so that no product of
    // large parameters overflows. Prepares those tables before the file is opened; -4 with "ERROR:
    // Node '<id>' cannot be saved in <format> format: its <row> sums to <sum>, ..." for a node with a
    // parameter row whose sum is not finite (inference refuses it too), 0 otherwise.
    int PrepareComputedTables(const char* format);
    // The full table written for def's node: the one PrepareComputedTables made, else def's own.
    const QUV_doubleMatrix* WrittenTable(const QUV_nodeDef& def) const;
    // A format that holds a truth table as the outcome each row makes certain refuses, before its file
    // is opened, a truth table with a row that makes no one outcome certain (set so, or left so by an
    // outcome change), plate nodes' temporal tables included: -2 with "ERROR: Node '<id>' cannot be
    // saved in <format> format: <row> makes no outcome certain, ...", 0 when there is none.
    int RefuseUncertainTruthTables(const char* format);
    // Why a format's reader would not give a user property back as it was written (its name taken for
    // one of the format's own statements, a character the file cannot hold): the rest of a sentence
    // that begins "its user property '<name>' ", or "" when it reads back whole.
    using UserPropertyLoss = std::string (*)(const char* name, const char* value);
    // A writer refuses, before its file is opened, a user property its reader would not give back as it
    // was written: -2 with "ERROR: Node '<id>' cannot be saved in <format> format: its user property
    // '<name>' <loss>" for the first such property of a node (parents first), or "ERROR: Network
    // '<id>' ..." for one of the network's own when `networkProperties` (the format writes them); 0
    // when every property reads back.
    int RefuseUserPropertiesLost(const char* format, bool networkProperties, UserPropertyLoss loss) const;
    // After a read: a label names one outcome of the network, as the setter keeps it (it leaves a label
    // another outcome has untaken). A label read for a second outcome is dropped with the warning (-100)
    // "Warning: outcome '<id>' of node '<id>' is given the label '<label>' of outcome '<id>' of node
    // '<id>'; it is dropped", the first outcome in node order keeping it.
    void DropRepeatedOutcomeLabels();
    // A text writer's file: opened (-103 when it cannot be), indented by the step, written by body,
    // closed. body's failure comes first, then a failed write.
    template <class Body>
    int WriteOutput(const char* fileName, int indentStep, Body body) {
        if (OpenOutput(fileName) != 0) return -103;
        outFile_.SetIndentStep(indentStep);
        const int status = body();
        const int closed = CloseOutput();
        return status != 0 ? status : closed;
    }
    // Skips one brace group: tokens up to and including the "}" that brings the depth ("{" one in,
    // "}" one out, counted from 0) back to 0. At the end of input the lexer's status is logged with
    // its standard text and returned.
    int SkipBraceGroup();
    // The same from inside a group whose "{" was already taken: up to and including its "}".
    int SkipRestOfBraceGroup();
    // Text comparison under the case rule.
    bool SameText(const char* a, const char* b) const;
    // Starts and ends a text writer's output file; End returns -103 when any write failed.
    int OpenOutput(const char* fileName);
    int CloseOutput();
    void DeleteLexer() { lexer_.reset(); }
    // The named-block opening of the formats whose blocks read `KEYWORD = {`: the keyword and " = " on
    // one line, "{" one level in on the next, the block's content a further level in.
    int WriteKeywordBlockStart(const char* keyword);
    // Turns on (or off) the continuation marker of escaped quoted text: a backslash and a blank at
    // the end of every broken line, which the lexer removes again on reading.
    void SetQuotedContinuation(bool on);

    QUV_textFile outFile_;
    QUV_network* network_;
    std::unique_ptr<QUV_lexer> lexer_;
    int tokenKind_ = QUV_TOKEN_NONE;
    const char* tokenText_ = nullptr;
    int tokenLength_ = 0;
    char message_[kMessageSize] = {};
    bool caseSensitive_ = true;
    int cutShort_ = 0;  // -128 or -126 once the input could not be read to its end
    int refusal_ = 0;
    bool networkIdRead_ = false;
    std::vector<FileCentre> fileCentres_;  // by node handle
    std::vector<char> hasFileCentre_;      // by node handle: whether fileCentres_ holds its centre
    long long inputSize_ = 0;  // the size of the input being read, kept past its lexer; 0 when unknown
    long long claimedEntries_ = 0;  // the entries of all tables claimed (ClaimTable)
    std::vector<long long> claimed_, claimedCost_;  // each node's claim, by handle
    std::vector<bool> tableGiven_;  // by handle: the file gave the node a table (NoteTableGiven)
    // By handle: the copies of noisy definitions whose parameter rows were divided for writing.
    std::vector<std::unique_ptr<QUV_nodeDef>> dividedDefinitions_;

private:
    // The skip behind SkipStatement (braceGroup false) and the brace-group skips (true), starting at
    // the given depth.
    int SkipTokens(bool braceGroup, int depth = 0);
};

// The kinds the table formats of other tools write: decisions, utilities and every kind that has a
// probability table (computed ones as their full tables).
inline constexpr std::array<int, 6> QUV_TABLE_FORMAT_TYPES = {QUV_TYPE_LIST,      QUV_TYPE_TABLE,
                                                              QUV_TYPE_CPT,       QUV_TYPE_TRUTHTABLE,
                                                              QUV_TYPE_NOISY_MAX, QUV_TYPE_NOISY_ADDER};

// A node's id as the formats of other tools write it; a node read without one gets a stand-in.
inline const char* QUV_idOrUnnamed(const char* id) { return id ? id : "_Unnamed_Node_"; }

// The text a text writer gives a number: the special doubles as "0.0E-2", "0.0E-3" and "0.0E-4", any
// other value in the shortest form that reads back as the same double.
void QUV_textNumber(double x, std::string& out);

// A node a file names takes that id also where it is the network's, when the file does not give the
// network its id (the format holds none, or derives it from a name): the network's id is then the one
// a reset left or one made from a name, and it gives way, moved to the first "<id>_<k>" (k from 1)
// that no node or submodel holds. Nothing when the network's id is another.
void QUV_yieldNetworkId(QUV_network& network, const char* nodeId);

// A row of length probabilities read from a file, divided by its sum as inference reads it, without
// leaving the range of doubles, each entry by the sum itself (QUV_divideTableRow), so that a row that
// divides exactly reads exactly. A row that sums to 1 but for the rounding of its sum is a
// distribution already and is left as written: scaled, its last digits would move at every reading of
// the file written from it, and back at the next. False, the row unchanged, when its sum is not
// positive (a row of zeros), which the caller settles.
bool QUV_normalizeReadRow(double* row, int length);

// The message that refuses a value of a table that its node's definition cannot hold: "Invalid
// probability" (or "Invalid value" for utilities and weights), " at element ", the element counted
// from 1, " of node '", the node's id and "'".
std::string QUV_invalidTableValueText(const QUV_nodeDef& def, long long element, const char* nodeId);
// Why a reader refuses a node's outcomes when the file gives it fewer than two, the reason the readers
// add after their own message: "Node 'A' has 1 outcome in the file, and a node needs at least two
// outcomes"; "" for two or more.
std::string QUV_tooFewOutcomesText(const char* nodeId, int count);
