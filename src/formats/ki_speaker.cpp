/*
 * Reads a KI text file into the network in four ordered steps, header, kb block, nodes block and
 * network block, after which parameters are rounded, names trimmed and centres placed. A field
 * reader returns -129 when its keyword is not next, so statement readers try one keyword after
 * another; another nonzero status makes the surrounding loop skip the entry and go on. Text values
 * travel through tokenText_, which holds the last token taken and has to be used before the next
 * one is read. The node flags and outcomeAt_ belong to the node being read. Writing is refused.
 */
#include "formats/ki_speaker.h"

#include <cmath>
#include <cstdint>

#include "core/network.h"
#include "core/numeric.h"
#include "core/node.h"
#include "core/string_array.h"
#include "definitions/disc_def.h"

// Keywords match in either case. The code relies on it: ReadNodeStatement looks for POSITION,
// COST, SIZE and TYPE, while the readers behind it ask for position, cost, size and type.
QUV_kiSpeaker::QUV_kiSpeaker(QUV_network* network) : QUV_fileFormat(network) { caseSensitive_ = false; }

int QUV_kiSpeaker::Write(const char* fileName) {
    return network_->GetLogger().Log(-2, "Writing to KI file format not supported.");
}

// ---- Field and block syntax ------------------------------------------------------------------------

int QUV_kiSpeaker::ReadKeywordValue(const char* keyword, int kind) {
    if (!keyword) return -2;
    // Past this line the field has been recognised, and a failure belongs to it instead of sending
    // the caller on to another keyword. On success the value is left in tokenText_.
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, keyword) != 0) return -129;
    int status = ExpectToken(QUV_TOKEN_PUNCTUATOR, ":");
    if (status != 0) return status;
    return ExpectToken(kind, nullptr);
}

int QUV_kiSpeaker::ReadIntField(const char* keyword, int& value) {
    if (!keyword) return -2;
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, keyword) != 0) return -129;
    int status = ExpectToken(QUV_TOKEN_PUNCTUATOR, ":");
    if (status != 0) return status;
    return ReadInt(value);
}

// The form here is keyword = {, unlike that of OpenBlock, which takes no equals sign. A null
// keyword asks for nothing: 0 is returned and no token is read.
int QUV_kiSpeaker::ReadBlockStart(const char* keyword) {
    if (!keyword) return 0;
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, keyword) != 0) return -129;
    int status = ExpectToken(QUV_TOKEN_PUNCTUATOR, "=");
    if (status != 0) return status;
    return ExpectToken(QUV_TOKEN_PUNCTUATOR, "{");
}

int QUV_kiSpeaker::WriteBlockStart(const char* keyword) { return WriteKeywordBlockStart(keyword); }

int QUV_kiSpeaker::BeginLineContinuation() {
    SetQuotedContinuation(true);
    return 0;
}

int QUV_kiSpeaker::EndLineContinuation() {
    SetQuotedContinuation(false);
    return 0;
}

int QUV_kiSpeaker::SkipGroup() { return SkipBraceGroup(); }

template <class Entry>
int QUV_kiSpeaker::Entries(Entry entry) {
    return StatementLoop(entry, [this] { SkipGroup(); });
}

// A bare word is tried first, then a quoted text, so a name with blanks can be given in quotes.
// out is set only on success.
int QUV_kiSpeaker::ReadName(std::string& out) {
    int status = AcceptToken(QUV_TOKEN_IDENTIFIER, nullptr);
    if (status != 0) status = ExpectToken(QUV_TOKEN_QUOTED, nullptr);
    if (status == 0) out = tokenText_;
    return status;
}

// ---- Reading -----------------------------------------------------------------------------------------

