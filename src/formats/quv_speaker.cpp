/*
 * Reads and writes a network in a text format of keywords and braced blocks. Reading is recursive
 * descent: Read opens the input, ReadNet takes the net block, and nested readers put the values
 * into network_ as they meet them. A field reader answers -129 when the next keyword is not its
 * own, so callers try one reader after another until one answers something else. Writing first
 * refuses what the format cannot hold, then puts out the net fields, the submodels, the nodes and
 * the observation costs, in an order that declares a parent before it is named.
 */
#include "formats/quv_speaker.h"

#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/documentation.h"
#include "core/network.h"
#include "core/node.h"
#include "core/submodel.h"
#include "core/user_properties.h"
#include "definitions/disc_def.h"
#include "definitions/mau.h"
#include "definitions/node_def.h"
#include "formats/foreign_ids.h"

namespace {

// The handle that fetches the main submodel from the table. It has no block of its own in the
// file: its box, window, colour and text boxes are fields of the net block.
constexpr int kMainSubmodel = 0x8000;

}  // namespace

// ---- Block syntax ----------------------------------------------------------------------------------

int QUV_quvSpeaker::ReadBlockStart(const char* keyword) {
    // -129 means that the keyword is not there and the caller may offer the token to another
    // reader. Once the keyword has matched, a missing "=" or "{" comes back as the status of
    // ExpectToken instead.
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, keyword) != 0) return -129;
    int status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "=");
    if (status != 0) return status;
    return ExpectToken(QUV_TOKEN_PUNCTUATOR, "{");
}

int QUV_quvSpeaker::WriteBlockStart(const char* keyword) { return WriteKeywordBlockStart(keyword); }

int QUV_quvSpeaker::BeginLineContinuation() {
    SetQuotedContinuation(true);
    return 0;
}

int QUV_quvSpeaker::EndLineContinuation() {
    SetQuotedContinuation(false);
    return 0;
}

// The caller must have taken the opening brace already. SkipField is handed to the loop as its way
// past a statement that failed, so one bad statement need not end the block.
template <class Statement>
int QUV_quvSpeaker::Statements(Statement statement) {
    return StatementLoop(statement, [this] { SkipField(); });
}

// When the keyword is absent, -129 passes through and statement is not called, which lets the
// readers built on this be tried in a chain. An error in the opening likewise returns before the
// loop.
template <class Statement>
int QUV_quvSpeaker::NamedBlock(const char* keyword, Statement statement) {
    int status = ReadBlockStart(keyword);
    if (status != 0) return status;
    return Statements(statement);
}

int QUV_quvSpeaker::SetHeaderId(QUV_header& header, const char* id) {
    // The network, its submodels and its nodes share one name space: an id that a node or another
    // submodel holds is refused here, or the file written from the network would not read back.
    const bool network = &header == &network_->GetHeader();
    // A file gives an id twice, after "net" or "submodel" and again in the HEADER block, so the
    // second call often brings the id already held. That has to pass before IdInUse is asked,
    // which could find this very header and refuse it.
    if (header.GetId() && id && std::strcmp(header.GetId(), id) == 0) {
        if (network) NoteNetworkIdRead();
        return 0;
    }
    if (network_->IdInUse(id, -1)) return -32;
    const int status = header.SetId(id);
    if (network && status == 0) NoteNetworkIdRead();
    return status;
}

// Stops after "=", unlike ReadBlockStart: the list readers, ReadIdList and ReadDoubleList, take
// what follows. It has the same -129 answer for an absent keyword.
int QUV_quvSpeaker::ListFieldStart(const char* keyword) {
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, keyword) != 0) return -129;
    return ExpectToken(QUV_TOKEN_PUNCTUATOR, "=");
}

// ---- Reading -----------------------------------------------------------------------------------------

int QUV_quvSpeaker::Read(const char* fileName) {
    int status = OpenTextInput(1, fileName);
    if (status != 0) return status;
    // Anything but a net block is refused with the word found, not read as an empty network.
    if (PeekIs("net") != 1) return RefuseOpening("net");
    status = ReadNet();
    // The ";" after the net block may be missing: the answer of AcceptToken is dropped and does
    // not change the status.
    if (status == 0) AcceptToken(QUV_TOKEN_PUNCTUATOR, ";");
    // Runs whatever the status is, once the nodes have been read, and before FinishTextRead gets
    // the status of ReadNet.
    DropRepeatedOutcomeLabels();
    return FinishTextRead(status);
}

int QUV_quvSpeaker::ReadNet() {
    int status = ExpectToken(QUV_TOKEN_IDENTIFIER, "net");
    if (status != 0) return status;
    // With nullptr as the text, an identifier of whatever spelling will do. CurrentText gives its
    // spelling until the next token is taken, so the id has to be used before the "{" is expected.
    status = ExpectToken(QUV_TOKEN_IDENTIFIER, nullptr);
    if (status != 0) return status;
    // A refused id leaves the network's default id; the rest of the file is still read.
    ReportError(SetHeaderId(network_->GetHeader(), CurrentText()), "Invalid ID");
    status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "{");
    if (status != 0) return status;
    return Statements([this] { return ReadNetStatement(); });
}

