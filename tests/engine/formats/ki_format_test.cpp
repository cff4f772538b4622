/*
 * Writes network texts to a temporary .dxp file, has QUV_network::ReadFile parse them, and
 * compares the status, the log and the resulting nodes and tables with what the text should give.
 * One large fixture carries the edge cases of a readable file; several tests read it afresh into a
 * network of their own, and one splices faulty rows into it. The other tests build short texts
 * around a single fault or oddity. Two grades of trouble are kept apart throughout: faults that
 * are logged while the read still returns 0, and faults that also make the read return a negative
 * status. A last group covers the refusal to write the format and the handling of a network name
 * that cannot serve as an id.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/disc_def.h"
#include "definitions/noisy_max.h"
#include "formats/logged_text.h"

using tolva_test::Log;

namespace {

// The inner block closes the stream before ReadFile opens the path; without it, buffered text
// might not be on disk yet. The status is held in a variable so that the file can be removed
// whatever the outcome. The path differs between processes but not between calls, so calls within
// one process must not overlap.
int ReadKi(QUV_network& net, const std::string& text) {
    std::string path = (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_ki.dxp")).string();
    {
        // Binary mode keeps line ends as written, so the reader gets exactly the bytes of the
        // text.
        std::ofstream file(path, std::ios::binary);
        file << text;
    }
    int status = net.ReadFile(path.c_str());
    std::remove(path.c_str());
    return status;
}

// Meant for ids the text declares; an id that is not found is reported by name.
QUV_node& Node(QUV_network& net, const char* id) {
    int handle = net.FindNode(id);
    EXPECT_GE(handle, 0) << id;
    return *net.GetNode(handle);
}

// A cast to a reference throws std::bad_cast when the definition is of another type, so the test
// fails there instead of reading outcome data that does not exist.
QUV_discDef& Disc(QUV_network& net, const char* id) { return dynamic_cast<QUV_discDef&>(*Node(net, id).GetDefinition()); }

// Copies the parameters in storage order, one row after another with the node's own outcomes
// varying fastest. Gauge, with two outcomes and a parent of three, gives 3 x 2 = 6 numbers. For a
// noisy-MAX node these are the rows of the parent's outcomes followed by the leak row.
std::vector<double> Values(QUV_network& net, const char* id) {
    const QUV_doubleMatrix* table = Node(net, id).GetDefinition()->GetParameters();
    return std::vector<double>(table->GetData(), table->GetData() + table->GetSize());
}

std::string Outcomes(QUV_network& net, const char* id) {
    std::string out;
    const QUV_idArray* ids = Node(net, id).GetDefinition()->GetOutcomeIds();
    for (int i = 0; i < ids->GetSize(); ++i) out += std::string(i ? " " : "") + ids->At(i);
    return out;
}

// Adding 0.5 and truncating rounds to the nearest for values that are not negative: 0.876544 gives
// 87654.9, cut to 87654, then 0.87654. The tests compare doubles exactly, so the final step has to
// stay a multiplication by 0.00001; dividing by 100000 can differ in the last bit.
double Round5(double v) { return static_cast<int>(v * 100000 + 0.5) * 0.00001; }

// Built from the format's edge cases: keywords in every case, settings whose last one becomes the
// network's comment, diagnostic roles, names to trim and to turn into ids, probability rows in a
// shuffled order, noisy-MAX functions with both absent states.
const char* kFixture = R"KI(diagnostic network "Car_Check"
kb {
  NOTES : "first setting";
  Version : 2 5 1;
  NODEFONTSPEC : { 1 { 2 } };
  SOMETHINGNEW : 12;
  precision : 3;
}
nodes {
  STANDARD Battery {
    NAME : " Battery state ";
    TYPE : DISCRETE[2] = 3d {
      standard ignored { NAME : "Is fine"; ABBREVIATION : "OK"; }
      Fault dead { name : "flat now"; abbreviation : "Dead"; DEFINITION : "Charge it"; LONGNAME : "x"; }
    };
    position = 10 3D (120, 80);
    size : (60, 30);
    cost : 2.5;
    RECOMMENDABLE : 1;
    question : "Battery?";
    shortname : "Bat";
    Longname : "The battery";
    definition : "node comment";
    CLASS : thing;
  }
  ci Lights {
    type : discrete[2] = 3D { standard a { NAME : "on"; } standard b { NAME : "off"; } };
    OBSERVABLE : TRUE;
  }
  standard Starter {
    type : discrete[2] = 3D { fault s0 { NAME : "broken"; } standard s1 { NAME : "works"; } };
    observable : true;
    classtype : noisy;
  }
  standard Gauge {
    type : discrete[2] = 3D { standard g0 { NAME : "low"; } standard g1 { NAME : "high"; } };
    MANDATORY : TRUE;
    RECOMMENDABLE : 1;
  }
  standard Fuel {
    type : discrete[3] = 3D { standard f0 { NAME : "empty"; } standard f1 { NAME : "half"; } standard f2 { NAME : "full"; } };
  }
}
network {
  standard Battery parent () { PROB : { (0) ; 0.123456, 0.876544 ; } }
  standard Fuel parent () { PARTITIONS : { anything { nested } } PROB : { (9, 9) ; 0.333333333, 0.333333333, 0.333333334 ; } }
  standard Gauge parent (Fuel, "not an id", Missing) {
    PROB : {
      (2) ; 0.1, 0.9 ;
      (1) ; 0.8, 0.2 ;
      (0) ; 0.6, 0.4 ;
    }
    NASPEC : { whatever }
  }
  ci Lights parent (Battery) {
    FUNCTION : max ( anything ) ;
    0.9, 0.1 ;
    (0) ; 0.2, 0.8 ;
    (0) ; 0.7, 0.3 ;
    end ;
    predAbsentStates : { predIndex : 0 ; predAbsentStates : { 1, 0 } ; } ;
  }
  standard Starter parent (Battery) {
    FUNCTION : max ;
    0.9, 0.1 ;
    (0) ; 0.2, 0.8 ;
    (0) ; 0.7, 0.3 ;
    end ;
    predAbsentStates : { predIndex : 0 ; predAbsentStates : { 0 } ; } ;
  }
}
)KI";

// The fixture holds an unknown field and an undeclared parent on purpose, so status 0 here also
// shows that such faults are logged without failing the read.
TEST(KiFormat, ReadsTheFixture) {
    QUV_network net;
    ASSERT_EQ(ReadKi(net, kFixture), 0) << Log(net);
    EXPECT_STREQ(net.GetHeader().GetId(), "Car_Check");
    EXPECT_STREQ(net.GetHeader().GetName(), "Car_Check");
    EXPECT_STREQ(net.GetHeader().GetComment(), "3");  // the text of the last setting's last token
    EXPECT_EQ(net.GetNumberOfNodes(), 5);

    QUV_node& battery = Node(net, "Battery");
    EXPECT_STREQ(battery.GetHeader().GetName(), "Battery state");  // trimmed
    // The ids come from the NAME texts, with blanks turned into underscores; the words after the
    // state keywords, "ignored" and "dead", are not used.
    EXPECT_EQ(Outcomes(net, "Battery"), "Is_fine flat_now");
    EXPECT_EQ(Disc(net, "Battery").GetOutcomeLabel(0), nullptr);  // a standard state's abbreviation
    EXPECT_STREQ(Disc(net, "Battery").GetOutcomeLabel(1), "Dead");
    // DEFINITION means two things by place: inside a state it becomes that outcome's fix, while on
    // the node it becomes the node's comment, checked below.
    EXPECT_STREQ(Disc(net, "Battery").GetOutcomeFix(1), "Charge it");
    EXPECT_TRUE(Disc(net, "Battery").IsFaultOutcome(1));
    // The "10 3D" in front of the parenthesis is passed over, so the centre is 120 and not 10.
    EXPECT_EQ(battery.GetHeader().GetScreenInfo().centerX, 120);
    EXPECT_EQ(battery.GetHeader().GetScreenInfo().height, 30);
    EXPECT_EQ(battery.GetCost().ValueAt(0), 2.5);
    EXPECT_STREQ(battery.GetQuestion(), "Battery?");
    EXPECT_STREQ(battery.GetHeader().GetComment(), "node comment");
    const QUV_userProperties& properties = battery.GetHeader().GetUserProperties();
    EXPECT_STREQ(properties.GetValue(properties.FindProperty("KI_SHORTNAME")), "Bat");
    EXPECT_STREQ(properties.GetValue(properties.FindProperty("KI_LONGNAME")), "The battery");

    // Rows land in storage order whatever their index lists say; values keep five decimals.
    EXPECT_EQ(Values(net, "Battery"), (std::vector<double>{Round5(0.123456), Round5(0.876544)}));
    // Written as a plain number to check the rounding independently of Round5: 0.123456 x 100000
    // is 12345.6, which rounds up to 12346.
    EXPECT_EQ(Values(net, "Battery")[0], 12346 * 0.00001);
    EXPECT_EQ(Values(net, "Fuel")[0], 33333 * 0.00001);
    // The file labels these rows (2), (1), (0), yet the row labelled (2) is expected first because
    // it is written first. Sorting by label would put 0.6, 0.4 at the front.
    EXPECT_EQ(Values(net, "Gauge"),
              (std::vector<double>{Round5(0.1), Round5(0.9), Round5(0.8), Round5(0.2), Round5(0.6), Round5(0.4)}));
    // Of the three names in the parent list only Fuel becomes a parent, which is why three rows of
    // two values fill the table.
    EXPECT_EQ(Node(net, "Gauge").GetParents().GetSize(), 1);
    // The complaint about 'end' arises where the FUNCTION rows stop and another "(" is looked for,
    // so it is logged even for functions that are read successfully.
    const std::string log = Log(net);
    for (const char* message : {"ERROR: Couldn't add arc from node [Missing] to node [Gauge]",
                                "ERROR: 'NASPEC' : Unknown Node Definition Field",
                                "ERROR: 'end' : '(' expected"}) {
        EXPECT_NE(log.find(message), std::string::npos) << message << "\n" << log;
    }
}

// Roles depend on the kind of the states, fault or standard, as well as on the node's settings, so
// changing a state keyword in the fixture can change the results here.
TEST(KiFormat, DiagnosticRoles) {
    QUV_network net;
    ASSERT_EQ(ReadKi(net, kFixture), 0);
    struct Role {
        const char* id;
        int type;
        int ranked;
    };
    const Role roles[] = {
        {"Battery", QUV_DIAG_FAULT, 1},        // a fault outcome; recommendable alone ranks it
        {"Lights", QUV_DIAG_OBSERVATION, 0},   // observable
        {"Starter", QUV_DIAG_OBSERVATION, 0},  // observable wins over its fault outcome
        {"Gauge", QUV_DIAG_OBSERVATION, 0},    // mandatory: observation, never ranked
        {"Fuel", QUV_DIAG_AUXILIARY, 0},
    };
    for (const Role& role : roles) {
        EXPECT_EQ(Node(net, role.id).GetDiagType(), role.type) << role.id;
        EXPECT_EQ(Node(net, role.id).IsRanked(), role.ranked) << role.id;
        // This holds for Gauge too, although its block says MANDATORY : TRUE; the setting shows in
        // its role as an observation instead.
        EXPECT_EQ(Node(net, role.id).IsMandatory(), 0) << role.id;
    }
}

// Lights is declared with "ci" and Starter as a standard node with "classtype : noisy"; both must
// end up with the same type of definition.
TEST(KiFormat, NoisyMaxFunctions) {
    QUV_network net;
    ASSERT_EQ(ReadKi(net, kFixture), 0);
    // Parent rows (0.2, 0.8), (0.7, 0.3), leak (0.9, 0.1). Absent state 1: the strength order stays
    // (0, 1) and the parent's last row becomes the indicator; the node's outcomes are then reversed,
    // the indicator staying on the last one.
    for (const char* id : {"Lights", "Starter"}) {
        EXPECT_EQ(Node(net, id).GetDefinition()->GetType(), QUV_TYPE_NOISY_MAX) << id;
    }
    EXPECT_EQ(Outcomes(net, "Lights"), "off on");
    // Worked through: the rows (0.2, 0.8), (0.7, 0.3) and leak (0.9, 0.1) reverse to (0.8, 0.2),
    // (0.3, 0.7) and (0.1, 0.9), with (0, 1) standing in place of the middle one.
    EXPECT_EQ(Values(net, "Lights"), (std::vector<double>{Round5(0.8), Round5(0.2), 0, 1, Round5(0.1), Round5(0.9)}));
    const auto& lights = static_cast<QUV_noisyMAX&>(*Node(net, "Lights").GetDefinition()).GetParentOutcomeStrengths();
    // Index 0 is the only parent, Battery, and the list holds its outcome indices with the absent
    // state last. Lights gives two absent states, 1 and 0, for this one parent; the order (0, 1)
    // shows that the first is the one used.
    EXPECT_EQ(std::vector<int>(lights[0].begin(), lights[0].end()), (std::vector<int>{0, 1}));
    // Absent state 0: the order (1, 0) swaps the parent's rows before the last becomes the indicator.
    EXPECT_EQ(Outcomes(net, "Starter"), "works broken");
    // After the swap the rows are (0.7, 0.3) and (0.2, 0.8). The second gives way to the indicator
    // and the first reverses to (0.3, 0.7), so a different parent row survives than in Lights.
    EXPECT_EQ(Values(net, "Starter"), (std::vector<double>{Round5(0.3), Round5(0.7), 0, 1, Round5(0.1), Round5(0.9)}));
    const auto& starter = static_cast<QUV_noisyMAX&>(*Node(net, "Starter").GetDefinition()).GetParentOutcomeStrengths();
    EXPECT_EQ(std::vector<int>(starter[0].begin(), starter[0].end()), (std::vector<int>{1, 0}));
}

TEST(KiFormat, ProbabilityRowsThatDoNotFitTheTableFailTheRead) {
    // The rows are written into the table in place; a value the table's own setters refuse must not
    // get past them, and a table the rows do not fill exactly is not the file's table. Reading goes on
    // (the other faults are logged) and the read fails with the first refusal.
    struct Case {
        // Takes the place of Gauge's three PROB rows, which have to supply 6 values.
        const char* rows;
        int status;
        const char* message;
    };
    // Faults in the shape of the rows give -2 and faults in the finished table give -4. Element
    // numbers count from 1 across the whole table: -.5 is the second value of the second row,
    // hence element 4. The literal 1e309 is beyond the range of a double and is refused like an
    // infinity.
    const Case cases[] = {
        {"(0) ; 0.6, 0.4 ; (1) ; 0.5 ; (2) ; 0.3, 0.7 ; (1) ; 0.1, 0.9 ;", -2,
         "ERROR: Wrong number of Probabilities"},
        {"(0) ; 0.6, 0.4 ; (1) ; 0.5, 0.5 ; (2) ; 0.3, 0.7 ; (2) ; 0.1, 0.9 ;", -2,
         "ERROR: Too many rows of Probabilities"},
        {"(0) ; 0.6, 0.4 ; (1) ; 0.5, 0.5 ;", -4,
         "Invalid definition array size for node 'Gauge': expected 6 and got 4"},
        {"(0) ; 0.6, 0.4 ; (1) ; 0.5, -.5 ; (2) ; 0.3, 0.7 ;", -4,
         "Invalid probability at element 4 of node 'Gauge'"},
        {"(0) ; 0.6, 0.4 ; (1) ; 0.5, 0.5 ; (2) ; NaN, 0.7 ;", -4,
         "Invalid probability at element 5 of node 'Gauge'"},
        {"(0) ; 0.6, 0.4 ; (1) ; 0.5, 0.5 ; (2) ; 0.3, -inf ;", -4,
         "Invalid probability at element 6 of node 'Gauge'"},
        {"(0) ; 1e309, 0.4 ; (1) ; 0.5, 0.5 ; (2) ; 0.3, 0.7 ;", -4,
         "Invalid probability at element 1 of node 'Gauge'"},
    };
    std::string fixture = kFixture;
    // The range runs from the start of Gauge's first row to the end of its last, leaving the
    // braces around them. Both search texts must match kFixture exactly; if the first were not
    // found, replace would throw std::out_of_range.
    const size_t begin = fixture.find("(2) ; 0.1, 0.9 ;");
    const size_t end = fixture.find("(0) ; 0.6, 0.4 ;") + std::strlen("(0) ; 0.6, 0.4 ;");
    for (const Case& c : cases) {
        // Every case starts from an unchanged copy, since begin and end are offsets into the
        // original text.
        std::string text = fixture;
        text.replace(begin, end - begin, c.rows);
        QUV_network net;
        EXPECT_EQ(ReadKi(net, text), c.status) << c.rows << "\n" << Log(net);
        EXPECT_NE(Log(net).find(c.message), std::string::npos) << c.rows << "\n" << Log(net);
        // The other faults of the file are still logged.
        EXPECT_NE(Log(net).find("ERROR: 'NASPEC' : Unknown Node Definition Field"), std::string::npos) << c.rows;
    }
}

TEST(KiFormat, FunctionInputThatDoesNotFitIsRefused) {
    // Stops just after the leak row, so that each case continues with the parent's rows. The
    // number in a row's parentheses selects the parent, not its state: P is parent 0 and has two
    // states, so two rows labelled (0) are needed.
    const char* head = R"KI(diagnostic network "N"
kb { }
nodes {
  standard P { type : discrete[2] = 3D { standard a { NAME : "a"; } standard b { NAME : "b"; } }; }
  ci X { type : discrete[2] = 3D { standard c { NAME : "c"; } standard d { NAME : "d"; } }; }
}
network {
  ci X parent (P) {
    FUNCTION : max ;
    0.9, 0.1 ;
)KI";
    struct Case {
        const char* rows;
        // Null leaves out the whole predAbsentStates block.
        const char* absent;
        // Null marks the input that must read. A message that begins with "Invalid" goes with
        // status -4, the others with -2.
        const char* message;
    };
    // In the case with -0.8 the element is counted in the file's order of outcomes, not in the
    // reversed order the finished definition has.
    const Case cases[] = {
        {"(5) ; 0.2, 0.8 ; (0) ; 0.7, 0.3 ; (0) ; 0.6, 0.4 ;", "1", "ERROR: FUNCTION row index out of range"},
        {"() ; 0.2, 0.8 ; (0) ; 0.7, 0.3 ; (0) ; 0.6, 0.4 ;", "1", "ERROR: FUNCTION row index out of range"},
        {"(-1) ; 0.2, 0.8 ; (0) ; 0.7, 0.3 ;", "1", "ERROR: FUNCTION row index out of range"},
        {"(0) ; 0.2, 0.8 ;", "1", "ERROR: FUNCTION has too few rows for parent 0"},
        {"(0) ; 0.2 ; (0) ; 0.7, 0.3 ;", "1", "ERROR: FUNCTION row too short"},
        {"(0) ; 0.2, 0.8 ; (0) ; 0.7, 0.3 ;", "2", "ERROR: Absent state out of range for parent 0"},
        {"(0) ; 0.2, 0.8 ; (0) ; 0.7, 0.3 ;", nullptr, "ERROR: FUNCTION lacks absent states"},
        {"(0) ; 0.2, -0.8 ; (0) ; 0.7, 0.3 ;", "1", "Invalid probability at element 2 of node 'X'"},
        {"(0) ; 0.2, 0.8 ; (0) ; 0.7, 0.3 ;", "1", nullptr},
    };
    for (const Case& c : cases) {
        std::string text = std::string(head) + c.rows + " end ;\n";
        if (c.absent) text += std::string("predAbsentStates : { predIndex : 0 ; predAbsentStates : { ") + c.absent + " } ; } ;\n";
        text += "  }\n}\n";
        QUV_network net;
        // This case shows that the shared head and tail are well formed, so the refusals of the
        // other cases come from their rows or absent state.
        if (!c.message) {
            // The same input with rows that fit reads.
            ASSERT_EQ(ReadKi(net, text), 0) << Log(net);
            // The file declares c before d; noisy-MAX outcomes are stored reversed.
            EXPECT_EQ(Outcomes(net, "X"), "d c");
            continue;
        }
        // The read fails with the first refusal.
        EXPECT_EQ(ReadKi(net, text), std::string(c.message).find("Invalid") == 0 ? -4 : -2) << c.rows << "\n" << Log(net);
        EXPECT_NE(Log(net).find(c.message), std::string::npos) << c.rows << "\n" << Log(net);
    }
}

struct FileCase {
    const char* text;
    int status;
    // Compared with the complete log, so a second message after the first fault would fail the
    // test.
    const char* log;
};

// The sections must come in the order header, kb, nodes, network, and each case breaks off at a
// different point of it. Keywords match in either case: DIAGNOSTIC is accepted, and the fault is
// found only at the 12.
TEST(KiFormat, FilesThatAreNoKiNetworkAreRefused) {
    const FileCase cases[] = {
        {"", -102, "-102 ERROR: Empty file\n"},
        {"net N { };", -127, "-127 (line 1) : ERROR: 'net' : 'diagnostic' expected\n"},
        {"DIAGNOSTIC network 12", -127, "-127 (line 1) : ERROR: '12' : String expected\n"},
        {"diagnostic network \"N\" nodes { }", -127, "-127 (line 1) : ERROR: 'nodes' : 'kb' expected\n"},
        {"diagnostic network \"N\" kb { } network { }", -127, "-127 (line 1) : ERROR: 'network' : 'nodes' expected\n"},
        {"diagnostic network \"N\" kb { } nodes { } network ;", -127,
         "-127 (line 1) : ERROR: ';' : '{' expected after 'network'\n"},
        {"diagnostic network \"N\" kb { } nodes { } nodes { }", -127, "-127 (line 1) : ERROR: 'nodes' : 'network' expected\n"},
    };
    for (const FileCase& c : cases) {
        QUV_network net;
        EXPECT_EQ(ReadKi(net, c.text), c.status) << c.text;
        EXPECT_EQ(Log(net), c.log) << c.text;
    }
}

TEST(KiFormat, AnOutcomeCountThatIsNoIntOrPastTheFileIsRefused) {
    // The second count is an int, but no file of this size could list that many states.
    for (const char* count : {"99999999999999999999", "2000000000"}) {
        QUV_network net;
        const std::string text = std::string("diagnostic network \"N\"\nkb { }\nnodes {\n  standard A { type : discrete[") +
                                 count + "] = 3D { }; }\n}\nnetwork { }\n";
        // A refused count is logged with code -2 but does not fail the read; the node stays in the
        // network with two outcomes.
        ASSERT_EQ(ReadKi(net, text.c_str()), 0) << count;
        EXPECT_EQ(Log(net), "-2 (line 4) : Wrong number of outcomes\n") << count;
        EXPECT_EQ(net.GetNode(net.FindNode("A"))->GetDefinition()->GetNumberOfOutcomes(), 2) << count;
    }
}

// Puts a lone ";" at several levels of nesting. A loop that neither consumed it nor stopped at it
// would hang the test rather than fail it. Finding B shows that reading went on past the
// semicolons before it.
TEST(KiFormat, StraySemicolonsNeverLoop) {
    const char* text = R"KI(diagnostic network "N"
kb { ; }
nodes {
  ;
  standard A { type : discrete[2] = 3D { ; standard a { NAME : "a"; } standard b { NAME : "b"; } }; ; }
  ; ;
  standard B { }
}
network { ; standard A parent () { ; PROB : { (0) ; 0.5, 0.5 ; } } }
)KI";
    QUV_network net;
    ASSERT_EQ(ReadKi(net, text), 0);
    EXPECT_GE(net.FindNode("A"), 0);
    EXPECT_GE(net.FindNode("B"), 0);
}

TEST(KiFormat, WritingIsRefused) {
    QUV_network net;
    net.AddNode(QUV_TYPE_CPT, "A");
    // Nothing may exist at this path beforehand, because the last check takes its absence as proof
    // that the refusal came before any file was created.
    std::string path = (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_w.dxp")).string();
    EXPECT_EQ(net.WriteFile(path.c_str()), -2);
    EXPECT_EQ(Log(net), "-2 Writing to KI file format not supported.\n");
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace

namespace {

TEST(KiFormat, ANameThatIsNoIdentifierKeepsTheDefaultId) {
    QUV_network net;
    // Taken before the read for comparison afterwards. A null id is mapped to an empty text, since
    // a std::string must not be built from a null pointer.
    const std::string defaultId = net.GetHeader().GetId() ? net.GetHeader().GetId() : "";
    ASSERT_EQ(ReadKi(net, "diagnostic network \"Car check 2\"\nkb { }\nnodes { standard A { } }\nnetwork { }\n"), 0)
        << Log(net);
    // Unlike a state name, a network name with blanks is not repaired into an id; the text is kept
    // as the name alone.
    EXPECT_EQ(std::string(net.GetHeader().GetId() ? net.GetHeader().GetId() : ""), defaultId);
    EXPECT_STREQ(net.GetHeader().GetName(), "Car check 2");
    EXPECT_GE(net.FindNode("A"), 0);
}

}  // namespace
