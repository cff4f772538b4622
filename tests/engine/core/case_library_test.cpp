// Cases: names and indices, evidence refusals, temporal entries, synchronisation with node changes,
// applying a case (checked against enumeration on random networks) and reading one back.

#include "core/case_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/belief_vector.h"
#include "definitions/disc_def.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "inference/bn_fixture.h"
#include "work_growth.h"

using namespace tolva_test;

namespace {

// Two three-outcome CPT nodes a -> b, and c with intervals [0,1), [1,2), [2,3].
struct Trio {
    QUV_network net;
    int a, b, c;
    Trio() {
        a = AddCpt(net, "a", 3, {}, {0.2, 0.3, 0.5});
        b = AddCpt(net, "b", 3, {a}, {0.1, 0.2, 0.7, 0.3, 0.3, 0.4, 0.6, 0.2, 0.2});
        c = AddCpt(net, "c", 3, {}, {0.3, 0.3, 0.4});
        auto& disc = dynamic_cast<QUV_discDef&>(DefOf(net, c));
        EXPECT_EQ(disc.SetIntervals({0.0, 1.0, 2.0, 3.0}, false), 0);
    }
};

std::vector<int> States(const QUV_case& cs, int node) {
    std::vector<int> out;
    const QUV_caseNodeEvidence* r = cs.GetRecord(cs.FindEvidence(node));
    if (r == nullptr) return out;
    for (const auto& e : r->entries) out.push_back(e.kind == QUV_CASE_STATE ? e.state : -100 - e.kind);
    return out;
}

}  // namespace

TEST(CaseLibrary, NamesAndIndices) {
    QUV_network net;
    ASSERT_NE(net.AddCase("one"), nullptr);
    ASSERT_NE(net.AddCase("two"), nullptr);
    EXPECT_EQ(net.AddCase(""), nullptr);
    EXPECT_EQ(net.AddCase("one"), nullptr);
    EXPECT_EQ(net.GetCaseCount(), 2);
    EXPECT_EQ(net.FindCase("One"), -1);  // exact, case-sensitive
    EXPECT_EQ(net.FindCase("two"), 1);
    QUV_case* one = net.GetCase(0);
    EXPECT_EQ(one->SetName("one"), 0);
    EXPECT_EQ(one->SetName("two"), -32);
    EXPECT_EQ(one->SetName(""), -30);
    EXPECT_EQ(one->GetName(), "one");
    EXPECT_EQ(one->GetCreated(), 0);
    EXPECT_EQ(one->GetDescription(), "");
    one->SetCreated(-(std::int64_t{1} << 40));
    EXPECT_EQ(one->GetCreated(), -(std::int64_t{1} << 40));
    EXPECT_EQ(net.GetCase(2), nullptr);
    EXPECT_EQ(net.GetCase(-1), nullptr);
    EXPECT_EQ(net.DeleteCase(2), -2);
    EXPECT_EQ(net.DeleteCase(0), 0);
    EXPECT_EQ(net.FindCase("two"), 0);
    EXPECT_EQ(net.GetCase("one"), nullptr);
    net.DeleteAllCases();
    EXPECT_EQ(net.GetCaseCount(), 0);
}

TEST(CaseLibrary, NamesStayFoundAfterRenamesDeletionsAndCopies) {
    QUV_network net;
    for (const char* name : {"a", "b", "c", "d", "e"}) ASSERT_NE(net.AddCase(name), nullptr);
    ASSERT_EQ(net.GetCase(2)->SetName("z"), 0);
    EXPECT_EQ(net.FindCase("c"), -1);
    EXPECT_EQ(net.FindCase("z"), 2);
    EXPECT_NE(net.AddCase("c"), nullptr);  // the old name is free again
    EXPECT_EQ(net.AddCase("z"), nullptr);
    ASSERT_EQ(net.DeleteCase(1), 0);  // b
    ASSERT_EQ(net.DeleteCase(0), 0);  // a
    EXPECT_EQ(net.FindCase("a"), -1);
    const std::vector<std::string> left = {"z", "d", "e", "c"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(net.FindCase(left[i]), i) << left[i];
        EXPECT_EQ(net.GetCase(left[i]), net.GetCase(i)) << left[i];
    }
    ASSERT_EQ(net.DeleteCase(3), 0);  // c, the last
    EXPECT_NE(net.AddCase("f"), nullptr);
    EXPECT_EQ(net.FindCase("f"), 3);
    QUV_network copy(net);
    ASSERT_EQ(copy.GetCase(1)->SetName("dd"), 0);
    EXPECT_EQ(copy.FindCase("dd"), 1);
    EXPECT_EQ(copy.FindCase("d"), -1);
    EXPECT_EQ(net.FindCase("d"), 1);  // the copy's names are its own
    EXPECT_EQ(net.FindCase("dd"), -1);
    net.DeleteAllCases();
    EXPECT_EQ(net.FindCase("z"), -1);
    EXPECT_NE(net.AddCase("z"), nullptr);
    EXPECT_EQ(net.FindCase("z"), 0);
}

// Adding a case checks its name against the others, and reading a file adds its cases one by one: each
// takes a lookup by name, not a scan of every name.
TEST(CaseLibrary, AddingFindingAndReadingCasesGrowLinearly) {
    auto names = [](int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back("case" + std::to_string(i));
        return out;
    };
    ExpectLinearGrowth(
        "add_case and find_case", 1000, {QUV_WORK_CASE_STEP},
        [&](int n) {
            QUV_network net;
            for (const std::string& name : names(n)) ASSERT_NE(net.AddCase(name), nullptr);
            for (int i = n - 1; i >= 0; i -= 2) ASSERT_EQ(net.FindCase("case" + std::to_string(i)), i);
        },
        [](int n) { return static_cast<long long>(n) + n / 2; }, 4);
    // After a deletion an index is found from a tree of prefix counts, in about log2(n) steps, as a
    // deletion notes itself there.
    ExpectLinearGrowth(
        "deleting from the front, then finding", 1000, {QUV_WORK_CASE_STEP},
        [&](int n) {
            QUV_network net;
            for (const std::string& name : names(n)) ASSERT_NE(net.AddCase(name), nullptr);
            for (int i = 0; i < n / 2; ++i) ASSERT_EQ(net.DeleteCase(0), 0);
            for (int i = n / 2; i < n; ++i) ASSERT_EQ(net.FindCase("case" + std::to_string(i)), i - n / 2);
        },
        [](int n) { return static_cast<long long>(n) + n / 2; }, 16);
    std::string texts[2];
    for (int size : {1000, 4000}) {
        QUV_network net;
        AddCpt(net, "a", 2, {}, {0.4, 0.6});
        for (const std::string& name : names(size)) {
            QUV_case* c = net.AddCase(name);
            ASSERT_NE(c, nullptr);
            ASSERT_EQ(c->AddEvidence(0, 1), 0);
        }
        ASSERT_EQ(net.WriteString(texts[size == 4000]), 0);
    }
    ExpectLinearGrowth(
        "reading a file of cases", 1000, {QUV_WORK_CASE_STEP},
        [&](int n) {
            QUV_network net;
            ASSERT_EQ(net.ReadString(texts[n == 4000].c_str()), 0);
            ASSERT_EQ(net.GetCaseCount(), n);
            EXPECT_EQ(net.FindCase("case" + std::to_string(n - 1)), n - 1);
        },
        [](int n) { return static_cast<long long>(n); }, 4);
}

