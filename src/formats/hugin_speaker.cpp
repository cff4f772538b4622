#include "formats/hugin_speaker.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/logger.h"
#include "core/network.h"
#include "core/node.h"
#include "core/string_array.h"
#include "core/submodel.h"
#include "definitions/node_def.h"
#include "formats/foreign_ids.h"
#include "formats/read_table_size.h"
#include "formats/word_names.h"

namespace {

// Network statements accepted in the net block; only node_size is used.
const std::initializer_list<const char*> kNetStatements = {
    "node_size",
    "HR_Monitor_InitSD", "HR_Monitor_InitStates", "HR_Monitor_OpenGraph", "HR_Monitor_GraphPrecision",
    "HR_Monitor_AutoUpdGraph", "HR_Compile_ApproxEpsilon", "HR_Compile_Approximate", "HR_Compile_Compress",
    "HR_Compile_TriangMethod", "HR_Propagate_AutoNormal", "HR_Propagate_AutoSum", "HR_Propagate_Auto",
    "HR_Font_Italic", "HR_Font_Weight", "HR_Font_Size", "HR_Font_Name", "HR_Grid_GridShow", "HR_Grid_GridSnap",
    "HR_Grid_Y", "HR_Grid_X",
    "HRUNTIME_Monitor_InitStates", "HRUNTIME_Monitor_OpenGraph", "HRUNTIME_Monitor_GraphPrecision",
    "HRUNTIME_Monitor_AutoUpdGraph", "HRUNTIME_Compile_ApproxEpsilon", "HRUNTIME_Compile_Approximate",
    "HRUNTIME_Compile_Compress", "HRUNTIME_Compile_TriangMethod", "HRUNTIME_Propagate_AutoNormal",
    "HRUNTIME_Propagate_AutoSum", "HRUNTIME_Propagate_Auto", "HRUNTIME_Font_Italic", "HRUNTIME_Font_Weight",
    "HRUNTIME_Font_Size", "HRUNTIME_Font_Name", "HRUNTIME_Grid_GridShow", "HRUNTIME_Grid_GridSnap",
    "HRUNTIME_Grid_Y", "HRUNTIME_Grid_X"};

// The reason a drawing is refused, followed by the nodes it names.
constexpr const char* kTooFarApart = "the node positions lie too far apart to turn the vertical axis over within the int range";

const std::initializer_list<const char*> kNodeStarts = {"discrete", "continuous", "node", "decision", "utility"};

// A node's user property is a statement of its own name in the node's block; the reader takes the
// statements "label", "position" and "states" (letter case ignored) as the node's own before it takes
// any statement as a property, so a property of one of those names would come back as the node's name,
// position or outcomes, and no longer as a property.
std::string HuginPropertyLoss(const char* name, const char*) {
    static const std::pair<const char*, const char*> kOwn[] = {
        {"label", "name"}, {"position", "position"}, {"states", "outcomes"}};
    for (const auto& [word, what] : kOwn) {
        if (strcasecmp(name, word) == 0) {
            return std::string("bears the name of the format's own '") + word +
                   "' statement, which reads back as the node's " + what;
        }
    }
    return {};
}

}  // namespace

// ---- Lists and fields -----------------------------------------------------------------------------

int QUV_huginSpeaker::ReadIdList(QUV_stringArray& out) {
    int status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "(");
    if (status != 0) return status;
    // A bare state is a run of touching tokens (the automaton reads 0_5_MG_L as 0, _, 5, _ and MG_L);
    // it is gathered here and stored when the run ends.
    std::string word;
    bool inWord = false;
    auto endWord = [&] {
        if (inWord) out.Add(word.c_str());
        inWord = false;
    };
    for (;;) {
        QUV_token token;
        if (PeekToken() != 0 || lexer_->Peek(token) != 0) break;
        if (tokenKind_ == QUV_TOKEN_QUOTED) {
            endWord();
            out.Add(tokenText_);
        } else if (tokenKind_ == QUV_TOKEN_PUNCTUATOR && std::strchr("(){};", tokenText_[0]) && tokenText_[1] == '\0') {
            break;
        } else {
            if (inWord && token.attached) {
                word += tokenText_;
            } else {
                endWord();
                word = tokenText_;
                inWord = true;
            }
        }
        lexer_->Consume();
    }
    endWord();
    return ExpectToken(QUV_TOKEN_PUNCTUATOR, ")");
}

