#include "core/array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

std::vector<int> Items(const QUV_intArray& a) { return std::vector<int>(a.begin(), a.end()); }

QUV_intArray Make(std::initializer_list<int> values) {
    QUV_intArray a;
    for (int v : values) a.Add(v);
    return a;
}

TEST(IntArray, AddGrowsInlineThenDoubles) {
    QUV_intArray a;
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.GetCapacity(), 8);
    EXPECT_TRUE(a.IsInline());
    for (int i = 0; i < 8; ++i) a.Add(i);
    EXPECT_TRUE(a.IsInline());
    EXPECT_EQ(a.GetCapacity(), 8);
    a.Add(8);
    EXPECT_FALSE(a.IsInline());
    EXPECT_EQ(a.GetCapacity(), 16);
    for (int i = 9; i < 17; ++i) a.Add(i);
    EXPECT_EQ(a.GetCapacity(), 32);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(a[i], i);

    QUV_doubleArray d;
    EXPECT_EQ(d.GetCapacity(), 4);
    for (int i = 0; i < 5; ++i) d.Add(i * 0.5);
    EXPECT_EQ(d.GetCapacity(), 8);
    EXPECT_EQ(d[4], 2.0);
}

TEST(IntArray, CopyAllocatesExactlyOrStaysInline) {
    QUV_intArray nine;
    for (int i = 0; i < 9; ++i) nine.Add(i * 3);
    QUV_intArray copyNine(nine);
    EXPECT_FALSE(copyNine.IsInline());
    EXPECT_EQ(copyNine.GetCapacity(), 9);
    EXPECT_EQ(Items(copyNine), Items(nine));

    QUV_intArray eight;
    for (int i = 0; i < 8; ++i) eight.Add(i);
    eight.Add(99);
    eight.SetSize(8);  // heap with 8 in use
    QUV_intArray copyEight(eight);
    EXPECT_TRUE(copyEight.IsInline());
    EXPECT_EQ(copyEight.GetCapacity(), 8);
    EXPECT_EQ(Items(copyEight), Items(eight));

    // Assignment reuses the destination's storage when it is large enough.
    QUV_intArray big;
    for (int i = 0; i < 20; ++i) big.Add(i);
    const int* block = big.GetItems();
    const QUV_intArray two = Make({7, 8});
    big = two;
    EXPECT_EQ(big.GetItems(), block);
    EXPECT_EQ(Items(big), (std::vector<int>{7, 8}));
    big = big;  // self-assignment keeps everything
    EXPECT_EQ(Items(big), (std::vector<int>{7, 8}));
}

TEST(IntArray, SetSizeNeverShrinksStorage) {
    QUV_intArray a;
    for (int i = 0; i < 9; ++i) a.Add(i);
    ASSERT_EQ(a.GetCapacity(), 16);
    const int* block = a.GetItems();
    a.SetSize(3);
    EXPECT_EQ(a.GetCapacity(), 16);
    EXPECT_EQ(a.GetItems(), block);
    a.SetSize(10);
    EXPECT_EQ(a.GetItems(), block);
    EXPECT_EQ(a[2], 2);
    a.SetSize(40);
    EXPECT_EQ(a.GetCapacity(), 40);
    EXPECT_EQ(a[8], 8);  // elements in use were carried over
    a.SetSize(-1);
    EXPECT_EQ(a.GetSize(), 40);
}

TEST(IntArray, SwapCoversEveryStorageCombination) {
    struct Case {
        int left;
        int right;
    };
    // inline/inline, inline/heap, heap/inline, heap/heap
    for (Case c : {Case{3, 5}, Case{3, 20}, Case{20, 3}, Case{12, 30}, Case{0, 8}}) {
        QUV_intArray a, b;
        for (int i = 0; i < c.left; ++i) a.Add(100 + i);
        for (int i = 0; i < c.right; ++i) b.Add(200 + i);
        std::vector<int> wantA = Items(b), wantB = Items(a);
        a.Swap(b);
        EXPECT_EQ(Items(a), wantA) << c.left << "/" << c.right;
        EXPECT_EQ(Items(b), wantB) << c.left << "/" << c.right;
        // A heap block changes hands; elements that fit come to rest in the receiver's inline room.
        EXPECT_EQ(a.IsInline(), c.right <= 8) << c.left << "/" << c.right;
        EXPECT_EQ(b.IsInline(), c.left <= 8) << c.left << "/" << c.right;
        EXPECT_GE(a.GetCapacity(), a.GetSize());
        EXPECT_GE(b.GetCapacity(), b.GetSize());
        // Each array writes to its own storage.
        a.Add(1);
        b.Add(2);
        EXPECT_EQ(a[a.GetSize() - 1], 1);
        EXPECT_EQ(b[b.GetSize() - 1], 2);
        EXPECT_EQ(std::vector<int>(a.begin(), a.end() - 1), wantA);
        EXPECT_EQ(std::vector<int>(b.begin(), b.end() - 1), wantB);
    }
}

