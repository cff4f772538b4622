#pragma once

// QUV_xmlbifSpeaker: Bayesian networks in XMLBIF 0.3 (extension "bif"), the public XML interchange
// format: a BIF document whose NETWORK lists the variables with their outcomes, then one table per
// variable. Every variable read becomes a CPT node; only CPT and truth-table nodes are written.
// Nodes are written and referred to by their names; ids are rebuilt from the names on reading.
// Node positions travel in variable properties "position = (x, y)" (one that no int holds is logged
// with -100 and skipped), the network's comment in the network property "detailed = ...".
//
// Reading stops at the first semantic error (-103, logged with line, column and file name); what was
// built until then stays. Every element refers to the node its own VARIABLE NAME or DEFINITION FOR
// named, never to one of an earlier element: a GIVEN or TABLE before its FOR, a DEFINITION without FOR
// and a VARIABLE without NAME are refused, and so is a TABLE value its node cannot take (a negative or
// non-finite probability, named with its element). A file that is not XML at all gets a second
// message saying that .bif files are read as XMLBIF 0.3 and classic text BIF is not read. Outcome
// names are made identifiers and kept distinct. A DEFINITION whose GIVEN parents would give its node a
// table past 2^20 entries is refused before those arcs unless its TABLE holds exactly that many
// values, so that a short file naming many parents builds no table of their size. A second DEFINITION
// of a node is read, the later table kept, with a warning (-100) naming the node; a TABLE of the wrong
// length is refused with both sizes.

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/string_array.h"
#include "formats/network_format.h"
#include "formats/xml_reader.h"

class QUV_xmlbifSpeaker : public QUV_fileFormat {
public:
    explicit QUV_xmlbifSpeaker(QUV_network* network) : QUV_fileFormat(network) {}
    ~QUV_xmlbifSpeaker() override = default;

    // 0, or -103 when the parse failed (the reason is in the log).
    int Read(const char* fileName) override;
    // 0; -51 (logged, nothing written) for a node that is neither CPT nor truth table or for a temporal
    // plate; -3 (logged, nothing written) for a network without nodes; -30 or -32 (logged, nothing
    // written) for a node whose name is empty or another node's; the reader could read none of these
    // back. -101 when the file cannot be opened; -103 (logged) when writing it failed.
    int Write(const char* fileName) override;

private:
    // 0, or the logged refusal of a network the format cannot hold.
    int CheckWritable() const;
};

class XmlBifLoader : public XmlReader, public XmlErrorHandler {
public:
    explicit XmlBifLoader(QUV_network& network) : network_(&network) {}
    ~XmlBifLoader() override;

    // Builds the bindings and parses the file; true when the document was read completely.
    bool Load(const char* fileName);

    // Splits "name = value": the name is the text before the first "=" cut at its first blank, the
    // value the text after it without leading blanks. False when the text holds no "=".
    static bool SplitProperty(const std::string& text, std::string& name, std::string& value);

    void OnBifStart(IXmlReader& reader);
    void OnBifEnd(IXmlReader& reader);
    void OnNetworkName(IXmlReader& reader);
    void OnNetworkProperty(IXmlReader& reader);
    void OnVariableStart(IXmlReader& reader);
    void OnVariableEnd(IXmlReader& reader);
    void OnVariableName(IXmlReader& reader);
    void OnOutcome(IXmlReader& reader);
    void OnVariableProperty(IXmlReader& reader);
    void OnDefinitionStart(IXmlReader& reader);
    void OnDefinitionEnd(IXmlReader& reader);
    void OnFor(IXmlReader& reader);
    void OnGiven(IXmlReader& reader);
    void OnTableToken(IXmlReader& reader);

private:
    using Handler = XmlHandler<XmlBifLoader>;
    using Member = Handler::Member;

    Handler* Make(const char* name, Member start, Member end, Member text, unsigned flags);
    void BuildBindings();
    // The current node's name for messages.
    std::string CurrentName() const;
    // The arc of a GIVEN parent to the current node; false after failing the parse when it is refused.
    bool AddGivenArc(IXmlReader& reader, const std::string& name, int parent);

    QUV_network* network_;
    // Set by a variable's NAME and by FOR; -1 at the start of every VARIABLE and DEFINITION.
    int currentNode_ = -1;
    std::vector<std::string> outcomeNames_;
    std::vector<double> tableValues_;
    // The GIVEN parents of the current DEFINITION whose arcs wait for its TABLE: those from the one
    // that would take the table past the large size on (the names and the nodes).
    std::vector<std::pair<std::string, int>> heldParents_;
    std::map<std::string, int> variables_;
    std::unordered_set<int> tablesGiven_;  // the nodes whose DEFINITION was read
    // A position property seen in the current VARIABLE, applied at its end.
    bool hasPosition_ = false;
    long long positionX_ = 0;  // a box's centre may lie beyond the int range
    long long positionY_ = 0;
    std::vector<Handler*> bindings_;
    XmlBinding* root_ = nullptr;
};