int QUV_kiSpeaker::Read(const char* fileName) {
    int status = OpenTextInput(1, fileName);
    if (status != 0) return status;
    // The count runs over the whole file, so it has to start at zero for each read; otherwise the
    // outcomes of an earlier file would use up this one's allowance.
    outcomesAskedFor_ = 0;
    // Anything else is refused with the word found, not read as an empty network.
    if (PeekIs("diagnostic") != 1) return RefuseOpening("diagnostic");
    // Each step runs only if the one before returned 0. The order matters, as the network block
    // finds its nodes by the names that ReadNodes gave them.
    if ((status = ReadHeader()) == 0 && (status = ReadKnowledgeBase()) == 0 && (status = ReadNodes()) == 0) {
        status = ReadNetwork();
    }
    // Failures recorded along the way through FailRead come out here, although the steps
    // themselves returned 0. The three calls below work on the finished network and are not
    // reached after a failure.
    if ((status = FinishTextRead(status)) != 0) return status;
    RoundParameters();
    TrimNodeNames();
    PlaceNodeCentres();
    return 0;
}

int QUV_kiSpeaker::ReadHeader() {
    int status = ExpectToken(QUV_TOKEN_IDENTIFIER, "diagnostic");
    if (status == 0) status = ExpectToken(QUV_TOKEN_IDENTIFIER, "network");
    if (status == 0) status = ExpectToken(QUV_TOKEN_QUOTED, nullptr);
    if (status != 0) return status;
    QUV_header& header = network_->GetHeader();
    header.SetName(tokenText_);
    // A name that is no identifier leaves the network's default id.
    if (QUV_isValidId(tokenText_)) header.SetId(tokenText_);
    return 0;
}

// Returns 0 with the brace taken, or else -127. Input that ran out is not logged here: cutShort_
// is then set, and a message about a wrong word would mislead.
int QUV_kiSpeaker::OpenBlock(const char* keyword) {
    if (AcceptNeeded(QUV_TOKEN_IDENTIFIER, keyword) == 0) {
        if (AcceptNeeded(QUV_TOKEN_PUNCTUATOR, "{") == 0) return 0;
        if (cutShort_ == 0) ReportErrorFormat(-127, "ERROR: '%s' : '{' expected after '%s'", tokenText_, keyword);
        return -127;
    }
    // Where the input ends there, or in a piece of the word, the file was cut short, which the read
    // reports as such.
    const std::string found = cutShort_ == 0 && tokenText_ ? tokenText_ : "";
    NoteCutWord({keyword});
    if (cutShort_ != 0) return -127;
    return ReportErrorFormat(-127, "ERROR: '%s' : '%s' expected", found.c_str(), keyword);
}

int QUV_kiSpeaker::ReadKnowledgeBase() {
    // A missing opening ends the read with -127; where the input ends there, or in a piece of the
    // word, the file was cut short.
    if (OpenBlock("kb") != 0) return -127;
    return Entries([this] { return ReadKnowledgeBaseStatement(); });
}

// Keywords are tried by the kind of value they take: quoted text, integer, a run of integers, and
// last NODEFONTSPEC with its group. Apart from that one, a statement that was read ends by passing
// its last text to the network's comment.
int QUV_kiSpeaker::ReadKnowledgeBaseStatement() {
    std::string last;  // the text of the last token the statement read
    int status = -129;
    for (const char* keyword : {"NOTES", "FIRSTSTATENAME", "SECONDSTATENAME", "EXEPATH", "NODEDATATYPE", "STATEDATATYPE"}) {
        if ((status = ReadKeywordValue(keyword, QUV_TOKEN_QUOTED)) != -129) break;
    }
    if (status == -129) {
        for (const char* keyword : {"PRECISION", "STATENAMETYPE", "NODETYPE", "ADDNODE", "ASKNODE", "ASKSTATE",
                                    "SHOWDEBUGINFO", "INCLUDENASTATES"}) {
            if ((status = ReadKeywordValue(keyword, QUV_TOKEN_INTEGER)) != -129) break;
        }
    }
    if (status != -129) {
        if (status != 0) return status;
        last = tokenText_;
    } else {
        for (const char* keyword : {"VERSION", "DISPLAYSIZE"}) {
            if (AcceptToken(QUV_TOKEN_IDENTIFIER, keyword) != 0) continue;
            if ((status = ExpectToken(QUV_TOKEN_PUNCTUATOR, ":")) != 0) return status;
            // The colon stands in until a number is read: DISPLAYSIZE : 640 480 leaves 480 in
            // last, and without a number the colon stays.
            last = tokenText_;
            int number = 0;
            while (PeekInt() == 1 && ReadInt(number) == 0) last = tokenText_;
            break;
        }
        if (status == -129) {
            if (AcceptToken(QUV_TOKEN_IDENTIFIER, "NODEFONTSPEC") == 0) return SkipGroup();
            return -129;
        }
    }
    return ReportError(network_->GetHeader().SetComment(last.c_str()), nullptr);
}