// Deleting the oldest cases one by one by name, as by index: each deletion finds the case's index and
// notes the gap in steps that grow with the logarithm of the count, not with the cases after it. A name
// found after deletions, or a case renamed between them, costs the same.
TEST(CaseLibrary, DeletingByNameCostsWhatDeletingByIndexCosts) {
    auto filled = [](QUV_network& net, int n) {
        for (int i = 0; i < n; ++i) ASSERT_NE(net.AddCase("case" + std::to_string(i)), nullptr);
    };
    for (bool byName : {true, false}) {
        ExpectLinearGrowth(
            byName ? "deleting the oldest by name" : "deleting the oldest by index", 1000, {QUV_WORK_CASE_STEP},
            [&](int n) {
                QUV_network net;
                filled(net, n);
                for (int i = 0; i < n / 4; ++i) {
                    const std::string name = "case" + std::to_string(i);
                    const int index = byName ? net.FindCase(name) : 0;
                    ASSERT_EQ(index, 0);
                    ASSERT_EQ(net.DeleteCase(index), 0);
                    // A later case renamed and found between deletions.
                    QUV_case* later = net.GetCase(net.GetCaseCount() / 2);
                    const std::string other = later->GetName();
                    ASSERT_EQ(later->SetName(other + "x"), 0);
                    ASSERT_EQ(net.FindCase(other + "x"), net.GetCaseCount() / 2);
                    ASSERT_EQ(later->SetName(other), 0);
                }
            },
            [](int n) { return static_cast<long long>(n / 4); }, 24);
    }
}

// A deletion moves no other case: the oldest, the newest, one in the middle, every second one or cases
// drawn at random, by index or by name, each costs steps that grow with the logarithm of the count at
// most, and reading every case by its index after the deletions a few steps each. A list that closed
// the gap of each deletion by moving the cases after it (or before it) would count a step per case moved.
TEST(CaseLibrary, DeletingCasesAnywhereMovesNoOtherCase) {
    struct Pattern {
        const char* what;
        // The index to delete next, among count cases; the deletion's number i among all.
        int (*next)(int count, int i, std::mt19937& rng);
        bool byName;
    };
    const Pattern patterns[] = {
        {"the oldest by index", [](int, int, std::mt19937&) { return 0; }, false},
        {"the oldest by name", [](int, int, std::mt19937&) { return 0; }, true},
        {"the newest by index", [](int count, int, std::mt19937&) { return count - 1; }, false},
        {"the middle one by name", [](int count, int, std::mt19937&) { return count / 2; }, true},
        {"every second one by name", [](int count, int i, std::mt19937&) { return std::min(i, count - 1); }, true},
        {"drawn at random by index",
         [](int count, int, std::mt19937& rng) { return static_cast<int>(rng() % static_cast<unsigned>(count)); },
         false},
    };
    for (const Pattern& pattern : patterns) {
        ExpectLinearGrowth(
            std::string("deleting ") + pattern.what, 1000, {QUV_WORK_CASE_STEP},
            [&](int n) {
                std::mt19937 rng(76);
                QUV_network net;
                std::vector<std::string> model;
                for (int i = 0; i < n; ++i) {
                    model.push_back("case" + std::to_string(i));
                    ASSERT_NE(net.AddCase(model.back()), nullptr);
                }
                for (int i = 0; i < n / 2; ++i) {
                    const int at = pattern.next(static_cast<int>(model.size()), i, rng);
                    const int index = pattern.byName ? net.FindCase(model[at]) : at;
                    ASSERT_EQ(index, at) << model[at];
                    ASSERT_EQ(net.DeleteCase(index), 0);
                    model.erase(model.begin() + at);
                }
                for (int i = 0; i < static_cast<int>(model.size()); ++i) {
                    ASSERT_EQ(net.GetCase(i)->GetName(), model[i]) << pattern.what << " at " << i;
                }
            },
            // Each case added takes a step in the tree of prefix counts.
            [](int n) { return static_cast<long long>(n); }, 48);
    }
}

