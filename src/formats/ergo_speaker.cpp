#include "formats/ergo_speaker.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "core/scaled_arithmetic.h"
#include "core/string_array.h"
#include "definitions/ci_def.h"
#include "definitions/noisy_max.h"
#include "formats/foreign_ids.h"

namespace {

double Clamp01(double x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }

// Writes the differences of a cumulative list (1, c1, ..., c(n-1)) into a row of n values.
void DifferencesInto(const QUV_doubleArray& cumulative, double* row) {
    const int n = cumulative.GetSize();
    for (int k = 0; k + 1 < n; ++k) row[k] = cumulative[k] - cumulative[k + 1];
    row[n - 1] = cumulative[n - 1];
}

}  // namespace

// ---- Reading -----------------------------------------------------------------------------------------

int QUV_ergoSpeaker::Read(const char* fileName) {
    int status = OpenTextInput(2, fileName);
    if (status != 0) return status;
    // A file that ends inside the structure or a section is cut short, not a different kind of fault.
    if ((status = FinishTextRead(ReadStructure())) != 0) return status;
    PlaceNodeCentres();
    return 0;
}

int QUV_ergoSpeaker::ReadStructure() {
    // Anything but a node count first is not an Ergo file: refused with the word found rather than
    // read as an empty network.
    int status = ExpectToken(QUV_TOKEN_INTEGER, nullptr);
    if (status != 0) return status;
    int count = 0;
    QUV_textToInt(tokenText_, count);
    // Each node takes at least two more words (its outcome and parent counts) of two characters with
    // their separators, so a count past a quarter of the file's size cannot be true; refused before
    // any node is made for it.
    if (count < 0 || InputCannotHold(count, 4)) {
        return ReportErrorFormat(-2, "ERROR: (\"%s\") : Invalid number of nodes", tokenText_);
    }
    if (count == 0) return 0;
    for (int i = 0; i < count; ++i) {
        int handle = network_->AddNode(QUV_TYPE_NOISY_MAX, nullptr);
        // A refused node would leave a position without a node; every later part of the file counts
        // on all N, so the read ends here.
        if (handle < 0) return ReportError(handle, "ERROR: Couldn't Create Node");
        nodes_.Add(handle);
    }
    if ((status = ReadOutcomeCounts()) != 0) return status;
    if ((status = ReadParents()) != 0) return status;
    return ReadSections();
}

int QUV_ergoSpeaker::ReadOutcomeCounts() {
    // Every outcome past a node's first takes a number of at least two characters with its separator
    // in the tables or a label in the names, so outcomes past half the file's size cannot be true;
    // refused before the outcomes are made.
    long long described = 0;
    for (int i = 0; i < nodes_.GetSize(); ++i) {
        const int handle = nodes_[i];
        int k = 0;
        int status = ReadCount(k, "the number of states", i);
        if (status != 0) return status;
        if (k <= 1) {
            const std::string reason = QUV_tooFewOutcomesText(network_->GetNode(handle)->GetId(), k);
            ReportErrorFormat(-2, "ERROR: '%s' : Invalid number of states. %s: it is given two", tokenText_,
                              reason.c_str());
            k = 2;
        }
        described += k - 1;
        if (InputCannotHold(described, 2)) {
            return ReportErrorFormat(-2, "ERROR: '%s' : Invalid number of states", tokenText_);
        }
        network_->GetNode(handle)->GetDefinition()->SetNumberOfOutcomes(k);
    }
    return 0;
}

int QUV_ergoSpeaker::ReadParents() {
    const int count = nodes_.GetSize();
    for (int i = 0; i < count; ++i) {
        const int handle = nodes_[i];
        int p = 0;
        int status = ReadCount(p, "the number of parents", i);
        if (status != 0) return status;
        if (p < 0) {
            ReportErrorFormat(-2, "ERROR:'%s' : Invalid number of parents", tokenText_);
            continue;
        }
        for (int j = 0; j < p; ++j) {
            int q = 0;
            if ((status = ReadCount(q, "a parent position", i)) != 0) return status;
            // A position outside the file's nodes names no node at all; reading on would build the
            // remaining parents and sections against the wrong positions.
            if (q < 1 || q > count) return ReportErrorFormat(-2, "ERROR: '%s' : Invalid parent position", tokenText_);
            const int parent = nodes_[q - 1];
            status = network_->AddArc(parent, handle, QUV_ORDINARY_ARC);
            if (status != 0) {
                const char* id = network_->GetNode(parent)->GetId();
                ReportErrorFormat(status, "ERROR: Couldn't Add Arc From Parent Node (\"%s\")", id ? id : "");
            }
        }
    }
    return 0;
}