// A node that fails is skipped as a statement, where ReadNetwork skips a group. Only a missing
// opening gives -127; failed nodes do not, so the network block is still read.
int QUV_kiSpeaker::ReadNodes() {
    if (OpenBlock("nodes") != 0) return -127;
    while (!AtBlockEnd()) {
        const int status = ReadNodeStatement();
        if (status == -129) ReportErrorFormat(-127, "ERROR: '%s' : 'standard' or 'ci' expected", tokenText_ ? tokenText_ : "");
        if (status != 0) {
            SkipStatement();
            // The ";" that ended the skip is taken, so a stray one cannot stop the loop.
            AcceptToken(QUV_TOKEN_PUNCTUATOR, ";");
        }
    }
    if (ReadBlockEnd() != 0) SkipGroup();
    return 0;
}

// The first word fixes the kind: standard makes a CPT node, ci a noisy-MAX node. A CLASSTYPE field
// inside the block can still change it.
int QUV_kiSpeaker::ReadNodeStatement() {
    if (PeekOneOf({"standard", "ci"}) != 1) return -129;
    int type = QUV_TYPE_CPT;
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, "standard") != 0) {
        int status = AcceptToken(QUV_TOKEN_IDENTIFIER, "ci");
        if (status != 0) return status;
        type = QUV_TYPE_NOISY_MAX;
    }
    std::string name;
    int status = ReadName(name);
    if (status != 0) return status;
    const std::string why = WhyIdTaken(name.c_str());
    int handle = -2;
    if (why.empty()) {
        YieldNetworkId(name.c_str());
        handle = network_->AddNode(type, name.c_str());
    }
    if (handle < 0) {
        // The network would lack a node of the file: the read fails, once its block is passed over so
        // that the rest of the file is read and logged too.
        if (why.empty()) FailRead(ReportErrorFormat(handle, "ERROR: Couldn't Create Node (\"%s\")", name.c_str()));
        else FailRead(ReportErrorFormat(handle, "ERROR: Couldn't Create Node (\"%s\"): %s", name.c_str(), why.c_str()));
        if (PeekIs("{") == 1) SkipBraceGroup();
        return 0;
    }
    // -1 means that the field was not given. Without the reset, a node lacking OBSERVABLE would
    // take the value of the node before it.
    observable_ = mandatory_ = hypothesis_ = recommendable_ = -1;
    if ((status = AcceptToken(QUV_TOKEN_PUNCTUATOR, "{")) != 0) return status;
    Entries([&] {
        if (PeekOneOf({"NAME", "CLASS", "CLASSTYPE", "TYPE", "POSITION", "COST", "CATEGORY", "SIZE", "FONT", "FONTSIZE",
                       "QUESTION", "FINISHEDFLAG", "DEFINITION", "OBSERVABLE", "MANDATORY", "HYPOTHESIS", "ENTEREDNAME",
                       "ORDER", "ENTRYTYPE", "SHORTNAME", "LONGNAME", "MANDATORYVALUE", "APPNAME", "ABBREVIATION",
                       "RECOMMENDABLE", "INCLUDEDEBUGINFO"}) != 1) {
            return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Node Statement", tokenText_ ? tokenText_ : "");
        }
        return ReadNodeField(handle);
    });
    // Waits for the end of the block because the fields may come in any order and the role depends
    // on the flags and the states together.
    FinishNodeDiagnosis(handle);
    return 0;
}

