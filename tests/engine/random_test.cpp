// The shared random engine and our integer mapping. Expected draws were computed by an independent
// implementation of MT19937 and of the multiply-and-reject rule, never by the standard library's
// distribution: they are what every platform must give.
#include "engine/random.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

using namespace engine;

// The shared engine starts at MT19937's published default seed (its 10000th output is the standard's
// check value) and a seed restarts its sequence.
TEST(RandomEngine, SharedEngineIsTheStandardTwisterAndReseeds) {
    seedSharedRandomEngine(kDefaultRandomSeed);
    std::mt19937& shared = sharedRandomEngine();
    shared.discard(9999);
    EXPECT_EQ(shared(), 4123659995u);

    seedSharedRandomEngine(20240601);
    EXPECT_EQ(shared(), 1737400095u);
    EXPECT_EQ(shared(), 173850488u);
    seedSharedRandomEngine(20240601);
    EXPECT_EQ(shared(), 1737400095u);
}

// Known draws for fixed seeds: a small bound, a range with negative ends, and a bound of 0xC0000001,
// where a quarter of the outputs are refused, so that the sequence also proves which outputs are drawn
// again (eight results from nine outputs; the tenth output is the next one left).
TEST(RandomEngine, FixedSeedsGiveTheSameDrawsOnEveryPlatform) {
    seedSharedRandomEngine(20240601);
    std::vector<int> below100;
    for (int i = 0; i < 12; ++i) below100.push_back(randomInt(0, 99));
    EXPECT_EQ(below100, (std::vector<int>{40, 4, 45, 87, 18, 58, 65, 62, 79, 72, 13, 57}));

    std::mt19937 seven(7);
    std::vector<int> symmetric;
    for (int i = 0; i < 12; ++i) symmetric.push_back(uniformInt(seven, -5, 5));
    EXPECT_EQ(symmetric, (std::vector<int>{-5, -3, 3, -2, -1, 5, 2, 0, 5, -2, 0, -3}));

    std::mt19937 engine(99);
    std::vector<uint32_t> large;
    for (int i = 0; i < 8; ++i) large.push_back(uniformBelow(engine, 0xC0000001u));
    EXPECT_EQ(large, (std::vector<uint32_t>{2165560801u, 2327463194u, 2679892350u, 2659106071u, 2364581166u,
                                            101295901u, 2258108211u, 2602911124u}));
    EXPECT_EQ(engine(), 830273460u);
}

// The ends of the ranges: a single value, the whole int range (no overflow of high - low + 1), an
// empty range that must not consume an output, and results that stay inside their bounds.
TEST(RandomEngine, RangeEdges) {
    std::mt19937 engine(1);
    const std::mt19937 before = engine;
    EXPECT_EQ(uniformBelow(engine, 0), 0u);
    EXPECT_EQ(uniformInt(engine, 3, 2), 3);
    EXPECT_EQ(uniformInt(engine, INT_MAX, INT_MIN), INT_MAX);
    EXPECT_TRUE(engine == before) << "an empty range consumed an output";

    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(uniformInt(engine, 5, 5), 5);
        EXPECT_EQ(uniformBelow(engine, 1), 0u);
        const int edge = uniformInt(engine, INT_MAX - 1, INT_MAX);
        EXPECT_TRUE(edge == INT_MAX - 1 || edge == INT_MAX);
        const int low = uniformInt(engine, INT_MIN, INT_MIN + 1);
        EXPECT_TRUE(low == INT_MIN || low == INT_MIN + 1);
        EXPECT_LT(uniformBelow(engine, UINT32_MAX), UINT32_MAX);
    }
    // The whole range is the outputs themselves, shifted to start at INT_MIN.
    std::mt19937 copy(42), whole(42);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<int64_t>(uniformInt(whole, INT_MIN, INT_MAX)),
                  static_cast<int64_t>(copy()) + INT_MIN);
}

// No bias. A six-valued range over 600000 draws passes a chi-square test (5 degrees of freedom, limit
// 20.5, p = 0.001). A bound of 3 * 2^30 shows the faults of cheaper mappings: the modulo of the output
// gives the lowest third half of the draws, and the multiply without the refusal gives the multiples of 3
// half of them; both must be a third.
TEST(RandomEngine, DrawsAreUnbiased) {
    std::mt19937 engine(12345);
    constexpr int kDraws = 600000;
    std::array<int, 6> counts{};
    for (int i = 0; i < kDraws; ++i) ++counts[static_cast<size_t>(uniformInt(engine, 1, 6) - 1)];
    const double expected = kDraws / 6.0;
    double chiSquare = 0;
    for (int count : counts) chiSquare += (count - expected) * (count - expected) / expected;
    EXPECT_LT(chiSquare, 20.5);

    constexpr uint32_t kBound = 0xC0000000u;
    constexpr int kLargeDraws = 60000;
    int lowestThird = 0, multiplesOfThree = 0;
    for (int i = 0; i < kLargeDraws; ++i) {
        const uint32_t value = uniformBelow(engine, kBound);
        ASSERT_LT(value, kBound);
        lowestThird += value < 0x40000000u;
        multiplesOfThree += value % 3 == 0;
    }
    EXPECT_NEAR(lowestThird / double(kLargeDraws), 1.0 / 3, 0.01);
    EXPECT_NEAR(multiplesOfThree / double(kLargeDraws), 1.0 / 3, 0.01);
}
