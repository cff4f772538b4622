// The DEFINITION and EXTRA_DEFINITION blocks of the older text network format: the outcomes and
// parameters of a node by its kind, and its diagnostic role and outcome data.

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "core/work_count.h"
#include "definitions/cast.h"
#include "definitions/disc_def.h"
#include "definitions/noisy_max.h"
#include "definitions/truth_table.h"
#include "formats/quv_speaker.h"

namespace {

// The mapping ReadExtraStatement inverts: TARGET stands for the fault role, and any role besides
// fault and observation is written as AUXILIARY, which is also what the reader falls back to for a
// word it does not know.
const char* DiagTypeName(int role) {
    switch (role) {
        case QUV_DIAG_FAULT: return "TARGET";
        case QUV_DIAG_OBSERVATION: return "OBSERVATION";
        default: return "AUXILIARY";
    }
}

// The identifiers of a list, invalid and repeated ones dropped.
QUV_idArray UniqueIds(const QUV_stringArray& texts) {
    // A text joins the kept set only once ids.Add has accepted it, so the result keeps the order
    // of the list and may be shorter. The NAMESTATES path has already refused repeats through
    // FirstRepeated, so there only the ids that Add refuses go missing.
    QUV_idArray ids;
    // Found through a set of those kept: a pass over them per text would cost the square of the list.
    std::unordered_set<std::string_view> kept;
    // The views point at the characters held by texts, so texts has to stay unchanged while the
    // set is in use.
    for (int i = 0; i < texts.GetSize(); ++i) {
        QUV_countWork(QUV_WORK_ID_PROBE);
        const char* text = texts.At(i);
        if (text && !kept.count(text) && ids.Add(text) == 0) kept.insert(text);
    }
    return ids;
}

// The first text of the list that an earlier one repeats; null when they are distinct.
const char* FirstRepeated(const QUV_stringArray& texts) {
    // Each entry has to be non-null here, since a view is built straight from the pointer. For the
    // list a, b, a the third insert finds its text already present and "a" is returned, pointing
    // into texts.
    std::unordered_set<std::string_view> seen;
    for (int i = 0; i < texts.GetSize(); ++i) {
        if (!seen.insert(texts.At(i)).second) return texts.At(i);
    }
    return nullptr;
}

// The pointers are borrowed from the list: they hold only while it lives and is not changed, so
// callers use the result before the list goes out of scope.
std::vector<const char*> Pointers(const QUV_stringArray& texts) {
    std::vector<const char*> out;
    for (int i = 0; i < texts.GetSize(); ++i) out.push_back(texts.At(i));
    return out;
}

}  // namespace

// ---- DEFINITION --------------------------------------------------------------------------------------