int QUV_kiSpeaker::ReadNodeField(int handle) {
    QUV_node& node = *network_->GetNode(handle);
    QUV_nodeHeader& header = node.GetHeader();
    // Looked up again for each field, since an earlier CLASSTYPE may have changed the node's
    // definition. It is null for a definition that is no QUV_discDef, and a mandatoryValue field
    // then ends in -51.
    auto* disc = dynamic_cast<QUV_discDef*>(node.GetDefinition());
    int status = ReadKeywordValue("NAME", QUV_TOKEN_QUOTED);
    if (status != -129) return status != 0 ? status : ReportError(header.SetName(tokenText_), nullptr);
    if ((status = ReadKeywordValue("CLASSTYPE", QUV_TOKEN_IDENTIFIER)) != -129) {
        return status != 0 ? status : node.ChangeType(QUV_TYPE_NOISY_MAX);
    }
    if ((status = ReadOutcomes(handle)) != -129) return status;
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, "position") == 0) {
        // The form is position = 1 3D(120, 80), with 3 and D as separate tokens and a free first
        // integer. The centre is recorded only after the closing parenthesis, so a field that
        // breaks off leaves no half of it.
        long long x = 0, y = 0;
        for (auto [kind, text] : {std::pair{QUV_TOKEN_PUNCTUATOR, "="}, {QUV_TOKEN_INTEGER, nullptr},
                                  {QUV_TOKEN_INTEGER, "3"}, {QUV_TOKEN_IDENTIFIER, "D"}, {QUV_TOKEN_PUNCTUATOR, "("}}) {
            if ((status = AcceptToken(kind, text)) != 0) return status;
        }
        if ((status = ReadCentre(x)) != 0 || (status = AcceptToken(QUV_TOKEN_PUNCTUATOR, ",")) != 0 ||
            (status = ReadCentre(y)) != 0 || (status = AcceptToken(QUV_TOKEN_PUNCTUATOR, ")")) != 0) {
            return status;
        }
        FileCentreOf(handle) = {x, y};
        return 0;
    }
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, "cost") == 0) {
        if ((status = ExpectToken(QUV_TOKEN_PUNCTUATOR, ":")) != 0) return status;
        double cost = 0;
        if ((status = ReadNumber(cost)) != 0) return status;
        QUV_doubleArray costs;
        costs.Add(cost);
        node.SetCost(costs);
        return 0;
    }
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, "size") == 0) {
        int width = 0, height = 0;
        if ((status = AcceptToken(QUV_TOKEN_PUNCTUATOR, ":")) != 0 || (status = AcceptToken(QUV_TOKEN_PUNCTUATOR, "(")) != 0 ||
            (status = ReadCoordinate(width)) != 0 || (status = AcceptToken(QUV_TOKEN_PUNCTUATOR, ",")) != 0 ||
            (status = ReadCoordinate(height)) != 0 ||
            (status = AcceptToken(QUV_TOKEN_PUNCTUATOR, ")")) != 0) {
            return status;
        }
        // Set together once both numbers are read, so a field that breaks off changes neither.
        header.GetScreenInfo().width = width;
        header.GetScreenInfo().height = height;
        return 0;
    }
    if ((status = ReadBoolField("OBSERVABLE", observable_)) != -129) return status;
    if ((status = ReadBoolField("MANDATORY", mandatory_)) != -129) return status;
    int value = 0;
    if ((status = ReadIntField("mandatoryValue", value)) != -129) {
        if (status != 0) return status;
        return ReportError(disc ? disc->SetDefaultOutcome(value) : -51, nullptr);
    }
    if ((status = ReadBoolField("HYPOTHESIS", hypothesis_)) != -129) return status;
    if ((status = ReadIntField("RECOMMENDABLE", recommendable_)) != -129) return status;
    if ((status = ReadKeywordValue("QUESTION", QUV_TOKEN_QUOTED)) != -129) {
        if (status == 0) node.SetQuestion(tokenText_);
        return status;
    }
    if ((status = ReadKeywordValue("DEFINITION", QUV_TOKEN_QUOTED)) != -129) {
        return status != 0 ? status : ReportError(header.SetComment(tokenText_), nullptr);
    }
    if ((status = ReadKeywordValue("SHORTNAME", QUV_TOKEN_QUOTED)) != -129) {
        if (status != 0) return status;
        return ReportError(header.GetUserProperties().AddProperty("KI_SHORTNAME", tokenText_), nullptr);
    }
    struct Ignored {
        const char* keyword;
        int kind;
    };
    // These fields are read so that the input moves past them and their form is checked; nothing
    // is stored. Left out of the table, such a field would be logged as unknown.
    for (const Ignored& field : {Ignored{"CLASS", QUV_TOKEN_IDENTIFIER}, Ignored{"CATEGORY", QUV_TOKEN_QUOTED},
                                 Ignored{"FONT", QUV_TOKEN_IDENTIFIER}, Ignored{"FONTSIZE", QUV_TOKEN_IDENTIFIER},
                                 Ignored{"ORDER", QUV_TOKEN_IDENTIFIER}, Ignored{"ENTRYTYPE", QUV_TOKEN_IDENTIFIER},
                                 Ignored{"ENTEREDNAME", QUV_TOKEN_QUOTED}}) {
        if ((status = ReadKeywordValue(field.keyword, field.kind)) != -129) return status;
    }
    if ((status = ReadBoolField("FINISHEDFLAG", value)) != -129) return status;
    if ((status = ReadIntField("INCLUDEDEBUGINFO", value)) != -129) return status;
    if ((status = ReadKeywordValue("LONGNAME", QUV_TOKEN_QUOTED)) != -129) {
        if (status != 0) return status;
        return ReportError(header.GetUserProperties().AddProperty("KI_LONGNAME", tokenText_), nullptr);
    }
    return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Node Field", tokenText_ ? tokenText_ : "");
}

