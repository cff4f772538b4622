#pragma once

// XmlNetLoader: the reader of the XML network format. It declares the document as a tree of
// bindings (lenient: content it does not know is skipped with a warning) and fills the network
// through the network's own operations while the document is parsed. The first semantic error ends
// the load through Fail, logged with -103, line and column; what was built until then stays.
//
// Node identifiers are resolved through a map of the nodes this load created, so a node can name
// only nodes whose elements came before it; the writer writes parents first.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "equations/equation_def.h"
#include "formats/outcome_lookup.h"
#include "formats/xml_reader.h"

class QUV_case;
struct QUV_caseEvidenceEntry;
class QUV_expression;
class QUV_network;
class QUV_nodeDef;

class XmlNetLoader : public XmlReader, public XmlErrorHandler {
public:
    explicit XmlNetLoader(QUV_network& network);
    ~XmlNetLoader() override;

    // Parses the file (when fileName is given) or the text; extension is the binding of the element
    // placed under "extensions", or null for none. True when the document was read completely.
    bool Load(const char* fileName, const char* text, XmlBinding* extension);

    // Fails unless the file's version (read with atof) is not above the supported one.
    bool CheckVersion(const char* fileVersion, const char* supported);
    // Fail with message + ": '" + name + "'".
    void FailWithName(const char* message, const char* name);
    // Parse the current token of a list element, which must be used up completely, and append it.
    bool ReadDoubleToken(std::vector<double>& list);
    bool ReadIntToken(std::vector<int>& list);
    // The handle of a node this load created, -1 when none has the identifier.
    int LookupNode(std::string_view id) const;
    // Fails naming the node and the element when a value read for the definition's parameters is one
    // the kind cannot hold (a probability that is negative or not finite, a utility that is not finite); true
    // when all fit.
    bool CheckParameterValues(const QUV_nodeDef& def, const std::vector<double>& values);
    // Fails with what (a setter's refusal, "SetProbabilities failed"), followed, when count differs
    // from expected, by ": expected <expected> and got <count> for node '<id>'".
    void FailSetter(const char* what, const QUV_nodeDef& def, size_t count, long long expected);
    // FailSetter for a list given to def's parameter table.
    void FailTableSetter(const char* what, const QUV_nodeDef& def, size_t count);

    // The binding of one node element kind; its end runs the common end steps, then the kind's.
    class NodeBinding : public XmlBinding, public IXmlHandler {
    public:
        using KindEnd = void (XmlNetLoader::*)(QUV_nodeDef& def);
        NodeBinding(XmlNetLoader* loader, const char* name, int typeCode, bool hasStates, KindEnd kindEnd);
        void Start(IXmlReader& reader) override;
        void End(IXmlReader& reader) override;
        void Text(IXmlReader&) override {}
        bool WantsText() const override { return false; }

        int typeCode;
        bool hasStates;
        KindEnd kindEnd;

    private:
        XmlNetLoader* loader_;
    };

    // The binding of one temporal definition kind of the "dynamic" section.
    class TemporalBinding : public XmlBinding, public IXmlHandler {
    public:
        using KindEnd = void (XmlNetLoader::*)(QUV_nodeDef& def);
        TemporalBinding(XmlNetLoader* loader, const char* name, int typeCode, KindEnd kindEnd);
        void Start(IXmlReader& reader) override;
        void End(IXmlReader& reader) override;
        void Text(IXmlReader&) override {}
        bool WantsText() const override { return false; }

        int typeCode;
        KindEnd kindEnd;

    private:
        XmlNetLoader* loader_;
    };

private:
    using Handler = XmlHandler<XmlNetLoader>;
    using Member = Handler::Member;

    Handler* Make(const char* name, Member start, Member end, Member text);
    NodeBinding* MakeNode(const char* name, int typeCode, bool hasStates, NodeBinding::KindEnd kindEnd);
    void BuildBindings(XmlBinding* extension);
    void ResetNodeFields();