int QUV_huginSpeaker::ReadDoubleList(QUV_doubleArray& out) {
    int status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "(");
    if (status != 0) return status;
    double value = 0;
    while (PeekNumber() == 1 && ReadNumber(value) == 0) out.Add(value);
    return ExpectToken(QUV_TOKEN_PUNCTUATOR, ")");
}

int QUV_huginSpeaker::WriteIdList(const std::vector<const char*>& ids) {
    outFile_.Write("(");
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) outFile_.Write(" ");
        // Never broken: a line break inside the quotes would become part of the id on reading.
        outFile_.WriteRaw((std::string("\"") + (ids[i] ? ids[i] : "") + "\"").c_str());
    }
    outFile_.Write(")");
    return 0;
}

int QUV_huginSpeaker::WriteDoubleList(const QUV_doubleArray& values) {
    // One call for the whole list: the text file wraps it at its blanks.
    std::string list = "(", text;
    for (int i = 0; i < values.GetSize(); ++i) {
        QUV_textNumber(values[i], text);
        if (i > 0) list += ' ';
        list += text;
    }
    list += ')';
    outFile_.Write(list.c_str());
    return 0;
}

int QUV_huginSpeaker::WriteCentreList(std::span<const long long> values) {
    outFile_.Write("(");
    for (size_t i = 0; i < values.size(); ++i) {
        outFile_.Write(((i > 0 ? " " : "") + std::to_string(values[i])).c_str());
    }
    outFile_.Write(")");
    return 0;
}

int QUV_huginSpeaker::WriteField(const char* name, const char* value, int quoted, int escape) {
    return WriteOneLineField(name, " = ", value, quoted, escape);
}

int QUV_huginSpeaker::WriteBlockStart(const char* keyword) { return WriteBraceBlockStart(keyword); }

// ---- Reading -------------------------------------------------------------------------------------

int QUV_huginSpeaker::Read(const char* fileName) {
    int status = OpenTextInput(3, fileName);
    if (status != 0) return status;
    // Anything else is refused with the word found, not read as an empty network.
    if (PeekIdentifier() != 1 || !TokenIs("net")) return RefuseOpening("net");
    if ((status = FinishTextRead(ReadNetBlock())) != 0) return status;
    FlipVertically();
    PlaceNodeCentres();
    NormalizeTables();
    return 0;
}

int QUV_huginSpeaker::ReadNetBlock() {
    AcceptToken(QUV_TOKEN_IDENTIFIER, "net");
    int status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "{");
    if (status != 0) return status;
    while (!AtBlockEnd()) {
        if (PeekOneOf(kNetStatements) == 1) status = ReadNodeSize();
        else status = ReportErrorFormat(-127, "ERROR: '%s' : Unknown Net Statement", tokenText_);
        if (status != 0) SkipStatement();
        if (AcceptToken(QUV_TOKEN_PUNCTUATOR, ";") != 0) SkipStatement();
    }
    if ((status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "}")) != 0) return status;
    while (PeekOneOf(kNodeStarts) == 1) {
        if (ReadNode() != 0) SkipBlock(0);
    }
    while (PeekIs("potential") == 1) {
        if (ReadPotential() != 0) SkipBlock(0);
    }
    // What follows the last potential is not read, but a file cut inside the word of its next part
    // ends in a piece of that word.
    NoteCutWord({"discrete", "continuous", "node", "decision", "utility", "potential"});
    // Text there (a stray ";", words) is passed over. A declaration there would be left out of the
    // network: the read fails, naming its line. A declaration begins with a word the format declares
    // by (a node's or a potential's), or is a word and what follows it up to a "{", as a declaration
    // of a kind the format does not know (which ended the declarations before it) is.
    struct {
        std::string text;
        int line = 0;
    } first;  // the first word at the outermost level since the last ";" or brace group there
    int depth = 0;
    auto refuse = [&] {
        network_->GetLogger().LogFormat(
            -127, "(line %d) : ERROR: '%s' : Unexpected: the network would lack what it declares", first.line,
            first.text.c_str());
        FailRead(-127);
    };
    for (; cutShort_ == 0 && PeekToken() == 0; lexer_->Consume()) {
        const bool punctuator = tokenKind_ == QUV_TOKEN_PUNCTUATOR;
        if (punctuator && (TokenIs("{") || TokenIs("("))) {
            if (depth++ == 0 && !first.text.empty() && TokenIs("{")) {
                refuse();
                break;
            }
        } else if (punctuator && (TokenIs("}") || TokenIs(")"))) {
            depth = std::max(depth - 1, 0);
            if (depth == 0 && TokenIs("}")) first.text.clear();
        } else if (depth == 0 && punctuator && TokenIs(";")) {
            first.text.clear();
        } else if (depth == 0 && first.text.empty() && tokenKind_ == QUV_TOKEN_IDENTIFIER) {
            first = {tokenText_, lexer_->GetLineNumber()};
            if (TokenIs("potential") || PeekOneOf(kNodeStarts) == 1) {
                refuse();
                break;
            }
        }
    }
    return 0;
}