// Reads type : discrete [ 2 ] = 3D { states }. The count in brackets sets the number of outcomes
// first; the state blocks then describe them by position.
int QUV_kiSpeaker::ReadOutcomes(int handle) {
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, "type") != 0) return -129;
    int status = 0;
    // A field that does not follow its form is skipped, and the node keeps the outcomes it had: the
    // reason is logged.
    for (auto [kind, text] : {std::pair{QUV_TOKEN_PUNCTUATOR, ":"}, {QUV_TOKEN_IDENTIFIER, "discrete"},
                              {QUV_TOKEN_PUNCTUATOR, "["}}) {
        if (ExpectToken(kind, text) != 0) return -127;
    }
    int count = 0;
    if (ReadInt(count) != 0) return ExpectToken(QUV_TOKEN_INTEGER, nullptr);
    // A count that is no int (the conversion clamps it) is refused rather than taken as the limit.
    if (QUV_textToInt(tokenText_, count) != 0) return ReportError(-2, "Wrong number of outcomes");
    // Every outcome is a state block of its own (its kind, its name, braces), so outcomes past an
    // eighth of the file's size cannot be true; refused before they are made.
    if (count > 0) outcomesAskedFor_ += count;
    if (InputCannotHold(outcomesAskedFor_, 8)) return ReportError(-2, "Wrong number of outcomes");
    status = network_->GetNode(handle)->GetDefinition()->SetNumberOfOutcomes(count);
    if (status != 0) {
        // A count for which QUV_tooFewOutcomesText has an explanation fails the whole read;
        // another refusal is logged and costs only this field.
        const std::string reason = QUV_tooFewOutcomesText(network_->GetNode(handle)->GetId(), count);
        if (reason.empty()) return ReportError(status, "Wrong number of outcomes");
        return FailRead(ReportErrorFormat(status, "Wrong number of outcomes. %s", reason.c_str()));
    }
    for (auto [kind, text] : {std::pair{QUV_TOKEN_PUNCTUATOR, "]"}, {QUV_TOKEN_PUNCTUATOR, "="},
                              {QUV_TOKEN_INTEGER, "3"}, {QUV_TOKEN_IDENTIFIER, "D"}, {QUV_TOKEN_PUNCTUATOR, "{"}}) {
        if (ExpectToken(kind, text) != 0) return -127;
    }
    // Maps each outcome id of this node to its index, so ReadStateField finds the holder of a name
    // without searching the list. It is rebuilt after the count is set, so that it holds the ids
    // the states are about to rename.
    outcomeAt_.clear();
    if (const QUV_idArray* ids = network_->GetNode(handle)->GetDefinition()->GetOutcomeIds()) {
        for (int i = 0; i < ids->GetSize(); ++i) {
            if (ids->At(i)) outcomeAt_.emplace(ids->At(i), i);
        }
    }
    // k counts failed entries too, so a state that breaks off second does not shift the third,
    // which still goes to outcome 2.
    for (int k = 0; !AtBlockEnd(); ++k) {
        const int read = ReadState(handle, k);
        if (read == -129) ReportErrorFormat(-127, "ERROR: '%s' : 'standard' or 'fault' expected", tokenText_ ? tokenText_ : "");
        if (read != 0) {
            SkipStatement();
            // As in the nodes block: the ";" that ended the skip is taken.
            AcceptToken(QUV_TOKEN_PUNCTUATOR, ";");
        }
    }
    if (ReadBlockEnd() != 0) SkipGroup();
    return 0;
}

