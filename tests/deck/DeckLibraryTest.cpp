/*
 * Checks which deck state goes through the track library and comes back: cues, a loop, a corrected
 * beat grid and confirmed censor regions. A test puts data in the library, either directly or by
 * working the deck, then loads the track and reads what the deck holds. Loading the same file
 * again is what tells stored state from state that was merely in memory, and the last test shows
 * the difference with no library attached.
 */
#include "tests/deck/DeckHarness.h"

#include "engine/library/database/TrackLibrary.h"

namespace zorvan
{
using namespace decktest;

namespace
{
// The track is written but not loaded here, so a test can first save cues or regions for it and
// see them picked up by its first load.
struct LibraryDeck : DeckFixture
{
    LibraryDeck()
    {
        EXPECT_TRUE(library.open(folder.file("library.db")));
        deck->trackLibrary = &library;
        track = writeTrack("song.wav", fixtures::noise(6.0, deviceRate, 2, 0.4f));
    }
    TrackLibrary library;
    juce::File track;
};
} // namespace

TEST(DeckLibrary, CuesSurviveAReloadWithTheirStoredColours)
{
    LibraryDeck fixture;
    auto& deck = *fixture.deck;
    // The three entries cover a stored colour, a colour of 0, which comes back as the slot's
    // default, and slot 9, which counts as restored although no pad shows it.
    fixture.library.saveCues(
        fixture.track,
        {{4, 1.5, "custom", 0xff123456}, {5, 2.5, "default colour", 0}, {9, 3.0, "beyond the pads", 0xff00ff00}});
    LogCapture log;
    ASSERT_TRUE(fixture.load(fixture.track));
    EXPECT_TRUE(log.contains("Deck 1: restored 3 cue(s)"));
    EXPECT_EQ(deck.getCue(4).colour, 0xff123456u);
    EXPECT_EQ(deck.getCue(4).name, "custom");
    EXPECT_EQ(deck.getCue(5).colour, 0xffff8800u);
    EXPECT_TRUE(deck.getCue(5).set);

    // Setting a slot from the deck gives it the slot's default colour and stores it.
    deck.setCueAt(4, 2.0, "again");
    deck.setCueAt(1, 0.75, {});
    deck.clearCue(5);
    ASSERT_TRUE(fixture.load(fixture.track));
    EXPECT_EQ(deck.getCue(4).colour, DeckProcessor::defaultCueColour(4));
    EXPECT_DOUBLE_EQ(deck.getCue(4).seconds, 2.0);
    EXPECT_DOUBLE_EQ(deck.getCue(1).seconds, 0.75);
    EXPECT_FALSE(deck.getCue(5).set);
    // Slots 1 and 4 remain. Slot 5 was cleared, and slot 9 did not outlast the deck's own edits.
    EXPECT_EQ(fixture.library.loadCues(fixture.track).size(), 2u);
}

TEST(DeckLibrary, StoredLoopComesBackInactive)
{
    LibraryDeck fixture;
    auto& deck = *fixture.deck;
    ASSERT_TRUE(fixture.load(fixture.track));
    // At 48 kHz the two positions are 1.0 s and 2.0 s, the loop points expected after the reload.
    // Setting the out point also switches the loop on.
    deck.setPosition(48000);
    deck.setLoopIn();
    deck.setPosition(96000);
    deck.setLoopOut();
    ASSERT_TRUE(deck.getLoop().active);

    // Later edits are not stored.
    deck.halveLoop();
    ASSERT_TRUE(fixture.load(fixture.track));
    auto loop = deck.getLoop();
    EXPECT_NEAR(loop.inSeconds, 1.0, 1e-9);
    EXPECT_NEAR(loop.outSeconds, 2.0, 1e-9);
    EXPECT_FALSE(loop.active);

    // A stored loop whose out point is not after its in point is not restored.
    fixture.library.saveLoop(fixture.track, 3.0, 3.0, 0.0, true);
    ASSERT_TRUE(fixture.load(fixture.track));
    loop = deck.getLoop();
    // Zeros also show that the loop from 1.0 s to 2.0 s, restored by the load before, is not
    // carried over.
    EXPECT_EQ(loop.inSeconds, 0.0);
    EXPECT_EQ(loop.outSeconds, 0.0);
}

TEST(DeckLibrary, GridCorrectionIsStoredAndFollowedByAnotherDeck)
{
    LibraryDeck fixture;
    auto& deck = *fixture.deck;
    ASSERT_TRUE(fixture.load(fixture.track));
    int corrections = 0;
    deck.onGridCorrected = [&] { ++corrections; };
    deck.setBeatGridTempo(100.0);
    deck.nudgeBeatGrid(0.25);
    EXPECT_EQ(corrections, 2);

    DeckProcessor other(2);
    other.prepare(deviceRate, blockSize);
    other.trackLibrary = &fixture.library;
    ASSERT_TRUE(other.loadTrack(fixture.track.getFullPathName().toStdString()));
    // Created after the load, so the line looked for below cannot be one the load had already
    // logged.
    LogCapture log;
    other.restoreBeatGrid();
    EXPECT_FLOAT_EQ(other.getBeatGrid().bpm, 100.0f);
    EXPECT_NEAR((double)other.getBeatGrid().firstBeatSample / deviceRate, 0.25, 1e-4);
    EXPECT_TRUE(other.gridCorrected.load());
    EXPECT_TRUE(log.contains("Deck 2: using a corrected grid, 100.00 BPM from 0.250 s"));
}

TEST(DeckLibrary, OnlyConfirmedCensorRegionsAreRestoredAndApplied)
{
    LibraryDeck fixture;
    auto& deck = *fixture.deck;
    // The fourth field marks a region as confirmed: the first region has it and the second does
    // not, hence the count of 1 in the log.
    fixture.library.saveCensorRegions(fixture.track, {{0.5, 0.8, false, true, "one"}, {1.0, 1.4, false, false, "two"}});
    LogCapture log;
    ASSERT_TRUE(fixture.load(fixture.track));
    EXPECT_TRUE(log.contains("deck 1: 1 censor region(s) loaded"));

    juce::AudioBuffer<float> source;
    double rate = 0.0;
    ASSERT_TRUE(fixtures::readAudio(fixture.track, source, rate));
    deck.play();
    const auto out = render(deck, 96000);
    // The confirmed region covers samples 24000 to 38400. The window from 25000 to 37000 stays at
    // least 1000 samples inside it, so its edges do not affect the check.
    EXPECT_EQ(out.getMagnitude(0, 25000, 12000), 0.0f); // inside the confirmed region
    EXPECT_GT(out.getMagnitude(0, 49000, 17000), 0.1f); // the proposed one plays
    EXPECT_EQ(out.getSample(0, 50000), source.getSample(0, 50000));

    // All unconfirmed: an empty list and a count of 0.
    fixture.library.saveCensorRegions(fixture.track, {{1.0, 1.4, false, false, "two"}});
    LogCapture second;
    ASSERT_TRUE(fixture.load(fixture.track));
    EXPECT_TRUE(second.contains("deck 1: 0 censor region(s) loaded"));
}

TEST(DeckLibrary, DeckWithoutLibraryKeepsEverythingInMemory)
{
    DeckFixture fixture;
    const auto track = fixture.writeTrack("song.wav", fixtures::noise(3.0, deviceRate));
    ASSERT_TRUE(fixture.load(track));
    auto& deck = *fixture.deck;
    int corrections = 0;
    deck.onGridCorrected = [&] { ++corrections; };
    deck.setCueAt(0, 1.0, {});
    deck.setBeatGridTempo(90.0);
    // With no library the new tempo is not reported as a correction, unlike in the test with two
    // decks.
    EXPECT_EQ(corrections, 0);
    ASSERT_TRUE(fixture.load(track));
    EXPECT_FALSE(deck.getCue(0).set);
}
} // namespace zorvan