int QUV_huginSpeaker::ReadNodeSize() {
    if (strcasecmp(tokenText_, "node_size") != 0) return SkipStatement();
    lexer_->Consume();
    int status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "=");
    QUV_doubleArray size;
    if (status != 0 || (status = ReadDoubleList(size)) != 0) return status;
    int width = 0;
    int height = 0;
    // Sizes are whole numbers an int holds: a layout keeps no other (a negative one it keeps).
    if (size.GetSize() < 2 || !QUV_truncateToInt(size[0], width) || !QUV_truncateToInt(size[1], height)) {
        return ReportError(-2, "ERROR: Wrong node size");
    }
    QUV_screenInfo& defaults = network_->GetSubmodelTable().GetNodeDefaults();
    defaults.width = width;
    defaults.height = height;
    return 0;
}

int QUV_huginSpeaker::ReadNode() {
    type_ = QUV_TYPE_CPT;
    int status = ExpectToken(QUV_TOKEN_IDENTIFIER, nullptr);
    if (status != 0) return status;
    if (TokenIs("discrete") || TokenIs("continuous")) {
        if (TokenIs("continuous")) ReportError(-127, "ERROR: : Continuous nodes not supported (yet)");
        if ((status = ExpectToken(QUV_TOKEN_IDENTIFIER, nullptr)) != 0) return status;
    }
    if (TokenIs("node")) type_ = QUV_TYPE_CPT;
    else if (TokenIs("decision")) type_ = QUV_TYPE_LIST;
    else if (TokenIs("utility")) type_ = QUV_TYPE_TABLE;
    // A declaration of no kind the format knows would leave the network without its node.
    else return FailRead(ReportErrorFormat(-2, "ERROR: '%s' : Unknown Node Type", tokenText_));
    // The name is every word up to the "{": other tools write names as they were given, with blanks,
    // digits and punctuation (node Wet grass 2 {, node a-b {).
    std::vector<QUV_nameWord> words;
    ReadNameWords(words);
    if (words.empty()) return ExpectToken(QUV_TOKEN_IDENTIFIER, nullptr);
    // Two declarations of one name would leave the network without one of the nodes.
    const int handle = names_.AddNode(*network_, type_, words, [this](const char* id) { YieldNetworkId(id); });
    if (handle < 0) {
        const std::string name = QUV_wordNames::Join(words, 0, words.size());
        if (names_.Find(name) >= 0) {
            return FailRead(ReportErrorFormat(handle, "ERROR: Couldn't Create Node (\"%s\"): the file declares a node of this name before",
                                              name.c_str()));
        }
        return FailRead(ReportErrorFormat(handle, "ERROR: Couldn't Create Node (\"%s\")", name.c_str()));
    }
    QUV_nodeHeader& header = network_->GetNode(handle)->GetHeader();
    // A name the reader cannot take whole (one that holds a brace, a parenthesis, a bar, a ";" or a
    // quote) would leave a node of part of it in place of the file's: the read fails, naming the line.
    if ((status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "{")) != 0) return FailRead(status);
    StatementLoop([&] { return ReadNodeStatement(handle); }, [] {});
    if (!header.GetName() || !*header.GetName()) header.SetName(header.GetId());
    return 0;
}

