// Tables that a writer cannot copy as they are: noisy-MAX tables in the formats that hold full tables,
// and truth-table rows that make no outcome certain. Each is written so that it reads back as the model
// inference reads, or refused with its reason before the file is opened.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/truth_table.h"
#include "equations/temporal_network.h"
#include "formats/foreign_files.h"

using foreign::Log;
using foreign::Node;
using foreign::Values;

namespace {

// P (two outcomes) and its noisy-MAX child N with the parameter rows P = State0, P = State1 (the
// distinguished state) and the leak.
void Noisy(QUV_network& net, const std::vector<double>& rows) {
    const int p = net.AddNode(QUV_TYPE_CPT, "P");
    const int n = net.AddNode(QUV_TYPE_NOISY_MAX, "N");
    ASSERT_EQ(net.AddArc(p, n), 0);
    ASSERT_EQ(net.GetNode(n)->GetDefinition()->SetDefinitionVector(rows), 0);
}

// Binary N of binary P from the rows divided by their sums: outcome 1 only when P's cause and the leak
// both leave N there.
std::vector<double> NoisyTable(const std::vector<double>& rows) {
    const double cause = rows[1] / (rows[0] + rows[1]);
    const double leak = rows[5] / (rows[4] + rows[5]);
    return {1 - cause * leak, cause * leak, 1 - leak, leak};
}

void ExpectNear(const std::vector<double>& got, const std::vector<double>& expected, const std::string& where) {
    ASSERT_EQ(got.size(), expected.size()) << where;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-12 * expected[i]) << where << " " << i;
}

const char* const kTableFormats[] = {"net", "dne", "dsc"};

}  // namespace

TEST(WrittenTables, NoisyMaxTablesAreTheOnesInferenceReads) {
    // Sums far from 1, and parameters whose undivided products leave the range of doubles.
    const std::vector<std::vector<double>> cases = {
        {0.6, 0.7, 0, 1, 0.3, 0.7}, {1e200, 1e200, 0, 1, 1e200, 1e200}, {1e308, 1e307, 0, 1, 2, 3}};
    for (const auto& rows : cases) {
        for (const char* format : kTableFormats) {
            QUV_network net;
            Noisy(net, rows);
            const std::string path = foreign::TempPath(std::string("noisy.") + format);
            ASSERT_EQ(net.WriteFile(path.c_str()), 0) << Log(net);
            QUV_network back;
            ASSERT_EQ(back.ReadFile(path.c_str()), 0) << Log(back) << foreign::Slurp(path);
            std::filesystem::remove(path);
            ExpectNear(Values(back, "N"), NoisyTable(rows), std::string(format) + " " + std::to_string(rows[0]));
        }
    }
}

TEST(WrittenTables, NoisyMaxRowOfInfiniteSumIsRefusedBeforeTheFileIsOpened) {
    const struct {
        std::vector<double> rows;
        const char* row;
    } cases[] = {{{1e308, 1e308, 0, 1, 0.3, 0.7}, "parameter row 0 (P = State0)"},
                 {{0.3, 0.7, 0, 1, 1.7e308, 1e308}, "parameter row 2 (the leak)"}};
    const std::pair<const char*, const char*> formats[] = {{"net", "Hugin"}, {"dne", "Netica"}, {"dsc", "MSBN"}};
    for (const auto& c : cases) {
        for (const auto& [extension, name] : formats) {
            QUV_network net;
            Noisy(net, c.rows);
            const std::string path = foreign::TempPath(std::string("refused.") + extension);
            EXPECT_EQ(net.WriteFile(path.c_str()), -4);
            EXPECT_EQ(Log(net), std::string("-4 ERROR: Node 'N' cannot be saved in ") + name + " format: its " + c.row +
                                    " sums to inf, and the full table the format holds is computed from the "
                                    "parameter rows divided by their sums\n");
            EXPECT_FALSE(std::filesystem::exists(path)) << extension;
        }
    }
}

