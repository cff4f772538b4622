// Reading of the Netica text format; the writer is in netica_writer.cpp.

#include "formats/netica_speaker.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <tuple>

#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "core/submodel.h"
#include "definitions/disc_def.h"
#include "definitions/truth_table.h"
#include "equations/equation_def.h"
#include "formats/foreign_ids.h"
#include "formats/netica_equation.h"
#include "formats/read_table_size.h"

namespace {

const std::initializer_list<const char*> kNetFields = {
    "numdimensions", "eqncontext", "title", "comment", "author", "whochanged",
    "whenchanged", "locked", "autoupdate", "elimorder", "ElimOrder", "AutoCompile"};

const std::initializer_list<const char*> kVisualNetStatements = {
    "dispname", "dispform", "defdispform", "nodelabeling", "nodefont", "hidden", "linkfont", "commentfont",
    "linkjoin", "showstrength", "nodecolors", "linkcolors", "backcolor", "commentcolor", "pagebreakcolor",
    "groupingcolor", "commentinfos", "parts", "windowposn", "scrollposn", "resolution", "magnification",
    "drawingbounds", "showpagebreaks", "usegrid", "gridspace", "user", "nodebordercolor", "NodeSet",
    "PrinterSetting", "CommentShowing", "NodeMaxNumEntries", "ShowLinkStrengths", "CommentWindowPosn"};

const std::initializer_list<const char*> kNodeFields = {
    "kind", "discrete", "measure", "chance", "numstates", "states", "levels", "units", "inputs", "parents",
    "functable", "equation", "probs", "numcases", "fading", "delays", "persist", "position", "evidcost",
    "title", "comment", "author", "whochanged", "whenchanged", "locked", "value", "evidence", "belief",
    "children"};

const std::initializer_list<const char*> kVisualNodeStatements = {"center", "size", "dispform", "hidden", "height",
                                                                  "links", "user", "parts", "font"};

const std::initializer_list<const char*> kParamStatements = {"discrete", "measure", "numstates",
                                                             "states", "levels", "units"};

const std::initializer_list<const char*> kLinkStatements = {"path", "labelposn", "linewidth", "user"};

bool Is(const char* text, const char* keyword) { return text && strcasecmp(text, keyword) == 0; }

}  // namespace

int QUV_neticaSpeaker::BeginLineContinuation() {
    SetQuotedContinuation(true);
    return 0;
}

int QUV_neticaSpeaker::EndLineContinuation() {
    SetQuotedContinuation(false);
    return 0;
}

// ---- Reading -----------------------------------------------------------------------------------------

int QUV_neticaSpeaker::Read(const char* fileName) {
    int status = OpenTextInput(1, fileName);
    if (status != 0) return status;
    // Anything else is refused with the word found, not read as an empty network.
    if (PeekIs("bnet") != 1) return RefuseOpening("bnet");
    status = ReadNetwork();
    if (status == 0) AcceptToken(QUV_TOKEN_PUNCTUATOR, ";");
    // Building reports name their node; the line where the file ended would mislead, so the lexer goes
    // first. A file cut short is not built at all.
    if ((status = FinishTextRead(status)) != 0) return status;
    BuildNetwork();
    return refusal_;
}

int QUV_neticaSpeaker::ReadNetwork() {
    AcceptToken(QUV_TOKEN_IDENTIFIER, "bnet");
    int status = ExpectToken(QUV_TOKEN_IDENTIFIER, nullptr);
    if (status != 0) return status;
    // An identifier the header refuses leaves the network's own; the rest of the file still reads.
    if (network_->GetHeader().SetId(tokenText_) == 0) NoteNetworkIdRead();
    if ((status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "{")) != 0) return status;
    return StatementLoop([this] { return ReadNetStatement(); }, [this] { SkipField(); });
}

int QUV_neticaSpeaker::ReadNetStatement() {
    if (PeekOneOf(kNetFields) == 1) return ReadNetField();
    if (PeekIs("visual") == 1) return ReadNetVisual();
    if (PeekIs("node") == 1) return ReadNode();
    if (PeekIs("param") == 1) return ReadParam();
    return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Net Statement", tokenText_ ? tokenText_ : "");
}

