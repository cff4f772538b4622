// The witness search for a component's evidence against the probability of that evidence collected
// over the component's join tree: on random networks with zeros and evidence drawn without regard to
// them, a witness is found exactly where the mass is positive and "none" answered exactly where it is
// 0; a budget too small leaves the search undecided, never wrong.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bn_fixture.h"
#include "inference/component_model_list.h"
#include "inference/evidence_witness.h"
#include "inference/join_tree.h"

using namespace tolva_test;

namespace {

bool MassIsZero(QUV_samplingModel& model) {
    QUV_jtModelView view(&model, nullptr);
    QUV_joinTree tree(view);
    EXPECT_TRUE(tree.Build(0));
    tree.AssignFamilies();
    const double logMass = tree.CollectMass(false);
    return std::isinf(logMass) && logMass < 0.0;
}

}  // namespace

TEST(EvidenceWitness, FoundExactlyWhereTheEvidenceIsPossible) {
    std::mt19937 rng(6151);
    int found = 0, none = 0, undecided = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QUV_network net;
        MakeRandomNetwork(net, rng, 4 + static_cast<int>(rng() % 12), 3, round % 2 == 0 ? 0.3 : 0.5);
        // Without relevance, evidence that the tables rule out stays entered.
        net.SetRelevance(false);
        const int n = net.GetLastNode() + 1;
        for (int h = 0; h < n; ++h) {
            if (rng() % 3 != 0) continue;
            ASSERT_EQ(ValOf(net, h).SetEvidence(static_cast<int>(rng() % DefOf(net, h).GetNumberOfOutcomes())), 0);
        }
        // Likelihoods that are 0 somewhere are observed records of their own, with zeros to meet.
        if (rng() % 2 == 0) {
            const int h = static_cast<int>(rng() % n);
            std::vector<double> likelihoods(DefOf(net, h).GetNumberOfOutcomes(), 1.0);
            likelihoods[rng() % likelihoods.size()] = 0.0;
            if (!ValOf(net, h).HasEvidence()) {
                ASSERT_EQ(ValOf(net, h).SetVirtualEvidence(likelihoods), 0);
            }
        }
        // Mode 3 keeps every record of every component, likelihood records included.
        auto list = QUV_samplingModelList::Create(net, QUV_MODE_SAMPLING);
        ASSERT_TRUE(list);
        for (int i = 0; i < list->GetSize(); ++i) {
            QUV_samplingModel& model = *list->Get(i);
            if (model.GetSize() < 2) continue;
            const bool zero = MassIsZero(model);
            switch (QUV_findEvidenceWitness(model, QUV_witnessBudget(model.GetSize()))) {
                case QUV_witness::kFound:
                    EXPECT_FALSE(zero);
                    ++found;
                    break;
                case QUV_witness::kNone:
                    EXPECT_TRUE(zero);
                    ++none;
                    break;
                case QUV_witness::kUndecided: ++undecided; break;
            }
            EXPECT_EQ(QUV_componentEvidenceImpossible(model), zero);
            // With one choice the search can only decide what its first path settles.
            const QUV_witness brief = QUV_findEvidenceWitness(model, 1);
            if (brief != QUV_witness::kUndecided) {
                EXPECT_EQ(brief == QUV_witness::kNone, zero);
            }
        }
    }
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(found, 100);
    EXPECT_GT(none, 30);
    EXPECT_LT(undecided, found / 10);
}
