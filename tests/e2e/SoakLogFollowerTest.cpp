#include "bench/soak/LogFollower.h"
#include "tests/support/TestSupport.h"

using namespace zorvan;

namespace
{
// A diagnostics line as the program writes it every four seconds: 375 blocks of 512 at
// 48 kHz are exactly 4 s of audio.
const char* const fourSeconds =
    "output: peak -7.2 dBFS  master -7.2 dBFS   deck1 4.3s / 75.0s   (375 blocks)   audio 3%\n";
} // namespace

// The program renders in full, but its lines are found by polls of uneven gaps: the
// share read from their arrival is off, and the uncertainty says by how much at most.
TEST(SoakLogFollower, RenderedShareComesWithHowWellTheLinesWereTimed)
{
    const juce::TemporaryFile temporary(".log");
    const auto& log = temporary.getFile();
    ASSERT_TRUE(log.replaceWithText("Audio engine RUNNING at 48000 Hz, block 512  [JACK]\n"));
    soak::LogFollower follower(log);
    follower.poll(0.0);

    // Lines written at 4 s, 8 s, ... 120 s. Each is found 0.5 s after it was written,
    // but the first one 2 s after, behind a long gesture.
    for (int k = 1; k <= 30; ++k)
    {
        const double writtenMs = 4000.0 * k;
        follower.poll(writtenMs - (k == 1 ? 3000.0 : 1000.0)); // a poll that finds nothing
        log.appendText(fourSeconds);
        follower.poll(writtenMs + (k == 1 ? 2000.0 : 500.0));
    }

    double uncertainty = -1.0;
    const double share = follower.renderedShare(0.0, 200000.0, &uncertainty);
    // 29 intervals of 4 s, timed as 116 s less the 1.5 s the first line came later.
    EXPECT_NEAR(share, 116.0 / 114.5, 1e-9);
    EXPECT_GT(uncertainty, std::abs(share - 1.0));
    EXPECT_LT(uncertainty, 0.1);

    // Too short a span to tell: a full share, nothing uncertain.
    EXPECT_EQ(follower.renderedShare(0.0, 10000.0, &uncertainty), 1.0);
    EXPECT_EQ(uncertainty, 0.0);
}