    // Document level.
    void OnRootStart(IXmlReader& reader);
    void OnPropertyStart(IXmlReader& reader);
    void OnNetworkPropertyEnd(IXmlReader& reader);
    void OnEpisStart(IXmlReader& reader);
    void OnFunctionEnd(IXmlReader& reader);
    void OnFunctionsEnd(IXmlReader& reader);

    // Node elements.
    void OnNodeStart(NodeBinding& kind);
    void OnNodeEnd(NodeBinding& kind);
    void OnParentToken(IXmlReader& reader);
    void OnStateStart(IXmlReader& reader);
    void OnIntervalToken(IXmlReader& reader);
    void OnPointValueToken(IXmlReader& reader);
    void OnNodePropertyEnd(IXmlReader& reader);
    bool ApplyStates(QUV_nodeDef& def);
    // own times the state count of each listed parent (of each listed decision parent with
    // decisionsOnly): the size of the table the node's parents give it, counted before any arc is
    // added. Stops once past INT_MAX, which no table holds. A parent without a state count counts as
    // 1, and then exact is false and the size a lower bound.
    long long ListedTableSize(long long own, bool& exact, bool decisionsOnly = false) const;
    // For the kinds whose table grows with their parents (probabilities, utilities, resulting states,
    // and the weights or expressions of a multi-attribute utility, one per configuration of its
    // decision parents): fails when the table the listed parents give, own values per configuration,
    // is large and the element does not list its values (fewer of them when the size is only a lower
    // bound, exact false). Run before the arcs, so that a short file listing many parents is refused
    // without building a table of gigabytes first; a small table's count is checked by the kind's end.
    bool CheckListedCount(int typeCode, long long own, bool exact, bool expressions = false);
    // The check itself: true when expected is at most QUV_LARGE_READ_TABLE or listed fits it; else
    // fails with "Invalid number of <what>: <listed>, expected <expected>" and returns false.
    bool CheckCount(const char* what, long long listed, long long expected, bool exact);

    // "observationcost" (xml_net_loader_costs.cpp).
    void OnCostNodeStart(IXmlReader& reader);
    void OnCostNodeEnd(IXmlReader& reader);
    void OnCostToken(IXmlReader& reader);

    // Definition parts by kind.
    void OnTableStart(IXmlReader& reader);
    void OnValueToken(IXmlReader& reader);
    void OnResultingStateToken(IXmlReader& reader);
    void EndCpt(QUV_nodeDef& def);
    void EndDeterministic(QUV_nodeDef& def);
    void OnFlatTableStart(IXmlReader& reader);
    // The element text parsed as an expression; null after failing with the parser's message.
    std::unique_ptr<QUV_expression> ParseElementText();
    void OnExpressionEnd(IXmlReader& reader);
    void EndUtility(QUV_nodeDef& def);
    void EndMau(QUV_nodeDef& def);
    void EndMaux(QUV_nodeDef& def);
    void OnDefinitionEnd(IXmlReader& reader);
    void OnEquationDefinitionStart(IXmlReader& reader);
    void OnEquationIntervalStart(IXmlReader& reader);
    void EndEquation(QUV_nodeDef& def);

    // Computed-table kinds (xml_net_loader_kinds.cpp).
    bool ReadAdderFunction();
    void OnBaselineEnd(IXmlReader& reader);
    void OnPriorBeliefEnd(IXmlReader& reader);
    void OnFirstListToken(IXmlReader& reader);
    void OnSecondListToken(IXmlReader& reader);
    void OnIntListToken(IXmlReader& reader);
    void OnParentTypeToken(IXmlReader& reader);
    void EndCast(QUV_nodeDef& def);
    void EndDeMorgan(QUV_nodeDef& def);
    void EndNoisyMax(QUV_nodeDef& def);
    void EndNoisyAdder(QUV_nodeDef& def);