TEST(IntArray, PermuteReordersOrRefuses) {
    QUV_intArray a = Make({10, 20, 30});
    EXPECT_EQ(a.Permute(Make({2, 0, 1})), 0);
    EXPECT_EQ(Items(a), (std::vector<int>{30, 10, 20}));
    for (const QUV_intArray& bad : {Make({0, 0, 1}), Make({0, 1}), Make({0, 1, 3}), Make({-1, 0, 1})}) {
        EXPECT_EQ(a.Permute(bad), -2);
        EXPECT_EQ(Items(a), (std::vector<int>{30, 10, 20}));
    }
    // A heap array permuted to a small count comes back inline.
    QUV_doubleArray d;
    for (int i = 0; i < 9; ++i) d.Add(i);
    d.SetSize(3);
    EXPECT_EQ(d.Permute(Make({1, 2, 0})), 0);
    EXPECT_TRUE(d.IsInline());
    EXPECT_EQ(d[0], 1.0);
    EXPECT_EQ(d[2], 0.0);
}

// Random sequences of edits compared with std::vector as an oracle.
TEST(IntArray, RandomEditsMatchVector) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 200; ++round) {
        QUV_intArray a;
        std::vector<int> oracle;
        for (int step = 0; step < 60; ++step) {
            int op = static_cast<int>(rng() % 6);
            int value = static_cast<int>(rng() % 10);
            int size = static_cast<int>(oracle.size());
            if (op == 0) {
                a.Add(value);
                oracle.push_back(value);
            } else if (op == 1) {
                int position = static_cast<int>(rng() % (size + 3)) - 1;
                int want = position < 0 || position > size ? -2 : 0;
                ASSERT_EQ(a.Insert(position, value), want);
                if (want == 0) oracle.insert(oracle.begin() + position, value);
            } else if (op == 2) {
                auto it = std::find(oracle.begin(), oracle.end(), value);
                ASSERT_EQ(a.DeleteByContent(value), it == oracle.end() ? -2 : 0);
                if (it != oracle.end()) oracle.erase(it);
            } else if (op == 3) {
                auto it = std::find(oracle.begin(), oracle.end(), value);
                ASSERT_EQ(a.FindPosition(value), it == oracle.end() ? -2 : int(it - oracle.begin()));
            } else if (op == 4) {
                QUV_intArray copy(a);
                a = copy;
            } else if (rng() % 8 == 0) {
                a.Flush();
                oracle.clear();
            }
            ASSERT_EQ(Items(a), oracle) << "round " << round << " step " << step;
            ASSERT_LE(a.GetSize(), a.GetCapacity());
        }
    }
}

TEST(IntArray, InsertIntoFullArrayKeepsBothSides) {
    QUV_intArray a;
    for (int i = 0; i < 8; ++i) a.Add(i);
    EXPECT_EQ(a.Insert(3, 77), 0);
    EXPECT_EQ(a.GetCapacity(), 16);
    EXPECT_EQ(Items(a), (std::vector<int>{0, 1, 2, 77, 3, 4, 5, 6, 7}));
    // An element of the array itself can be added while the array grows.
    QUV_intArray b;
    for (int i = 0; i < 8; ++i) b.Add(i + 40);
    b.Add(b[0]);
    b.Insert(0, b[8]);
    EXPECT_EQ(b[0], 40);
    EXPECT_EQ(b[9], 40);
}

TEST(IntArray, MoveLeavesSourceEmpty) {
    QUV_intArray heap;
    for (int i = 0; i < 12; ++i) heap.Add(i);
    const int* block = heap.GetItems();
    QUV_intArray moved(std::move(heap));
    EXPECT_EQ(moved.GetItems(), block);
    EXPECT_EQ(heap.GetSize(), 0);
    EXPECT_TRUE(heap.IsInline());
    QUV_intArray small = Make({5, 6});
    moved = std::move(small);
    EXPECT_EQ(Items(moved), (std::vector<int>{5, 6}));
    EXPECT_TRUE(moved.IsInline());
}