int QUV_quvSpeaker::ReadDefinitionStatement(int handle) {
    // Reads one statement by trying each keyword in turn: -129 means the keyword is not there and
    // nothing was consumed, so the next can be tried. The matching branch finishes the statement
    // and returns. The kind is taken once here because it decides which keywords fit and how
    // PROBABILITIES is understood.
    QUV_nodeDef& def = *network_->GetNode(handle)->GetDefinition();
    const int type = def.GetType();
    // A statement of another kind of node is refused before its value is read, so the definition
    // stays as it was.
    auto misfit = [&](const char* keyword) {
        return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Definition Statement", keyword);
    };
    for (const char* keyword : {"NAMESTATES", "PROBABILITIES", "RESULTINGSTATES", "NAMECHOICES", "UTILITIES", "WEIGHTS",
                                "PWEIGHTS", "NWEIGHTS", "BASELINE", "STRENGTHS"}) {
        const std::string name = keyword;
        if (name == "BASELINE") {
            // Unlike the lists below, the value is a single quoted token read together with its
            // keyword, so the kind is checked after it. The definition is still untouched when the
            // kind does not fit.
            int status = ReadKeywordValue(keyword, QUV_TOKEN_QUOTED);
            if (status == -129) continue;
            if (status != 0) return status;
            if (type != QUV_TYPE_CAST) return misfit(keyword);
            double baseline = 0;
            status = QUV_textToDouble(CurrentText(), baseline);
            if (status == 0) static_cast<QUV_cast&>(def).SetBaseline(baseline);
            return ReportError(status, nullptr);
        }
        int status = ListFieldStart(keyword);
        if (status == -129) continue;
        if (status != 0) return status;
        // These keywords lead to casts to one definition class further down, so a node of another
        // kind must be turned away here. The remaining list keywords go through calls that every
        // definition has.
        if ((name == "RESULTINGSTATES" && type != QUV_TYPE_TRUTHTABLE) ||
            ((name == "PWEIGHTS" || name == "NWEIGHTS") && type != QUV_TYPE_CAST) ||
            (name == "STRENGTHS" && type != QUV_TYPE_NOISY_MAX)) {
            return misfit(keyword);
        }
        if (name == "NAMESTATES" || name == "NAMECHOICES" || name == "RESULTINGSTATES") {
            QUV_stringArray texts;
            if ((status = ReadIdList(texts)) != 0) return status;
            if (name == "RESULTINGSTATES") {
                // The resulting ids stand in for the node's table, so they count as a table given
                // just as a list of numbers does.
                NoteTableGiven(handle);
                return ReportError(static_cast<QUV_truthTable&>(def).SetResultingStateIds(texts), nullptr);
            }
            // A name given twice would leave the node an outcome short of the ones the file lists (or
            // with one alone, which no node can have): the statement is refused, naming it, and the
            // read fails.
            if (const char* repeated = FirstRepeated(texts)) {
                return FailRead(ReportErrorFormat(-19, "WRONG NUM STATES: the outcome id '%s' is given twice", repeated));
            }
            const QUV_idArray ids = UniqueIds(texts);
            // The node's parents came first: its own outcomes multiply the table they gave it.
            if ((status = RefuseUnfillableTable(handle, type, {}, ids.GetSize())) != 0) {
                // Remembered so that a later value list for this node is read but not applied: its
                // length was meant for the table refused here.
                unfilled_ = handle;
                return status;
            }
            // The count passed along is that of the ids kept, which is smaller than the file's
            // list when invalid ids were dropped.
            return ReportOutcomesStatus(def.SetNumberOfOutcomes(ids), network_->GetNode(handle)->GetId(), ids.GetSize());
        }
        if (name == "STRENGTHS") return ReadStrengths(def);
        QUV_doubleArray values;
        if (name == "PWEIGHTS" || name == "NWEIGHTS") {
            if ((status = ReadDoubleList(values)) != 0) return status;
            auto& cast = static_cast<QUV_cast&>(def);
            return ReportError(name == "PWEIGHTS" ? cast.SetPositiveWeights(values) : cast.SetNegativeWeights(values), nullptr);
        }
        const char* id = network_->GetNode(handle)->GetId();
        // A list that breaks off would leave the node a table the file never gave it.
        if (ReadTableValueList(values) != 0) return RefuseTableElement(def, id, values.GetSize() + 1);
        NoteTableGiven(handle);
        // By now the whole list has been consumed, so returning 0 leaves the reader behind it and
        // the statement loop can go on with the next field.
        if (handle == unfilled_) return 0;
        if (name == "PROBABILITIES" && type == QUV_TYPE_NOISY_MAX && noisyOr_) {
            auto& noisy = static_cast<QUV_noisyMAX&>(def);
            QUV_doubleArray reduced;
            // A noisy-OR list holds the reduced parameters, not the full table, so the expected
            // length is taken from the definition's own reduced array.
            noisy.GetReducedParameters(reduced);
            if ((status = CheckTableValues(def, id, values.GetItems(), values.GetSize(), reduced.GetSize())) != 0) {
                return status;
            }
            return SetNoisyRows(noisy, id, values);
        }
        // ReadNoisyAnd makes its own length check, because its list too is shorter than the full
        // table. A noisy-MAX node with neither flag set falls through and is read as a full
        // parameter table.
        if (name == "PROBABILITIES" && type == QUV_TYPE_NOISY_MAX && noisyAnd_) return ReadNoisyAnd(def, id, values);
        // A kind without a table refuses the list itself.
        const QUV_doubleMatrix* table = def.GetParameters();
        if (table && (status = CheckTableValues(def, id, values.GetItems(), values.GetSize(), table->GetSize())) != 0) {
            return status;
        }
        // PROBABILITIES, UTILITIES and WEIGHTS share this path, the definition itself deciding
        // what the array means for its kind.
        return ReportError(def.SetDefinitionArray(values), nullptr);
    }
    return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Definition Statement", CurrentText());
}