int QUV_neticaSpeaker::ReadNetField() {
    QUV_header& header = network_->GetHeader();
    int status = ReadKeywordValue("title", QUV_TOKEN_QUOTED);
    // An empty title leaves the default name, as for nodes; the XML format could not keep it empty.
    if (status == 0) return *tokenText_ ? ReportError(header.SetName(tokenText_), nullptr) : 0;
    if (status != -129) return status;
    status = ReadKeywordValue("comment", QUV_TOKEN_QUOTED);
    if (status == 0) return ReportError(header.SetComment(tokenText_), nullptr);
    if (status != -129) return status;
    if ((status = ReadKeywordValue("author", QUV_TOKEN_QUOTED)) != -129) return status;
    int changed = 0;
    if ((status = ReadIntField("whenchanged", changed)) != -129) return status;
    return SkipStatement();
}

int QUV_neticaSpeaker::OpenNamedBlock(const char* keyword) {
    AcceptToken(QUV_TOKEN_IDENTIFIER, keyword);
    int status = ExpectToken(QUV_TOKEN_IDENTIFIER, nullptr);
    if (status != 0) return status;
    return AcceptToken(QUV_TOKEN_PUNCTUATOR, "{") == 0 ? 0 : -127;
}

int QUV_neticaSpeaker::ReadNetVisual() {
    int status = OpenNamedBlock("visual");
    if (status != 0) return status;
    return StatementLoop(
        [this] {
            if (PeekOneOf(kVisualNetStatements) == 1) return ReadVisualNetStatement(0x8000);
            return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Visual Net Statement", tokenText_ ? tokenText_ : "");
        },
        [this] { SkipField(); });
}

int QUV_neticaSpeaker::ReadColor(const char* keyword, int& value) {
    int status = ReadIntField(keyword, value);
    if (status != 0 || value != 0 || PeekIdentifier() != 1) return status;
    // Colours are written in hexadecimal, 0x00bbggrr: the lexer gives the "0" and then the rest as a
    // word that begins with the x.
    const char* digits = tokenText_;
    if ((digits[0] != 'x' && digits[0] != 'X') || digits[1] == '\0') return 0;
    unsigned long long parsed = 0;
    for (const char* c = digits + 1; *c; ++c) {
        const int digit = std::isdigit(static_cast<unsigned char>(*c)) ? *c - '0'
                          : std::isxdigit(static_cast<unsigned char>(*c)) ? (std::tolower(static_cast<unsigned char>(*c)) - 'a' + 10)
                                                                            : -1;
        if (digit < 0 || parsed > 0xffffffffull) return 0;
        parsed = parsed * 16 + static_cast<unsigned>(digit);
    }
    if (parsed > 0xffffffffull) return 0;
    lexer_->Consume();
    value = static_cast<int>(static_cast<unsigned>(parsed));
    return 0;
}

int QUV_neticaSpeaker::ReadVisualNetStatement(int submodel) {
    QUV_submodel& record = *network_->GetSubmodelTable().GetSubmodel(submodel);
    int value = 0;
    int status = ReadColor("backcolor", value);
    if (status == 0) record.backgroundColor = value;
    if (status != -129) return status;
    status = ReadColor("nodebordercolor", value);
    if (status == 0) record.box.borderColor = value;
    if (status != -129) return status;
    status = ListFieldStart("windowposn");
    if (status == -129) return SkipStatement();
    if (status != 0) return status;
    QUV_intArray list;
    if ((status = ReadCoordinateList(list)) != 0) return status;
    if (list.GetSize() < 4) return ReportError(-2, "ERROR: Wrong Window Position");
    for (int i = 0; i < 4; ++i) record.window[i] = list[i];
    return 0;
}

int QUV_neticaSpeaker::ReadParam() {
    int status = OpenNamedBlock("param");
    if (status != 0) return status;
    return StatementLoop(
        [this] {
            if (PeekOneOf(kParamStatements) == 1) return SkipStatement();
            return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Param Statement", tokenText_ ? tokenText_ : "");
        },
        [this] { SkipField(); });
}

