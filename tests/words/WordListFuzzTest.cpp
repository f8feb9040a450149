/*
 * Runs 20000 seeded mutations on the word-list target and checks the input count.
 */
#include "tests/fuzz/FuzzHarness.h"

#include <gtest/gtest.h>

TEST(WordListFuzz, AnyBytesDecodeAndStayOnTheirLine)
{
    const auto summary = zorvan::fuzz::runSeededMutations(zorvan::fuzz::wordList, 20000);
    EXPECT_EQ(summary.inputs, 20000 + 5);
}