// The list holds one slice per parent, in parent order, giving each outcome's position in the
// strength order. Each slice is inverted into the outcomes listed by strength: for 2 0 1, position
// 0 is at index 1, 1 at index 2 and 2 at index 0, so the order set is 1 2 0. WriteDefinition does
// the reverse.
int QUV_quvSpeaker::ReadStrengths(QUV_nodeDef& def) {
    QUV_intArray list;
    int status = ReadIntList(list);
    if (status != 0) return status;
    auto& noisy = static_cast<QUV_noisyMAX&>(def);
    const int parents = def.GetParents().GetSize();
    int next = 0;
    for (int p = 0; p < parents; ++p) {
        const int count = noisy.GetParentOutcomeCount(p);
        QUV_intArray order;
        // The slice has to lie wholly within the list before it is searched. With parents of 2 and
        // 3 outcomes the slices start at 0 and 2, and at least 5 entries are needed.
        bool consistent = count >= 0 && next + count <= list.GetSize();
        for (int j = 0; consistent && j < count; ++j) {
            // Finding every j from 0 to count - 1 among count entries proves the slice a
            // permutation: a repeated or out-of-range entry leaves some j without a place.
            int position = QUV_findIndex(list.GetItems() + next, count, j);
            if (position < 0) consistent = false;
            else order.Add(position);
        }
        if (!consistent) return ReportErrorFormat(-127, "ERROR: NoisyMAX strengths are inconsistent for parent %d", p);
        next += count;
        noisy.SetParentOutcomeStrengths(p, order);
    }
    return 0;
}

// Stores a noisy-AND list as noisy-MAX parameters by turning the outcome order round, on the node
// and in the values alike, and then handing the rows to SetNoisyRows. The parents' outcomes are
// reordered as well, so the outcomes, parents and values must all be changed together.
int QUV_quvSpeaker::ReadNoisyAnd(QUV_nodeDef& def, const char* id, const QUV_doubleArray& values) {
    auto& noisy = static_cast<QUV_noisyMAX&>(def);
    const int n = def.GetNumberOfOutcomes();
    const int parents = def.GetParents().GetSize();
    // The list has one row per parent fewer than the full parameter table: with 7 rows and 2
    // parents it holds 5 rows, which for 3 outcomes makes 15 values.
    const int rows = noisy.GetParameters()->GetDimensionSize(0) - parents;
    if (rows < 0 || n < 1) return ReportError(-2, nullptr);
    // A list that does not fit is refused before anything is reordered.
    int status = CheckTableValues(def, id, values.GetItems(), values.GetSize(), static_cast<long long>(rows) * n);
    if (status != 0) return status;
    // Giving the flat list its two dimensions, row by outcome, lets the outcomes be reversed in
    // all rows at once below.
    QUV_doubleMatrix table;
    table.AddDimension(rows);
    table.AddDimension(n);
    table.SetValues(values);
    QUV_intArray reverse;
    for (int k = n - 1; k >= 0; --k) reverse.Add(k);
    def.ReorderOutcomes(reverse);
    for (int p = 0; p < parents; ++p) {
        const int count = noisy.GetParentOutcomeCount(p);
        QUV_intArray order;
        // The last outcome moves to the front and the others keep their order behind it: a parent
        // with 3 outcomes gets 2 0 1. A count of zero or less gives an empty order.
        if (count > 0) order.Add(count - 1);
        for (int j = 0; j + 1 < count; ++j) order.Add(j);
        noisy.ReorderParentOutcomes(p, order);
    }
    // Dimension 1 is the outcomes, so the values follow the order just given to the node: with two
    // outcomes a row 0.3 0.7 becomes 0.7 0.3.
    table.ReorderPositions(1, reverse);
    QUV_doubleArray reordered = table.GetValues();
    return SetNoisyRows(noisy, id, reordered);
}