int QUV_quvSpeaker::ReadNetStatement() {
    // Peeking leaves the keyword in place for the reader that takes it. The list has to name each
    // keyword ReadNetField handles: one left out here would be reported as an unknown statement
    // and never reach its reader.
    if (PeekOneOf({"NUMSAMPLES", "HEADER", "CREATION", "SCREEN", "WINDOWPOSITION", "BKCOLOR", "SCREENCOMMENT",
                   "USER_PROPERTIES", "DOCUMENTATION", "SHOWAS"}) == 1) {
        return ReadNetField();
    }
    if (PeekIs("node") == 1) return ReadNode();
    if (PeekIs("submodel") == 1) return ReadSubmodel();
    if (PeekIs("OBSERVATION_COST") == 1) return ReadObservationCost();
    return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Net Statement", CurrentText());
}

int QUV_quvSpeaker::ReadNetField() {
    QUV_submodel& main = *network_->GetSubmodelTable().GetSubmodel(kMainSubmodel);
    int value = 0;
    int status = ReadIntField("NUMSAMPLES", value);
    // The pattern for the rest of the method: -129 goes on to the next reader, while 0 or an error
    // ends the statement, because its tokens are already used up.
    if (status != -129) return status != 0 ? status : ReportError(network_->SetSampleCount(value), nullptr);
    if ((status = ReadHeader(&network_->GetHeader(), nullptr)) != -129) return status;
    if ((status = ReadScreen(main.box)) != -129) return status;
    // The window array holds centre x, centre y, width and height in this order; WriteNet passes
    // the elements back in the same order.
    status = ReadRectangle("WINDOWPOSITION", main.window[0], main.window[1], main.window[2], main.window[3]);
    if (status != -129) return status;
    if ((status = ReadIntField("BKCOLOR", value)) != -129) {
        if (status == 0) main.backgroundColor = value;
        return status;
    }
    if ((status = ReadScreenComment(main)) != -129) return status;
    if ((status = ReadUserProperties(network_->GetUserProperties())) != -129) return status;
    if ((status = ReadDocumentation("DOCUMENTATION", network_->GetDocumentation())) != -129) return status;
    // The value is read and not stored. Reading it keeps a file that has this field from ending in
    // the unknown field message below.
    if ((status = ReadIntField("SHOWAS", value)) != -129) return status;
    return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Net Field", CurrentText());
}

// Works in two ways, and the caller gives exactly one of the two pointers. With header, each value
// is stored as it is read; with pending, the values are only collected, so that ReadNodeField can
// apply them together after the block has closed.
int QUV_quvSpeaker::ReadHeader(QUV_header* header, PendingHeader* pending) {
    return NamedBlock("HEADER", [&] {
        int status = ReadKeywordValue("ID", QUV_TOKEN_IDENTIFIER);
        if (status != -129) {
            if (status != 0) return status;
            if (header) return ReportError(SetHeaderId(*header, CurrentText()), "Invalid ID");
            // A collected id reaches SetId only after the block, so its form is checked here,
            // while the error can still be reported at the statement that holds it.
            if (!QUV_isValidId(CurrentText())) return ReportError(-30, "Invalid ID");
            pending->hasId = true;
            pending->id = CurrentText();
            return 0;
        }
        for (const char* keyword : {"NAME", "COMMENT"}) {
            status = ReadKeywordValue(keyword, QUV_TOKEN_QUOTED);
            if (status == -129) continue;
            if (status != 0) return status;
            // The first letter is enough to tell the two keywords of the loop apart: 'N' is NAME,
            // otherwise it is COMMENT.
            const bool name = keyword[0] == 'N';
            if (header) return ReportError(name ? header->SetName(CurrentText()) : header->SetComment(CurrentText()), nullptr);
            (name ? pending->hasName : pending->hasComment) = true;
            (name ? pending->name : pending->comment) = CurrentText();
            return 0;
        }
        return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Header Statement", CurrentText());
    });
}

int QUV_quvSpeaker::ReadScreen(QUV_screenInfo& screen) {
    return NamedBlock("SCREEN", [&] {
        int status = ReadRectangle("POSITION", screen.centerX, screen.centerY, screen.width, screen.height);
        if (status != -129) return status;
        struct Field {
            const char* keyword;
            int* target;
        };
        // Integer fields differ only in keyword and target, so one loop serves them. A new field
        // needs a row here and a line in WriteScreen, or it is lost between writing and reading.
        const Field fields[] = {{"COLOR", &screen.color},
                                {"SELCOLOR", &screen.selectionColor},
                                {"FONT", &screen.font},
                                {"FONTCOLOR", &screen.fontColor},
                                {"BORDERTHICKNESS", &screen.borderThickness},
                                {"BORDERCOLOR", &screen.borderColor}};
        for (const Field& field : fields) {
            // Read into a local first: a value that cannot be read leaves the target as it was.
            int value = 0;
            status = ReadIntField(field.keyword, value);
            if (status == -129) continue;
            if (status == 0) *field.target = value;
            return status;
        }
        // The two arc flags are accepted in the file but not kept; WriteScreen does not write
        // them.
        int flag = 0;
        if ((status = ReadBoolField("SHOWINARCS", flag)) != -129) return status;
        if ((status = ReadBoolField("SHOWOUTARCS", flag)) != -129) return status;
        return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Screen Information Statement", CurrentText());
    });
}

