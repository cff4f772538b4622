// Writing of the Netica text format.

#include <algorithm>
#include <string>
#include <vector>

#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "core/string_array.h"
#include "definitions/disc_def.h"
#include "definitions/lazy_def.h"
#include "definitions/truth_table.h"
#include "equations/equation_def.h"
#include "formats/netica_speaker.h"

namespace {

std::vector<const char*> IdPointers(const QUV_stringArray& ids) {
    std::vector<const char*> out;
    for (int i = 0; i < ids.GetSize(); ++i) out.push_back(ids.At(i) ? ids.At(i) : "");
    return out;
}

bool IsComputedTable(int type) {
    return type == QUV_TYPE_NOISY_MAX || type == QUV_TYPE_NOISY_ADDER || type == QUV_TYPE_CAST ||
           type == QUV_TYPE_DEMORGAN;
}

}  // namespace

int QUV_neticaSpeaker::Write(const char* fileName) {
    // The format has no temporal plate: its nodes would come back as a static network.
    if (const std::string why = WhyFormatCannotHold("Netica", true, false); !why.empty()) {
        return RefuseWhole("ERROR: This Network cannot be saved in Netica format", why);
    }
    int status = RefuseNetworkIdOfANode("Netica");
    if (status == 0) status = RefuseEquationBoundsLost();
    if (status == 0) status = RefuseIntervalLabelsLost();
    if (status == 0) status = RefuseTablesTooLargeToBuild();
    if (status == 0) status = PrepareComputedTables("Netica");
    if (status != 0) return status;
    status = OpenOutput(fileName);
    if (status != 0) return status;
    outFile_.SetIndentStep(4);
    WriteNetwork();
    return CloseOutput();
}

int QUV_neticaSpeaker::RefuseEquationBoundsLost() const {
    // The format gives an equation node's bounds only as the outer levels of its intervals: without
    // intervals the node reads back with the bounds of a new one.
    for (int h : network_->GetTopologicalOrder()) {
        const auto* equation = dynamic_cast<const QUV_equation*>(network_->GetNode(h)->GetDefinition());
        if (!equation || equation->HasIntervals()) continue;
        const double lower = equation->GetLowerBound(), upper = equation->GetUpperBound();
        if (lower == QUV_equation::kDefaultLowerBound && upper == QUV_equation::kDefaultUpperBound) continue;
        return network_->GetLogger().LogFormat(
            -2,
            "ERROR: Node '%s' cannot be saved in Netica format: its bounds are [%.17g, %.17g] and it has no "
            "discretization intervals, and the format gives an equation node's bounds only as the levels "
            "of its intervals, so it would read back with the bounds [%g, %g]",
            QUV_idOrUnnamed(network_->GetNode(h)->GetId()), lower, upper, QUV_equation::kDefaultLowerBound,
            QUV_equation::kDefaultUpperBound);
    }
    return 0;
}

int QUV_neticaSpeaker::RefuseIntervalLabelsLost() const {
    // An equation node's interval labels are written as its states, a list the reader takes identifiers
    // in: a label that is none would come back as another, or break the list.
    for (int h : network_->GetTopologicalOrder()) {
        const auto* equation = dynamic_cast<const QUV_equation*>(network_->GetNode(h)->GetDefinition());
        if (!equation) continue;
        const std::vector<QUV_equationInterval>& intervals = equation->GetDiscIntervals();
        // Labels all empty are not written, and read back empty.
        if (std::all_of(intervals.begin(), intervals.end(), [](const QUV_equationInterval& i) { return i.id.empty(); })) {
            continue;
        }
        for (size_t k = 0; k < intervals.size(); ++k) {
            if (QUV_isValidId(intervals[k].id.c_str())) continue;
            return network_->GetLogger().LogFormat(
                -2,
                "ERROR: Node '%s' cannot be saved in Netica format: the label '%s' of its interval %d is no "
                "identifier, and the format gives interval labels as states, which are identifiers: %s",
                QUV_idOrUnnamed(network_->GetNode(h)->GetId()), intervals[k].id.c_str(), static_cast<int>(k),
                QUV_ID_RULE);
        }
    }
    return 0;
}

int QUV_neticaSpeaker::WriteBlockStart(const char* keyword) {
    if (!keyword) return 0;
    WriteName(keyword);
    outFile_.Write(" {\n");
    outFile_.Indent();
    return 0;
}

void QUV_neticaSpeaker::CloseBlock() {
    outFile_.Unindent();
    outFile_.WriteAtIndent("};\n");
}