// A case of many records, targets or slices is filled, read from the network, read from a file and
// emptied in steps linear in what it holds: a node's record, a target and a slice's entry are found
// through an index or by halving, not by a scan of all of them, and slices given in order are appended.
TEST(CaseLibrary, ACaseOfManyRecordsTargetsOrSlicesCostsAFewStepsEach) {
    // n observed target nodes, and one plate node over n slices.
    auto build = [](QUV_network& net, int n) {
        for (int i = 0; i < n; ++i) {
            const int h = AddCpt(net, ("n" + std::to_string(i)).c_str(), 2, {}, {0.4, 0.6});
            ASSERT_EQ(ValOf(net, h).SetEvidence(i % 2), 0);
            ASSERT_EQ(net.SetTarget(h, true), 0);
        }
        const int plate = AddCpt(net, "p", 2, {}, {0.4, 0.6});
        ASSERT_EQ(net.SetTemporalType(plate, QUV_PLATE), 0);
        ASSERT_EQ(net.SetSliceCount(n), 0);
    };
    struct Fill {
        const char* what;
        void (*run)(QUV_network& net, int n);
    };
    const Fill fills[] = {
        {"reading the network's evidence and targets",
         [](QUV_network& net, int n) {
             QUV_case& cs = *net.AddCase("c");
             cs.ReadFromNetwork();
             ASSERT_EQ(cs.GetEvidenceCount(), n);
             ASSERT_EQ(cs.GetTargetCount(), n);
         }},
        {"adding records and targets one by one",
         [](QUV_network& net, int n) {
             QUV_case& cs = *net.AddCase("c");
             for (int h = 0; h < n; ++h) {
                 ASSERT_EQ(cs.AddEvidence(h, 1), 0);
                 ASSERT_EQ(cs.AddTarget(h), 0);
             }
             ASSERT_EQ(cs.AddEvidence(n - 1, 0), -32);
             ASSERT_EQ(cs.SetEvidence(n / 2, 0), 0);
             ASSERT_EQ(cs.FindEvidence(n / 2), n / 2);
         }},
        {"a file's case read back",
         [](QUV_network& net, int n) {
             net.AddCase("c")->ReadFromNetwork();
             std::string text;
             ASSERT_EQ(net.WriteString(text), 0);
             QUV_network back;
             ASSERT_EQ(back.ReadString(text.c_str()), 0);
             ASSERT_EQ(back.GetCase(0)->GetEvidenceCount(), n);
         }},
        {"deleting the nodes from the last",
         [](QUV_network& net, int n) {
             net.AddCase("c")->ReadFromNetwork();
             for (int h = n - 1; h >= 0; --h) ASSERT_EQ(net.DeleteNode(h), 0);
             ASSERT_EQ(net.GetCase(0)->GetEvidenceCount(), 0);
             ASSERT_EQ(net.GetCase(0)->GetTargetCount(), 0);
         }},
        {"slices added in order",
         [](QUV_network& net, int n) {
             QUV_case& cs = *net.AddCase("c");
             for (int slice = 0; slice < n; ++slice) ASSERT_EQ(cs.AddTemporalEvidence(n, slice, slice % 2), 0);
             ASSERT_EQ(cs.GetRecord(0)->entries.size(), static_cast<size_t>(n));
         }},
        {"slices of two kinds set at once",
         [](QUV_network& net, int n) {
             QUV_temporalDiscreteList states;
             QUV_temporalVirtualList likelihoods;
             for (int slice = 0; slice < n; ++slice) {
                 if (slice % 2) {
                     states.emplace_back(slice, 1);
                 } else {
                     likelihoods.emplace_back(slice, std::vector<double>{0.5, 1.0});
                 }
             }
             QUV_case& cs = *net.AddCase("c");
             ASSERT_EQ(cs.SetTemporalEvidence(n, states, {}, likelihoods), 0);
             const auto& entries = cs.GetRecord(0)->entries;
             ASSERT_EQ(entries.size(), static_cast<size_t>(n));
             ASSERT_EQ(entries[n - 1].slice, n - 1);
             ASSERT_EQ(entries[n - 2].kind, n % 2 ? QUV_CASE_STATE : QUV_CASE_VIRTUAL);
         }},
    };
    for (const Fill& fill : fills) {
        ExpectLinearGrowth(
            fill.what, 1000, {QUV_WORK_CASE_STEP},
            [&](int n) {
                QUV_network net;
                build(net, n);
                QUV_resetWorkCounts();
                fill.run(net, n);
            },
            // Each record, target or slice is looked for, or placed, once at least.
            [](int n) { return static_cast<long long>(n); }, 12);
    }
}

// A case's records and targets are found where they are through any sequence of additions, removals
// of any record, nodes deleted, targets set with repeats and the network's state read, past the count
// at which they are found through an index and back below it.
TEST(CaseLibrary, RecordsAndTargetsAreFoundThroughRandomEdits) {
    std::mt19937 rng(76);
    QUV_network net;
    std::vector<int> live;
    for (int i = 0; i < 60; ++i) live.push_back(AddCpt(net, ("n" + std::to_string(i)).c_str(), 2, {}, {0.5, 0.5}));
    QUV_case& cs = *net.AddCase("c");
    std::vector<int> records;  // the nodes of the records, in record order
    std::vector<int> targets;
    auto pick = [&](const std::vector<int>& from) { return from[rng() % from.size()]; };
    for (int step = 0; step < 4000; ++step) {
        const int kind = static_cast<int>(rng() % 100);
        if (kind < 40 && !live.empty()) {
            const int node = pick(live);
            const bool had = std::find(records.begin(), records.end(), node) != records.end();
            ASSERT_EQ(cs.AddEvidence(node, static_cast<int>(rng() % 2)), had ? -32 : 0);
            if (!had) records.push_back(node);
        } else if (kind < 55 && !records.empty()) {
            // The last record, the first or any other.
            const std::size_t end = rng() % 3;
            const std::size_t at = end == 0 ? records.size() - 1 : end == 1 ? 0 : rng() % records.size();
            ASSERT_EQ(cs.DeleteEvidence(static_cast<int>(at)), 0);
            records.erase(records.begin() + static_cast<long>(at));
        } else if (kind < 70 && !live.empty()) {
            const int node = pick(live);
            ASSERT_EQ(cs.AddTarget(node), 0);
            if (std::find(targets.begin(), targets.end(), node) == targets.end()) targets.push_back(node);
        } else if (kind < 74 && !live.empty()) {
            std::vector<int> list;
            for (std::size_t k = rng() % 40; k > 0; --k) list.push_back(pick(live));
            ASSERT_EQ(cs.SetTargets(list), 0);
            targets = list;
        } else if (kind < 80 && live.size() > 2) {
            // A node deleted, mostly the last added: its record and every listing of it as a target go.
            const std::size_t at = rng() % 2 ? live.size() - 1 : rng() % live.size();
            const int node = live[at];
            ASSERT_EQ(net.DeleteNode(node), 0);
            live.erase(live.begin() + static_cast<long>(at));
            records.erase(std::remove(records.begin(), records.end(), node), records.end());
            targets.erase(std::remove(targets.begin(), targets.end(), node), targets.end());
        } else if (kind < 83) {
            net.ClearAllEvidence();
            net.ClearAllTargets();
            records.clear();
            targets.clear();
            // Read in the order of the handles, which new nodes may take from deleted ones.
            std::vector<int> byHandle = live;
            std::sort(byHandle.begin(), byHandle.end());
            for (int node : byHandle) {
                if (rng() % 3 == 0) {
                    ASSERT_EQ(ValOf(net, node).SetEvidence(0), 0);
                    records.push_back(node);
                }
                if (rng() % 3 == 0) {
                    ASSERT_EQ(net.SetTarget(node, true), 0);
                    targets.push_back(node);
                }
            }
            cs.ReadFromNetwork();
        } else if (kind < 86) {
            // New nodes, to be found in records again.
            for (int k = 0; k < 5; ++k) {
                live.push_back(AddCpt(net, ("m" + std::to_string(step) + "_" + std::to_string(k)).c_str(), 2, {},
                                      {0.5, 0.5}));
            }
        }
        ASSERT_EQ(cs.GetEvidenceCount(), static_cast<int>(records.size())) << "step " << step;
        for (std::size_t i = 0; i < records.size(); ++i) {
            ASSERT_EQ(cs.GetEvidenceNode(static_cast<int>(i)), records[i]) << "step " << step;
            ASSERT_EQ(cs.FindEvidence(records[i]), static_cast<int>(i)) << "step " << step;
        }
        ASSERT_EQ(cs.GetTargets(), targets) << "step " << step;
        for (int node : live) {
            const bool recorded = std::find(records.begin(), records.end(), node) != records.end();
            if (!recorded) {
                ASSERT_EQ(cs.FindEvidence(node), -4) << "step " << step;
            }
            ASSERT_EQ(cs.IsTarget(node), std::find(targets.begin(), targets.end(), node) != targets.end())
                << "step " << step;
        }
    }
}