int QUV_ergoSpeaker::ReadCount(int& out, const char* what, int node) {
    const int status = ReadInt(out);
    if (status != -127) return status;
    return ReportErrorFormat(-127, "ERROR: '%s' : Integer expected as %s of node %d", tokenText_, what, node + 1);
}

int QUV_ergoSpeaker::ReadSections() {
    int result = -2;
    bool any = false;
    while (PeekIs("/") == 1) {
        any = true;
        int status = AcceptNeeded(QUV_TOKEN_PUNCTUATOR, "/");
        if (status == 0) status = AcceptNeeded(QUV_TOKEN_PUNCTUATOR, "*");
        std::string name;
        if (status == 0) status = ReadIdentifier(name);
        if (status == 0) status = AcceptNeeded(QUV_TOKEN_PUNCTUATOR, "*");
        if (status == 0) status = AcceptNeeded(QUV_TOKEN_PUNCTUATOR, "/");
        // A header cut by the end of the input is the file cut short; any other is told.
        if (status == -127) {
            return ReportErrorFormat(-127, "ERROR: '%s' : Section header expected as / * Name * /", tokenText_);
        }
        if (status != 0) return status;
        const char* sections[] = {"Probabilities", "Names", "Labels", "Centers"};
        int section = -1;
        for (int i = 0; i < 4 && section < 0; ++i) {
            if (std::strncmp(sections[i], name.c_str(), name.size()) == 0 && name.size() <= std::strlen(sections[i])) {
                section = i;
            }
        }
        switch (section) {
            case 0:
                // The nodes have no names of their own before the Names section: the section is named.
                if (probabilitiesRead_) {
                    ReportError(-100, "Warning: the Probabilities section is given twice; the later tables are kept");
                }
                probabilitiesRead_ = true;
                result = ReadProbabilitiesSection();
                break;
            case 1: result = ReadNamesSection(); break;
            case 2: result = ReadLabelsSection(); break;
            case 3: result = ReadCentersSection(); break;
            default:
                // No content of an unknown section is read: when another section follows at once,
                // nothing was passed over and reading goes on; words in its place stop the loop and
                // are refused below. As the last section, it is the read's status.
                result = ReportErrorFormat(-127, "ERROR: (\"%s\") : Unknown Section", name.c_str());
                continue;
        }
        // A section that failed has lost its place in the words: a later section read after it would
        // take the read for a success.
        if (result != 0) return result;
    }
    // Words where the next section or the end is due were never read, nor any section after them.
    const int status = PeekToken();
    if (status == -111 && !any) {
        return ReportError(-2, "ERROR: No section follows the structure: the file gives no probabilities");
    }
    if (status == -111) return result;
    if (status != 0) return NoteEarlyEnd(status);
    return ExpectToken(QUV_TOKEN_PUNCTUATOR, "/");
}

