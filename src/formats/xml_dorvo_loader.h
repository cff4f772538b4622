#pragma once

// The layout extension element "dorvo" of the XML network format, read: the submodel tree with each
// submodel's display attributes and window, every node's display name, position, colours, font and
// comment, text boxes, the plate of a dynamic network, and the node annotations of diagnosis (fix
// texts, outcome descriptions and links, questions, node links). Each display object is collected
// while its element is open and applied to the network when it ends.
//
// Rectangles are four integers left, top, right, bottom; the centre is their midpoint rounded toward
// minus infinity, so that a written rectangle reads back unchanged. Texts keep their newlines as
// written. Errors end the load through the reader's Fail (logged with -103).

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/screen_info.h"
#include "formats/outcome_lookup.h"
#include "formats/xml_reader.h"

class QUV_network;
class XmlNetLoader;

class IXmlDorvoLoader {
public:
    // The binding of "dorvo", to be declared under "extensions".
    virtual XmlBinding* GetRootBinding() = 0;
    virtual void Destroy() = 0;

protected:
    ~IXmlDorvoLoader() = default;
};

class XmlDorvoLoader final : public IXmlDorvoLoader {
public:
    // Builds the element tree through the reader. The main submodel is the first current submodel.
    XmlDorvoLoader(XmlNetLoader& reader, QUV_network& network);
    XmlDorvoLoader(const XmlDorvoLoader&) = delete;
    XmlDorvoLoader& operator=(const XmlDorvoLoader&) = delete;
    // Frees the objects still open (a stopped parse) without applying them, and every binding.
    ~XmlDorvoLoader();

    XmlBinding* GetRootBinding() override { return root_; }
    void Destroy() override { delete this; }

    // A display object of the element being read: its name, comment and display attributes.
    class GraphObj {
    public:
        GraphObj();
        virtual ~GraphObj() = default;
        virtual void ApplyTo(QUV_network& network, int submodel) {}
        virtual bool IsTextBox() const { return false; }

        std::string name;
        std::string comment;
        QUV_screenInfo screen;
    };
    class Submodel;
    class Node;
    class TextBox;

private:
    using Delegator = XmlDelegator<XmlDorvoLoader>;
    using Member = Delegator::Member;

    XmlBinding* Bind(const char* name, Member start, Member end, Member text);
    XmlBinding* Ignored(const char* name);
    void BuildBindings();

    // Fails unless the token is a base-10 integer; appends it.
    void AddRectToken(IXmlReader& reader);
    // Fails unless exactly four integers were read; else converts them into centre and size.
    bool TakeRect(IXmlReader& reader, int& cx, int& cy, int& width, int& height);
    // Fails unless the attribute is six hexadecimal digits rrggbb; stores 0x00bbggrr.
    bool ReadColor(IXmlReader& reader, int& out);
    void ApplyTop();
    // The node of the top object, null when the top object is not a node.
    int TopNode() const;

    void OnDorvoStart(IXmlReader& reader);
    void OnNetworkCommentEnd(IXmlReader& reader);
    void OnSubmodelStart(IXmlReader& reader);
    void OnSubmodelEnd(IXmlReader& reader);
    void OnNodeStart(IXmlReader& reader);
    void OnNodeEnd(IXmlReader& reader);
    void OnTextBoxStart(IXmlReader& reader);
    void OnObjectEnd(IXmlReader& reader);
    void OnNameEnd(IXmlReader& reader);
    void OnCaptionEnd(IXmlReader& reader);
    void OnCommentEnd(IXmlReader& reader);
    void OnRectStart(IXmlReader& reader);
    void OnRectToken(IXmlReader& reader);
    void OnPositionEnd(IXmlReader& reader);
    void OnWindowEnd(IXmlReader& reader);
    void OnPlateStart(IXmlReader& reader);
    void OnPlateEnd(IXmlReader& reader);
    void OnInteriorStart(IXmlReader& reader);
    void OnOutlineStart(IXmlReader& reader);
    void OnFontStart(IXmlReader& reader);
    void OnBarChartStart(IXmlReader& reader);
    void OnStateStart(IXmlReader& reader);
    void OnStateEnd(IXmlReader& reader);
    void OnFixEnd(IXmlReader& reader);
    void OnStateCommentEnd(IXmlReader& reader);
    void OnStateLinkStart(IXmlReader& reader);
    void OnNodeLinkStart(IXmlReader& reader);
    void OnQuestionEnd(IXmlReader& reader);

    XmlNetLoader& reader_;
    QUV_network& network_;
    std::deque<int> submodels_;
    std::deque<std::unique_ptr<GraphObj>> objects_;
    std::vector<long long> rect_;
    std::vector<std::pair<std::string, std::string>> nodeLinks_;
    std::vector<std::pair<std::string, std::string>> stateLinks_;
    int outcome_ = -1;
    // The `state` elements of the open `node` read so far.
    int statesRead_ = 0;
    int plateLeft_ = 0;
    int plateRight_ = 0;
    std::vector<std::unique_ptr<Delegator>> delegators_;
    std::vector<XmlBinding*> bindings_;
    XmlBinding* root_ = nullptr;
    std::string scratch_;
    QUV_outcomeLookup outcomes_;
};