// The index found by name is the case's place in the list, and the case of an index the one at that
// place, through any sequence of additions, deletions by index and by name (the first, the last or any
// other), renames, copies and clearing.
TEST(CaseLibrary, NamesFindTheirIndexThroughRandomEdits) {
    std::mt19937 rng(72);
    QUV_network net;
    std::vector<std::string> model;
    int serial = 0;
    // Deletions at either end, where the list moves its front or gives up its end, and anywhere else.
    auto deletedAt = [&] {
        const std::size_t end = rng() % 3;
        return end == 0 ? 0 : end == 1 ? model.size() - 1 : rng() % model.size();
    };
    for (int step = 0; step < 6000; ++step) {
        const int kind = static_cast<int>(rng() % 100);
        if (kind < 45 || model.empty()) {
            const std::string name = "c" + std::to_string(serial++);
            ASSERT_NE(net.AddCase(name), nullptr);
            model.push_back(name);
        } else if (kind < 65) {
            const std::size_t at = deletedAt();
            ASSERT_EQ(net.DeleteCase(static_cast<int>(at)), 0);
            model.erase(model.begin() + static_cast<long>(at));
        } else if (kind < 85) {
            const std::size_t at = deletedAt();
            const int index = net.FindCase(model[at]);
            ASSERT_EQ(index, static_cast<int>(at)) << model[at] << " at step " << step;
            ASSERT_EQ(net.DeleteCase(index), 0);
            model.erase(model.begin() + static_cast<long>(at));
        } else if (kind < 95) {
            const std::size_t at = rng() % model.size();
            const std::string name = "r" + std::to_string(serial++);
            ASSERT_EQ(net.GetCase(static_cast<int>(at))->SetName(name), 0);
            model[at] = name;
        } else if (kind < 98) {
            QUV_network copy(net);
            for (std::size_t i = 0; i < model.size(); i += 7) {
                ASSERT_EQ(copy.FindCase(model[i]), static_cast<int>(i));
            }
        } else if (kind < 99) {
            net.DeleteAllCases();
            model.clear();
        }
        for (std::size_t i = step % 5; i < model.size(); i += 5) {
            ASSERT_EQ(net.FindCase(model[i]), static_cast<int>(i)) << model[i] << " at step " << step;
            ASSERT_EQ(net.GetCase(static_cast<int>(i))->GetName(), model[i]) << i << " at step " << step;
        }
        ASSERT_EQ(net.GetCaseCount(), static_cast<int>(model.size()));
        ASSERT_EQ(net.GetCase(static_cast<int>(model.size())), nullptr);
    }
}

TEST(CaseLibrary, EvidenceRefusalsChangeNothing) {
    Trio t;
    QUV_case& cs = *t.net.AddCase("c");
    ASSERT_EQ(cs.AddEvidence(t.a, 1), 0);
    struct Row {
        const char* what;
        int code;
        int (*call)(QUV_case&, Trio&);
    };
    const Row rows[] = {
        {"bad handle", -2, [](QUV_case& c, Trio&) { return c.AddEvidence(99, 0); }},
        {"record exists, other kind", -32, [](QUV_case& c, Trio& t) { return c.AddEvidence(t.a, std::vector<double>{1, 1, 1}); }},
        {"state out of range", -2, [](QUV_case& c, Trio& t) { return c.AddEvidence(t.b, 3); }},
        {"negative state", -2, [](QUV_case& c, Trio& t) { return c.SetEvidence(t.a, -1); }},
        {"value without intervals", -51, [](QUV_case& c, Trio& t) { return c.AddEvidence(t.b, 0.5); }},
        {"value without intervals on record", -51, [](QUV_case& c, Trio& t) { return c.SetEvidence(t.a, 0.5); }},
        {"short likelihoods", -51, [](QUV_case& c, Trio& t) { return c.AddEvidence(t.b, std::vector<double>{1, 1}); }},
        // What the node's value refuses, the case refuses when it is stored.
        {"negative likelihood", -4, [](QUV_case& c, Trio& t) { return c.SetEvidence(t.a, std::vector<double>{-0.1, 0.5, 0.6}); }},
        {"likelihood above 1", -4, [](QUV_case& c, Trio& t) { return c.SetEvidence(t.a, std::vector<double>{0.5, 1.5, 0}); }},
        {"likelihood NaN", -4, [](QUV_case& c, Trio& t) { return c.AddEvidence(t.b, std::vector<double>{NAN, 1, 1}); }},
        {"likelihood infinite", -4, [](QUV_case& c, Trio& t) { return c.AddEvidence(t.b, std::vector<double>{INFINITY, 1, 1}); }},
        {"likelihoods all 0", -3, [](QUV_case& c, Trio& t) { return c.AddEvidence(t.b, std::vector<double>{0, 0, 0}); }},
        {"value NaN", -4, [](QUV_case& c, Trio& t) { return c.AddEvidence(t.c, double{NAN}); }},
        {"value infinite", -4, [](QUV_case& c, Trio& t) { return c.AddEvidence(t.c, -double{INFINITY}); }},
        {"value in no interval", -2, [](QUV_case& c, Trio& t) { return c.AddEvidence(t.c, 7.0); }},
        {"targets naming no node", -2, [](QUV_case& c, Trio& t) { return c.SetTargets({t.b, 99}); }},
        {"temporal on non-plate", -51, [](QUV_case& c, Trio& t) { return c.AddTemporalEvidence(t.b, 1, 0); }},
        {"temporal lists on non-plate", -51,
         [](QUV_case& c, Trio& t) { return c.SetTemporalEvidence(t.b, {{0, 1}}, {}, {}); }},
        {"delete out of range", -2, [](QUV_case& c, Trio&) { return c.DeleteEvidence(1); }},
        {"target bad handle", -2, [](QUV_case& c, Trio&) { return c.AddTarget(-1); }},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.call(cs, t), r.code) << r.what;
        EXPECT_EQ(cs.GetEvidenceCount(), 1) << r.what;
        EXPECT_EQ(States(cs, t.a), std::vector<int>{1}) << r.what;
        EXPECT_EQ(cs.GetTargetCount(), 0) << r.what;
    }
    EXPECT_EQ(cs.AddEvidence(t.c, 2.5), 0);  // a node with intervals takes a value
    EXPECT_EQ(cs.SetEvidence(t.a, std::vector<double>{0.1, 0.2, 0.7}), 0);  // overwrites the record
    int node = -1;
    int state = -1;
    double value = 0;
    std::vector<double> v;
    EXPECT_EQ(cs.GetEvidence(0, node, state), -51);
    ASSERT_EQ(cs.GetEvidence(0, node, v), 0);
    EXPECT_EQ(node, t.a);
    EXPECT_EQ(v, (std::vector<double>{0.1, 0.2, 0.7}));
    ASSERT_EQ(cs.GetEvidence(1, node, value), 0);
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(cs.GetEvidence(2, node, value), -2);
    EXPECT_EQ(cs.FindEvidence(t.b), -4);
    EXPECT_TRUE(cs.HasValueEvidence(t.c, 0));
    EXPECT_FALSE(cs.HasStateEvidence(t.c, 0));
}