TEST(IntArray, PermutationIdentityAndAssign) {
    QUV_intArray a;
    EXPECT_TRUE(a.IsPermutation());
    EXPECT_TRUE(a.IsIdentity());
    a.Assign(5);
    EXPECT_EQ(Items(a), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(a.IsIdentity());
    a[0] = 1;
    a[1] = 0;
    EXPECT_TRUE(a.IsPermutation());
    EXPECT_FALSE(a.IsIdentity());
    a[1] = 1;
    EXPECT_FALSE(a.IsPermutation());
    a.Assign(-3);
    EXPECT_EQ(a.GetSize(), 5);
}

struct RecordingShuffler {
    int calls = 0;
    void Shuffle(int* items, int count) {
        ++calls;
        std::reverse(items, items + count);
    }
};

TEST(IntArray, ShuffleHandsItsElementsToTheGenerator) {
    QUV_intArray a = Make({1, 2, 3});
    RecordingShuffler generator;
    a.Shuffle(generator);
    EXPECT_EQ(generator.calls, 1);
    EXPECT_EQ(Items(a), (std::vector<int>{3, 2, 1}));
}

// Stepping through every k-subset of 0 ... n-1 matches a brute-force enumeration in lexicographic
// order.
TEST(IntArray, NextCombinationEnumeratesAllSubsets) {
    for (int n = 1; n <= 7; ++n) {
        for (int k = 1; k <= n; ++k) {
            std::vector<std::vector<int>> expected;
            for (unsigned mask = 0; mask < (1u << n); ++mask) {
                if (__builtin_popcount(mask) != k) continue;
                std::vector<int> subset;
                for (int i = 0; i < n; ++i)
                    if (mask & (1u << i)) subset.push_back(i);
                expected.push_back(subset);
            }
            std::sort(expected.begin(), expected.end());
            QUV_intArray a;
            a.Assign(k);
            std::vector<std::vector<int>> seen{Items(a)};
            while (a.NextCombination(n)) seen.push_back(Items(a));
            EXPECT_EQ(seen, expected) << "n=" << n << " k=" << k;
            // After the last subset every value has been increased by one.
            std::vector<int> after;
            for (int i = 0; i < k; ++i) after.push_back(n - k + i + 1);
            EXPECT_EQ(Items(a), after);
        }
    }
    int pair[] = {0, 3};
    EXPECT_TRUE(QUV_nextCombination(pair, 4, 2));
    EXPECT_EQ(pair[0], 1);
    EXPECT_EQ(pair[1], 2);
}

TEST(Coordinates, OdometerVisitsEveryCellBothWays) {
    QUV_intArray sizes = Make({2, 3, 4});
    QUV_intArray c = Make({0, 0, 0});
    int visited = 1;
    // The cell index with the last position fastest is an independent oracle of the order.
    auto index = [&](const QUV_intArray& x) { return (x[0] * 3 + x[1]) * 4 + x[2]; };
    while (QUV_nextCoordinates(c, sizes) == 0) {
        EXPECT_EQ(index(c), visited);
        ++visited;
    }
    EXPECT_EQ(visited, 24);
    EXPECT_EQ(Items(c), (std::vector<int>{1, 2, 3}));
    while (QUV_prevCoordinates(c, sizes) == 0) {
        --visited;
        EXPECT_EQ(index(c), visited - 1);
    }
    EXPECT_EQ(visited, 1);
    EXPECT_EQ(Items(c), (std::vector<int>{0, 0, 0}));

    QUV_intArray s2 = Make({2, 3});
    QUV_intArray c2 = Make({0, 2});
    EXPECT_EQ(QUV_nextCoordinates(c2, s2), 0);
    EXPECT_EQ(Items(c2), (std::vector<int>{1, 0}));
    c2 = Make({1, 2});
    EXPECT_EQ(QUV_nextCoordinates(c2, s2), -2);
    EXPECT_EQ(Items(c2), (std::vector<int>{1, 2}));
    // Fewer coordinates than sizes is refused instead of read past the end.
    QUV_intArray shortCoordinates = Make({0});
    EXPECT_EQ(QUV_nextCoordinates(shortCoordinates, s2), -2);
    EXPECT_EQ(QUV_prevCoordinates(shortCoordinates, s2), -2);
    EXPECT_EQ(Items(shortCoordinates), (std::vector<int>{0}));
}

}  // namespace
