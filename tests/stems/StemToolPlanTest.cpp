/*
 * Pins down how many workers the stem tool uses. Tables of inputs drive chooseThreadsFor for the
 * default, which stops at 8, and threadArgument for the user's text, which stops at 16.
 */
#include "tools/stems/StemTool.h"

#include <gtest/gtest.h>

using namespace zorvan;

TEST(StemToolPlan, DefaultThreadsFollowProcessorsAndMemory)
{
    struct Case
    {
        unsigned processors;
        int64_t megabytes;
        int threads;
    };
    // The smaller limit wins: 16 processors allow 8 workers, but 8192 MB allows 8 - 2 = 6. Memory
    // counts in whole gigabytes, so 4095 MB still gives 1.
    const Case cases[] = {
        {8, 16384, 4},                                // half the processors
        {16, 8192, 6},                                // one worker per gigabyte above the first 2 GB
        {4, 2048, 1},                                 // the single-threaded path
        {4, 4095, 1},  {4, 6144, 2},  {64, 65536, 8}, // never more than 8
        {1, 16384, 1}, {0, 16384, 2},                 // unknown processors count as 4
        {8, 0, 2},     {8, -1, 2},                    // unknown memory counts as 4 GB
        {0, 0, 2},     {3, 1024, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseThreadsFor(c.processors, c.megabytes), c.threads)
            << c.processors << " processors, " << c.megabytes << " MB";

    // The result depends on the machine, so just its range is checked.
    const int here = chooseThreads();
    EXPECT_GE(here, 1);
    EXPECT_LE(here, 8);
}

TEST(StemToolPlan, TheThreadArgumentReadsLikeAtoiAndIsClamped)
{
    // Text without a leading number reads as 0 and becomes 1; overlong numbers clamp instead of
    // wrapping.
    const std::pair<const char*, int> cases[] = {
        {"0", 1},
        {"-3", 1},
        {"abc", 1},
        {"", 1},
        {"1", 1},
        {"2", 2},
        {"7", 7},
        {"16", 16},
        {"17", 16},
        {"64", 16},
        {"  +3", 3},
        {"\t5x", 5},
        {"3.9", 3},
        {"- 3", 1},
        {"+-3", 1},
        {"08", 8},
        {"99999999999999", 16},
        {"-99999999999", 1},
    };
    for (const auto& [text, threads] : cases)
        EXPECT_EQ(threadArgument(text), threads) << '"' << text << '"';
}