// The values are changed in place, row by row: with 2 outcomes, 1 3 becomes 0.25 0.75. The
// parameters can be judged only after the definition has worked them out, so they are set first,
// then examined, and put back if one is invalid.
int QUV_quvSpeaker::SetNoisyRows(QUV_noisyMAX& noisy, const char* id, QUV_doubleArray& values) {
    const int n = noisy.GetNumberOfOutcomes();
    for (int start = 0; n > 0 && start + n <= values.GetSize(); start += n) {
        QUV_normalizeReadRow(values.GetItems() + start, n);
    }
    // This has to be a copy, since SetReducedParameters overwrites the matrix behind the pointer;
    // the reference taken afterwards reads the new values.
    const QUV_doubleMatrix before = *noisy.GetParameters();
    const int status = noisy.SetReducedParameters(values);
    if (status != 0) return ReportError(status, nullptr);
    const QUV_doubleMatrix& after = *noisy.GetParameters();
    if (noisy.FindInvalidParameter(after.GetData(), static_cast<size_t>(after.GetSize())) < 0) return 0;
    noisy.SetParameters(before);
    return FailRead(ReportErrorFormat(
        -4, "Invalid probabilities for node '%s': divided by the leak's, they give a parameter no double holds",
        id ? id : ""));
}

// The fields go out in the order the reader needs them: outcomes before the values, because the
// table's length is checked against the outcomes the node has by then. A kind not listed gets an
// empty block.
void QUV_quvSpeaker::WriteDefinition(const QUV_nodeDef& def) {
    WriteBlockStart("DEFINITION");
    const QUV_idArray* ids = def.GetOutcomeIds();
    const std::vector<const char*> outcomes = ids ? Pointers(*ids) : std::vector<const char*>();
    const QUV_doubleMatrix* table = def.GetParameters();
    switch (def.GetType()) {
        case QUV_TYPE_TABLE:
            WriteDoubleListField("UTILITIES", table->GetValues());
            break;
        case QUV_TYPE_LIST:
            WriteIdListField("NAMECHOICES", outcomes);
            break;
        case QUV_TYPE_CPT:
            WriteIdListField("NAMESTATES", outcomes);
            WriteDoubleListField("PROBABILITIES", table->GetValues());
            break;
        case QUV_TYPE_TRUTHTABLE: {
            WriteIdListField("NAMESTATES", outcomes);
            // A row that makes no one outcome certain has no resulting outcome to name: the table is
            // written as it is, which the reader sets as it sets any table.
            if (static_cast<const QUV_truthTable&>(def).FindUncertainRow() >= 0) {
                WriteDoubleListField("PROBABILITIES", table->GetValues());
                break;
            }
            QUV_stringArray resulting;
            static_cast<const QUV_truthTable&>(def).GetResultingStateIds(resulting);
            WriteIdListField("RESULTINGSTATES", Pointers(resulting));
            break;
        }
        case QUV_TYPE_CAST: {
            const auto& cast = static_cast<const QUV_cast&>(def);
            WriteDoubleListField("PWEIGHTS", cast.GetPositiveWeights());
            WriteDoubleListField("NWEIGHTS", cast.GetNegativeWeights());
            std::string baseline;
            // The number is written as a quoted string because ReadDefinitionStatement accepts
            // BASELINE only as a quoted token.
            QUV_textNumber(cast.GetBaseline(), baseline);
            WriteStringField("BASELINE", baseline.c_str());
            break;
        }
        case QUV_TYPE_NOISY_MAX: {
            WriteIdListField("NAMESTATES", outcomes);
            // Per parent, the position of each of its outcomes in the strength order.
            QUV_intArray strengths;
            for (const QUV_intArray& order : static_cast<const QUV_noisyMAX&>(def).GetParentOutcomeStrengths()) {
                // Turns the stored order into positions, the inverse of ReadStrengths: the order 1
                // 2 0 is written as 2 0 1. All parents share one list without separators, so the
                // reader splits it by their outcome counts.
                for (int j = 0; j < order.GetSize(); ++j) strengths.Add(QUV_findIndex(order.GetItems(), order.GetSize(), j));
            }
            WriteIntListField("STRENGTHS", strengths);
            // This is the full parameter table, not the reduced one, which the reader takes
            // through its ordinary table path.
            WriteDoubleListField("PROBABILITIES", table->GetValues());
            break;
        }
        case QUV_TYPE_MAU:
            WriteDoubleListField("WEIGHTS", table->GetValues());
            break;
        default:
            break;
    }
    WriteBlockEnd();
}

