#pragma once

// XmlNetworkSaver: the writer of the XML network format. It walks the network and streams the
// document: the root element with the settings, "properties", "algparams", "functions", then one
// element per node in topological order (every node after its parents, so that the reader can resolve
// them), then the extension element. Each definition kind writes its own element through the visitor.

#include <string>

#include "definitions/node_def_visitor.h"
#include "formats/xml_writer.h"

class QUV_network;
class QUV_nodeDef;
class QUV_intArray;

class XmlNetworkSaver : public XmlWriter, public QUV_nodeDefVisitor {
public:
    XmlNetworkSaver() = default;
    ~XmlNetworkSaver() override = default;

    // Writes the root element and everything in it. False when a node's kind has no element (nothing
    // of that node is written; its id is logged with -103).
    bool WriteNetwork(QUV_network& network, IXmlWriterExtension* extension);

    void VisitCpt(QUV_cpt& def) override;
    void VisitTruthTable(QUV_truthTable& def) override;
    void VisitDecision(QUV_decision& def) override;
    void VisitUtility(QUV_utility& def) override;
    void VisitMau(QUV_mau& def) override;
    // Computed-table kinds (xml_network_saver_kinds.cpp).
    void VisitNoisyMax(QUV_noisyMAX& def) override;
    void VisitNoisyAdder(QUV_noisyAdder& def) override;
    void VisitCast(QUV_cast& def) override;
    void VisitDeMorgan(QUV_demorgan& def) override;
    void VisitEquation(QUV_equation& def) override;

    // Opens the node element with the common attributes, the states and numeric values, the parents
    // and the table element when one is named; the element stays open for the kind's children.
    void WriteNodeElement(QUV_nodeDef& def, const char* element, const char* tableElement, bool writeStates);
    // "parents" with the nodes' identifiers, when there is at least one.
    void WriteParents(const QUV_intArray& parents);

private:
    void WriteRootAttributes();
    void WriteProperties();
    void WriteAlgParams();
    void WriteFunctions();
    void WriteNodes();
    // "observationcost": cost parents and cost tables, when some node has either.
    void WriteObservationCosts();
    // "dynamic": the slice count and the temporal definitions and equations of the plate nodes.
    void WriteDynamic();
    // "cases" (xml_network_saver_cases.cpp).
    void WriteCases();

    QUV_network* network_ = nullptr;
    IXmlWriterExtension* extension_ = nullptr;
    // The element the current visit opened; the caller closes it.
    std::string element_;
    // While the dynamic section is written: the temporal parents of the definition being visited and
    // the node's own definition, whose outcome identifiers a temporal truth table uses.
    bool dynamicSection_ = false;
    QUV_intArray* temporalParents_ = nullptr;
    const QUV_nodeDef* mainDef_ = nullptr;
    std::string scratch_;
};
