// Key sync and instant double over the real decks.
#include "tests/view/ClickTracks.h"

#include <cmath>
#include <iostream>

namespace zorvan::testkit
{
namespace
{
// The lag (in samples, b behind a positive) at which two recordings agree best, searched
// within +/- maxLag.
int crossCorrelationLag(const std::vector<float>& a, const std::vector<float>& b, int maxLag)
{
    // The window leaves maxLag samples free at both ends, so i + lag stays inside b: with maxLag
    // 2048, i starts at 2048 and lag -2048 reads from index 0. With 2 * maxLag samples or fewer
    // the window is empty, each sum is 0, which beats the starting -1.0 once, and the answer is
    // -maxLag, not 0.
    const int length = (int)std::min(a.size(), b.size()) - 2 * maxLag;
    double best = -1.0;
    int bestLag = 0;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = maxLag; i < maxLag + length; ++i)
            sum += (double)a[(size_t)i] * (double)b[(size_t)(i + lag)];
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    return bestLag;
}
} // namespace

TEST(KeySync, ShiftsTheTargetIntoTheReferencesKeyFamily)
{
    struct Case
    {
        const char* label;
        int master, target;
        int targetKey;
        bool targetMinor;
        int referenceKey;
        bool referenceMinor;
        int referenceShift;
        int expectShift;
        const char* expectStatus;
    };
    // The shift takes the shorter way round the twelve semitones: G to C is 0 - 7 = -7, which
    // wraps to +5, while D to C stays at 0 - 2 = -2. A minor (9) shares its notes with C major
    // (0), so no shift is needed. The reference's own shift counts: C at -3 sounds as A, so the
    // target gets -3.
    const Case cases[] = {
        {"G to C", 1, 2, 7, false, 0, false, 0, 5, "deck 2: key +5 to match deck 1"},
        {"D to C", 1, 2, 2, false, 0, false, 0, -2, "deck 2: key -2 to match deck 1"},
        {"C to A minor", 1, 2, 0, false, 9, true, 0, 0, "deck 2: key +0 to match deck 1"},
        {"C to C sounding as A", 1, 2, 0, false, 0, false, -3, -3, "deck 2: key -3 to match deck 1"},
        {"a tritone goes up", 1, 2, 0, false, 6, false, 0, 6, "deck 2: key +6 to match deck 1"},
        {"master deck 3 follows deck 4", 3, 3, 0, false, 5, false, 0, 5, "deck 3: key +5 to match deck 4"},
        {"deck 3 follows master deck 1", 1, 3, 0, false, 4, false, 0, 4, "deck 3: key +4 to match deck 1"},
        {"no key", 1, 2, -1, false, 0, false, 0, 2, "key sync: both decks need an analysed key"},
    };
    ViewRig rig;
    for (const auto& c : cases)
    {
        rig.view->setMasterDeck(c.master);
        // A target that is not the master follows the master. The master cannot follow itself, so
        // it takes its partner from the pairs 1-2 and 3-4: 3 gives 4, and 4 would give 3.
        const int reference = c.target == c.master ? (c.target % 2 == 1 ? c.target + 1 : c.target - 1) : c.master;
        for (auto& deck : rig.decks)
        {
            // One rig serves all rows, so a key or shift from an earlier row must not linger on a
            // deck that this row leaves out.
            deck->detectedKey.store(-1);
            deck->keyShiftSemitones.store(0);
        }
        rig.deck(c.target).detectedKey.store(c.targetKey);
        rig.deck(c.target).detectedMinor.store(c.targetMinor);
        // The last row expects this 2 back: a sync refused for want of a key leaves the shift as
        // it was.
        rig.deck(c.target).keyShiftSemitones.store(2); // replaced, not added to
        rig.deck(reference).detectedKey.store(c.referenceKey);
        rig.deck(reference).detectedMinor.store(c.referenceMinor);
        rig.deck(reference).keyShiftSemitones.store(c.referenceShift);

        rig.view->handleMidiAction("deck" + juce::String(c.target) + ".key.sync", 1.0f);
        EXPECT_EQ(rig.deck(c.target).keyShiftSemitones.load(), c.expectShift) << c.label;
        EXPECT_EQ(rig.view->getLastStatus(), c.expectStatus) << c.label;
    }
}