void QUV_neticaSpeaker::WriteNetwork() {
    const QUV_header& header = network_->GetHeader();
    outFile_.Write("// ~->[DNET-1]->~\n\n");
    outFile_.WriteAtIndent("bnet ");
    outFile_.WriteRaw(header.GetId() ? header.GetId() : "_Unnamed_Network_");
    outFile_.Write(" {\n");
    outFile_.Indent();
    WriteField("title", header.GetName(), 1, 1);
    WriteField("comment", header.GetComment(), 1, 1);
    WriteBlockStart("visual V1");
    CloseBlock();
    for (int handle : network_->GetTopologicalOrder()) {
        outFile_.Write("\n");
        WriteNode(handle);
        outFile_.Write(";\n");
    }
    outFile_.Unindent();
    outFile_.WriteAtIndent("};\n");
}

void QUV_neticaSpeaker::WriteNode(int handle) {
    const QUV_node& node = *network_->GetNode(handle);
    const QUV_nodeDef& def = *node.GetDefinition();
    const int type = def.GetType();
    outFile_.WriteAtIndent("node ");
    outFile_.WriteRaw(node.GetId() ? node.GetId() : "_Unnamed_Node_");
    outFile_.Write(" {\n");
    outFile_.Indent();

    const char* kind = type == QUV_TYPE_LIST ? "DECISION" : type == QUV_TYPE_TABLE ? "UTILITY" : "NATURE";
    WriteField("kind", kind, 0, 0);
    WriteBoolField("discrete", type != QUV_TYPE_TABLE && type != QUV_TYPE_EQUATION);
    if (type == QUV_TYPE_CPT || IsComputedTable(type)) WriteField("chance", "CHANCE", 0, 0);
    else if (type == QUV_TYPE_TRUTHTABLE || type == QUV_TYPE_EQUATION) WriteField("chance", "DETERMIN", 0, 0);
    WriteField("title", node.GetHeader().GetName(), 1, 1);
    WriteField("comment", node.GetHeader().GetComment(), 1, 1);

    std::vector<const char*> parents;
    for (int parent : node.GetParents()) {
        const char* id = network_->GetNode(parent)->GetId();
        parents.push_back(id ? id : "UnknownParent");
    }
    WriteIdListField("parents", parents);
    WriteDefinitionFields(def);

    WriteBlockStart("user U1");
    const QUV_userProperties& properties = node.GetHeader().GetUserProperties();
    for (int i = 0; i < properties.GetNumberOfItems(); ++i) WriteUserProperty(properties.GetName(i), properties.GetValue(i));
    CloseBlock();

    WriteBlockStart("visual V1");
    const QUV_screenInfo& screen = node.GetHeader().GetScreenInfo();
    const long long center[] = {screen.BoxCentreX(), screen.BoxCentreY()};
    WriteCentreListField("center", center);
    // A centre alone reads as a node shown with its bar chart.
    WriteField("dispform", screen.barChart ? "BELIEFBARS" : kNoBarChart, 0, 0);
    CloseBlock();

    outFile_.Unindent();
    outFile_.WriteAtIndent("}");
}