int QUV_quvSpeaker::ReadRectangle(const char* keyword, int& x, int& y, int& width, int& height) {
    // A centre may lie beyond the int range, that of a box at the edge of the range, which reaches past
    // it: it is stored once the block has given the size too.
    long long centre[2] = {0, 0};
    // Tells a centre given as 0 from one that is absent. An absent centre leaves x or y untouched,
    // and so does a block that is not there at all, when both flags stay false and -129 is
    // returned.
    bool given[2] = {false, false};
    const int result = NamedBlock(keyword, [&] {
        const char* centres[] = {"CENTER_X", "CENTER_Y"};
        for (int i = 0; i < 2; ++i) {
            int status = ReadKeywordValue(centres[i], QUV_TOKEN_INTEGER);
            if (status == -129) continue;
            if (status != 0) return status;
            // The text is converted here and not through ReadIntField, whose int could not hold a
            // centre past the range. A text that does not convert gives -2, and given stays false
            // for that axis.
            if (!QUV_textToBoxCentre(tokenText_, centre[i])) return -2;
            given[i] = true;
            return 0;
        }
        const char* sizes[] = {"WIDTH", "HEIGHT"};
        int* targets[] = {&width, &height};
        for (int i = 0; i < 2; ++i) {
            int value = 0;
            int status = ReadIntField(sizes[i], value);
            if (status == -129) continue;
            if (status == 0) *targets[i] = value;
            return status;
        }
        return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Rectangle Statement", CurrentText());
    });
    // Waiting until here makes the order of fields in the block free: WIDTH may follow CENTER_X.
    // If the block gives no size, the width or height the caller's variable already had is used.
    if (given[0]) x = QUV_storedCentreOfSizedBox(centre[0], width);
    if (given[1]) y = QUV_storedCentreOfSizedBox(centre[1], height);
    return result;
}

int QUV_quvSpeaker::ReadScreenComment(QUV_submodel& submodel) {
    // Not a NamedBlock, because the braces hold a fixed sequence and no statements: a coordinate
    // list, a comma and the quoted caption. The braces are therefore matched by hand, on the error
    // paths too.
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, "SCREENCOMMENT") != 0) return -129;
    int status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "=");
    if (status == 0) status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "{");
    if (status != 0) return status;
    QUV_intArray position;
    status = ReadCoordinateList(position);
    if (status == 0) status = ExpectToken(QUV_TOKEN_PUNCTUATOR, ",");
    if (status == 0) status = ExpectToken(QUV_TOKEN_QUOTED, nullptr);
    if (status != 0) {
        // Inside the braces the statement's recovery would count their "}" as the net block's end.
        SkipRestOfBraceGroup();
        return status;
    }
    // Elements 0 to 3 are used below, so a list of three or fewer is refused before any is
    // touched. With five, the list passes and the fifth is ignored.
    if (position.GetSize() <= 3) {
        // The closing brace is taken first: left in place, the recovery would skip past the end of
        // the net block and drop every statement after this one.
        AcceptToken(QUV_TOKEN_PUNCTUATOR, "}");
        return ReportError(-2, "ERROR: Wrong Number Of Screen Coordinates");
    }
    QUV_textBox box;
    // The caption is the last token taken, so it has to be copied before the closing brace is
    // expected, which would replace the current text.
    box.caption = CurrentText();
    // These four numbers go into the box as they stand, without the centre conversion of
    // ReadRectangle. WriteScreenComments writes them unconverted too; changing one side alone
    // would move the boxes on each save and load.
    box.box.centerX = position[0];
    box.box.centerY = position[1];
    box.box.width = position[2];
    box.box.height = position[3];
    submodel.textBoxes.push_back(std::move(box));
    // The box is already in the list, so a missing brace is reported but does not lose the text
    // box.
    return ExpectToken(QUV_TOKEN_PUNCTUATOR, "}");
}

int QUV_quvSpeaker::ReadUserProperties(QUV_userProperties& properties) {
    return NamedBlock("USER_PROPERTIES", [&] {
        int status = ExpectToken(QUV_TOKEN_IDENTIFIER, nullptr);
        if (status != 0) return status;
        std::string name = CurrentText();
        // The property goes in before its value is read. If "=" or the quoted text is then
        // missing, the name stays in the list without the value, and the error goes to the
        // statement loop.
        status = properties.AddProperty(name.c_str(), nullptr);
        if (status != 0) return status;
        // An added property goes last: a search by name would pass over every one read before it.
        const int index = properties.GetNumberOfItems() - 1;
        if ((status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "=")) != 0) return status;
        if ((status = ExpectToken(QUV_TOKEN_QUOTED, nullptr)) != 0) return status;
        return properties.ChangePropertyValue(index, CurrentText());
    });
}

int QUV_quvSpeaker::ReadDocumentation(const char* keyword, QUV_documentation& documentation) {
    return NamedBlock(keyword, [&] {
        int status = ExpectToken(QUV_TOKEN_QUOTED, nullptr);
        if (status != 0) return status;
        // Taken before Add, when the count equals the position the new link will get: with two
        // links present, the new one has index 2 and SetPath below completes that one.
        int index = documentation.GetCount();
        if ((status = documentation.Add(CurrentText(), nullptr)) != 0) return status;
        if ((status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "=")) != 0) return status;
        if ((status = ExpectToken(QUV_TOKEN_QUOTED, nullptr)) != 0) return status;
        return documentation.SetPath(index, CurrentText());
    });
}