// ---- EXTRA_DEFINITION --------------------------------------------------------------------------------

int QUV_quvSpeaker::ReadExtraStatement(int handle) {
    QUV_node& node = *network_->GetNode(handle);
    auto* disc = dynamic_cast<QUV_discDef*>(node.GetDefinition());
    // A definition that is not discrete counts as having no outcomes. Every use of disc below
    // comes after a check that n is at least 2, which also rules out a null pointer, so a new
    // branch needs the same check.
    const int n = disc ? disc->GetNumberOfOutcomes() : 0;
    int status = ReadKeywordValue("DIAGNOSIS_TYPE", QUV_TOKEN_IDENTIFIER);
    if (status != -129) {
        if (status != 0) return status;
        // A word that is neither OBSERVATION nor TARGET gives the auxiliary role and is not an
        // error.
        int role = QUV_DIAG_AUXILIARY;
        if (SameText(CurrentText(), "OBSERVATION")) role = QUV_DIAG_OBSERVATION;
        else if (SameText(CurrentText(), "TARGET")) role = QUV_DIAG_FAULT;
        node.SetDiagType(role);
        return 0;
    }
    int flag = 0;
    if ((status = ReadBoolField("RANKED", flag)) != -129) {
        if (status == 0) node.SetRanked(flag);
        return status;
    }
    if ((status = ReadBoolField("MANDATORY", flag)) != -129) {
        if (status == 0) node.SetMandatory(flag);
        return status;
    }
    // The flag is read past and not stored; the default outcome itself comes from DEFAULT_STATE.
    if ((status = ReadBoolField("SETASDEFAULT", flag)) != -129) return status;
    if ((status = ListFieldStart("FAULT_STATES")) != -129) {
        QUV_intArray faults;
        // The list is read even for a node with too few outcomes to use it, so that the next
        // statement starts in the right place.
        if (status == 0) status = ReadIntList(faults);
        if (status != 0 || n < 2) return status;
        // Entries past the outcomes are ignored; missing ones leave their outcomes as they are.
        for (int i = 0; i < faults.GetSize() && i < n; ++i) {
            if (faults[i] != 0) disc->SetFaultOutcome(i, true);
        }
        return 0;
    }
    if ((status = ListFieldStart("FAULT_LABELS")) != -129) {
        QUV_stringArray labels;
        if (status == 0) status = ReadStringList(labels);
        if (status != 0 || n < 2) return status;
        // Entry i labels outcome i; an empty entry is an outcome without a label.
        for (int i = 0; i < labels.GetSize() && i < n; ++i) {
            const char* label = labels.At(i);
            if (label && *label) disc->SetOutcomeLabel(i, label);
        }
        return 0;
    }
    int value = 0;
    if ((status = ReadIntField("DEFAULT_STATE", value)) != -129) {
        if (status != 0 || n < 2) return status;
        return ReportError(disc->SetDefaultOutcome(value), nullptr);
    }
    QUV_documentation documentation;
    if ((status = ReadDocumentation("DOCUMENTATION", documentation)) != -129) {
        if (status != 0) return status;
        // The blocks carry no outcome number: the first belongs to outcome 0, the second to
        // outcome 1, and the counter member carries the position from one statement to the next. A
        // node with 3 outcomes takes three blocks and a fourth returns -2.
        if (stateDocumentation_ >= n) return -2;
        if (n >= 2) disc->SetOutcomeDocumentation(stateDocumentation_, &documentation);
        ++stateDocumentation_;
        return 0;
    }
    for (const char* keyword : {"STATECOMMENTS", "STATEREPAIRINFO"}) {
        if ((status = ListFieldStart(keyword)) == -129) continue;
        QUV_stringArray texts;
        if (status == 0) status = ReadStringList(texts);
        if (status != 0 || n < 2) return status;
        // Index 5 is the first letter after STATE, C for the comments and R for the repairs.
        const bool comments = keyword[5] == 'C';
        // Unlike the fault lists, these must match the outcome count exactly; otherwise nothing is
        // set.
        if (texts.GetSize() != n) {
            return ReportError(-2, comments ? "Wrong number of state comments" : "Wrong number of state repairs");
        }
        for (int i = 0; i < n; ++i) {
            if (comments) disc->SetOutcomeDescription(i, texts.At(i));
            else disc->SetOutcomeFix(i, texts.At(i));
        }
        return 0;
    }
    if ((status = ReadKeywordValue("QUESTION", QUV_TOKEN_QUOTED)) != -129) {
        if (status == 0) node.SetQuestion(CurrentText());
        return status;
    }
    return ReportErrorFormat(-127, "ERROR: '%s' : Unknown Definition Statement", CurrentText());
}