int QUV_kiSpeaker::ReadState(int handle, int k) {
    if (PeekOneOf({"standard", "fault"}) != 1) return -129;
    int status = ExpectToken(QUV_TOKEN_IDENTIFIER, nullptr);
    if (status != 0) return status;
    auto* disc = dynamic_cast<QUV_discDef*>(network_->GetNode(handle)->GetDefinition());
    // Has to come before the next ExpectToken, which replaces the kind word in tokenText_ with the
    // state's own word. That second word serves only the message below; the outcome is named by
    // the NAME field.
    if (disc) disc->SetFaultOutcome(k, SameText(tokenText_, "fault"));
    if ((status = ExpectToken(QUV_TOKEN_IDENTIFIER, nullptr)) != 0) return status;
    // A state past the count of its type field has no outcome to name; its fields are read past.
    const int outcomes = network_->GetNode(handle)->GetDefinition()->GetNumberOfOutcomes();
    if (k >= outcomes) {
        ReportErrorFormat(-2, "ERROR: '%s' : State entry %d of node '%s' lies past the %d outcomes of its type field",
                          tokenText_, k + 1, network_->GetNode(handle)->GetId(), outcomes);
    }
    if ((status = AcceptToken(QUV_TOKEN_PUNCTUATOR, "{")) != 0) return status;
    return Entries([&] { return ReadStateField(handle, k); });
}

int QUV_kiSpeaker::ReadStateField(int handle, int k) {
    QUV_nodeDef& def = *network_->GetNode(handle)->GetDefinition();
    auto* disc = dynamic_cast<QUV_discDef*>(&def);
    int status = ReadKeywordValue("NAME", QUV_TOKEN_QUOTED);
    if (status != -129) {
        if (status != 0 || k >= def.GetNumberOfOutcomes()) return status;  // a state past them is reported
        const std::string id = QUV_makeId(tokenText_, -1);
        if (!disc) return ReportError(def.RenameOutcome(k, id.c_str()), nullptr);
        const auto held = outcomeAt_.find(id);
        // A copy, because the rename may release or overwrite the old id, which is still needed to
        // correct the map.
        const std::string before = disc->GetOutcomeIds()->At(k) ? disc->GetOutcomeIds()->At(k) : "";
        status = disc->RenameOutcome(k, id.c_str(), held != outcomeAt_.end() ? held->second : -1);
        // The map follows only a rename that succeeded and changed something. Turning outcome 0
        // from a into yes removes a and enters yes with 0, so a later state asking for yes finds
        // outcome 0 as its holder.
        if (status == 0 && before != id) {
            outcomeAt_.erase(before);
            outcomeAt_[id] = k;
        }
        return ReportError(status, nullptr);
    }
    if ((status = ReadKeywordValue("APPNAME", QUV_TOKEN_QUOTED)) != -129) return status;
    if ((status = ReadKeywordValue("ABBREVIATION", QUV_TOKEN_QUOTED)) != -129) {
        // The text becomes a label only for a fault outcome, which is known by now because
        // ReadState marks it before reading the fields; otherwise it is read and dropped.
        if (status != 0 || !disc || !disc->IsFaultOutcome(k)) return status;
        if (disc->SetOutcomeLabel(k, tokenText_) != 0) {
            return ReportErrorFormat(-127, "ERROR: '%s' : Fault label is not unique.", tokenText_);
        }
        return 0;
    }
    if ((status = ReadKeywordValue("DEFINITION", QUV_TOKEN_QUOTED)) != -129) {
        if (status != 0) return status;
        return ReportError(disc ? disc->SetOutcomeFix(k, tokenText_) : -51, nullptr);
    }
    if (AcceptToken(QUV_TOKEN_IDENTIFIER, "LONGNAME") == 0) {
        if ((status = ExpectToken(QUV_TOKEN_PUNCTUATOR, ":")) != 0) return status;
        return AcceptToken(QUV_TOKEN_QUOTED, nullptr);
    }
    for (auto [keyword, kind] : {std::pair{"SHORTNAME", QUV_TOKEN_QUOTED}, {"CATEGORY", QUV_TOKEN_QUOTED},
                                 {"GROUP", QUV_TOKEN_IDENTIFIER}}) {
        if ((status = ReadKeywordValue(keyword, kind)) != -129) return status;
    }
    return ReportErrorFormat(-127, "ERROR: '%s' : Unknown State Field", tokenText_ ? tokenText_ : "");
}