int QUV_quvSpeaker::ReadSubmodel() {
    int status = AcceptToken(QUV_TOKEN_IDENTIFIER, "submodel");
    if (status == 0) status = AcceptToken(QUV_TOKEN_IDENTIFIER, nullptr);
    if (status != 0) return status;
    std::string id = CurrentText();
    QUV_submodelTable& table = network_->GetSubmodelTable();
    // A node that already holds the id gives -2 without asking the table. The new submodel is
    // placed under the main one, where it stays unless a PARENT statement moves it.
    int handle = network_->FindNode(id.c_str()) >= 0 ? -2 : table.AddSubmodel(kMainSubmodel, id.c_str());
    if (handle < 0) return ReportErrorFormat(handle, "ERROR: Couldn't Create Submodel (\"%s\")", id.c_str());
    if ((status = AcceptToken(QUV_TOKEN_PUNCTUATOR, "{")) != 0) return status;
    return Statements([&] {
        // Each keyword handled below must be listed here as well, or its statement is refused
        // before a reader sees it.
        if (PeekOneOf({"PARENT", "HEADER", "SCREEN", "WINDOWPOSITION", "BKCOLOR", "SCREENCOMMENT"}) != 1) {
            return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Submodel Statement", CurrentText());
        }
        QUV_submodel& submodel = *table.GetSubmodel(handle);
        int result = ReadHeader(&submodel.header, nullptr);
        if (result != -129) return result;
        if ((result = ReadScreen(submodel.box)) != -129) return result;
        result = ReadRectangle("WINDOWPOSITION", submodel.window[0], submodel.window[1], submodel.window[2],
                               submodel.window[3]);
        if (result != -129) return result;
        int value = 0;
        if ((result = ReadIntField("BKCOLOR", value)) != -129) {
            if (result == 0) submodel.backgroundColor = value;
            return result;
        }
        if ((result = ReadScreenComment(submodel)) != -129) return result;
        if ((result = ReadKeywordValue("PARENT", QUV_TOKEN_IDENTIFIER)) != -129) {
            if (result != 0) return result;
            std::string parent = CurrentText();
            // The lookup sees only the submodels read so far, so a parent has to be declared
            // earlier in the file. WriteNet meets this by writing the submodels breadth first. The
            // parent's name was copied because the message below needs it.
            result = table.SetParent(handle, table.FindSubmodel(parent.c_str()));
            if (result != 0) return ReportErrorFormat(result, "ERROR: (\"%s\") : Unknown Submodel", parent.c_str());
            return 0;
        }
        return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Submodel Field", CurrentText());
    });
}

int QUV_quvSpeaker::ReadNode() {
    int status = AcceptToken(QUV_TOKEN_IDENTIFIER, "node");
    if (status != 0) return status;
    if ((status = ExpectToken(QUV_TOKEN_IDENTIFIER, nullptr)) != 0) return status;
    std::string id = CurrentText();
    // The network would lack a node of the file.
    if (const std::string why = WhyIdTaken(id.c_str()); !why.empty()) {
        return FailRead(ReportErrorFormat(-2, "ERROR: Couldn't Create Node (\"%s\"): %s", id.c_str(), why.c_str()));
    }
    // Has to come before AddNode: the network and its nodes share one name space, so the network's
    // own id must not stand in the way of a node the file declares.
    YieldNetworkId(id.c_str());
    // Each node block starts as a CPT and its TYPE statement converts it, so a block without TYPE
    // leaves a CPT. The handle, not a reference, is passed on to the statements of the block.
    int handle = network_->AddNode(QUV_TYPE_CPT, id.c_str());
    if (handle < 0) {
        // The network would lack a node of the file.
        return FailRead(ReportErrorFormat(handle, "ERROR: Couldn't Create Node (\"%s\")", id.c_str()));
    }
    // Set back for each node, so that nothing counted for the node before carries over into this
    // one.
    stateDocumentation_ = 0;
    if ((status = AcceptToken(QUV_TOKEN_PUNCTUATOR, "{")) != 0) return status;
    return Statements([&] {
        if (PeekOneOf({"TYPE", "HEADER", "SCREEN", "TARGET", "SUBMODEL", "USER_PROPERTIES", "DOCUMENTATION",
                       "PARENTS", "DEFINITION", "EXTRA_DEFINITION"}) != 1) {
            return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Node Statement", CurrentText());
        }
        return ReadNodeField(handle);
    });
}

void QUV_quvSpeaker::TakeOutcomesOfKind(QUV_node& node, int type) {
    // A conversion keeps the outcome ids of two outcomes, so the CPT each node block starts from would
    // hand its own to a kind whose outcomes are fixed, which the file does not name: such a node gets
    // the outcomes of its kind, as a node made of that kind has them.
    const std::unique_ptr<QUV_nodeDef> fresh = QUV_createNodeDef(type, network_, -1, node.GetId());
    const auto* fixed = dynamic_cast<const QUV_discDef*>(fresh.get());
    // Kinds whose outcomes are not fixed are left alone: the node keeps the names it has until the
    // file gives others.
    if (!fixed || !fixed->HasFixedOutcomes() || !fixed->GetOutcomeIds()) return;
    const QUV_idArray& ids = *fixed->GetOutcomeIds();
    // Names are carried over one for one, so the counts have to agree. If the node has two
    // outcomes and the kind has three, nothing is renamed here.
    if (node.GetDefinition()->GetNumberOfOutcomes() != ids.GetSize()) return;
    std::vector<const char*> names;
    // The pointers belong to fresh, which lives to the end of the method, so they are still valid
    // when RenameOutcomes reads them.
    for (int i = 0; i < ids.GetSize(); ++i) names.push_back(ids.At(i));
    node.GetDefinition()->RenameOutcomes(names);
}

