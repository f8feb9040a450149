/*
 * Puts each import reader in the list below through 20000 seeded mutations, as one test per
 * target, named after the target.
 */
#include "tests/fuzz/FuzzHarness.h"

#include <gtest/gtest.h>

namespace zorvan::fuzz
{
class ImportFuzz : public ::testing::TestWithParam<const Target*>
{
};

TEST_P(ImportFuzz, SeededMutations)
{
    const auto& target = *GetParam();
    const auto summary = runSeededMutations(target, 20000);
    // The expected count adds one input per seed: three seeds would make 20003.
    EXPECT_EQ(summary.inputs, 20000 + (int)target.seeds().size());
}

INSTANTIATE_TEST_SUITE_P(Readers, ImportFuzz,
                         ::testing::Values(&seratoDatabase, &seratoCrate, &rekordboxXml, &virtualDjDatabase,
                                           &virtualDjFolder, &m3uPlaylist, &locationPath, &driveRelocation),
                         [](const ::testing::TestParamInfo<const Target*>& info) { return info.param->name; });
} // namespace zorvan::fuzz