int QUV_neticaSpeaker::ReadNode() {
    AcceptToken(QUV_TOKEN_IDENTIFIER, "node");
    int status = ExpectToken(QUV_TOKEN_IDENTIFIER, nullptr);
    if (status != 0) return status;
    auto record = std::make_unique<QUV_neticaNodeRecord>(tokenText_);
    if (AcceptToken(QUV_TOKEN_PUNCTUATOR, "{") != 0) return -127;
    record_ = record.get();
    records_.push_back(std::move(record));
    StatementLoop([this] { return ReadNodeStatement(); }, [this] { SkipField(); });
    record_ = nullptr;
    return 0;
}

int QUV_neticaSpeaker::ReadNodeStatement() {
    if (PeekOneOf(kNodeFields) == 1) return ReadNodeField();
    if (PeekIs("user") == 1) return ReadUserBlock();
    if (PeekIs("visual") == 1) return ReadNodeVisual();
    return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Node Statement", tokenText_ ? tokenText_ : "");
}

int QUV_neticaSpeaker::ListFieldStart(const char* keyword) {
    if (PeekToken() != 0 || tokenKind_ != QUV_TOKEN_IDENTIFIER || !Is(tokenText_, keyword)) return -129;
    lexer_->Consume();
    return ExpectToken(QUV_TOKEN_PUNCTUATOR, "=");
}

int QUV_neticaSpeaker::ReadNodeField() {
    QUV_neticaNodeRecord& r = *record_;
    struct TextField {
        const char* keyword;
        int kind;
        std::string* out;
    };
    const TextField texts[] = {{"kind", QUV_TOKEN_IDENTIFIER, &r.kind},   {"chance", QUV_TOKEN_IDENTIFIER, &r.chance},
                               {"title", QUV_TOKEN_QUOTED, &r.title},     {"comment", QUV_TOKEN_QUOTED, &r.comment},
                               {"equation", QUV_TOKEN_QUOTED, &r.equation}};
    for (const TextField& field : texts) {
        // The line of the keyword: an equation is built, and refused, once the file is read.
        const int line = lexer_ ? lexer_->GetLineNumber() : 0;
        int status = ReadKeywordValue(field.keyword, field.kind);
        if (status == 0) field.out->assign(tokenText_);
        if (status == 0 && field.out == &r.equation) r.equationLine = line;
        if (status != -129) return status;
    }
    int flag = 0;
    int status = ReadBoolField("discrete", flag);
    if (status == 0) r.discrete = flag != 0;
    if (status != -129) return status;
    if ((status = ReadIntField("numstates", r.numstates)) != -129) return status;
    if ((status = ListFieldStart("parents")) != -129) return status != 0 ? status : ReadIdList(r.parents);
    // The identifier array leaves out texts that are no identifiers.
    if ((status = ListFieldStart("states")) != -129) return status != 0 ? status : ReadIdList(r.states);
    if ((status = ListFieldStart("levels")) != -129) return status != 0 ? status : ReadDoubleList(r.levels);
    const int parents = r.parents.GetSize();
    // A list of numbers that breaks off is refused with its node once the node is built.
    auto numbers = [&](int depth, bool marks) {
        const int read = ReadNestedNumbers(r.probs, depth, marks);
        if (read != 0 && r.probsBrokenAt == 0) r.probsBrokenAt = r.probs.GetSize() + 1;
        return read;
    };
    if ((status = ListFieldStart("probs")) != -129) return status != 0 ? status : numbers(parents, true);
    if ((status = ListFieldStart("functable")) != -129) {
        if (status != 0) return status;
        return r.discrete ? ReadNestedIds(r.functable, parents - 1) : numbers(parents - 1, false);
    }
    return SkipStatement();
}