void QUV_neticaSpeaker::WriteDefinitionFields(const QUV_nodeDef& def) {
    const int type = def.GetType();
    if (type == QUV_TYPE_TABLE) {
        WriteTable("functable", *def.GetParameters(), 2);
        return;
    }
    if (type == QUV_TYPE_EQUATION) {
        // The equation in the engine's own syntax, which the reader takes as it is, and its intervals
        // as levels with the interval ids as states.
        const auto& equation = static_cast<const QUV_equation&>(def);
        WriteField("equation", equation.GetEquation().ToString().c_str(), 1, 1);
        if (!equation.HasIntervals()) return;
        QUV_doubleArray edges;
        equation.GetIntervalEdges(edges);
        std::vector<const char*> ids;
        for (const auto& interval : equation.GetDiscIntervals()) {
            if (interval.id.empty()) break;
            ids.push_back(interval.id.c_str());
        }
        if (ids.size() == equation.GetDiscIntervals().size()) WriteIdListField("states", ids);
        WriteDoubleListField("levels", edges);
        return;
    }
    const QUV_idArray* ids = def.GetOutcomeIds();
    if (!ids) return;
    const auto& disc = static_cast<const QUV_discDef&>(def);
    // Interval outcomes without ids are given by their levels alone: a list of empty ids does not read.
    if (disc.HasOutcomeIds()) WriteIdListField("states", IdPointers(*ids));
    // Point values and interval bounds go with the outcomes they describe.
    QUV_doubleArray levels;
    if (disc.HasPointValues()) disc.GetPointValuesArray(levels);
    else if (disc.HasIntervals()) disc.GetIntervalsArray(levels);
    if (levels.GetSize() > 0) WriteDoubleListField("levels", levels);
    // A function table names outcomes: one without ids gives its table of 0 and 1 instead, which
    // reads back the same; so does one with a row that makes no one outcome certain, which has no
    // outcome to name.
    const bool probsOfTruthTable =
        type == QUV_TYPE_TRUTHTABLE &&
        (!disc.HasOutcomeIds() || static_cast<const QUV_truthTable&>(def).FindUncertainRow() >= 0);
    if (type == QUV_TYPE_CPT || IsComputedTable(type) || probsOfTruthTable) {
        const QUV_doubleMatrix* table = IsComputedTable(type) ? WrittenTable(def) : def.GetParameters();
        if (table) WriteTable("probs", *table, 1);
    } else if (type == QUV_TYPE_TRUTHTABLE) {
        // The outcome each parent configuration results in, nested over the parents but the last.
        QUV_stringArray resulting;
        static_cast<const QUV_truthTable&>(def).GetResultingStateIds(resulting);
        const QUV_doubleMatrix& table = *def.GetParameters();
        QUV_intArray dims = table.GetDimensions();
        dims.SetSize(dims.GetSize() - 1);
        const int last = dims.GetSize() > 0 ? dims[dims.GetSize() - 1] : 1;
        WriteName("functable");
        outFile_.Write(" = \n");
        outFile_.Indent();
        outFile_.WriteAtIndent("");
        WriteNestedLevels(dims, dims.GetSize() - 1, last, [&](int offset, int size) {
            std::vector<const char*> flat;
            for (int i = 0; i < size; ++i) flat.push_back(resulting.At(offset + i) ? resulting.At(offset + i) : "");
            WriteIdList(flat);
        });
        outFile_.Write(";\n");
        outFile_.Unindent();
    }
}

void QUV_neticaSpeaker::WriteUserProperty(const char* name, const char* value) {
    if (!name) return;
    std::string escaped;
    EscapeText(value ? value : "", escaped);
    WriteName(name);
    outFile_.Write(" = \"");
    BeginLineContinuation();
    outFile_.Write(escaped.c_str());
    EndLineContinuation();
    outFile_.WriteRaw("\";\n");
}

void QUV_neticaSpeaker::WriteTable(const char* keyword, const QUV_doubleMatrix& table, int flatCount) {
    const QUV_intArray& dims = table.GetDimensions();
    const int count = dims.GetSize();
    const int levels = count > flatCount ? count - flatCount : 0;
    int flatSize = 1;
    for (int d = levels; d < count; ++d) flatSize *= dims[d];
    WriteName(keyword);
    outFile_.Write(" = \n");
    outFile_.Indent();
    outFile_.WriteAtIndent("");
    WriteNestedLevels(dims, levels, flatSize, [&](int offset, int size) {
        QUV_doubleArray flat;
        for (int i = 0; i < size; ++i) flat.Add(table.ValueAt(offset + i));
        WriteDoubleList(flat);
    });
    outFile_.Write(";\n");
    outFile_.Unindent();
}

void QUV_neticaSpeaker::WriteNestedLevels(const QUV_intArray& dims, int levels, int flatSize,
                                          const std::function<void(int offset, int size)>& writeFlat) {
    // An odometer over the leading dimensions instead of recursion: "(" opens each level as its first
    // group begins, ")" closes it after its last, siblings are separated by "," and a new line.
    if (levels <= 0) {
        writeFlat(0, flatSize);
        return;
    }
    std::vector<int> index(static_cast<size_t>(levels), 0);
    for (int d = 0; d < levels; ++d) outFile_.Write("(");
    int offset = 0;
    for (;;) {
        writeFlat(offset, flatSize);
        offset += flatSize;
        int d = levels - 1;
        while (d >= 0 && ++index[static_cast<size_t>(d)] == dims[d]) {
            index[static_cast<size_t>(d)] = 0;
            outFile_.Write(")");
            --d;
        }
        if (d < 0) return;
        outFile_.Write(",\n");
        outFile_.WriteAtIndent("");
        for (int open = d + 1; open < levels; ++open) outFile_.Write("(");
    }
}