TEST(CaseLibrary, TemporalEntriesStaySortedBySlice) {
    Trio t;
    ASSERT_EQ(t.net.SetTemporalType(t.b, QUV_PLATE), 0);
    QUV_case& cs = *t.net.AddCase("c");
    ASSERT_EQ(cs.AddTemporalEvidence(t.b, 3, 0), 0);
    ASSERT_EQ(cs.AddTemporalEvidence(t.b, 1, 1), 0);
    ASSERT_EQ(cs.AddTemporalEvidence(t.b, 3, 2), 0);
    EXPECT_EQ(cs.AddTemporalEvidence(t.b, -1, 0), -2);  // a negative slice is refused
    EXPECT_EQ(cs.AddTemporalEvidence(t.b, 2, 5), -2);
    EXPECT_EQ(cs.AddTemporalEvidence(t.b, 2, 0.5), -51);
    const auto& entries = cs.GetRecord(0)->entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].slice, 1);
    EXPECT_EQ(entries[1].slice, 3);
    EXPECT_EQ(entries[1].state, 2);
    int node = -1, state = -1;
    EXPECT_EQ(cs.GetEvidence(0, node, state), -3);  // no slice-0 entry

    const std::vector<double> like = {0.5, 0.25, 0.25};
    EXPECT_EQ(cs.SetTemporalEvidence(t.b, {}, {}, {}), -3);
    EXPECT_EQ(cs.SetTemporalEvidence(t.b, {{-1, 0}}, {}, {}), -2);
    EXPECT_EQ(entries.size(), 2u);  // refusals keep the entries
    ASSERT_EQ(cs.SetTemporalEvidence(t.b, {{2, 1}}, {}, {{0, like}}), 0);
    QUV_temporalDiscreteList states;
    QUV_temporalContinuousList values;
    QUV_temporalVirtualList virt;
    ASSERT_EQ(cs.GetTemporalEvidence(0, node, states, values, virt), 0);
    EXPECT_EQ(states, (QUV_temporalDiscreteList{{2, 1}}));
    EXPECT_TRUE(values.empty());
    ASSERT_EQ(virt.size(), 1u);
    EXPECT_EQ(virt[0].first, 0);
    EXPECT_EQ(cs.GetRecord(0)->entries[0].kind, QUV_CASE_VIRTUAL);
    EXPECT_EQ(cs.GetRecord(0)->entries[1].slice, 2);

    // Leaving the plate keeps only a leading slice-0 entry.
    ASSERT_EQ(t.net.SetTemporalType(t.b, QUV_CONTEMPORAL), 0);
    ASSERT_EQ(cs.GetRecord(0)->entries.size(), 1u);
    std::vector<double> got;
    ASSERT_EQ(cs.GetEvidence(0, node, got), 0);
    EXPECT_EQ(got, like);
    EXPECT_EQ(cs.GetTemporalEvidence(0, node, states, values, virt), -51);
}

TEST(CaseLibrary, SyncFollowsOutcomeEditsAndDeletion) {
    for (int flag : {1, 0, 2}) {
        Trio t;
        t.net.SetCaseSync(flag);
        QUV_case& cs = *t.net.AddCase("c");
        QUV_case& other = *t.net.AddCase("d");
        ASSERT_EQ(cs.AddEvidence(t.a, 1), 0);
        ASSERT_EQ(cs.AddEvidence(t.b, std::vector<double>{0.1, 0.2, 0.7}), 0);
        ASSERT_EQ(other.AddEvidence(t.a, 0), 0);
        cs.SetTargets({t.c, t.a, t.c});
        auto& defA = dynamic_cast<QUV_discDef&>(DefOf(t.net, t.a));
        auto& defB = dynamic_cast<QUV_discDef&>(DefOf(t.net, t.b));
        ASSERT_EQ(defA.InsertOutcome(0, "x"), 0);
        ASSERT_EQ(defB.InsertOutcome(1, "y"), 0);
        const bool on = flag == 1;
        EXPECT_EQ(States(cs, t.a), std::vector<int>{on ? 2 : 1}) << flag;
        EXPECT_EQ(cs.GetRecord(1)->entries[0].virtualEvidence,
                  on ? std::vector<double>({0.1, 0.0, 0.2, 0.7}) : std::vector<double>({0.1, 0.2, 0.7}));
        QUV_intArray order;
        for (int k : {3, 2, 1, 0}) order.Add(k);
        ASSERT_EQ(defB.ReorderOutcomes(order), 0);
        if (on) {
            EXPECT_EQ(cs.GetRecord(1)->entries[0].virtualEvidence, std::vector<double>({0.7, 0.2, 0.0, 0.1}));
        }
        // Deleting the outcome a stored state names removes that record, in that case only.
        ASSERT_EQ(defA.DeleteOutcome(on ? 2 : 1), 0);
        EXPECT_EQ(States(cs, t.a), on ? std::vector<int>{} : std::vector<int>{1}) << flag;
        EXPECT_EQ(States(other, t.a), std::vector<int>{on ? 1 : 0}) << flag;
        ASSERT_EQ(t.net.DeleteNode(t.c), 0);
        EXPECT_EQ(cs.GetTargets(), on ? std::vector<int>{t.a} : std::vector<int>({t.c, t.a, t.c})) << flag;
        ASSERT_EQ(t.net.DeleteNode(t.b), 0);
        EXPECT_EQ(cs.FindEvidence(t.b) >= 0, !on) << flag;
    }
}