int QUV_ergoSpeaker::ReadProbabilitiesSection() {
    for (int handle : nodes_) {
        int c = 0;
        int status = ReadInt(c);
        QUV_node& node = *network_->GetNode(handle);
        // A section that ends before the node gives no table for it: the file is damaged, and the read
        // fails once the sections after it are read.
        if (status == -127 && TokenIs("/")) {
            CheckTableValues(*node.GetDefinition(), node.GetId(), nullptr, 0, ExpectedTableSize(node));
            return 0;
        }
        if (status == -127) return ExpectToken(QUV_TOKEN_INTEGER, nullptr);
        if (status != 0) return status;
        if (c == 0) {
            if ((status = ReadNoisyParameters(handle)) != 0) return status;
            continue;
        }
        const std::string countText = tokenText_;
        const long long expected = ExpectedTableSize(node);
        // A table that does not fit its node is logged and read past, and fails the read once it is over.
        // The node keeps its noisy-MAX parameters: made a probability table, it would build the table
        // its parents give it, which a short file naming many parents could never fill. So it does
        // when the count fits but the file is too small to hold the values it announces.
        bool build = c == expected;
        if (!build) {
            const char* id = node.GetId();
            FailRead(ReportErrorFormat(-2, "ERROR:'%s' : Invalid table size. The table of node '%s' has %lld entries",
                                       countText.c_str(), id ? id : "", expected));
        }
        else if (RefuseUnfillableTable(handle, QUV_TYPE_CPT, {}) != 0) build = false;
        else node.ChangeType(QUV_TYPE_CPT);
        QUV_doubleArray values;
        for (int i = 0; i < c; ++i) {
            double x = 0;
            if ((status = ReadTableValue(x)) != 0) return RefuseBreak(node, status, i + 1);
            values.Add(x);
        }
        if (c != expected) {
            ReportError(-2, "ERROR: Couldn't set probabilities");
            continue;
        }
        if (!build) continue;
        if (CheckTableValues(*node.GetDefinition(), node.GetId(), values.GetItems(), c, c) != 0) continue;
        if (node.GetDefinition()->SetDefinitionArray(values) != 0) ReportError(-2, "ERROR: Couldn't set probabilities");
    }
    // A parent given by a table lists its outcomes the other way round from the order of strength.
    for (int handle : nodes_) {
        QUV_node& node = *network_->GetNode(handle);
        if (node.GetDefinition()->GetType() != QUV_TYPE_NOISY_MAX) continue;
        auto& noisy = static_cast<QUV_noisyMAX&>(*node.GetDefinition());
        QUV_doubleMatrix copy = *noisy.GetParameters();
        const QUV_intArray& parents = node.GetParents();
        for (int j = 0; j < parents.GetSize(); ++j) {
            if (network_->GetNode(parents[j])->GetDefinition()->GetType() != QUV_TYPE_CPT) continue;
            const int k = network_->GetNode(parents[j])->GetDefinition()->GetNumberOfOutcomes();
            QUV_intArray order;
            for (int s = k - 1; s >= 0; --s) order.Add(s);
            noisy.SetParentOutcomeStrengths(j, order);
        }
        noisy.SetParameters(copy);
    }
    return 0;
}

long long QUV_ergoSpeaker::ExpectedTableSize(const QUV_node& node) const {
    long long expected = node.GetDefinition()->GetNumberOfOutcomes();
    for (int parent : node.GetParents()) {
        // Past any count an int can hold the comparison is decided; stop before the product overflows.
        if (expected <= INT_MAX) expected *= network_->GetNode(parent)->GetDefinition()->GetNumberOfOutcomes();
    }
    return expected;
}

int QUV_ergoSpeaker::RefuseBreak(const QUV_node& node, int status, long long element) {
    // Where the input ends the read fails as cut short; elsewhere the token that stands there is no
    // value, and the read cannot find its place again past it.
    if (status != -127) return status;
    return RefuseTableElement(*node.GetDefinition(), node.GetId(), element);
}

int QUV_ergoSpeaker::ReadCumulativeRow(int handle, int n, long long& element, QUV_doubleArray& cumulative) {
    const QUV_node& node = *network_->GetNode(handle);
    std::vector<double> read;
    for (int k = 0; k + 1 < n; ++k) {
        double x = 0;
        int status = ReadTableValue(x);
        if (status != 0) return RefuseBreak(node, status, element + 1);
        ++element;
        // A value below 0 is taken as 0 and one past 1 as 1, infinite ones included; NaN has no place
        // between them and fails the read once it is over.
        if (std::isnan(x)) RefuseTableElement(*node.GetDefinition(), node.GetId(), element);
        read.push_back(Clamp01(x));
    }
    cumulative.Flush();
    cumulative.Add(1.0);
    for (auto it = read.rbegin(); it != read.rend(); ++it) cumulative.Add(*it);
    return 0;
}