namespace {

// P (two outcomes) and its truth table T with the given rows.
void Truth(QUV_network& net, const std::vector<double>& rows) {
    const int p = net.AddNode(QUV_TYPE_CPT, "P");
    const int t = net.AddNode(QUV_TYPE_TRUTHTABLE, "T");
    ASSERT_EQ(net.AddArc(p, t), 0);
    ASSERT_EQ(net.GetNode(t)->GetDefinition()->SetDefinitionVector(rows), 0);
}

}  // namespace

TEST(WrittenTables, FirstUncertainRowOfATruthTable) {
    const struct {
        std::vector<double> rows;
        int uncertain;
    } cases[] = {{{1, 0, 0, 1}, -1}, {{0.25, 0.5, 0, 1}, 0}, {{1, 0, 0, 0}, 1}, {{1, 0, 1, 1}, 1},
                 {{0, 1, 1, -0.0}, -1}, {{1, 0, 0, 2}, 1}};
    for (const auto& c : cases) {
        QUV_network net;
        Truth(net, c.rows);
        EXPECT_EQ(static_cast<const QUV_truthTable&>(*Node(net, "T").GetDefinition()).FindUncertainRow(), c.uncertain)
            << c.rows[2] << " " << c.rows[3];
    }
}

TEST(WrittenTables, TruthTableRowWithoutACertainOutcomeIsRefusedByXml) {
    const std::string reason =
        "makes no outcome certain, and the format holds a truth table as the outcome each row makes certain";
    QUV_network net;
    Truth(net, {0.25, 0.5, 0, 1});
    // XML holds resulting outcomes only: the network is refused, in a file and as text.
    const std::string xml = foreign::TempPath("truth.xquv");
    EXPECT_EQ(net.WriteFile(xml.c_str()), -2);
    EXPECT_FALSE(std::filesystem::exists(xml));
    std::string text;
    EXPECT_EQ(net.WriteString(text, nullptr), -2);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(net.GetLogger().GetLastMessage(),
              "ERROR: Node 'T' cannot be saved in XML format: its row 0 (P = State0) " + reason);

    // A plate node's temporal tables are written as resulting outcomes too.
    QUV_network dynamic;
    const int t = dynamic.AddNode(QUV_TYPE_TRUTHTABLE, "T");
    ASSERT_EQ(dynamic.SetTemporalType(t, QUV_PLATE), 0);
    ASSERT_EQ(dynamic.AddTemporalArc(t, t, 1), 0);
    ASSERT_EQ(dynamic.SetSliceCount(3), 0);
    QUV_nodeDef* temporal = dynamic.GetTemporalNetwork()->FindTemporalDefinition(t, 1);
    ASSERT_NE(temporal, nullptr);
    ASSERT_EQ(temporal->SetDefinitionVector({1, 0, 0.5, 0.5}), 0);
    EXPECT_EQ(dynamic.WriteString(text, nullptr), -2);
    EXPECT_EQ(dynamic.GetLogger().GetLastMessage(),
              "ERROR: Node 'T' cannot be saved in XML format: row 1 of its table of temporal order 1 " + reason);
    ASSERT_EQ(temporal->SetDefinitionVector({1, 0, 0, 1}), 0);
    EXPECT_EQ(dynamic.WriteString(text, nullptr), 0) << Log(dynamic);
}

TEST(WrittenTables, TruthTableRowWithoutACertainOutcomeWritesItsTableInQuvAndNetica) {
    for (const char* format : {"quv", "dne"}) {
        QUV_network net;
        Truth(net, {0.25, 0.5, 0, 0});
        const std::string path = foreign::TempPath(std::string("truth.") + format);
        ASSERT_EQ(net.WriteFile(path.c_str()), 0) << Log(net);
        QUV_network back;
        ASSERT_EQ(back.ReadFile(path.c_str()), 0) << Log(back) << foreign::Slurp(path);
        std::filesystem::remove(path);
        EXPECT_EQ(Log(back), "") << format;
        EXPECT_EQ(Node(back, "T").GetDefinition()->GetType(), QUV_TYPE_TRUTHTABLE) << format;
        EXPECT_EQ(Values(back, "T"), (std::vector<double>{0.25, 0.5, 0, 0})) << format;
    }
}