int QUV_quvSpeaker::ReadNodeField(int handle) {
    QUV_node& node = *network_->GetNode(handle);
    int status = ReadKeywordValue("TYPE", QUV_TOKEN_IDENTIFIER);
    if (status != -129) {
        if (status != 0) return status;
        // NOISY_OR and NOISY_AND both become the one type QUV_TYPE_NOISY_MAX, so the type alone
        // would lose which word the file used; the two members keep it. Each TYPE statement sets
        // both, which clears what an earlier node left.
        noisyOr_ = SameText(CurrentText(), "NOISY_OR");
        noisyAnd_ = SameText(CurrentText(), "NOISY_AND");
        const int type = noisyOr_ || noisyAnd_ ? QUV_TYPE_NOISY_MAX : QUV_node::TypeCodeByName(CurrentText());
        if (!QUV_isValidNodeType(type)) {
            // Named as the file names it, not by the code the lookup gives a word it does not know.
            network_->GetLogger().LogFormat(-51, "Node type '%s' of node '%s' is no node kind", CurrentText(),
                                            node.GetId());
            return ReportError(-51, nullptr);
        }
        // A kind with a full table, given to a node that has its parents already, builds that table.
        if ((status = RefuseUnfillableTable(handle, type, {})) != 0) {
            // The refusal comes before ChangeType, so the node keeps the kind it had. Its handle
            // is remembered to mark it as a node whose table was not built.
            unfilled_ = handle;
            return status;
        }
        // Before ChangeType, because the conversion carries the current outcome ids over: renamed
        // afterwards, a node of a kind with fixed outcomes would already have been given the CPT's
        // ids.
        TakeOutcomesOfKind(node, type);
        return ReportError(node.ChangeType(type), nullptr);
    }
    PendingHeader pending;
    if ((status = ReadHeader(nullptr, &pending)) != -129) {
        // A node's HEADER without an ID is refused as a whole. Nothing has been stored yet, so the
        // node keeps its id, name and comment.
        if (!pending.hasId) return -30;
        if ((status = node.GetHeader().SetId(pending.id.c_str())) != 0) return status;
        // The id is set first, and if it is refused, neither text is touched. A NAME or COMMENT
        // the block does not give is passed as nullptr, not skipped, so the header follows the
        // block and not what was there before.
        node.GetHeader().SetName(pending.hasName ? pending.name.c_str() : nullptr);
        node.GetHeader().SetComment(pending.hasComment ? pending.comment.c_str() : nullptr);
        return 0;
    }
    if ((status = ReadScreen(node.GetHeader().GetScreenInfo())) != -129) return status;
    int flag = 0;
    if ((status = ReadBoolField("TARGET", flag)) != -129) {
        // Only a true flag does anything: TARGET with a false value leaves the node as it is.
        if (status == 0 && flag) network_->SetTarget(handle, true);
        return status;
    }
    if ((status = ReadKeywordValue("SUBMODEL", QUV_TOKEN_IDENTIFIER)) != -129) {
        if (status != 0) return status;
        return ReportError(node.SetSubmodelById(CurrentText()), "Invalid submodel");
    }
    if ((status = ReadUserProperties(node.GetHeader().GetUserProperties())) != -129) return status;
    if ((status = ReadDocumentation("DOCUMENTATION", node.GetHeader().GetDocumentation())) != -129) return status;
    status = NamedBlock("DEFINITION", [&] { return ReadDefinitionStatement(handle); });
    if (status != -129) return status;
    // The same reader serves ordinary and cost arcs, and the arc kind chooses the checks, the
    // messages and the member that remembers a refusal.
    if ((status = ReadParents(handle, QUV_ORDINARY_ARC)) != -129) return status;
    status = NamedBlock("EXTRA_DEFINITION", [&] { return ReadExtraStatement(handle); });
    if (status != -129) return status;
    return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Node Field", CurrentText());
}

int QUV_quvSpeaker::ReadParents(int handle, int arcKind) {
    int status = ListFieldStart("PARENTS");
    if (status != 0) return status;
    QUV_stringArray ids;
    if ((status = ReadIdList(ids)) != 0) return status;
    QUV_idArray parents;  // invalid and repeated identifiers are dropped
    // The set holds views of the texts in ids, so ids must not change while it is used. An id
    // enters the set only after Add has accepted it: from A, B, A the list becomes A, B.
    std::unordered_set<std::string_view> kept;
    for (int i = 0; i < ids.GetSize(); ++i) {
        const char* id = ids.At(i);
        if (id && !kept.count(id) && parents.Add(id) == 0) kept.insert(id);
    }
    std::vector<int> handles;
    // Looked up before any arc is added, so that the size checks can weigh the whole parent list
    // at once. An unknown name keeps its negative handle in the list, which keeps handles and
    // parents in step by index.
    for (int i = 0; i < parents.GetSize(); ++i) handles.push_back(network_->FindNode(parents.At(i)));
    // The values come in a later statement: a table the file is too small to fill is refused before
    // any arc.
    status = arcKind == QUV_COST_ARC
                 ? RefuseUnfillableCostTable(handle, handles)
                 : RefuseUnfillableTable(handle, network_->GetNode(handle)->GetDefinition()->GetType(), handles);
    // No arc has been added at this point. The remembered handle is what lets ReadCostNode drop
    // the COSTS that follow for the same node.
    if (status != 0) {
        (arcKind == QUV_COST_ARC ? unfilledCost_ : unfilled_) = handle;
        return status;
    }
    const char* childId = network_->GetNode(handle)->GetId();
    for (int i = 0; i < parents.GetSize(); ++i) {
        const int parent = handles[static_cast<size_t>(i)];
        if (parent < 0) {
            // The file names a node it has not declared before this one.
            network_->GetLogger().LogFormat(-2, "%s from '%s' to '%s': no node '%s' is declared before '%s'",
                                            arcKind == QUV_COST_ARC ? "Cost arc" : "Arc", parents.At(i), childId,
                                            parents.At(i), childId);
            // AddArc is not called with the negative handle; the status is set by hand so that the
            // report below covers this case as well.
            status = -2;
        } else {
            status = network_->AddArc(parent, handle, arcKind);
        }
        // A failed arc is reported and the loop goes on, so one bad parent does not cost the node
        // its other parents. From A, X, B with X undeclared, the arcs from A and B are still
        // tried.
        if (status == 0) continue;
        if (arcKind == QUV_COST_ARC) {
            ReportErrorFormat(status, "ERROR: Couldn't add cost arc from node [%s] to node [%s]", parents.At(i), childId);
        } else {
            ReportErrorFormat(status, "ERROR: Couldn't add arc from node [%s] to node [%s]", parents.At(i), childId);
        }
    }
    // Answers 0 even if arcs failed. They were reported one by one, and the list has been read to
    // its end, so an error status here would make the recovery skip tokens of the next statement.
    return 0;
}

