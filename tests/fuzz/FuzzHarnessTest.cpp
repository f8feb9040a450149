#include "tests/fuzz/FuzzHarness.h"

#include <gtest/gtest.h>

#include <set>

namespace zorvan::fuzz
{
namespace
{
int findsMagic(const uint8_t* data, size_t size)
{
    // A planted fault: the harness must reach an input that is the seed with its
    // third byte changed to 'Z' in far fewer than the runs a target gets.
    static int hits = 0;
    if (size >= 4 && data[0] == 'A' && data[1] == 'B' && data[2] == 'Z')
        ++hits;
    return hits;
}

std::vector<std::string> magicSeeds()
{
    return {"ABCD"};
}
} // namespace

TEST(FuzzHarness, SameSeedGivesTheSameInputs)
{
    const std::vector<std::string> seeds{"hello world", "GET / HTTP/1.0"};
    uint32_t a = 7, b = 7;
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(mutate(seeds[i % 2], seeds, a), mutate(seeds[i % 2], seeds, b));
}

TEST(FuzzHarness, MutationsAreVariedAndReachAPlantedFault)
{
    const std::vector<std::string> seeds{"0123456789abcdef"};
    uint32_t state = 1;
    std::set<std::string> distinct;
    for (int i = 0; i < 2000; ++i)
        distinct.insert(mutate(seeds[0], seeds, state));
    EXPECT_GT(distinct.size(), 1500u);

    const Target planted{"planted", &findsMagic, &magicSeeds};
    runSeededMutations(planted, 20000);
    EXPECT_GT(findsMagic(nullptr, 0), 0);
}

TEST(FuzzHarness, BroadcastRequestHeads)
{
    const auto summary = runSeededMutations(httpRequestHead, 20000);
    EXPECT_EQ(summary.inputs, 20000 + 5);
}
} // namespace zorvan::fuzz