struct DoubleRig
{
    DoubleRig()
    {
        track = analysedClickTrack(rig, {"double.wav", 122.0, 60.0, 0.3});
        other = analysedClickTrack(rig, {"other.wav", 120.0, 60.0});
    }

    ViewRig rig;
    juce::File track, other;
};

TEST(InstantDouble, APlayingPartnerIsCopiedAtItsPositionAndPlays)
{
    DoubleRig setup;
    auto& rig = setup.rig;
    // Deck 1 starts with the other track, so waiting for setup.track below shows that the double
    // replaced it.
    loadAnalysed(rig, 1, setup.other, 3.0);
    loadAnalysed(rig, 2, setup.track, 42.0, true);
    rig.view->handleMidiAction("browser.double.1", 1.0f);
    ASSERT_TRUE(rig.waitForTrack(1, setup.track));
    ASSERT_TRUE(runMessageLoopUntil([&] { return rig.deck(1).getPlaybackState() == 1; }, 6000));

    rig.render->startRecording();
    runMessageLoopFor(1500);
    rig.render->stopRecording();
    // The search reaches 2048 samples each way, wider than the 512 allowed, so a double that lands
    // too far off can show its larger lag in the printed line.
    const int lag = crossCorrelationLag(rig.render->recording(0), rig.render->recording(1), 2048);
    std::cout << "double of a playing deck: outputs " << lag << " samples apart" << std::endl;
    EXPECT_LE(std::abs(lag), 512);
}

TEST(InstantDouble, APausedPartnerGivesOnlyItsPosition)
{
    DoubleRig setup;
    auto& rig = setup.rig;
    loadAnalysed(rig, 2, setup.track, 30.0);
    rig.view->instantDouble(1);
    // Path and position are awaited together, since the right track alone does not prove that 30.0
    // s was copied.
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            return rig.deck(1).getCurrentTrackPath() == setup.track.getFullPathName().toStdString() &&
                   std::abs(rig.deck(1).getPositionSeconds() - 30.0) < 0.01;
        },
        6000));
    // Had the deck started by mistake, 300 ms of playing would carry it well past the 0.01 s
    // tolerance.
    runMessageLoopFor(300);
    EXPECT_NE(rig.deck(1).getPlaybackState(), 1);
    EXPECT_NEAR(rig.deck(1).getPositionSeconds(), 30.0, 0.01);
}

// A deck that already holds the partner's track is not loaded again: a reload would land
// after the copy and put it back to its start, stopped.
TEST(InstantDouble, ATargetHoldingTheTrackAlreadyKeepsItAndFollows)
{
    DoubleRig setup;
    auto& rig = setup.rig;
    loadAnalysed(rig, 1, setup.track, 5.0);
    loadAnalysed(rig, 2, setup.track, 42.0, true);
    rig.view->instantDouble(1);
    ASSERT_TRUE(runMessageLoopUntil([&] { return rig.deck(1).getPlaybackState() == 1; }, 6000));
    runMessageLoopFor(1500);
    EXPECT_EQ(rig.deck(1).getPlaybackState(), 1);
    const auto apart = rig.deck(1).getPositionSeconds() - rig.deck(2).getPositionSeconds();
    std::cout << "double onto the same track: " << apart * 1000.0 << " ms apart" << std::endl;
    EXPECT_LT(std::abs(apart), 0.03);
}

TEST(InstantDouble, RefusesAnEmptyPartnerAndAPlayingTarget)
{
    DoubleRig setup;
    auto& rig = setup.rig;
    rig.view->instantDouble(3);
    EXPECT_EQ(rig.view->getLastStatus(), "instant double: nothing on deck 4");
    loadAnalysed(rig, 4, setup.track, 1.0);
    loadAnalysed(rig, 3, setup.other, 1.0, true);
    rig.view->instantDouble(3);
    EXPECT_EQ(rig.view->getLastStatus(), "instant double: deck 3 is playing");
    // Gives a load started in spite of the refusal time to land before the path is checked.
    runMessageLoopFor(300);
    EXPECT_EQ(rig.deck(3).getCurrentTrackPath(), setup.other.getFullPathName().toStdString());
}
} // namespace zorvan::testkit