int QUV_huginSpeaker::ReadNodeStatement(int handle) {
    QUV_node& node = *network_->GetNode(handle);
    int status = ReadKeywordValue("label", QUV_TOKEN_QUOTED);
    if (status != -129) return status != 0 ? status : ReportError(node.GetHeader().SetName(tokenText_), nullptr);
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, "position") == 0) {
        QUV_doubleArray position;
        if ((status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "=")) != 0 || (status = ReadDoubleList(position)) != 0) {
            return status;
        }
        long long x = 0;
        long long y = 0;
        if (position.GetSize() < 2 || !QUV_truncateToBoxCentre(position[0], x) ||
            !QUV_truncateToBoxCentre(position[1], y)) {
            return ReportError(-2, "ERROR: Wrong position coordinates");
        }
        FileCentreOf(handle) = {x, y};
        return 0;
    }
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, "states") == 0) {
        QUV_stringArray states;
        if ((status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "=")) != 0 || (status = ReadIdList(states)) != 0) return status;
        std::vector<std::string> names;
        for (int i = 0; i < states.GetSize(); ++i) names.emplace_back(states.At(i));
        QUV_idArray ids;
        QUV_makeOutcomeIds(names, ids);
        return ReportOutcomesStatus(node.GetDefinition()->SetNumberOfOutcomes(ids), node.GetId(), ids.GetSize());
    }
    if (PeekIdentifier() != 1) return -127;
    const std::string name = tokenText_;
    if ((status = ReadKeywordValue(name.c_str(), QUV_TOKEN_QUOTED)) != 0) return status;
    return ReportError(node.GetHeader().GetUserProperties().AddProperty(name.c_str(), tokenText_), nullptr);
}

