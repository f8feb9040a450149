// SYNC over real decks rendered at wall-clock pace: the click offsets a listener would
// hear once the follower is locked. Every measured offset is printed. The rule's tables
// (refusals, the hold, the hand-over, a master moving mid-catch) run over fake decks in
// TempoSyncRulesTest.
#include "tests/support/LogCapture.h"
#include "tests/view/ClickTracks.h"
#include "tests/view/SyncCase.h"

#include <cmath>
#include <iostream>

namespace zorvan::testkit
{
namespace
{
constexpr std::int64_t caughtSamples = 192;       // 4 ms at 48 kHz
constexpr std::int64_t startedSamples = 512 + 48; // one block and a little

double percentToCents(double percent)
{
    return 1200.0 * std::log2(1.0 + percent / 100.0);
}

// Master on deck 1, follower on deck 2, both click tracks with their beats stored.
struct SyncRig
{
    explicit SyncRig(const SyncCase& c)
    {
        const auto master = analysedClickTrack(rig, {"master.wav", c.masterBpm, 60.0, 0.1});
        const auto follower = analysedClickTrack(rig, {"follower.wav", c.followerBpm, 60.0, 0.2, c.followerRate});
        loadAnalysed(rig, 1, master, 4.0);
        // The follower starts on a beat of its own, then off it by the row's offset.
        loadAnalysed(rig, 2, follower, 0.2 + 8.0 * 60.0 / c.followerBpm + c.followerOffset);
        rig.view->deckPanelFor(1).setPitchPercent(c.masterPercent);
        if (c.masterPlaying)
            rig.deck(1).play();
        if (c.followerPlaying)
            rig.deck(2).play();
        runMessageLoopFor(300);
    }

    ViewRig rig;
};

void expectCaughtUp(ViewRig& rig, const char* label, double expectPercent)
{
    auto& view = *rig.view;
    // The catch ends by itself after at most three passes of a few seconds each.
    ASSERT_TRUE(runMessageLoopUntil([&] { return !view.phaseCatchOf(2).active; }, 30000)) << label;
    EXPECT_LE(view.phaseCatchOf(2).pass, 3) << label;
    EXPECT_NEAR(view.deckPanelFor(2).pitchPercent(), expectPercent, 0.006) << label;
    EXPECT_NEAR(rig.deck(2).getPitch(), percentToCents(view.deckPanelFor(2).pitchPercent()), 0.01) << label;

    const auto heard = recordClickOffsets(rig, 1, 2, 2000);
    std::cout << label << ": after " << view.phaseCatchOf(2).pass << " pass(es) the clicks are " << heard.median
              << " samples apart (worst " << heard.worst << ", " << heard.offsets.size() << " clicks)" << std::endl;
    ASSERT_FALSE(heard.offsets.empty()) << label;
    EXPECT_LE(heard.worst, caughtSamples) << label;
}
} // namespace

TEST(TempoSync, LocksTheFollowerToTheMastersTempoAndCatchesItsBeat)
{
    // Both decks off 0 %, and a follower at another sample rate: what the DJ hears.
    const SyncCase cases[] = {
        {"master at +3 %", 120.0, 3.0, true, 120.0, 48000.0, true, -0.11, 3.0, nullptr},
        {"44.1 kHz follower", 120.0, 0.0, true, 126.0, 44100.0, true, 0.15, -4.76, nullptr},
    };
    for (const auto& c : cases)
    {
        SyncRig setup(c);
        auto& rig = setup.rig;
        LogCapture log;
        rig.view->syncDeck(2);
        const auto status = rig.view->getLastStatus();
        std::cout << c.label << ": " << status << std::endl;
        if (c.refusal != nullptr)
        {
            EXPECT_EQ(status, c.refusal) << c.label;
            EXPECT_FALSE(rig.view->lockFlagsForTesting()[1]) << c.label;
            EXPECT_EQ(rig.deck(2).getPitch(), 0.0f) << c.label;
            continue;
        }
        EXPECT_TRUE(status.startsWith("deck 2 locked to deck 1: " + juce::String(c.expectPercent, 2) + "%, "))
            << c.label;
        EXPECT_TRUE(rig.view->deckPanelFor(2).isSyncActive()) << c.label;
        expectCaughtUp(rig, c.label, c.expectPercent);
        for (const auto& line : log.lines())
            if (line.startsWith("sync:"))
                std::cout << "  " << line << std::endl;
    }
}

TEST(TempoSync, AStoppedFollowerIsPlacedOnTheBeat)
{
    SyncRig setup({"stopped follower", 120.0, 0.0, true, 124.0, 44100.0, false, 0.12, -3.23, nullptr});
    auto& rig = setup.rig;
    rig.view->syncDeck(2);
    EXPECT_TRUE(rig.view->getLastStatus().contains("phase moved")) << rig.view->getLastStatus();
    rig.deck(2).play();

    const auto started = recordClickOffsets(rig, 1, 2, 2000);
    std::cout << "stopped follower started at once: " << started.median << " samples (worst " << started.worst << ")"
              << std::endl;
    ASSERT_FALSE(started.offsets.empty());
    EXPECT_LE(started.worst, startedSamples);
}
} // namespace zorvan::testkit
