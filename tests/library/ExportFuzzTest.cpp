// The readers that verification runs on whatever a stick holds, over seeded mutations
// of files the writers made: no crash, no read outside the bytes (AddressSanitizer).
#include "tests/fuzz/FuzzHarness.h"

#include <gtest/gtest.h>

namespace zorvan::fuzz
{
TEST(ExportFuzz, DeviceDatabaseInspect)
{
    const auto summary = runSeededMutations(pdbInspect, 20000);
    EXPECT_EQ(summary.inputs, 20000 + 2);
}

TEST(ExportFuzz, AnalysisFileInspect)
{
    const auto summary = runSeededMutations(anlzInspect, 20000);
    EXPECT_EQ(summary.inputs, 20000 + 2);
}
} // namespace zorvan::fuzz