int QUV_huginSpeaker::ReadPotential() {
    AcceptToken(QUV_TOKEN_IDENTIFIER, "potential");
    int status = AcceptToken(QUV_TOKEN_PUNCTUATOR, "(");
    if (status != 0) return status;
    // Names of several words follow each other with nothing but blanks between them: they are found
    // again by the names the declarations gave (a single word may also name a node by its id).
    auto single = [this](const std::string& text) { return network_->FindNode(text.c_str()); };
    std::vector<QUV_nameWord> words;
    ReadNameWords(words);
    if (words.empty()) return ExpectToken(QUV_TOKEN_IDENTIFIER, nullptr);
    const std::vector<QUV_nameRun> heads = names_.Split(words, single);
    for (const QUV_nameRun& run : heads) {
        if (run.handle < 0) {
            return ReportErrorFormat(-2, "ERROR: Node (\"%s\") not found",
                                     QUV_wordNames::Join(words, run.first, run.count).c_str());
        }
    }
    if (heads.size() > 1) return ReportError(-2, "ERROR: Undirected arcs not (yet) supported");
    const int child = heads[0].handle;
    AcceptToken(QUV_TOKEN_PUNCTUATOR, "|");
    words.clear();
    ReadNameWords(words);
    std::vector<std::string> names;
    std::vector<int> parents;
    for (const QUV_nameRun& run : names_.Split(words, single)) {
        parents.push_back(run.handle < 0 ? -2 : run.handle);
        names.push_back(QUV_wordNames::Join(words, run.first, run.count));
    }
    const char* id = network_->GetNode(child)->GetId();
    auto addArcs = [&] {
        for (size_t i = 0; i < parents.size(); ++i) {
            if (parents[i] < 0) {
                ReportErrorFormat(-2, "ERROR: Couldn't add arc from parent node (\"%s\"): the file declares no node of this name",
                                  names[i].c_str());
                continue;
            }
            const int arc = network_->AddArc(parents[i], child, 0);
            if (arc != 0) {
                ReportErrorFormat(arc, "ERROR: Couldn't add arc from parent node (\"%s\")", names[i].c_str());
            }
        }
    };
    // A table past the large size is built only once the data are known to be its values; any table
    // only while the tables of the read stay within what the file can fill.
    const long long expected =
        QUV_tableSizeWithParents(*network_, child, network_->GetNode(child)->GetDefinition()->GetType(), parents);
    enum { kBuilt, kHeld, kRefused } arcs = expected > QUV_LARGE_READ_TABLE ? kHeld : kBuilt;
    if (arcs == kBuilt) {
        if (ClaimTable(child, expected) == 0) addArcs();
        else arcs = kRefused;
    }
    // Past the names, a token that ends none of them is a name the reader could not take whole: the
    // potential would lose parents, and the read fails.
    if ((status = ExpectToken(QUV_TOKEN_PUNCTUATOR, ")")) != 0) {
        if (arcs == kHeld) RefuseLargeTableMismatch(id, expected, -1);
        return FailRead(status);
    }
    if ((status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "{")) != 0) {
        if (arcs == kHeld) RefuseLargeTableMismatch(id, expected, -1);
        return status;
    }
    while (!AtBlockEnd()) {
        if (PeekIs("data") == 1) {
            QUV_doubleArray values;
            status = ReadData(child, values);
            if (status == 0) NoteTableGiven(child);
            if (arcs == kHeld) {
                arcs = kRefused;
                if (status == 0 && RefuseLargeTableMismatch(id, expected, values.GetSize()) == 0 &&
                    ClaimTable(child, expected) == 0) {
                    addArcs();
                    arcs = kBuilt;
                }
            }
            if (status == 0 && arcs == kBuilt) status = SetData(child, values);
        } else {
            status = ReportErrorFormat(-127, "ERROR: '%s' : Unknown potential statement", tokenText_);
        }
        if (status != 0) SkipStatement();
        if (AcceptToken(QUV_TOKEN_PUNCTUATOR, ";") != 0) SkipStatement();
    }
    if (arcs == kHeld) RefuseLargeTableMismatch(id, expected, -1);
    return ReadBlockEnd();
}

int QUV_huginSpeaker::ReadData(int handle, QUV_doubleArray& values) {
    int status = ExpectToken(QUV_TOKEN_IDENTIFIER, "data");
    if (status == 0) status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "=");
    if (status == 0) status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "(");
    if (status != 0) return status;
    QUV_node& node = *network_->GetNode(handle);
    double value = 0;
    // A token that is no value breaks the list off: logged, and the table refused with its node.
    auto broken = [&] {
        ReportErrorFormat(-127, "ERROR: '%s' : Unexpected", tokenText_);
        return RefuseTableElement(*node.GetDefinition(), node.GetId(), values.GetSize() + 1);
    };
    // The nesting of the parentheses carries no meaning: the numbers are taken in reading order.
    for (int depth = 1; depth > 0;) {
        if ((status = PeekToken()) != 0) return NoteEarlyEnd(status);
        if (PeekTableValue() == 1) {
            if (ReadTableValue(value) != 0) return broken();
            values.Add(value);
            continue;
        }
        if (tokenKind_ == QUV_TOKEN_PUNCTUATOR && TokenIs("(")) ++depth;
        else if (tokenKind_ == QUV_TOKEN_PUNCTUATOR && TokenIs(")")) --depth;
        else return broken();
        lexer_->Consume();
    }
    return 0;
}

int QUV_huginSpeaker::SetData(int handle, const QUV_doubleArray& values) {
    QUV_node& node = *network_->GetNode(handle);
    QUV_nodeDef& def = *node.GetDefinition();
    const QUV_doubleMatrix* table = def.GetParameters();
    // A kind without a table refuses the data itself.
    if (table && CheckTableValues(def, node.GetId(), values.GetItems(), values.GetSize(), table->GetSize()) != 0) {
        return 0;
    }
    return ReportError(def.SetDefinitionArray(values), nullptr);
}

