#pragma once

// The layout extension element "dorvo" of the XML network format, written: the network's name and
// comment, the plate of a dynamic network, then the main submodel's content (child submodels with
// their windows and their own content; its nodes with their display data and annotations; its text
// boxes). The submodel tree is walked on a stack of its own, so that its depth is bounded by memory
// only.
// Rectangles are written as left, top, right, bottom from the centre and size; a negative width or
// height gives corners in reverse order, which read back as that size.

#include <vector>

#include "formats/xml_writer.h"

class QUV_network;
class QUV_header;
class QUV_screenInfo;

class XmlDorvoSaver final : public IXmlWriterExtension {
public:
    explicit XmlDorvoSaver(QUV_network& network) : network_(&network) {}
    void Write(IXmlWriter& writer) override;
    void Destroy() override { delete this; }

private:
    // The whole submodel tree from the main submodel down.
    void WriteSubmodels();
    // A submodel's own nodes and text boxes, after its child submodels.
    void WriteNodesAndTextBoxes(int submodel);
    // name, interior, outline, font, position, comment.
    void WriteCommon(const char* name, const char* comment, const QUV_screenInfo& screen);
    void WriteNodePart(int node);
    void WriteFont(const QUV_screenInfo& screen, bool textBox);
    void WriteRect(const char* element, int cx, int cy, int width, int height);

    QUV_network* network_;
    IXmlWriter* writer_ = nullptr;
    // Each handle's place in the order the nodes element is written in (and read back in).
    std::vector<int> rank_;
    // The nodes directly in each submodel slot, in that order, found in one pass over the nodes.
    std::vector<std::vector<int>> nodesBySlot_;
};
