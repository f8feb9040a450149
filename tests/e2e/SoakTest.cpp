#include "bench/soak/SoakRun.h"
#include "tests/support/TestSupport.h"

#include <iostream>

using namespace zorvan;

// Two minutes of the soak (bench/soak): the real program under seeded random use through
// real X input, then every end check. ZORVAN_SOAK_SEED picks another seed; the action
// log named in the output replays a failure.
TEST(Soak, TwoMinutesOfRandomUseEndCleanlyWithNothingLost)
{
    testkit::expectPrivateHome();
    soak::SoakOptions options;
    options.minutes = 2.0;
    if (const auto seed = juce::SystemStats::getEnvironmentVariable("ZORVAN_SOAK_SEED", {}); seed.isNotEmpty())
        options.seed = (juce::uint32)seed.getLargeIntValue();

    const auto report = soak::runSoak(options);
    report.print(std::cout);
    EXPECT_TRUE(report.passed()) << report.failures.joinIntoString("\n");
    // Use, not idling: well over a hundred gestures in two minutes.
    EXPECT_GT(report.actionsPerMinute(), 60.0);
}