int QUV_huginSpeaker::SkipBlock(int depth) { return SkipBraceGroup(); }

long long QUV_huginSpeaker::TopOfDrawing() const {
    long long top = 0;
    long long lowest = QUV_HIGHEST_BOX_CENTRE;
    for (int h = network_->GetFirstNode(); h >= 0; h = network_->GetNextNode(h)) {
        const QUV_screenInfo& screen = network_->GetNode(h)->GetHeader().GetScreenInfo();
        top = std::max<long long>(top, QUV_boxCorner(screen.centerY, screen.height));
        lowest = std::min(lowest, screen.BoxCentreY());
    }
    // A centre far below the top (a box of negative height at the bottom edge) would be written past
    // what a reader takes. The reader's top follows the centres written, so a lower top moves nothing
    // it builds, as long as the lowest centre stays at or below it.
    return std::min(top, lowest + QUV_HIGHEST_BOX_CENTRE);
}

std::string QUV_huginSpeaker::WhyTurnMovesNodes() const {
    // The reader's turn, done on what the writer writes: it takes the top of the centres written less
    // half the height it gives every node (Hugin's node_size, the network's default), at least 0, and
    // places each node's box of that height around the top less its centre. A node comes back where it
    // was, the drawing shifted by one amount, when that box lies within the int range; the reader
    // would put one outside it at the nearest int, away from the others.
    const long long top = TopOfDrawing();
    const int half = network_->GetSubmodelTable().GetNodeDefaults().height / 2;
    long long readTop = 0;
    int lowest = -1;
    for (int h = network_->GetFirstNode(); h >= 0; h = network_->GetNextNode(h)) {
        const long long centre = network_->GetNode(h)->GetHeader().GetScreenInfo().BoxCentreY();
        readTop = std::max(readTop, top - centre - half);
        if (lowest < 0 || centre < network_->GetNode(lowest)->GetHeader().GetScreenInfo().BoxCentreY()) lowest = h;
    }
    int moved = -1;
    long long movedCorner = 0;
    long long movedBy = 0;
    for (int h = network_->GetFirstNode(); h >= 0; h = network_->GetNextNode(h)) {
        const long long centre = network_->GetNode(h)->GetHeader().GetScreenInfo().BoxCentreY();
        const long long corner = readTop - (top - centre) - half;
        // The top keeps every centre written within what the reader takes, as long as no box would
        // leave the range.
        const long long beyond = corner < INT_MIN ? INT_MIN - corner : corner > INT_MAX ? corner - INT_MAX : 0;
        if (beyond > movedBy) {
            moved = h;
            movedCorner = corner;
            movedBy = beyond;
        }
    }
    if (moved < 0) return {};
    const std::string name = std::string("'") + QUV_idOrUnnamed(network_->GetNode(moved)->GetId()) + "'";
    std::string why = std::string(kTooFarApart) + ": ";
    if (moved != lowest) {
        const long long apart = network_->GetNode(moved)->GetHeader().GetScreenInfo().BoxCentreY() -
                                network_->GetNode(lowest)->GetHeader().GetScreenInfo().BoxCentreY();
        why += "the centre of node " + name + " lies " + std::to_string(apart) + " from that of node '" +
               QUV_idOrUnnamed(network_->GetNode(lowest)->GetId()) + "', the lowest, and ";
    }
    return why + "the reader, turning the axis back with boxes of the default height " +
           std::to_string(network_->GetSubmodelTable().GetNodeDefaults().height) + ", would put node " + name +
           " at y " + std::to_string(movedCorner) + ", outside the int range";
}

void QUV_huginSpeaker::FlipVertically() {
    long long top = 0;
    for (int h = network_->GetFirstNode(); h >= 0; h = network_->GetNextNode(h)) {
        top = std::max(top, FileCentreOf(h).y - network_->GetNode(h)->GetHeader().GetScreenInfo().height / 2);
    }
    for (int h = network_->GetFirstNode(); h >= 0; h = network_->GetNextNode(h)) {
        long long& y = FileCentreOf(h).y;
        y = top - y;
        // Positions far apart can turn over into one that is no box's centre. That is layout alone:
        // the node is logged and kept at the nearest int, and the model is read.
        if (!QUV_isBoxCentre(y)) {
            const char* id = network_->GetNode(h)->GetId();
            ReportErrorFormat(-2, "ERROR: Wrong position coordinates of node '%s': turned over, its y is no int",
                              id ? id : "");
        }
    }
}