template <class Item>
int QUV_neticaSpeaker::ReadNested(int depth, bool emptyAllowed, Item item) {
    // The innermost list: items separated by "," up to its ")".
    auto flat = [&]() -> int {
        if (emptyAllowed && PeekIs(")") == 1) return AcceptToken(QUV_TOKEN_PUNCTUATOR, ")");
        for (;;) {
            int status = item();
            if (status != 0) return status;
            if (PeekComma() != 1) break;
            AcceptToken(QUV_TOKEN_PUNCTUATOR, ",");
        }
        return ExpectToken(QUV_TOKEN_PUNCTUATOR, ")");
    };
    int status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "(");
    if (status != 0) return status;
    if (depth > 0 && PeekOpenParen() != 1) return flat();
    // Walked with a count of open levels instead of recursion, so that no nesting a file holds can
    // exhaust the stack. Levels up to depth hold groups; the level below them holds the items.
    int open = 1;
    for (;;) {
        if (open <= depth) {
            if ((status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "(")) != 0) return status;
            ++open;
            continue;
        }
        if ((status = flat()) != 0) return status;
        if (--open == 0) return 0;
        // Up through the levels that close here; groups follow each other with or without a ",".
        for (;;) {
            if (PeekComma() == 1) AcceptToken(QUV_TOKEN_PUNCTUATOR, ",");
            if (PeekOpenParen() == 1) break;
            if ((status = ExpectToken(QUV_TOKEN_PUNCTUATOR, ")")) != 0) return status;
            if (--open == 0) return 0;
        }
    }
}

int QUV_neticaSpeaker::ReadNestedNumbers(QUV_doubleArray& out, int depth, bool marks) {
    return ReadNested(depth, !marks, [&]() -> int {
        if (marks) return ReadProbability(out);
        double x = 0;
        if (ReadTableValue(x) != 0) return ReportErrorFormat(-127, "ERROR: '%s' : Number expected", tokenText_ ? tokenText_ : "");
        out.Add(x);
        return 0;
    });
}

int QUV_neticaSpeaker::ReadNestedIds(QUV_stringArray& out, int depth) {
    return ReadNested(depth, true, [&]() -> int {
        int status = ExpectToken(QUV_TOKEN_IDENTIFIER, nullptr);
        if (status == 0) out.Add(tokenText_);
        return status;
    });
}

int QUV_neticaSpeaker::ReadProbability(QUV_doubleArray& out) {
    double x = 0;
    if (PeekTableValue() == 1) {
        const int status = ReadTableValue(x);
        if (status == 0) out.Add(x);
        return status;
    }
    std::string mark;
    if (AcceptToken(QUV_TOKEN_PUNCTUATOR, "@") != 0 || ReadIdentifier(mark) != 0) return -127;
    if (mark != "imposs" && mark != "undef") return -126;
    out.Add(0.0);
    return 0;
}

int QUV_neticaSpeaker::ReadUserBlock() {
    int status = OpenNamedBlock("user");
    if (status != 0) return status;
    return StatementLoop([this] { return ReadUserProperty(); }, [this] { SkipField(); });
}

int QUV_neticaSpeaker::ReadUserProperty() {
    std::string name;
    int status = ReadIdentifier(name);
    if (status == 0) status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "=");
    if (status == 0) status = ExpectToken(QUV_TOKEN_QUOTED, nullptr);
    if (status != 0) return status;
    record_->properties.AddProperty(name.c_str(), tokenText_);
    return 0;
}

int QUV_neticaSpeaker::ReadNodeVisual() {
    int status = OpenNamedBlock("visual");
    if (status != 0) return status;
    return StatementLoop(
        [this] {
            if (PeekOneOf(kVisualNodeStatements) == 1) return ReadNodeVisualField();
            if (PeekIs("link") == 1) return ReadLink();
            return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Visual Node Statement", tokenText_ ? tokenText_ : "");
        },
        [this] { SkipField(); });
}

int QUV_neticaSpeaker::ReadNodeVisualField() {
    int status = ListFieldStart("center");
    if (status != -129) {
        if (status != 0) return status;
        // A centre may lie beyond the int range: that of a box at the edge of the range, which reaches
        // past it.
        std::vector<long long> list;
        if ((status = ReadCentreList(list)) != 0) return status;
        if (list.size() < 2) return ReportError(-2, "ERROR: Invalid node center");
        record_->center = std::move(list);
        return 0;
    }
    if ((status = ListFieldStart("size")) != -129) {
        if (status != 0) return status;
        QUV_intArray list;
        if ((status = ReadCoordinateList(list)) != 0) return status;
        if (list.GetSize() < 2) return ReportError(-2, "ERROR: Invalid node size");
        record_->size = list;
        return 0;
    }
    if (const int status = ReadKeywordValue("dispform", QUV_TOKEN_IDENTIFIER); status != -129) {
        if (status == 0) record_->dispform = tokenText_;
        return status;
    }
    return SkipStatement();
}