int QUV_ergoSpeaker::ReadNoisyParameters(int handle) {
    QUV_node& node = *network_->GetNode(handle);
    // An earlier Probabilities section may have given the node a table. Its noisy-MAX parameters are
    // then read past and refused: turning the table back into noisy-MAX would fit parameters to it
    // only to overwrite them.
    if (node.GetDefinition()->GetType() != QUV_TYPE_NOISY_MAX) {
        const int n = node.GetDefinition()->GetNumberOfOutcomes();
        QUV_doubleArray skipped;
        long long element = 0;
        int status = ReadCumulativeRow(handle, n, element, skipped);
        for (int parent : node.GetParents()) {
            const int f = network_->GetNode(parent)->GetDefinition()->GetNumberOfOutcomes();
            for (int s = 0; status == 0 && s + 1 < f; ++s) status = ReadCumulativeRow(handle, n, element, skipped);
        }
        if (status != 0) return status;
        ReportError(-2, "ERROR: Couldn't set probabilities");
        return 0;
    }
    auto& noisy = static_cast<QUV_ciDef&>(*node.GetDefinition());
    const int n = noisy.GetNumberOfOutcomes();
    QUV_doubleMatrix table = *noisy.GetParameters();
    QUV_doubleArray leak;
    long long element = 0;
    int status = ReadCumulativeRow(handle, n, element, leak);
    if (status != 0) return status;
    const int parents = node.GetParents().GetSize();
    const int rows = table.GetNumberOfDimensions() == 2 ? table.GetDimensionSize(0) : 0;
    int row = 0;
    for (int j = 0; j < parents; ++j) {
        const int f = noisy.GetParentOutcomeCount(j);
        for (int s = 0; s + 1 < f; ++s, ++row) {
            QUV_doubleArray cumulative;
            if ((status = ReadCumulativeRow(handle, n, element, cumulative)) != 0) return status;
            if (row < rows) DifferencesInto(cumulative, table.GetData() + row * n);
        }
        ++row;  // the parent's last outcome keeps its column
    }
    if (row < rows) DifferencesInto(leak, table.GetData() + row * n);
    for (int i = 0; i < table.GetSize(); ++i) table.At(i) = Clamp01(table.At(i));
    // Each row a distribution, every entry divided by the row's sum (a row of zeros made uniform).
    QUV_rowsAsDistributions(table.GetData(), table.GetSize(), n);
    noisy.SetParameters(table);
    return 0;
}

int QUV_ergoSpeaker::ReadNamesSection() {
    std::vector<bool> named(static_cast<size_t>(network_->GetSlotCount()), false);
    for (int handle : nodes_) {
        int status = ExpectToken(QUV_TOKEN_IDENTIFIER, nullptr);
        if (status != 0) return status;
        const std::string text = tokenText_;
        std::string id = text;
        QUV_makeValidId(id);
        QUV_nodeHeader& header = network_->GetNode(handle)->GetHeader();
        // Every node was made with a generated id, which a name of the file may be (Node1 of a network
        // written by us): a node not named yet gives up its id, and only another name is a duplicate.
        const int holder = network_->FindNode(id.c_str());
        if (holder >= 0 && holder != handle && !named[static_cast<size_t>(holder)]) {
            std::string moved;
            network_->MakeUniqueNodeId(moved, -1);
            network_->GetNode(holder)->GetHeader().SetId(moved.c_str());
        }
        named[static_cast<size_t>(handle)] = true;
        YieldNetworkId(id.c_str());
        if (network_->IdInUse(id.c_str(), handle)) {
            ReportErrorFormat(-2, "ERROR: [%s] Duplicated Identifier", text.c_str());
        } else {
            ReportError(header.SetId(id.c_str()), nullptr);
        }
        ReportError(header.SetName(text.c_str()), nullptr);
        ReportError(header.SetComment(text.c_str()), nullptr);
    }
    return 0;
}

int QUV_ergoSpeaker::ReadLabelsSection() {
    std::vector<std::string> labels;
    QUV_idArray ids;
    std::vector<const char*> pointers;
    for (int handle : nodes_) {
        QUV_nodeDef& def = *network_->GetNode(handle)->GetDefinition();
        const int n = def.GetNumberOfOutcomes();
        labels.clear();
        for (int k = 0; k < n; ++k) {
            int status = ExpectToken(QUV_TOKEN_IDENTIFIER, nullptr);
            if (status != 0) return status;
            labels.emplace_back(tokenText_);
        }
        // Labels written by other tools may be no identifiers (1st, gale-force): they are repaired as
        // the other readers repair outcome names, so the node keeps one outcome per label and the
        // sections after this one are read.
        QUV_makeOutcomeIds(labels, ids);
        pointers.clear();
        for (int k = 0; k < ids.GetSize(); ++k) pointers.push_back(ids.At(k));
        int status = def.RenameOutcomes(pointers);
        if (status != 0) return status;
        if (def.GetType() == QUV_TYPE_NOISY_MAX) {
            std::reverse(pointers.begin(), pointers.end());
            if ((status = def.RenameOutcomes(pointers)) != 0) return status;
        }
    }
    return 0;
}

int QUV_ergoSpeaker::ReadCentersSection() {
    for (int handle : nodes_) {
        FileCentre& centre = FileCentreOf(handle);
        for (long long* coordinate : {&centre.x, &centre.y}) {
            long long value = 0;
            const int status = ReadCentre(value);
            if (status == 0) {
                *coordinate = value;
                continue;
            }
            // A number that is no centre of a box (a fraction, or a whole number beyond the range a
            // box's centre can take) is layout alone: logged and read past, the coordinate keeps its
            // value and the model is read. A word stays where it is, as the end of the section.
            if (status != -127 || PeekNumber() != 1) continue;
            if (tokenKind_ != QUV_TOKEN_INTEGER) ReportErrorFormat(-127, "ERROR: '%s' : Integer expected", tokenText_);
            lexer_->Consume();
        }
    }
    return 0;
}

