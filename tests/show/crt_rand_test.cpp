/*
 * Holds the generator to known draws for given seeds, compared in order from a freshly seeded
 * generator so that a skipped or extra draw shows up, and then to its range over one long run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "show/crt_rand.h"

namespace {

struct KnownSequence {
    const char* name;
    std::uint32_t seed;
    std::vector<int> draws;
};

void PrintTo(const KnownSequence& c, std::ostream* os)
{
    *os << c.name;
}

class CrtRandTest : public testing::TestWithParam<KnownSequence> {};

TEST_P(CrtRandTest, GivesTheWindowsRuntimeSequence)
{
    qx::CrtRand rand(GetParam().seed);
    for (int expected : GetParam().draws)
        EXPECT_EQ(rand.next(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, CrtRandTest,
    testing::Values(
        // The sequence every Windows program sees without srand, or with srand(1).
        KnownSequence{"WithoutSrandOrSeededWithOne", 1, {41, 18467, 6334, 26500, 19169}},
        KnownSequence{"SeededWithTheTimeOfDay", 1765630000, {12939, 8099, 23429, 17359, 1744}},
        // The state wraps at 2^32.
        KnownSequence{"SeededWithTheLargestSeed", 0xFFFFFFFFu, {35, 29739, 3374}}),
    [](const testing::TestParamInfo<KnownSequence>& info) { return std::string(info.param.name); });

TEST(CrtRand, DrawsStayWithinRange)
{
    qx::CrtRand rand(42);
    // Each starts at the opposite end of the range, so that the draws themselves have to move
    // them.
    int lowest = 32767, highest = 0;
    for (int i = 0; i < 200000; ++i) {
        int value = rand.next();
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    // Equality asks that both ends are reached as well as not passed; 200000 draws over 32768
    // values give about six to each, and the fixed seed makes every run alike.
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 32767);
}

}  // namespace