// A case keeps likelihoods as the node's value keeps them, entered by either setter and after an
// outcome goes: divided by their sum, so that a case and the network it was read from give the same
// numbers back.
TEST(CaseLibrary, LikelihoodsAreKeptAsTheNodeKeepsThem) {
    Trio t;
    QUV_case& cs = *t.net.AddCase("c");
    QUV_nodeVal& value = ValOf(t.net, t.b);
    auto caseHolds = [&] {
        int node = -1;
        std::vector<double> held;
        EXPECT_EQ(cs.GetEvidence(cs.FindEvidence(t.b), node, held), 0);
        return held;
    };
    auto nodeHolds = [&] {
        std::vector<double> held;
        EXPECT_EQ(value.GetVirtualEvidence(held), 0);
        return held;
    };
    ASSERT_EQ(cs.AddEvidence(t.b, std::vector<double>{0.6, 0.3, 0.3}), 0);
    EXPECT_EQ(caseHolds(), (std::vector<double>{0.5, 0.25, 0.25}));
    const std::vector<double> given{0.2, 0.2, 0.4};
    ASSERT_EQ(cs.SetEvidence(t.b, given), 0);
    ASSERT_EQ(value.SetVirtualEvidence(given), 0);
    EXPECT_EQ(caseHolds(), (std::vector<double>{0.25, 0.25, 0.5}));
    EXPECT_EQ(caseHolds(), nodeHolds());
    ASSERT_EQ(dynamic_cast<QUV_discDef&>(DefOf(t.net, t.b)).DeleteOutcome(2), 0);
    EXPECT_EQ(caseHolds(), (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(caseHolds(), nodeHolds());
}

// Through a change of kind a case keeps every entry the new kind can take; each one it drops is logged
// with the reason.
TEST(CaseLibrary, SyncFollowsKindChanges) {
    struct Row {
        int node;  // 0 a (an outcome), 1 b (likelihoods), 2 c (a value, intervals)
        int kind;
        const char* dropped;  // the log entry, or null when the entry is kept
    };
    const Row rows[] = {
        {0, QUV_TYPE_NOISY_MAX, nullptr},
        {0, QUV_TYPE_TRUTHTABLE, nullptr},
        {0, QUV_TYPE_LIST, nullptr},
        {0, QUV_TYPE_TABLE,
         "Case 'c': the outcome 1 of node 'a' is dropped: node 'a' is a UTILITY node, which takes no outcome "
         "evidence"},
        {0, QUV_TYPE_EQUATION,
         "Case 'c': the outcome 1 of node 'a' is dropped: node 'a' is an EQUATION node, which takes a "
         "continuous value, not an outcome"},
        {1, QUV_TYPE_TRUTHTABLE, nullptr},
        {1, QUV_TYPE_LIST,
         "Case 'c': the likelihoods of node 'b' are dropped: node 'b' is a DECISION node, which takes no likelihoods"},
        {2, QUV_TYPE_TRUTHTABLE, nullptr},
        {2, QUV_TYPE_EQUATION, nullptr},
    };
    for (const Row& r : rows) {
        Trio t;
        QUV_case& cs = *t.net.AddCase("c");
        ASSERT_EQ(cs.AddEvidence(t.a, 1), 0);
        ASSERT_EQ(cs.AddEvidence(t.b, std::vector<double>{0.1, 0.2, 0.7}), 0);
        ASSERT_EQ(cs.AddEvidence(t.c, 1.5), 0);
        const int node = r.node == 0 ? t.a : r.node == 1 ? t.b : t.c;
        const QUV_caseNodeEvidence before = *cs.GetRecord(r.node);
        t.net.GetLogger().Clear();
        ASSERT_EQ(t.net.GetNode(node)->ChangeType(r.kind), 0) << r.node << " " << r.kind;
        EXPECT_EQ(cs.GetEvidenceCount(), r.dropped ? 2 : 3) << r.node << " " << r.kind;
        if (r.dropped) {
            EXPECT_EQ(cs.FindEvidence(node), -4);
            const QUV_logger& log = t.net.GetLogger();
            ASSERT_GE(log.GetNumberOfEntries(), 1);
            EXPECT_STREQ(log.GetMessage(log.GetNumberOfEntries() - 1), r.dropped);
        } else {
            const QUV_caseNodeEvidence* after = cs.GetRecord(cs.FindEvidence(node));
            ASSERT_NE(after, nullptr);
            ASSERT_EQ(after->entries.size(), 1u);
            EXPECT_EQ(after->entries[0].kind, before.entries[0].kind);
            EXPECT_EQ(after->entries[0].state, before.entries[0].state);
            EXPECT_EQ(after->entries[0].value, before.entries[0].value);
            EXPECT_EQ(after->entries[0].virtualEvidence, before.entries[0].virtualEvidence);
        }
    }
}

// The slices a network loses go from its cases as from its own evidence, each said in the log; with
// synchronisation off the case keeps them, and applying it refuses them by name.
TEST(CaseLibrary, SliceCountDropsLaterSlices) {
    for (int flag : {1, 0}) {
        Trio t;
        t.net.SetCaseSync(flag);
        ASSERT_EQ(t.net.SetTemporalType(t.b, QUV_PLATE), 0);
        ASSERT_EQ(t.net.SetSliceCount(5), 0);
        QUV_case& cs = *t.net.AddCase("c");
        ASSERT_EQ(cs.AddTemporalEvidence(t.b, 1, 0), 0);
        ASSERT_EQ(cs.AddTemporalEvidence(t.b, 4, 2), 0);
        EXPECT_EQ(cs.AddTemporalEvidence(t.b, 5, 0), -2);  // past the slices
        ASSERT_EQ(ValOf(t.net, t.b).SetTemporalEvidence(4, 1), 0);
        t.net.GetLogger().Clear();
        ASSERT_EQ(t.net.SetSliceCount(3), 0);
        const QUV_logger& log = t.net.GetLogger();
        ASSERT_EQ(log.GetNumberOfEntries(), flag == 1 ? 2 : 1);
        EXPECT_STREQ(log.GetMessage(0), "Evidence of node 'b' in slice 4 is dropped: the network has 3 slices now");
        ASSERT_EQ(cs.GetRecord(0)->entries.size(), flag == 1 ? 1u : 2u);
        t.net.GetLogger().Clear();
        EXPECT_EQ(cs.ApplyToNetwork(), flag == 1 ? 0 : -2);
        EXPECT_EQ(ValOf(t.net, t.b).GetTemporalEvidence(1), 0);
        if (flag == 0) {
            EXPECT_STREQ(log.GetMessage(log.GetNumberOfEntries() - 1),
                         "Case 'c': the outcome 'State2' in slice 4 of node 'b' could not be restored (code -2): slice "
                         "4 of node 'b' is past the network's 3 slices; the rest of the case is applied");
        }
        ASSERT_EQ(t.net.SetSliceCount(5), 0);
        EXPECT_LT(ValOf(t.net, t.b).GetTemporalEvidence(4), 0);
    }
}

// On random networks an applied case leaves exactly its evidence and targets, and the beliefs after
// updating equal enumeration.
TEST(CaseLibrary, ApplyMatchesEnumeration) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 25; ++trial) {
        QUV_network net;
        MakeRandomNetwork(net, rng, 6, 2, 0.0);
        // Earlier evidence and targets that the case must clear.
        ASSERT_EQ(ValOf(net, 5).SetEvidence(0), 0);
        ASSERT_EQ(net.SetTarget(4, true), 0);
        QUV_case& cs = *net.AddCase("c");
        std::vector<int> expect(6, -1);
        for (int h = 0; h < 5; ++h) {
            if (rng() % 2 == 0) continue;
            expect[h] = static_cast<int>(rng() % DefOf(net, h).GetNumberOfOutcomes());
            ASSERT_EQ(cs.AddEvidence(h, expect[h]), 0);
        }
        ASSERT_EQ(cs.SetTargets({1, 2}), 0);
        cs.ApplyToNetwork();
        for (int h = 0; h < 6; ++h) {
            const QUV_nodeVal& v = ValOf(net, h);
            EXPECT_EQ(v.IsFlagSet(QUV_VALUE_EVIDENCE) ? v.GetEvidence() : -1, expect[h]) << trial << " " << h;
        }
        EXPECT_EQ(net.GetTargetCount(), 2);
        EXPECT_TRUE(net.IsTarget(1) && net.IsTarget(2));
        const BruteForce oracle = Enumerate(net);
        if (oracle.probEvidence <= 0.0) continue;
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        for (int h : {1, 2}) {
            const auto beliefs = BeliefsOf(net, h);
            for (size_t k = 0; k < beliefs.size(); ++k) EXPECT_NEAR(beliefs[k], oracle.posterior[h][k], 1e-12);
        }
    }
}

