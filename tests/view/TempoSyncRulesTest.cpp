// SYNC's rules over fake decks and a fake clock: the fader, the status and log lines,
// the phase catch and the hold, in milliseconds of simulated time.
#include "tests/support/LogCapture.h"
#include "tests/view/FakeDecks.h"
#include "tests/view/SyncCase.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zorvan::testkit
{
namespace
{
// Master on deck 1, follower on deck 2.
struct SyncRig : SyncedDecks
{
    SyncRig() = default;

    explicit SyncRig(const SyncCase& c)
    {
        decks[1].holdTrack("/music/master.wav", c.masterBpm, 0.1);
        decks[1].position = 4.0;
        decks.moveFader(1, c.masterPercent);
        decks[2].holdTrack("/music/follower.wav", c.followerBpm, 0.2, 60.0, c.followerRate);
        // The follower stands on a beat of its own, then off it by the row's offset.
        decks[2].position = 0.2 + 8.0 * 60.0 / c.followerBpm + c.followerOffset;
        decks[1].state = c.masterPlaying ? 1 : 0;
        decks[2].state = c.followerPlaying ? 1 : 0;
    }

    double phaseError(int deck = 2) const
    {
        double error = 1.0;
        EXPECT_TRUE(sync.phaseErrorSeconds(deck, error));
        return error;
    }
};

// The catch ends by itself within three passes, on the fader's tempo and on the beat.
void expectCaughtUp(SyncRig& rig, const char* label, double expectPercent)
{
    ASSERT_TRUE(rig.clock.runTimers(30000)) << label;
    EXPECT_FALSE(rig.sync.catchOf(2).active) << label;
    EXPECT_LE(rig.sync.catchOf(2).pass, 3) << label;
    EXPECT_NEAR(rig.decks.faderPercent[1], expectPercent, 0.006) << label;
    EXPECT_NEAR(rig.decks[2].cents, centsOfPercent(rig.decks.faderPercent[1]), 0.01) << label;
    EXPECT_LT(std::abs(rig.phaseError()), 0.003) << label;
}
} // namespace

TEST(TempoSyncRules, LocksTheFollowerToTheMastersTempoAndCatchesItsBeat)
{
    const SyncCase cases[] = {
        {"equal tempo, playing", 120.0, 0.0, true, 120.0, 48000.0, true, 0.08, 0.0, nullptr},
        {"master at +3 %", 120.0, 3.0, true, 120.0, 48000.0, true, -0.11, 3.0, nullptr},
        {"44.1 kHz follower", 120.0, 0.0, true, 126.0, 44100.0, true, 0.15, -4.76, nullptr},
        {"64 against 128", 64.0, 0.0, true, 128.0, 48000.0, true, 0.05, 0.0, nullptr},
        {"a big offset is caught at 6 % at most", 120.0, 0.0, true, 120.0, 48000.0, true, 0.2, 0.0, nullptr},
        {"100 against 170", 170.0, 0.0, true, 100.0, 48000.0, true, 0.0, 0.0,
         "sync: 100.0 -> 85.0 BPM needs -15.0%, beyond the +/-8% fader"},
        {"just beyond the fader", 120.0, 0.0, true, 110.0, 48000.0, true, 0.0, 0.0,
         "sync: 110.0 -> 120.0 BPM needs 9.1%, beyond the +/-8% fader"},
    };
    for (const auto& c : cases)
    {
        SyncRig rig(c);
        rig.sync.syncDeck(2);
        if (c.refusal != nullptr)
        {
            EXPECT_EQ(rig.status, c.refusal) << c.label;
            EXPECT_FALSE(rig.sync.isLocked(2)) << c.label;
            EXPECT_EQ(rig.decks[2].cents, 0.0f) << c.label;
            EXPECT_FALSE(rig.decks.syncLight[1]) << c.label;
            continue;
        }
        EXPECT_TRUE(rig.status.startsWith("deck 2 locked to deck 1: " + juce::String(c.expectPercent, 2) + "%, "))
            << c.label << ": " << rig.status;
        EXPECT_TRUE(rig.decks.syncLight[1]) << c.label;
        // While it catches up the deck runs off the fader by at most 6 %.
        const double catching = rig.decks[2].speed() / (1.0 + rig.decks.faderPercent[1] / 100.0) - 1.0;
        EXPECT_LE(std::abs(catching), 0.06 + 1e-6) << c.label;
        expectCaughtUp(rig, c.label, c.expectPercent);
    }
}

TEST(TempoSyncRules, ACatchSpeedsUpOrEasesBackAndIsCappedAt6Percent)
{
    struct Catch
    {
        double error;
        const char* detail;
    };
    // The follower runs 2 % fast: an error of e track seconds is made up in 1.5 s at
    // e / (1.02 * 1.5), or at 6 % for as long as that takes.
    for (const auto& c :
         {Catch{0.06, "speeding up 60.0 ms over 1.5 s"}, Catch{-0.03, "easing back 30.0 ms over 1.5 s"},
          Catch{0.2, "speeding up 200.0 ms over 3.3 s"}, Catch{-0.15, "easing back 150.0 ms over 2.5 s"}})
    {
        SyncRig rig({"catch", 120.0, 0.0, true, 120.0, 48000.0, true, 0.0, 0.0, nullptr});
        rig.decks.moveFader(2, 2.0);
        EXPECT_EQ(rig.sync.beginPhaseCatch(2, c.error, 1), c.detail);
        const double speed = std::clamp(c.error / (1.02 * 1.5), -0.06, 0.06);
        EXPECT_NEAR(rig.decks[2].speed(), 1.02 * (1.0 + speed), 1e-5) << c.detail;
        EXPECT_TRUE(rig.sync.catchOf(2).active);
    }
}

TEST(TempoSyncRules, AStaleTimerOrAReleaseEndsACatchOnlyOnce)
{
    SyncRig rig({"stale", 120.0, 0.0, true, 120.0, 48000.0, true, 0.1, 0.0, nullptr});
    rig.sync.syncDeck(2);
    const int first = rig.sync.catchOf(2).generation;
    rig.sync.beginPhaseCatch(2, 0.05, 1);
    rig.sync.endPhaseCatch(2, first); // the first catch's timer, after a new catch began
    EXPECT_TRUE(rig.sync.catchOf(2).active);
    EXPECT_NE(rig.decks[2].cents, 0.0f);

    // Released mid-catch: back to the fader's pitch at once, and the catch's own timer
    // later does nothing.
    rig.sync.releaseSync(2, "released");
    EXPECT_EQ(rig.status, "deck 2 sync off - released");
    EXPECT_FALSE(rig.sync.catchOf(2).active);
    EXPECT_FALSE(rig.decks.syncLight[1]);
    EXPECT_NEAR(rig.decks[2].cents, 0.0f, 1e-4);
    ASSERT_TRUE(rig.clock.runTimers(10000));
    EXPECT_NEAR(rig.decks[2].cents, 0.0f, 1e-4);
}

TEST(TempoSyncRules, AStoppedFollowerIsPlacedOnTheBeatAndStaysThere)
{
    SyncRig rig({"stopped follower", 120.0, 0.0, true, 124.0, 44100.0, false, 0.12, -3.23, nullptr});
    rig.sync.syncDeck(2);
    EXPECT_TRUE(rig.status.startsWith("deck 2 locked to deck 1: -3.23%, phase moved ")) << rig.status;
    EXPECT_TRUE(rig.clock.idle());
    EXPECT_LT(std::abs(rig.phaseError()), 0.0001);

    // The fader holds the tempo to 0.005 % (a step of 0.01 %): 20 s later it still holds.
    rig.decks[2].play();
    for (int tick = 0; tick < 240; ++tick)
    {
        rig.clock.advance(1000 / 12);
        rig.sync.holdSyncedDecks();
    }
    EXPECT_TRUE(rig.sync.isLocked(2));
    EXPECT_LT(std::abs(rig.phaseError()), 0.002);

    // A follower placed before its track's start stands at its start.
    SyncRig early({"before the start", 120.0, 0.0, true, 120.0, 48000.0, false, 0.0, 0.0, nullptr});
    early.decks[2].published.firstBeatSeconds = 0.0;
    early.decks[2].position = 0.0;
    early.sync.syncDeck(2);
    EXPECT_TRUE(early.status.endsWith("phase moved -100.0 ms")) << early.status;
    EXPECT_EQ(early.decks[2].position, 0.0);
}

// The master's fader moves while the follower catches up: the follower's fader follows
// at the next tick and the catch ends on the new tempo, not the old one.
TEST(TempoSyncRules, ACatchEndsAtTheFadersTempoWhenTheMasterMovedDuringIt)
{
    SyncRig rig({"master moved", 120.0, 0.0, true, 120.0, 48000.0, true, 0.2, 0.0, nullptr});
    rig.sync.syncDeck(2);
    ASSERT_TRUE(rig.sync.catchOf(2).active);
    rig.clock.advance(400);
    rig.decks.moveFader(1, 2.0);
    rig.sync.holdSyncedDecks();
    EXPECT_NEAR(rig.decks.faderPercent[1], 2.0, 0.006);
    expectCaughtUp(rig, "master moved mid-catch", 2.0);
}

TEST(TempoSyncRules, TheHoldReleasesALockItCannotKeep)
{
    struct Release
    {
        const char* label;
        std::function<void(SyncRig&)> change;
        const char* status;
    };
    const Release releases[] = {
        {"the master goes beyond the fader", [](SyncRig& r) { r.decks[1].published.bpm = 134.4f; },
         "deck 2 sync off - 134.4 BPM is beyond the +/-8% fader"},
        {"the follower loses its grid", [](SyncRig& r) { r.decks[2].published = {}; },
         "deck 2 sync off - no beat grid on this track"},
        {"the master loses its grid", [](SyncRig& r) { r.decks[1].published.bpm = 0.0f; },
         "deck 2 sync off - the master has no beat grid"},
        {"the follower becomes the master", [](SyncRig& r) { r.master = 2; }, "deck 2 sync off - it is the master now"},
    };
    for (const auto& release : releases)
    {
        SyncRig rig({"hold", 120.0, 0.0, false, 120.0, 48000.0, false, 0.0, 0.0, nullptr});
        rig.sync.syncDeck(2);
        ASSERT_TRUE(rig.sync.isLocked(2)) << release.label;
        rig.sync.holdSyncedDecks();
        ASSERT_TRUE(rig.sync.isLocked(2)) << release.label;
        release.change(rig);
        rig.sync.holdSyncedDecks();
        EXPECT_FALSE(rig.sync.isLocked(2)) << release.label;
        EXPECT_FALSE(rig.decks.syncLight[1]) << release.label;
        EXPECT_EQ(rig.status, release.status) << release.label;
    }

    // Deck C locked while four decks show, then the screen goes back to two.
    SyncRig rig;
    rig.fourDecks = true;
    rig.decks[1].holdTrack("/music/master.wav", 120.0);
    rig.decks[3].holdTrack("/music/c.wav", 122.0);
    rig.sync.syncDeck(3);
    ASSERT_TRUE(rig.sync.isLocked(3));
    rig.fourDecks = false;
    rig.sync.holdSyncedDecks();
    EXPECT_FALSE(rig.sync.isLocked(3));
    EXPECT_EQ(rig.status, "deck 3 sync off - the deck is not on screen");
}

TEST(TempoSyncRules, ALockBeyondTheHoldLimitIsReleasedAtTheNextTick)
{
    SyncRig rig({"12 %", 134.4, 0.0, false, 120.0, 48000.0, false, 0.0, 12.0, nullptr});
    rig.decks.faderRange[1] = 16.0;
    rig.sync.syncDeck(2);
    EXPECT_EQ(rig.status, "deck 2 locked to deck 1 at 12.00% - deck 1 is not playing, so phase was left alone");
    EXPECT_TRUE(rig.sync.isLocked(2));
    EXPECT_NEAR(rig.decks.faderPercent[1], 12.0, 0.006);
    rig.sync.holdSyncedDecks();
    EXPECT_FALSE(rig.sync.isLocked(2));
    EXPECT_EQ(rig.status, "deck 2 sync off - 134.4 BPM is beyond the +/-8% fader");
}

TEST(TempoSyncRules, SyncOnTheMasterHandsTheMasterRoleToThePlayingDeck)
{
    SyncRig rig({"hand over", 120.0, 0.0, false, 126.0, 48000.0, true, 0.0, 0.0, nullptr});
    LogCapture log;
    rig.sync.syncDeck(1);
    EXPECT_EQ(rig.master, 2);
    EXPECT_TRUE(log.hasLine("sync: master moved to deck 2 so deck 1 can follow"));
    EXPECT_TRUE(rig.sync.isLocked(1));
    EXPECT_NEAR(rig.decks.faderPercent[0], 5.0, 0.006);

    // Pressed again: released, the fader stays.
    rig.sync.syncDeck(1);
    EXPECT_FALSE(rig.sync.isLocked(1));
    EXPECT_EQ(rig.status, "deck 1 sync off - released");
    EXPECT_NEAR(rig.decks.faderPercent[0], 5.0, 0.006);

    // The master stands beyond the decks on screen: deck 1 takes over, and when deck 1
    // is the one asking, it hands the role on rather than follow itself.
    rig.master = 4;
    rig.sync.syncDeck(1);
    EXPECT_EQ(rig.master, 2);
    EXPECT_TRUE(rig.sync.isLocked(1));

    // A playing analysed deck is preferred as the reference, then any analysed one.
    SyncRig four;
    four.fourDecks = true;
    four.decks[2].holdTrack("/music/b.wav", 120.0);
    four.decks[3].holdTrack("/music/c.wav", 120.0);
    four.decks[4].holdTrack("/music/d.wav", 120.0);
    EXPECT_EQ(four.sync.referenceDeckFor(1), 2);
    four.decks[4].state = 1;
    EXPECT_EQ(four.sync.referenceDeckFor(1), 4);
    four.fourDecks = false;
    EXPECT_EQ(four.sync.referenceDeckFor(1), 2);
    EXPECT_EQ(four.sync.referenceDeckFor(2), 0);
}

TEST(TempoSyncRules, UnanalysedDecksAreRefused)
{
    SyncRig rig;
    rig.sync.syncDeck(1);
    EXPECT_EQ(rig.status, "deck 1 is master and there is nothing else analysed to sync to");
    rig.sync.syncDeck(2);
    EXPECT_EQ(rig.status, "sync: deck 2 has no beat grid yet - still analysing?");
    rig.decks[2].holdTrack("/music/clicks.wav", 120.0);
    rig.sync.syncDeck(2);
    EXPECT_EQ(rig.status, "sync: deck 1 has no beat grid yet - still analysing?");
    // A tempo that is no number counts as none.
    rig.decks[1].holdTrack("/music/broken.wav", std::nan(""));
    rig.sync.syncDeck(2);
    EXPECT_EQ(rig.status, "sync: deck 1 has no beat grid yet - still analysing?");
    EXPECT_FALSE(rig.sync.isLocked(2));
    EXPECT_EQ(rig.decks[2].cents, 0.0f);
}

TEST(TempoSyncRules, AGridIsTrustedWhenConfidentOrCorrected)
{
    struct Trust
    {
        const char* label;
        int deck;
        bool published;
        float confidence;
        bool corrected;
        bool trusted;
    };
    const Trust cases[] = {
        {"confident", 2, true, 0.15f, false, true},        {"unsure", 2, true, 0.149f, false, false},
        {"corrected by hand", 2, true, 0.0f, true, true},  {"no analysis", 2, false, 0.0f, false, false},
        {"deck C off screen", 3, true, 0.9f, true, false},
    };
    for (const auto& c : cases)
    {
        SyncRig rig;
        auto& deck = rig.decks[c.deck];
        deck.published = {c.published, 120.0f, 0.0, c.confidence};
        deck.corrected = c.corrected;
        EXPECT_EQ(rig.sync.gridIsTrustworthy(c.deck), c.trusted) << c.label;
    }
}

TEST(TempoSyncRules, FoldsTempoIntoTheReferencesOctave)
{
    struct Fold
    {
        double tempo, reference, expected;
    };
    for (const auto& f :
         {Fold{64.0, 128.0, 128.0}, Fold{170.0, 100.0, 85.0}, Fold{126.0, 120.0, 126.0}, Fold{500.0, 100.0, 125.0},
          Fold{20.0, 100.0, 80.0}, Fold{0.0, 100.0, 0.0}, Fold{100.0, -1.0, 100.0}})
        EXPECT_DOUBLE_EQ(tempoInOctaveOf(f.tempo, f.reference), f.expected) << f.tempo << " to " << f.reference;
}
} // namespace zorvan::testkit