void QUV_huginSpeaker::NormalizeTables() {
    for (int h = network_->GetFirstNode(); h >= 0; h = network_->GetNextNode(h)) {
        QUV_nodeDef& def = *network_->GetNode(h)->GetDefinition();
        QUV_doubleMatrix* table = nullptr;
        if (def.GetType() != QUV_TYPE_CPT || def.GetDefinitionForEdit(table) != 0 || !table) continue;
        const int length = table->GetDimensionSize(table->GetNumberOfDimensions() - 1);
        for (int start = 0; length > 0 && start < table->GetSize(); start += length) {
            // A row of zeros becomes uniform.
            if (!QUV_normalizeReadRow(table->GetData() + start, length)) table->NormalizeRow(start);
        }
    }
}

// ---- Writing -------------------------------------------------------------------------------------

int QUV_huginSpeaker::Write(const char* fileName) {
    // The format has no temporal plate, and names every outcome: a dynamic network would come back
    // static, outcomes without ids with made-up ones.
    const int refused = RefuseWhatTableFormatsCannotHold("ERROR: This Network cannot be saved in Hugin format",
                                                          "Hugin", WhyTurnMovesNodes());
    if (refused != 0) return refused;
    if (const int lost = RefuseUserPropertiesLost("Hugin", false, &HuginPropertyLoss); lost != 0) return lost;
    if (const int uniform = RefuseRowsReadAsUniform(); uniform != 0) return uniform;
    return WriteOutput(fileName, 4, [this] {
        WriteNetwork();
        return 0;
    });
}

int QUV_huginSpeaker::RefuseRowsReadAsUniform() const {
    // The reader makes every row a distribution, and one it cannot divide by its sum (no mass, or a
    // subnormal sum) a uniform one, which inference then answers with, where the network written
    // refuses to update. The rows are those inference reads: a table's, or a noisy node's parameters.
    for (int h : network_->GetTopologicalOrder()) {
        const QUV_nodeDef& def = *network_->GetNode(h)->GetDefinition();
        const int type = def.GetType();
        if (type != QUV_TYPE_CPT && type != QUV_TYPE_TRUTHTABLE && type != QUV_TYPE_NOISY_MAX &&
            type != QUV_TYPE_NOISY_ADDER) {
            continue;
        }
        const QUV_doubleMatrix* rows = def.GetParameters();
        if (!rows) continue;
        const QUV_network::RowReading reading = QUV_network::ReadRows(*rows);
        if (reading.unreadableRow < 0) continue;
        const std::string row = network_->DescribeRow(h, *rows, reading.unreadableRow);
        return network_->GetLogger().LogFormat(
            -2,
            "ERROR: Node '%s' cannot be saved in Hugin format: its %s sums to %s, which inference refuses, "
            "and the format's reader makes such a row uniform",
            QUV_idOrUnnamed(network_->GetNode(h)->GetId()), row.c_str(),
            QUV_network::FormatRowSum(reading.unreadableSum).c_str());
    }
    return 0;
}

void QUV_huginSpeaker::WriteNetwork() {
    WriteIndented("net ", 0);
    outFile_.Write("\n{\n");
    outFile_.Indent();
    const QUV_screenInfo& defaults = network_->GetSubmodelTable().GetNodeDefaults();
    QUV_intArray size;
    size.Add(defaults.width);
    size.Add(defaults.height);
    WriteIntListField("node_size", size);
    outFile_.Unindent();
    outFile_.Write("}\n");
    top_ = TopOfDrawing();
    const QUV_intArray order = network_->GetTopologicalOrder();
    for (int i = 0; i < order.GetSize(); ++i) {
        outFile_.Write("\n");
        WriteNode(order[i]);
        outFile_.Write("\n");
    }
    for (int i = 0; i < order.GetSize(); ++i) {
        outFile_.Write("\n");
        WritePotential(order[i]);
        outFile_.Write("\n");
    }
}