    // "dynamic" (xml_net_loader_dynamic.cpp). The handlers are those the node elements use.
    struct KindChildren {
        Handler* parents;
        Handler* probabilities;
        Handler* resultingStates;
        Handler* strengths;
        Handler* ciParameters;
        Handler* distinguished;
        Handler* kindWeights;
        Handler* priorBelief;
        Handler* parentTypes;
    };
    void BuildDynamicBindings(Handler* root, const KindChildren& children);
    void OnDynamicStart(IXmlReader& reader);
    void OnDynamicEnd(IXmlReader& reader);
    // The node and order of a temporal element; false after failing.
    bool StartTemporalElement();
    void OnTemporalStart(TemporalBinding& kind);
    void OnTemporalEnd(TemporalBinding& kind);
    void OnTemporalEquationStart(IXmlReader& reader);
    void OnTemporalEquationEnd(IXmlReader& reader);

    // Cases (xml_net_loader_cases.cpp).
    void BuildCaseBindings(Handler* root);
    bool ReadStampAttribute(const char* name, long long& out);
    void OnCaseStart(IXmlReader& reader);
    void OnCaseDescriptionEnd(IXmlReader& reader);
    void OnCaseEvidenceStart(IXmlReader& reader);
    void OnCaseLikelihoodsStart(IXmlReader& reader);
    void OnCaseLikelihoodToken(IXmlReader& reader);
    void OnCaseLikelihoodsEnd(IXmlReader& reader);
    void OnCaseTargetStart(IXmlReader& reader);
    // Whether the entry is one the network refuses for its content, not its kind: it is then skipped
    // with a warning naming the case and the reason.
    bool SkipUnfitCaseEntry(int node, const QUV_caseEvidenceEntry& entry, bool temporal);

    QUV_network& network_;
    int currentNode_ = -1;
    QUV_nodeDef* currentDef_ = nullptr;
    std::vector<std::string> stateIds_;
    std::unordered_set<std::string> stateIdSet_;  // the non-empty ones
    std::vector<std::string> stateLabels_;
    std::vector<int> parents_;
    std::unordered_set<int> parentSet_;  // the same, to tell a repeated parent without a scan
    std::vector<double> values_;
    std::vector<double> intervals_;
    std::vector<double> pointValues_;
    std::string propertyName_;
    // Resulting-state tokens: each distinct token numbered in order of first appearance, and the
    // token number of every configuration.
    struct TokenHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, int, TokenHash, std::equal_to<>> resultTokenIds_;
    std::vector<std::string> resultTokens_;
    std::vector<int> resultSequence_;
    int defaultState_ = -1;
    std::vector<int> faultStates_;
    // Function definitions.
    std::vector<std::string> texts_;
    // The expressions of a node element, parsed as they arrive.
    std::vector<std::unique_ptr<QUV_expression>> expressions_;
    // Parameters of the computed-table kinds: CAST's positive weights and DeMorgan's and the noisy
    // adder's weights (first), CAST's negative weights (second), noisy-MAX strengths or noisy-adder
    // distinguished states, DeMorgan parent types, the CAST baseline or DeMorgan prior, the adder's
    // function.
    std::vector<QUV_equationInterval> equationIntervals_;
    std::vector<double> firstList_;
    std::vector<double> secondList_;
    std::vector<int> intList_;
    std::vector<int> parentTypes_;
    double scalar_ = 0.0;
    int adderFunction_ = 0;
    // The "dynamic" section: its slice count and the order of the temporal element being read.
    int sliceCount_ = 0;
    int temporalOrder_ = 1;
    // The case being read, and the node and slice of its open likelihood element.
    QUV_case* case_ = nullptr;
    int caseNode_ = -1;
    int caseSlice_ = -1;
    std::vector<XmlBinding*> bindings_;
    XmlBinding* root_ = nullptr;
    // Scratch text reused by the handlers.
    std::string scratch_;
    QUV_outcomeLookup outcomes_;
};