// ---- Writing -----------------------------------------------------------------------------------------

int QUV_ergoSpeaker::Write(const char* fileName) {
    // The format has no temporal plate, and names every outcome: a dynamic network would come back
    // static, outcomes without ids would not read back at all.
    constexpr std::array<int, 2> kWritten = {QUV_TYPE_CPT, QUV_TYPE_TRUTHTABLE};
    const char* whole = "ERROR: This Network cannot be saved in Ergo format";
    if (const std::string why = WhyFormatCannotHold("Ergo", false, false); !why.empty()) {
        return RefuseWhole(whole, why);
    }
    if (const int h = FindNodeOfOtherType(kWritten); h >= 0) {
        const QUV_node& node = *network_->GetNode(h);
        return RefuseWhole(whole, std::string("node '") + QUV_idOrUnnamed(node.GetId()) + "' is of kind " +
                                      QUV_kindName(node.GetDefinition()->GetType()) +
                                      ", and Ergo files hold CPT and TRUTH_TABLE nodes only");
    }
    if (const std::string why = WhyFormatCannotHold("Ergo", false, true); !why.empty()) {
        return RefuseWhole(whole, why);
    }
    int status = OpenOutput(fileName);
    if (status != 0) return status;
    WriteNetwork();
    return CloseOutput();
}

void QUV_ergoSpeaker::WriteNetwork() {
    const QUV_intArray order = network_->GetTopologicalOrder();
    std::vector<int> position(static_cast<size_t>(network_->GetSlotCount()), 0);
    for (int i = 0; i < order.GetSize(); ++i) position[static_cast<size_t>(order[i])] = i + 1;

    outFile_.Write((std::to_string(network_->GetNumberOfNodes()) + "\n\n").c_str());
    SetLineWidth(10000);
    for (int h : order) {
        outFile_.Write((std::to_string(network_->GetNode(h)->GetDefinition()->GetNumberOfOutcomes()) + "\t").c_str());
    }
    outFile_.Write("\n\n");
    SetLineWidth(70);

    for (int h : order) {
        const QUV_intArray& parents = network_->GetNode(h)->GetParents();
        std::string line = std::to_string(parents.GetSize());
        for (int parent : parents) line += "\t" + std::to_string(position[static_cast<size_t>(parent)]);
        outFile_.Write((line + "\n").c_str());
    }
    outFile_.Write("\n\n");

    outFile_.Write("\n/*\tProbabilities\t*/\n");
    std::string number;
    for (int h : order) {
        const QUV_doubleMatrix* table = nullptr;
        network_->GetNode(h)->GetDefinition()->GetDefinition(table);
        const int size = table ? table->GetSize() : 0;
        outFile_.Write((std::to_string(size) + "\n").c_str());
        for (int i = 0; i < size; ++i) {
            QUV_textNumber(table->ValueAt(i), number);
            if (i > 0) outFile_.Write("\t");
            outFile_.Write(number.c_str());
        }
        outFile_.Write("\n\n");
    }
    outFile_.Write("\n\n");

    outFile_.Write("/*\tNames\t*/\n");
    for (int h : order) {
        const char* id = network_->GetNode(h)->GetId();
        // Never broken: the reader takes every word for one name.
        outFile_.WriteRaw(id ? id : "_Unnamed_Node_");
        outFile_.Write("\t");
    }
    outFile_.Write("\n\n");

    outFile_.Write("\n/*\tLabels\t*/\n");
    for (int h : order) {
        const QUV_idArray* ids = network_->GetNode(h)->GetDefinition()->GetOutcomeIds();
        for (int k = 0; ids && k < ids->GetSize(); ++k) {
            const char* id = ids->At(k);
            outFile_.WriteRaw(id && *id ? id : "_Unnamed_Node_");
            outFile_.Write("\t");
        }
        outFile_.Write("\n");
    }
    outFile_.Write("\n\n");

    outFile_.Write("\n/*\tCenters\t*/\n");
    for (int h : order) {
        const QUV_screenInfo& screen = network_->GetNode(h)->GetHeader().GetScreenInfo();
        outFile_.Write((std::to_string(screen.BoxCentreX()) + "\t" + std::to_string(screen.BoxCentreY()) + "\n").c_str());
    }
}