// Later rules win: auxiliary by default, fault if an outcome is marked so, observation if the node
// is observable or mandatory. A node with a fault state and OBSERVABLE set thus ends as an
// observation.
void QUV_kiSpeaker::FinishNodeDiagnosis(int handle) {
    QUV_node& node = *network_->GetNode(handle);
    const auto* disc = dynamic_cast<const QUV_discDef*>(node.GetDefinition());
    int role = QUV_DIAG_AUXILIARY;
    for (int i = 0; disc && i < disc->GetNumberOfOutcomes(); ++i) {
        if (disc->IsFaultOutcome(i)) role = QUV_DIAG_FAULT;
    }
    if (observable_ == 1 || mandatory_ == 1) role = QUV_DIAG_OBSERVATION;
    node.SetDiagType(role);
    // Ranking needs RECOMMENDABLE to be exactly 1, and a mandatory node is left out. Flags still
    // at -1 count as not set.
    node.SetRanked(recommendable_ == 1 && mandatory_ != 1);
    node.SetMandatory(false);
}

// Works on the cells in place, after the tables are filled. Each cell is rounded alone and rows
// are not rescaled: three cells of 0.333333 become 0.33333 each and sum to 0.99999.
void QUV_kiSpeaker::RoundParameters() {
    for (int h = network_->GetFirstNode(); h >= 0; h = network_->GetNextNode(h)) {
        QUV_doubleMatrix* table = nullptr;
        if (network_->GetNode(h)->GetDefinition()->GetDefinitionForEdit(table) != 0 || !table) continue;
        double* values = table->GetData();
        for (int i = 0; i < table->GetSize(); ++i) {
            double& v = values[i];
            // Five decimals: t = v * 100000 + 0.5 cut toward zero, then t * 0.00001. A value whose t
            // does not fit an int32 is kept as it is rather than overflowing.
            const double scaled = v * 100000 + 0.5;
            // Written as a negation so that a NaN, for which the comparisons are false, is skipped
            // too. The limits lie one beyond the int32 range because the cast cuts the fraction:
            // 2147483647.5 still becomes 2147483647.
            if (!(scaled > INT32_MIN - 1.0 && scaled < INT32_MAX + 1.0)) continue;
            v = static_cast<std::int32_t>(scaled) * 0.00001;
        }
    }
}

// Removes blanks at both ends and keeps those inside; only the space character counts, so a tab
// stays. Two blanks, Oil pump and one blank give first = 2 and last = 9, hence 8 characters. A
// missing name, or one of blanks alone, becomes empty.
void QUV_kiSpeaker::TrimNodeNames() {
    for (int h = network_->GetFirstNode(); h >= 0; h = network_->GetNextNode(h)) {
        QUV_nodeHeader& header = network_->GetNode(h)->GetHeader();
        std::string name = header.GetName() ? header.GetName() : "";
        size_t first = name.find_first_not_of(' ');
        size_t last = name.find_last_not_of(' ');
        name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
        header.SetName(name.c_str());
    }
}