int QUV_quvSpeaker::ReadObservationCost() {
    return NamedBlock("OBSERVATION_COST", [this] { return ReadCostNode(); });
}

int QUV_quvSpeaker::ReadCostNode() {
    int status = AcceptToken(QUV_TOKEN_IDENTIFIER, "node");
    if (status != 0) return status;
    if ((status = ExpectToken(QUV_TOKEN_IDENTIFIER, nullptr)) != 0) return status;
    std::string id = CurrentText();
    // The node must have been declared earlier: this block adds cost arcs and costs to nodes of
    // the network and creates none. WriteNet therefore puts it after the last node.
    int handle = network_->FindNode(id.c_str());
    if (handle < 0) return ReportErrorFormat(handle, "ERROR: Couldn't Find Node (\"%s\")", id.c_str());
    if ((status = AcceptToken(QUV_TOKEN_PUNCTUATOR, "{")) != 0) return status;
    return Statements([&] {
        int result = ReadParents(handle, QUV_COST_ARC);
        if (result != -129) return result;
        if ((result = ListFieldStart("COSTS")) != -129) {
            if (result != 0) return result;
            QUV_doubleArray costs;
            if ((result = ReadDoubleList(costs)) != 0) return result;
            // The list is read first, to move past its tokens, and then dropped: the cost parents
            // were refused, so the values belong to a table the node does not have.
            if (handle == unfilledCost_) return 0;
            return ReportError(network_->GetNode(handle)->SetCost(costs), nullptr);
        }
        return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Cost Statement", CurrentText());
    });
}

// ---- Writing -----------------------------------------------------------------------------------------

int QUV_quvSpeaker::RefuseWhatItCannotHold() const {
    // No temporal plate, no outcomes without ids (the outcome lists hold identifiers), and no
    // statements for the parameters of equation, DeMorgan and noisy-adder nodes or for the expressions
    // of a multi-attribute utility: such nodes would come back with other beliefs or utilities.
    auto& logger = network_->GetLogger();
    if (const std::string why = WhyFormatCannotHold("QUV", false, true); !why.empty()) {
        return RefuseWhole("ERROR: This Network cannot be saved in QUV format", why);
    }
    if (const int refused = RefuseNetworkIdOfANode("QUV"); refused != 0) return refused;
    // A submodel may carry a node's id, but the reader creates submodels first and a node may not take
    // a submodel's id: the node would be lost on reading.
    const QUV_submodelTable& table = network_->GetSubmodelTable();
    // Starts after the table's first submodel, which gets no submodel block in the file, so its id
    // cannot clash on reading.
    for (int s = table.GetNext(table.GetFirst()); s >= 0; s = table.GetNext(s)) {
        const char* id = table.GetSubmodel(s)->header.GetId();
        if (id && network_->FindNode(id) >= 0) {
            return logger.LogFormat(-2, "ERROR: '%s' : Submodel and node share this id, which QUV files cannot hold",
                                    id);
        }
    }
    for (int h = network_->GetFirstNode(); h >= 0; h = network_->GetNextNode(h)) {
        const QUV_node& node = *network_->GetNode(h);
        const QUV_nodeDef& def = *node.GetDefinition();
        // Stays null for a node the format can hold; a name put here both triggers the refusal and
        // goes into its message.
        const char* kind = nullptr;
        switch (def.GetType()) {
            case QUV_TYPE_EQUATION: kind = "EQUATION"; break;
            case QUV_TYPE_DEMORGAN: kind = "DEMORGAN"; break;
            case QUV_TYPE_NOISY_ADDER: kind = "NOISY_ADDER"; break;
            case QUV_TYPE_MAU:
                // Only a MAU with an expression matrix is refused; one without it passes and is
                // written like other nodes.
                if (static_cast<const QUV_mau&>(def).GetExpressionMatrix()) kind = "MAU with expressions";
                break;
            default: break;
        }
        if (kind) {
            return logger.LogFormat(-2, "ERROR: '%s' : Node type %s not supported by QUV format",
                                    QUV_idOrUnnamed(node.GetId()), kind);
        }
    }
    return 0;
}