int QUV_neticaSpeaker::ReadLink() {
    AcceptToken(QUV_TOKEN_IDENTIFIER, "link");
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, nullptr) != 0) {
        int status = ExpectToken(QUV_TOKEN_INTEGER, nullptr);
        if (status != 0) return status;
    }
    if (AcceptToken(QUV_TOKEN_PUNCTUATOR, "{") != 0) return -127;
    return StatementLoop(
        [this] {
            if (PeekOneOf(kLinkStatements) == 1) return SkipStatement();
            return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Visual Link Statement", tokenText_ ? tokenText_ : "");
        },
        [this] { SkipField(); });
}

// ---- Building ----------------------------------------------------------------------------------------

void QUV_neticaSpeaker::BuildNetwork() {
    for (auto& record : records_) BuildNode(*record);
    for (size_t i = 0; i < records_.size(); ++i) records_[i]->index = static_cast<int>(i);
    for (auto& record : records_) {
        if (record->handle < 0) continue;
        const size_t at = static_cast<size_t>(record->handle);
        if (byHandle_.size() <= at) byHandle_.resize(at + 1);
        byHandle_[at] = record.get();
    }
    // Outcomes before arcs: a node that has children already would take its outcomes one at a time,
    // each reshaping every child's table, which costs the square of the outcomes of a parent of many.
    // Both before equations, whose text may name the states of a discrete parent, and before tables,
    // whose size follows the parents' outcomes and intervals.
    for (auto& record : records_) BuildOutcomes(*record);
    for (auto& record : records_) BuildArcs(*record);
    AddArcsParentsFirst();
    for (auto& record : records_) BuildEquationOf(*record);
    for (auto& record : records_) BuildTable(*record);
}

void QUV_neticaSpeaker::BuildNode(QUV_neticaNodeRecord& r) {
    int type = QUV_TYPE_CPT;
    if (!r.equation.empty()) type = QUV_TYPE_EQUATION;
    else if (r.kind == "DECISION") type = QUV_TYPE_LIST;
    else if (r.kind == "UTILITY") type = QUV_TYPE_TABLE;
    else if (r.chance == "DETERMIN") type = QUV_TYPE_TRUTHTABLE;
    if (const std::string why = WhyIdTaken(r.id.c_str()); !why.empty()) {
        // The network would lack a node of the file.
        FailRead(ReportErrorFormat(-2, "Can't create node [%s]: %s", r.id.c_str(), why.c_str()));
        return;
    }
    YieldNetworkId(r.id.c_str());
    const int handle = network_->AddNode(type, r.id.c_str());
    if (handle < 0) {
        // The network would lack a node of the file.
        FailRead(ReportErrorFormat(handle, "Can't create node [%s]", r.id.c_str()));
        return;
    }
    r.handle = handle;
    QUV_node& node = *network_->GetNode(handle);
    QUV_screenInfo& screen = node.GetHeader().GetScreenInfo();
    if (r.size.GetSize() == 2) {
        screen.width = r.size[0];
        screen.height = r.size[1];
    }
    if (r.center.size() == 2) {
        if (r.size.GetSize() == 2) {
            screen.centerX = QUV_storedCentreOfSizedBox(r.center[0], screen.width);
            screen.centerY = QUV_storedCentreOfSizedBox(r.center[1], screen.height);
        } else {
            // The node has the default size, not that of the box the centre was written for.
            screen.PlaceBoxCentre(r.center[0], r.center[1]);
        }
        screen.barChart = r.dispform != kNoBarChart;
    }
    if (!r.title.empty()) ReportError(node.GetHeader().SetName(r.title.c_str()), nullptr);
    if (!r.comment.empty()) ReportError(node.GetHeader().SetComment(r.comment.c_str()), nullptr);
    node.GetHeader().GetUserProperties() = r.properties;
}