TEST(CaseLibrary, ReadFromNetworkKeepsTextsAndReadsEveryKind) {
    Trio t;
    const int d = AddCpt(t.net, "d", 2, {}, {0.5, 0.5});
    QUV_case& cs = *t.net.AddCase("c");
    cs.SetDescription("why");
    cs.SetCategory("cat");
    cs.SetLastModified(7);
    ASSERT_EQ(cs.AddEvidence(d, 1), 0);  // replaced by the read
    cs.SetTargets({d, d});
    ASSERT_EQ(ValOf(t.net, t.a).SetEvidence(2), 0);
    ASSERT_EQ(ValOf(t.net, t.b).SetVirtualEvidence({0.2, 0.3, 0.5}), 0);
    ASSERT_EQ(ValOf(t.net, t.c).SetContEvidence(1.25), 0);
    ASSERT_EQ(t.net.SetTarget(t.b, true), 0);
    cs.ReadFromNetwork();
    EXPECT_EQ(cs.GetDescription(), "why");
    EXPECT_EQ(cs.GetCategory(), "cat");
    EXPECT_EQ(cs.GetLastModified(), 7);
    EXPECT_EQ(cs.GetTargets(), std::vector<int>{t.b});
    ASSERT_EQ(cs.GetEvidenceCount(), 3);
    EXPECT_TRUE(cs.HasStateEvidence(t.a, 0));
    EXPECT_TRUE(cs.HasValueEvidence(t.c, 0));
    int node;
    std::vector<double> v;
    ASSERT_EQ(cs.GetEvidence(cs.FindEvidence(t.b), node, v), 0);
    EXPECT_EQ(v, (std::vector<double>{0.2, 0.3, 0.5}));

    // Applying it to a cleared network restores the same three kinds.
    t.net.ClearAllEvidence();
    t.net.ClearAllTargets();
    cs.ApplyToNetwork();
    EXPECT_EQ(ValOf(t.net, t.a).GetEvidence(), 2);
    double value = 0;
    ASSERT_EQ(ValOf(t.net, t.c).GetContEvidence(value), 0);
    EXPECT_EQ(value, 1.25);
    EXPECT_TRUE(ValOf(t.net, t.b).IsFlagSet(QUV_VALUE_VIRTUAL));
    EXPECT_TRUE(t.net.IsTarget(t.b));
}

TEST(CaseLibrary, CopiesCarryCasesUnlessAskedNot) {
    Trio t;
    QUV_case& cs = *t.net.AddCase("c");
    ASSERT_EQ(cs.AddEvidence(t.a, 2), 0);
    cs.SetCreated(1);
    t.net.SetCaseSync(0);
    QUV_network copy(t.net);
    ASSERT_EQ(copy.GetCaseCount(), 1);
    EXPECT_EQ(copy.IsCaseSyncEnabled(), 0);
    QUV_case& cc = *copy.GetCase(0);
    EXPECT_EQ(cc.GetCreated(), 1);
    EXPECT_EQ(States(cc, t.a), std::vector<int>{2});
    ASSERT_EQ(cc.SetName("other"), 0);  // the copy's cases are its own
    EXPECT_EQ(cs.GetName(), "c");
    QUV_network bare(t.net, QUV_COPY_NO_CASES);
    EXPECT_EQ(bare.GetCaseCount(), 0);
    EXPECT_EQ(bare.IsCaseSyncEnabled(), 1);
}

