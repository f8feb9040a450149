// SYNC over real decks rendered at wall-clock pace: the follower's fader, the phase
// catch and the click offsets a listener would hear. Every measured offset is printed.
#include "tests/support/LogCapture.h"
#include "tests/view/ClickTracks.h"

#include <cmath>
#include <iostream>

namespace zorvan::testkit
{
namespace
{
constexpr std::int64_t caughtSamples = 192;      // 4 ms at 48 kHz
constexpr std::int64_t startedSamples = 512 + 48; // one block and a little

double percentToCents(double percent)
{
    return 1200.0 * std::log2(1.0 + percent / 100.0);
}

struct SyncCase
{
    const char* label;
    double masterBpm, masterPercent;
    bool masterPlaying;
    double followerBpm, followerRate;
    bool followerPlaying;
    double followerOffset; // seconds off the master's beat at the start (follower track time)
    double expectPercent;  // the follower's fader after the lock
    const char* refusal;   // status line instead of a lock; null when it locks
};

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
    const SyncCase cases[] = {
        {"equal tempo, playing", 120.0, 0.0, true, 120.0, 48000.0, true, 0.08, 0.0, nullptr},
        {"master at +3 %", 120.0, 3.0, true, 120.0, 48000.0, true, -0.11, 3.0, nullptr},
        {"44.1 kHz follower", 120.0, 0.0, true, 126.0, 44100.0, true, 0.15, -4.76, nullptr},
        {"64 against 128", 64.0, 0.0, true, 128.0, 48000.0, true, 0.05, 0.0, nullptr},
        {"100 against 170", 170.0, 0.0, true, 100.0, 48000.0, true, 0.0, 0.0,
         "sync: 100.0 -> 85.0 BPM needs -15.0%, beyond the +/-8% fader"},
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
        EXPECT_TRUE(status.startsWith("deck 2 locked to deck 1: " + juce::String(c.expectPercent, 2) + "%, ")) << c.label;
        EXPECT_TRUE(rig.view->deckPanelFor(2).isSyncActive()) << c.label;
        expectCaughtUp(rig, c.label, c.expectPercent);
        for (const auto& line : log.lines())
            if (line.startsWith("sync:"))
                std::cout << "  " << line << std::endl;
    }
}

TEST(TempoSync, AStoppedFollowerIsPlacedOnTheBeatAndStaysThere)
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

    // The fader holds the tempo to 0.005 % (a step of 0.01 %): 20 s later it still holds.
    runMessageLoopFor(18000);
    const auto later = recordClickOffsets(rig, 1, 2, 2000);
    std::cout << "20 s later: " << later.median << " samples (worst " << later.worst << ")" << std::endl;
    ASSERT_FALSE(later.offsets.empty());
    EXPECT_LE(later.worst, startedSamples);
}

TEST(TempoSync, ALockBeyondTheHoldLimitIsReleasedAtTheNextTick)
{
    SyncRig setup({"12 %", 134.4, 0.0, false, 120.0, 48000.0, false, 0.0, 12.0, nullptr});
    auto& rig = setup.rig;
    rig.view->deckPanelFor(2).cycleTempoRange(); // +/-16 %
    rig.view->syncDeck(2);
    EXPECT_EQ(rig.view->getLastStatus(),
              "deck 2 locked to deck 1 at 12.00% - deck 1 is not playing, so phase was left alone");
    EXPECT_TRUE(rig.view->lockFlagsForTesting()[1]);
    ASSERT_TRUE(runMessageLoopUntil([&] { return !rig.view->lockFlagsForTesting()[1]; }, 5000));
    EXPECT_EQ(rig.view->getLastStatus(), "deck 2 sync off - 134.4 BPM is beyond the +/-8% fader");
    EXPECT_FALSE(rig.view->deckPanelFor(2).isSyncActive());
}