void QUV_neticaSpeaker::BuildArcs(QUV_neticaNodeRecord& r) {
    if (r.handle < 0) return;
    std::vector<int> parents;
    std::vector<const char*> ids;
    for (int i = 0; i < r.parents.GetSize(); ++i) {
        const char* parentId = r.parents.At(i);
        const int parent = network_->FindNode(parentId);
        if (parent < 0) {
            ReportErrorFormat(-2, "Error: parent id not found [%s]", parentId);
            continue;
        }
        parents.push_back(parent);
        ids.push_back(parentId);
    }
    // The table the parents give, with the outcomes every node will have once built, against the
    // values the block lists: a large table the block does not fill is refused before any arc.
    const int type = network_->GetNode(r.handle)->GetDefinition()->GetType();
    if (type == QUV_TYPE_CPT || type == QUV_TYPE_TRUTHTABLE || type == QUV_TYPE_TABLE) {
        const long long own = type == QUV_TYPE_TABLE ? 1 : std::max(FinalStates(r), 1);
        const long long expected = QUV_tableSizeOver(own, parents, [this](int parent) {
            const size_t at = static_cast<size_t>(parent);
            const QUV_neticaNodeRecord* record = at < byHandle_.size() ? byHandle_[at] : nullptr;
            return record ? FinalStates(*record) : 1;
        });
        long long listed = -1;
        if (r.probs.GetSize() > 0 || r.probsBrokenAt > 0) listed = r.probs.GetSize();
        else if (type == QUV_TYPE_TRUTHTABLE && r.functable.GetSize() > 0) listed = r.functable.GetSize() * own;
        if (RefuseLargeTableMismatch(r.id.c_str(), expected, listed) != 0 || ClaimTable(r.handle, expected) != 0) {
            r.tableRefused = true;
            return;
        }
    }
    r.arcs = std::move(parents);
    r.arcIds = std::move(ids);
}

void QUV_neticaSpeaker::AddArcsParentsFirst() {
    // Each arc's cycle test walks below the child and above the parent until either side runs out.
    // The arcs into a node are added once those into its parents are, while it has no children yet,
    // so that every test ends at once whatever the order of the file and the shape of the graph (the
    // walk from both ends alone bounds a chain, not two long paths joined by many arcs). Nodes on a cycle
    // (whose arcs the network refuses in part) follow in file order, as do the arcs into each node, so
    // the network and its parents' order are those of the file.
    const size_t count = records_.size();
    std::vector<int> waiting(count, 0);
    std::vector<std::vector<size_t>> children(count);
    std::vector<size_t> order;
    order.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        for (int parent : records_[i]->arcs) {
            const size_t at = static_cast<size_t>(parent);
            const QUV_neticaNodeRecord* p = at < byHandle_.size() ? byHandle_[at] : nullptr;
            if (!p) continue;
            children[static_cast<size_t>(p->index)].push_back(i);
            ++waiting[i];
        }
        if (waiting[i] == 0) order.push_back(i);
    }
    for (size_t next = 0; next < order.size(); ++next) {
        for (size_t child : children[order[next]]) {
            if (--waiting[child] == 0) order.push_back(child);
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (waiting[i] > 0) order.push_back(i);
    }
    for (size_t i : order) {
        QUV_neticaNodeRecord& r = *records_[i];
        for (size_t k = 0; k < r.arcs.size(); ++k) {
            const int status = network_->AddArc(r.arcs[k], r.handle, QUV_ORDINARY_ARC);
            if (status != 0) r.arcFailures.emplace_back(k, status);
        }
    }
    // Reported in file order.
    for (auto& record : records_) {
        for (auto [k, status] : record->arcFailures) {
            ReportErrorFormat(status, "Can't create arc from [%s] to [%s]", record->arcIds[k], record->id.c_str());
        }
    }
}