void QUV_huginSpeaker::WriteNode(int handle) {
    const QUV_node& node = *network_->GetNode(handle);
    const int type = node.GetDefinition()->GetType();
    const char* word = type == QUV_TYPE_TABLE ? "utility " : type == QUV_TYPE_LIST ? "decision " : "node ";
    WriteIndented(word, 0);
    outFile_.WriteRaw(QUV_idOrUnnamed(node.GetId()));
    outFile_.Write("\n{\n");
    outFile_.Indent();
    const QUV_nodeHeader& header = node.GetHeader();
    WriteField("label", header.GetName(), 1, 1);
    const QUV_screenInfo& screen = header.GetScreenInfo();
    const long long position[] = {screen.BoxCentreX(), top_ - screen.BoxCentreY()};
    WriteCentreListField("position", position);
    if (type != QUV_TYPE_TABLE) {
        const QUV_idArray* outcomes = node.GetDefinition()->GetOutcomeIds();
        std::vector<const char*> ids;
        for (int i = 0; outcomes && i < outcomes->GetSize(); ++i) ids.push_back(outcomes->At(i));
        WriteIdListField("states", ids);
    }
    const QUV_userProperties& properties = header.GetUserProperties();
    for (int i = 0; i < properties.GetNumberOfItems(); ++i) {
        // A property without a value is written with an empty one: a field without one is no field.
        const char* value = properties.GetValue(i);
        WriteField(properties.GetName(i), value ? value : "", 1, 1);
    }
    outFile_.Unindent();
    WriteIndented("}", 0);
}

int QUV_huginSpeaker::WritePotential(int handle) {
    const QUV_node& node = *network_->GetNode(handle);
    WriteIndented("potential (", 0);
    outFile_.WriteRaw(QUV_idOrUnnamed(node.GetId()));
    outFile_.Write(" |");
    for (int i = 0; i < node.GetParents().GetSize(); ++i) {
        const char* id = network_->GetNode(node.GetParents()[i])->GetId();
        if (!id) continue;
        outFile_.Write(" ");
        outFile_.WriteRaw(id);
    }
    outFile_.Write(")\n{\n");
    outFile_.Indent();
    WriteData(*node.GetDefinition());
    outFile_.Unindent();
    WriteIndented("}", 0);
    return 0;
}

int QUV_huginSpeaker::WriteData(const QUV_nodeDef& def) {
    if (def.GetType() == QUV_TYPE_LIST) return 0;
    const QUV_doubleMatrix* table = WrittenTable(def);
    if (!table) return 0;
    WriteIndented("data = ", 0);
    outFile_.Indent();
    WriteTableLevel(*table, 0, 0, def.GetType() == QUV_TYPE_TABLE ? 2 : 1);
    outFile_.Write(";\n");
    outFile_.Unindent();
    return 0;
}

void QUV_huginSpeaker::WriteTableLevel(const QUV_doubleMatrix& table, int base, int depth, int flat) {
    const int dimensions = table.GetNumberOfDimensions();
    if (depth < dimensions - flat) {
        outFile_.Write("(");
        for (int i = 0; i < table.GetDimensionSize(depth); ++i) {
            if (i > 0) {
                outFile_.Write("\n");
                outFile_.WriteAtIndent("");
            }
            WriteTableLevel(table, base + i * table.GetStride(depth), depth + 1, flat);
        }
        outFile_.Write(")");
        return;
    }
    // One flat list: this dimension and the ones after it, less the last (the node's own outcomes of a
    // probability table, the size-1 dimension of a utility table).
    int count = table.GetDimensionSize(depth);
    for (int d = depth + 1; d <= dimensions - 2; ++d) count *= table.GetDimensionSize(d);
    QUV_doubleArray values;
    for (int i = 0; i < count; ++i) values.Add(table.GetData()[base + i]);
    WriteDoubleList(values);
}