// The master's fader moves while the follower catches up: the follower's fader follows
// at the next tick and the catch ends on the new tempo, not the old one.
TEST(TempoSync, ACatchEndsAtTheFadersTempoWhenTheMasterMovedDuringIt)
{
    SyncRig setup({"master moved", 120.0, 0.0, true, 120.0, 48000.0, true, 0.2, 0.0, nullptr});
    auto& rig = setup.rig;
    rig.view->syncDeck(2);
    ASSERT_TRUE(rig.view->phaseCatchOf(2).active);
    const int firstCatch = rig.view->phaseCatchOf(2).generation;
    runMessageLoopFor(400);
    rig.view->deckPanelFor(1).setPitchPercent(2.0);
    ASSERT_TRUE(runMessageLoopUntil([&] { return std::abs(rig.view->deckPanelFor(2).pitchPercent() - 2.0) < 0.006; },
                                    3000));
    // The first catch ends at the fader's new pitch.
    ASSERT_TRUE(runMessageLoopUntil([&] { return rig.view->phaseCatchOf(2).generation != firstCatch ||
                                                 !rig.view->phaseCatchOf(2).active; },
                                    10000));
    expectCaughtUp(rig, "master moved mid-catch", 2.0);
}

TEST(TempoSync, SyncOnTheMasterHandsTheMasterRoleToThePlayingDeck)
{
    SyncRig setup({"hand over", 120.0, 0.0, false, 126.0, 48000.0, true, 0.0, 0.0, nullptr});
    auto& rig = setup.rig;
    LogCapture log;
    ASSERT_EQ(rig.view->getMasterDeck(), 1);
    rig.view->syncDeck(1);
    EXPECT_EQ(rig.view->getMasterDeck(), 2);
    EXPECT_TRUE(log.hasLine("sync: master moved to deck 2 so deck 1 can follow"));
    EXPECT_TRUE(rig.view->lockFlagsForTesting()[0]);
    EXPECT_NEAR(rig.view->deckPanelFor(1).pitchPercent(), 5.0, 0.006);

    // Pressed again: released, the fader stays.
    rig.view->syncDeck(1);
    EXPECT_FALSE(rig.view->lockFlagsForTesting()[0]);
    EXPECT_EQ(rig.view->getLastStatus(), "deck 1 sync off - released");

    // The master stands beyond the decks on screen: deck 1 takes over, and when deck 1
    // is the one asking, it hands the role on rather than follow itself.
    rig.view->setMasterDeck(4);
    rig.view->syncDeck(1);
    EXPECT_EQ(rig.view->getMasterDeck(), 2);
    EXPECT_TRUE(rig.view->lockFlagsForTesting()[0]);
}

TEST(TempoSync, UnanalysedDecksAreRefused)
{
    ViewRig rig;
    rig.view->syncDeck(1);
    EXPECT_EQ(rig.view->getLastStatus(), "deck 1 is master and there is nothing else analysed to sync to");
    rig.view->syncDeck(2);
    EXPECT_EQ(rig.view->getLastStatus(), "sync: deck 2 has no beat grid yet - still analysing?");
    loadAnalysed(rig, 2, analysedClickTrack(rig, {"clicks.wav", 120.0, 10.0}));
    rig.view->syncDeck(2);
    EXPECT_EQ(rig.view->getLastStatus(), "sync: deck 1 has no beat grid yet - still analysing?");
    EXPECT_FALSE(rig.view->lockFlagsForTesting()[1]);
}

TEST(TempoSync, FoldsTempoIntoTheReferencesOctave)
{
    struct Fold
    {
        double tempo, reference, expected;
    };
    for (const auto& f : {Fold{64.0, 128.0, 128.0}, Fold{170.0, 100.0, 85.0}, Fold{126.0, 120.0, 126.0},
                          Fold{500.0, 100.0, 125.0}, Fold{20.0, 100.0, 80.0}, Fold{0.0, 100.0, 0.0},
                          Fold{100.0, -1.0, 100.0}})
        EXPECT_DOUBLE_EQ(tempoInOctaveOf(f.tempo, f.reference), f.expected) << f.tempo << " to " << f.reference;
}
} // namespace zorvan::testkit