int QUV_neticaSpeaker::FinalStates(const QUV_neticaNodeRecord& r) const {
    const QUV_nodeDef& def = *network_->GetNode(r.handle)->GetDefinition();
    const int type = def.GetType();
    const int n = r.states.GetSize();
    const int h = r.levels.GetSize();
    if (type == QUV_TYPE_LIST || type == QUV_TYPE_CPT || type == QUV_TYPE_TRUTHTABLE) {
        if (n > 0) return n;
        if (h >= 3) return h - 1;
    } else if (type == QUV_TYPE_EQUATION && h >= 2) {
        return h - 1;
    }
    return def.GetNumberOfStates();
}

void QUV_neticaSpeaker::BuildOutcomes(QUV_neticaNodeRecord& r) {
    if (r.handle < 0) return;
    QUV_nodeDef& def = *network_->GetNode(r.handle)->GetDefinition();
    const int type = def.GetType();
    if (type != QUV_TYPE_LIST && type != QUV_TYPE_CPT && type != QUV_TYPE_TRUTHTABLE) return;
    auto& disc = static_cast<QUV_discDef&>(def);
    const int n = r.states.GetSize();
    const int h = r.levels.GetSize();
    if (n == 0) {
        // Levels alone give unnamed intervals; fewer than three leave the default outcomes.
        if (h >= 3) {
            disc.SetNumberOfOutcomes(h - 1);
            disc.SetIntervalsArray(r.levels, true);
        }
        return;
    }
    QUV_idArray states = r.states;
    QUV_makeIdsDistinct(states);
    ReportOutcomesStatus(disc.SetNumberOfOutcomes(states), r.id.c_str(), states.GetSize());
    if (h == n) disc.SetPointValuesArray(r.levels);
    else if (h == n + 1) disc.SetIntervalsArray(r.levels, false);
    else if (h > 0) ReportErrorFormat(-4, "Inconsistent level count %d for node [%s]", h, r.id.c_str());
}

void QUV_neticaSpeaker::BuildEquationOf(QUV_neticaNodeRecord& r) {
    if (r.handle < 0) return;
    QUV_nodeDef& def = *network_->GetNode(r.handle)->GetDefinition();
    if (def.GetType() != QUV_TYPE_EQUATION) return;
    // An equation the file gives but that cannot be set would leave the node another model than the
    // file's: the read fails, with the reason logged.
    FailRead(BuildEquation(*this, static_cast<QUV_equation&>(def), r.id.c_str(), r.equationLine, r.equation, r.levels,
                           r.states));
}

void QUV_neticaSpeaker::BuildTable(QUV_neticaNodeRecord& r) {
    if (r.handle < 0 || r.tableRefused) return;
    QUV_nodeDef& def = *network_->GetNode(r.handle)->GetDefinition();
    const char* id = network_->GetNode(r.handle)->GetId();
    // A table that does not fit its node, or whose list broke off, fails the read, which goes on to
    // log every other.
    auto fits = [&] {
        if (r.probsBrokenAt > 0) return RefuseTableElement(def, id, r.probsBrokenAt) == 0;
        const QUV_doubleMatrix* table = def.GetParameters();
        return !table || CheckTableValues(def, id, r.probs.GetItems(), r.probs.GetSize(), table->GetSize()) == 0;
    };
    const bool given = r.probs.GetSize() > 0 || r.probsBrokenAt > 0;
    int status = 0;
    switch (def.GetType()) {
        case QUV_TYPE_TABLE:
            if (given && fits() && (status = def.SetDefinitionArray(r.probs)) != 0) {
                ReportErrorFormat(status, "Can't set utilities for node [%s]", r.id.c_str());
            }
            return;
        case QUV_TYPE_CPT:
        case QUV_TYPE_TRUTHTABLE:
            if (given) {
                if (fits() && (status = def.SetDefinitionArray(r.probs)) != 0) {
                    ReportErrorFormat(status, "Can't set probabilities for node [%s]", r.id.c_str());
                }
            } else if (def.GetType() == QUV_TYPE_TRUTHTABLE && r.functable.GetSize() > 0) {
                if ((status = static_cast<QUV_truthTable&>(def).SetResultingStateIds(r.functable)) != 0) {
                    ReportErrorFormat(status, "Can't set resulting states for deterministic node [%s]", r.id.c_str());
                }
            } else {
                def.MakeUniform();
            }
            return;
        default:
            return;
    }
}