// A control read into a case stays a control: applied, it cuts the node from its causes again, where
// an observation would tell about them. The child C is declared before B, so that its observation comes
// first in the case: applied in record order it would refuse B's control.
TEST(CaseLibrary, ControlsStayControls) {
    struct Row {
        const char* what;
        std::vector<double> table;  // B | A
        int control;                // the outcome of B set from outside
    };
    const Row rows[] = {
        {"an outcome the table allows", {0.9, 0.1, 0.2, 0.8}, 1},
        {"an outcome the table rules out", {1.0, 0.0, 1.0, 0.0}, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        QUV_network net;
        const int c = AddCpt(net, "C", 2, {}, {0.5, 0.5});
        const int a = AddCpt(net, "A", 2, {}, {0.4, 0.6});
        const int b = AddCpt(net, "B", 2, {a}, r.table);
        ASSERT_EQ(net.AddArc(b, c), 0);
        auto& beliefs = dynamic_cast<QUV_beliefVector&>(ValOf(net, b));
        ASSERT_EQ(beliefs.SetControlledValue(r.control), 0);
        ASSERT_EQ(ValOf(net, c).SetEvidence(0), 0);
        QUV_case& cs = *net.AddCase("k");
        cs.ReadFromNetwork();
        EXPECT_TRUE(cs.IsControlled(b, 0));
        EXPECT_FALSE(cs.IsControlled(c, 0));
        EXPECT_TRUE(cs.HasStateEvidence(b, 0));

        ASSERT_EQ(net.ClearAllEvidence(), 0);
        net.GetLogger().Clear();
        EXPECT_EQ(cs.ApplyToNetwork(), 0) << net.GetLogger().GetLastMessage();
        EXPECT_TRUE(ValOf(net, b).IsControlled());
        EXPECT_EQ(ValOf(net, b).GetEvidence(), r.control);
        EXPECT_EQ(ValOf(net, c).GetEvidence(), 0);
        EXPECT_FALSE(ValOf(net, c).IsControlled());
        // The cut leaves A its prior.
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        EXPECT_NEAR(ValOf(net, a).GetMatrix()->ValueAt(0), 0.4, 1e-12);

        // Setting the outcome as evidence makes it an observation again.
        ASSERT_EQ(cs.SetEvidence(b, r.control), 0);
        EXPECT_FALSE(cs.IsControlled(b, 0));
    }
}

// Only a state entry of slice 0, of a node whose value can be controlled, becomes a control; a refusal
// names the node and leaves the entry as it was.
TEST(CaseLibrary, MarkControlledRefusals) {
    Trio t;
    const int d = t.net.AddNode(QUV_TYPE_LIST, "d");
    QUV_case& cs = *t.net.AddCase("k");
    ASSERT_EQ(cs.AddEvidence(t.a, 1), 0);
    ASSERT_EQ(cs.AddEvidence(t.c, 0.5), 0);
    ASSERT_EQ(cs.AddEvidence(d, 0), 0);
    struct Row {
        const char* what;
        int node, slice, code;
        const char* message;
    } rows[] = {
        {"no record", t.b, 0, -4, "Case 'k': node 'b' has no outcome in slice 0 to control"},
        {"a value", t.c, 0, -4, "Case 'k': node 'c' has no outcome in slice 0 to control"},
        {"another slice", t.a, 2, -4, "Case 'k': node 'a' has no outcome in slice 2 to control"},
        {"a decision", d, 0, -51,
         "Case 'k': node 'd' is no discrete chance node, which alone can be controlled"},
    };
    for (const Row& r : rows) {
        t.net.GetLogger().Clear();
        EXPECT_EQ(cs.MarkControlled(r.node, r.slice), r.code) << r.what;
        EXPECT_STREQ(t.net.GetLogger().GetLastMessage(), r.message) << r.what;
        EXPECT_FALSE(cs.IsControlled(r.node, 0)) << r.what;
    }
    EXPECT_EQ(cs.MarkControlled(t.a, 0), 0);
    EXPECT_TRUE(cs.IsControlled(t.a, 0));
}

// An entry the network refuses is skipped, the rest applied, and the application says so: the node's
// own reason, then which entry of which case was not restored.
TEST(CaseLibrary, ApplyNamesTheEntriesItCannotRestore) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {1.0, 0.0});
    const int b = AddCpt(net, "B", 2, {}, {0.5, 0.5});
    QUV_case& cs = *net.AddCase("k");
    ASSERT_EQ(cs.AddEvidence(a, 1), 0);  // impossible: A is State0 for sure
    ASSERT_EQ(cs.AddEvidence(b, std::vector<double>{0.2, 0.8}), 0);
    cs.SetTargets({b});
    net.GetLogger().Clear();
    EXPECT_EQ(cs.ApplyToNetwork(), -2);
    const QUV_logger& log = net.GetLogger();
    ASSERT_EQ(log.GetNumberOfEntries(), 2);
    EXPECT_STREQ(log.GetMessage(0), "Outcome [State1] of node [A] is impossible");
    EXPECT_STREQ(
        log.GetMessage(1),
        "Case 'k': the outcome 'State1' of node 'A' could not be restored (code -2); the rest of the case is "
        "applied");
    EXPECT_FALSE(ValOf(net, a).HasEvidence());
    EXPECT_TRUE(ValOf(net, b).IsFlagSet(QUV_VALUE_VIRTUAL));
    EXPECT_TRUE(net.IsTarget(b));
}

// An entry is judged when it is stored; applying the case judges its entries again only after a change
// of the network, and then says what no longer fits as it did at every application.
TEST(CaseLibrary, ApplyJudgesEntriesOnlyAfterTheNetworkChanged) {
    QUV_network net;
    const int a = AddCpt(net, "A", 3, {}, {0.2, 0.3, 0.5});
    const int b = AddCpt(net, "B", 2, {}, {0.5, 0.5});
    QUV_case& cs = *net.AddCase("k");
    ASSERT_EQ(cs.AddEvidence(a, 2), 0);
    ASSERT_EQ(cs.AddEvidence(b, std::vector<double>{0.2, 0.8}), 0);
    auto judged = [&](int expected) {
        return CountWork({QUV_WORK_CASE_JUDGE}, [&] { EXPECT_EQ(cs.ApplyToNetwork(), expected); });
    };
    EXPECT_EQ(judged(0), 2);
    EXPECT_EQ(judged(0), 0);
    EXPECT_EQ(judged(0), 0);
    // Storing an entry judges it: the case still fits.
    ASSERT_EQ(cs.SetEvidence(b, 1), 0);
    EXPECT_EQ(judged(0), 0);
    EXPECT_EQ(ValOf(net, b).GetEvidence(), 1);
    // With synchronisation off, A's outcomes cut to two leave its entry in the case: the change is
    // noted, and every application refuses the entry as it did before.
    net.SetCaseSync(0);
    ASSERT_EQ(DefOf(net, a).SetNumberOfOutcomes(2), 0);
    for (int i = 0; i < 2; ++i) {
        net.GetLogger().Clear();
        EXPECT_EQ(judged(-2), 2);
        ASSERT_GE(net.GetLogger().GetNumberOfEntries(), 1);
        EXPECT_NE(std::string(net.GetLogger().GetMessage(0)).find("outcome index 2 of node 'A' is out of range 0..1"),
                  std::string::npos)
            << net.GetLogger().GetMessage(0);
        EXPECT_FALSE(ValOf(net, a).HasEvidence());
    }
    // A table edited changes no entry's fit, but is a change: judged once more, then no longer.
    ASSERT_EQ(cs.SetEvidence(a, 1), 0);
    EXPECT_EQ(judged(0), 2);
    EXPECT_EQ(judged(0), 0);
    ASSERT_EQ(DefOf(net, b).SetDefinitionVector({0.4, 0.6}), 0);
    EXPECT_EQ(judged(0), 2);
    EXPECT_EQ(judged(0), 0);
    // A node deleted while synchronisation is off leaves its record, which has no node to go to: the
    // other entry is judged again once.
    ASSERT_EQ(net.DeleteNode(b), 0);
    EXPECT_EQ(judged(0), 1);
    EXPECT_EQ(judged(0), 0);
}