// Each outcome list is written in full, one entry per outcome, since the reader assigns entries by
// position and refuses comment and repair lists of another length.
void QUV_quvSpeaker::WriteExtraDefinition(int handle) {
    const QUV_node& node = *network_->GetNode(handle);
    WriteBlockStart("EXTRA_DEFINITION");
    WriteField("DIAGNOSIS_TYPE", DiagTypeName(node.GetDiagType()), 0, 0);
    if (node.GetDiagType() == QUV_DIAG_OBSERVATION) {
        WriteBoolField("RANKED", node.IsRanked());
        WriteBoolField("MANDATORY", node.IsMandatory());
    }
    const auto* disc = dynamic_cast<const QUV_discDef*>(node.GetDefinition());
    const int n = disc ? disc->GetNumberOfOutcomes() : 0;
    if (n >= 2) {
        if (disc->GetDefaultOutcome() >= 0) WriteBoolField("SETASDEFAULT", 1);
        // Every negative value means no default; one form keeps a written file the same whichever
        // was stored.
        WriteIntField("DEFAULT_STATE", std::max(disc->GetDefaultOutcome(), -1));
        QUV_intArray faults;
        std::vector<const char*> labels, comments, repairs;
        for (int i = 0; i < n; ++i) {
            faults.Add(disc->IsFaultOutcome(i) ? 1 : 0);
            const char* label = disc->GetOutcomeLabel(i);
            const char* comment = disc->GetOutcomeDescription(i);
            const char* repair = disc->GetOutcomeFix(i);
            // An absent text becomes an empty one to hold its place, so that the entries after it
            // still line up with their outcomes.
            labels.push_back(label ? label : "");
            comments.push_back(comment ? comment : "");
            repairs.push_back(repair ? repair : "");
        }
        WriteIntListField("FAULT_STATES", faults);
        WriteStringListField("FAULT_LABELS", labels);
        WriteStringListField("STATECOMMENTS", comments);
        WriteStringListField("STATEREPAIRINFO", repairs);
        // The documentation follows outcome order because ReadExtraStatement assigns the blocks by
        // counting them.
        for (int i = 0; i < n; ++i) WriteDocumentation(disc->GetOutcomeDocumentation(i));
    }
    if (node.GetQuestion()) WriteStringField("QUESTION", node.GetQuestion());
    WriteBlockEnd();
}