int QUV_quvSpeaker::Write(const char* fileName) {
    // All refusals come before the output is opened, so a network that cannot be held leaves an
    // existing file of that name as it was.
    const int refused = RefuseWhatItCannotHold();
    if (refused != 0) return refused;
    if (OpenOutput(fileName) != 0) return -103;
    WriteNet();
    // The writing calls above hand back no status, so the answer of CloseOutput is the result of
    // the whole save.
    return CloseOutput();
}

void QUV_quvSpeaker::WriteNet() {
    const QUV_header& header = network_->GetHeader();
    // Written by hand, since WriteBlockStart would put "=" before the brace and ReadNet expects
    // the id and then "{" directly. A network without an id gets a placeholder, because the reader
    // needs an identifier there.
    outFile_.WriteAtIndent("net ");
    outFile_.WriteRaw(header.GetId() ? header.GetId() : "_Unnamed_Network_");
    outFile_.Write("\n{\n");
    outFile_.Indent();
    WriteHeader(header);
    WriteIntField("NUMSAMPLES", network_->GetSampleCount());
    const QUV_submodelTable& table = network_->GetSubmodelTable();
    const QUV_submodel& main = *table.GetSubmodel(kMainSubmodel);
    WriteScreen(main.box);
    WriteRectangle("WINDOWPOSITION", main.window[0], main.window[1], main.window[2], main.window[3]);
    WriteIntField("BKCOLOR", main.backgroundColor);
    WriteScreenComments(main);
    WriteUserProperties(network_->GetUserProperties());
    WriteDocumentation(&network_->GetDocumentation());
    QUV_intArray submodels;
    // Breadth first puts a submodel after the one that contains it, as the PARENT lookup in
    // ReadSubmodel needs.
    table.ListBreadthFirst(submodels);
    for (int handle : submodels) {
        // Slot 0 is the main submodel, whose fields were written above as part of the net block.
        if (table.SlotOf(handle) == 0) continue;
        outFile_.Write("\n");
        WriteSubmodel(handle);
        outFile_.Write(";\n");
    }
    // A copy: the order is the network's cached one.
    const QUV_intArray order = network_->GetTopologicalOrder();
    // Topological order puts parents before children. ReadParents looks names up among the nodes
    // declared so far, so in another order it would report arcs as impossible and leave them out.
    for (int handle : order) {
        outFile_.Write("\n");
        WriteNode(handle);
        outFile_.Write(";\n");
    }
    // After the nodes, for the cost statements find both the node and its cost parents by id. Each
    // node gets an entry, with or without cost parents.
    WriteBlockStart("OBSERVATION_COST");
    for (int handle : order) {
        outFile_.Write("\n");
        WriteCostNode(handle);
        outFile_.Write(";\n");
    }
    WriteBlockEnd();
    outFile_.Unindent();
    outFile_.WriteAtIndent("};\n");
}

void QUV_quvSpeaker::WriteHeader(const QUV_header& header) {
    WriteBlockStart("HEADER");
    // The id is repeated though the opening line of the block has it: for a node, ReadNodeField
    // answers -30 to a header that lacks it.
    WriteField("ID", header.GetId(), 0, 0);
    WriteStringField("NAME", header.GetName());
    WriteStringField("COMMENT", header.GetComment());
    WriteBlockEnd();
}

void QUV_quvSpeaker::WriteScreen(const QUV_screenInfo& screen) {
    WriteBlockStart("SCREEN");
    WriteRectangle("POSITION", screen.centerX, screen.centerY, screen.width, screen.height);
    WriteIntField("COLOR", screen.color);
    WriteIntField("SELCOLOR", screen.selectionColor);
    WriteIntField("FONT", screen.font);
    WriteIntField("FONTCOLOR", screen.fontColor);
    WriteIntField("BORDERTHICKNESS", screen.borderThickness);
    WriteIntField("BORDERCOLOR", screen.borderColor);
    WriteBlockEnd();
}

void QUV_quvSpeaker::WriteRectangle(const char* keyword, int x, int y, int width, int height) {
    // Counterpart of ReadRectangle: the four keywords must stay the same on both sides. The
    // parameters x and y are stored centres, not corners.
    WriteBlockStart(keyword);
    // The centre of the box where it is, in 64 bits: one at the edge of the int range reaches past it.
    WriteCentreField("CENTER_X", QUV_boxCentre(x, width));
    WriteCentreField("CENTER_Y", QUV_boxCentre(y, height));
    WriteIntField("WIDTH", width);
    WriteIntField("HEIGHT", height);
    WriteBlockEnd();
}

void QUV_quvSpeaker::WriteScreenComments(const QUV_submodel& submodel) {
    for (const QUV_textBox& box : submodel.textBoxes) {
        WriteIndented("SCREENCOMMENT", 0);
        outFile_.Write(" = ");
        outFile_.Write(" { ");
        QUV_intArray position;
        // ReadScreenComment takes the numbers by position: 0 and 1 are the centre, 2 and 3 the
        // size. A box centred at 50, 60 that is 100 wide and 20 high gives 50, 60, 100, 20.
        for (int value : {box.box.centerX, box.box.centerY, box.box.width, box.box.height}) position.Add(value);
        WriteIntList(position);
        outFile_.Write(",\"");
        WriteText(box.caption.c_str(), 1);
        outFile_.WriteRaw("\"");
        outFile_.Write("};\n");
    }
}

void QUV_quvSpeaker::WriteUserProperties(const QUV_userProperties& properties) {
    WriteBlockStart("USER_PROPERTIES");
    for (int i = 0; i < properties.GetNumberOfItems(); ++i) {
        const char* value = properties.GetValue(i);
        // A property without a value is written with an empty quoted text, because
        // ReadUserProperties expects a quoted text after "=" and would report an error without
        // one.
        WriteStringField(properties.GetName(i), value ? value : "");
    }
    WriteBlockEnd();
}

void QUV_quvSpeaker::WriteDocumentation(const QUV_documentation* documentation) {
    WriteBlockStart("DOCUMENTATION");
    // A null documentation still gives a block, just an empty one.
    for (int i = 0; documentation && i < documentation->GetCount(); ++i) {
        const char* title = documentation->GetTitle(i);
        const char* path = documentation->GetPath(i);
        // The title stands on the left of "=" in quotes, where other fields have a bare keyword,
        // so the line is put together here. A null title or path becomes an empty text, as the
        // reader wants both.
        outFile_.WriteAtIndent("\"");
        WriteText(title ? title : "", 1);
        outFile_.WriteRaw("\"");
        outFile_.Write(" = \"");
        WriteText(path ? path : "", 1);
        outFile_.WriteRaw("\"");
        outFile_.Write(";\n");
    }
    WriteBlockEnd();
}

void QUV_quvSpeaker::WriteSubmodel(int handle) {
    const QUV_submodelTable& table = network_->GetSubmodelTable();
    const QUV_submodel& submodel = *table.GetSubmodel(handle);
    outFile_.WriteAtIndent("submodel ");
    // One of two indents, the other following the brace; CloseBlock takes back both.
    outFile_.Indent();
    const char* id = submodel.header.GetId();
    outFile_.WriteRaw(id ? id : "_Unnamed_Submodel_");
    outFile_.Write("\n");
    outFile_.WriteAtIndent("{\n");
    outFile_.Indent();
    int parent = table.GetParent(handle);
    // Only a parent other than the main submodel is named. ReadSubmodel places new submodels under
    // the main one, so leaving the field out gives the same tree.
    if (table.SlotOf(parent) > 0) {
        const char* parentId = table.GetSubmodel(parent)->header.GetId();
        WriteField("PARENT", parentId ? parentId : "_Unknown_Parent_", 0, 0);
    }
    WriteHeader(submodel.header);
    WriteScreen(submodel.box);
    WriteRectangle("WINDOWPOSITION", submodel.window[0], submodel.window[1], submodel.window[2], submodel.window[3]);
    WriteIntField("BKCOLOR", submodel.backgroundColor);
    WriteScreenComments(submodel);
    CloseBlock();
}

// Leaves the output two levels deeper, so each call needs a matching CloseBlock. A node without an
// id gets a placeholder, as ReadNode expects an identifier after "node".
void QUV_quvSpeaker::OpenNodeBlock(const QUV_node& node) {
    outFile_.WriteAtIndent("node ");
    outFile_.WriteRaw(node.GetId() ? node.GetId() : "_Unnamed_Node_");
    outFile_.Write("\n");
    outFile_.Indent();
    outFile_.WriteAtIndent("{\n");
    outFile_.Indent();
}

// Ends a block begun by OpenNodeBlock or WriteSubmodel: one level is taken back before the brace
// and one after it. The ";" and the line end are left to WriteNet.
void QUV_quvSpeaker::CloseBlock() {
    outFile_.Unindent();
    outFile_.WriteAtIndent("}");
    outFile_.Unindent();
}

void QUV_quvSpeaker::WriteNode(int handle) {
    const QUV_node& node = *network_->GetNode(handle);
    OpenNodeBlock(node);
    // TYPE goes first, so that on reading the node already has its kind when the parents and the
    // definition arrive.
    WriteField("TYPE", node.GetDefinition()->GetTypeName(), 0, 0);
    WriteHeader(node.GetHeader());
    WriteScreen(node.GetHeader().GetScreenInfo());
    if (node.IsTarget()) WriteBoolField("TARGET", 1);
    const QUV_submodelTable& table = network_->GetSubmodelTable();
    // A node directly in the main submodel gets no SUBMODEL field, the same rule as for PARENT in
    // WriteSubmodel.
    if (table.SlotOf(node.GetSubmodel()) > 0) {
        WriteField("SUBMODEL", table.GetSubmodel(node.GetSubmodel())->header.GetId(), 0, 0);
    }
    WriteUserProperties(node.GetHeader().GetUserProperties());
    WriteDocumentation(&node.GetHeader().GetDocumentation());
    // Parents before the definition: the reader adds the arcs first, and the values that follow
    // then meet a table of the right size.
    WriteParents(node.GetParents());
    WriteDefinition(*node.GetDefinition());
    WriteExtraDefinition(handle);
    CloseBlock();
}

void QUV_quvSpeaker::WriteParents(const QUV_intArray& parents) {
    std::vector<const char*> ids;
    // Ids are written in the order the node keeps its parents, and ReadParents adds the arcs in
    // the order of the list, so the sequence survives a save and a load.
    for (int parent : parents) {
        const char* id = network_->GetNode(parent)->GetId();
        ids.push_back(id ? id : "UnknownParent");
    }
    WriteIdListField("PARENTS", ids);
}

void QUV_quvSpeaker::WriteCostNode(int handle) {
    const QUV_node& node = *network_->GetNode(handle);
    OpenNodeBlock(node);
    // Cost parents before COSTS, for the same reason as in WriteNode: SetCost on reading gets the
    // values after the cost arcs are in place.
    WriteParents(node.GetCostParents());
    WriteDoubleListField("COSTS", node.GetCost().GetValues());
    CloseBlock();
}
