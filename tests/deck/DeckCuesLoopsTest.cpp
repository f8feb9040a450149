/*
 * Exercises hot cues, the cue point, beat grid edits and loops on a deck with a generated tone
 * loaded. Two sources of beats are kept apart: the grid tests set tempo and downbeat by hand,
 * while snapping and beat loops use the analysed beats, which LoadedDeck::publishBeats plants in a
 * track library and brings in by reloading. At 120 BPM a beat lasts 0.5 s, the figure behind most
 * expected values.
 */
#include "tests/deck/DeckHarness.h"

#include "engine/library/database/TrackLibrary.h"

namespace zorvan
{
using namespace decktest;

namespace
{
struct LoadedDeck : DeckFixture
{
    // The track is written at 44100 Hz, so positions in these tests convert seconds to samples
    // with that rate. Waiting here keeps the first analysis from finishing in the middle of a
    // test.
    LoadedDeck(double seconds = 40.0)
    {
        track = writeTrack("t.wav", fixtures::tone(220.0, seconds, 44100.0, 2, 0.1f), 44100.0);
        EXPECT_TRUE(load(track));
        deck->waitForAnalysis();
    }

    // Publishes an analysed tempo and first beat the way a cached analysis arrives.
    void publishBeats(float bpm, double firstBeatSeconds)
    {
        // The deck's library pointer doubles as the sign that the library is open, so a test can
        // call this repeatedly and only the first call opens it.
        if (deck->trackLibrary == nullptr)
        {
            EXPECT_TRUE(library.open(folder.file("library.db")));
        }
        WaveformAnalyzer::WaveformData waveform;
        // All seven planes get the same 16 entries, matching numSlices below.
        for (auto* plane : {&waveform.peakL, &waveform.peakR, &waveform.rmsL, &waveform.rmsR, &waveform.low,
                            &waveform.mid, &waveform.high})
            plane->assign(16, 0.1f);
        waveform.numSlices = 16;
        waveform.peakLevel = 0.1f;
        BeatDetector::Result beats;
        beats.bpm = bpm;
        beats.firstBeatSeconds = firstBeatSeconds;
        beats.confidence = bpm > 0.0f ? 0.9f : 0.0f;
        EXPECT_TRUE(library.store(track, 40.0, 44100.0, 2, waveform, beats, KeyDetector::Result{}));
        // The results are stored before the reload, so the load finds them in the library and
        // takes the planted beats instead of analysing the tone.
        deck->trackLibrary = &library;
        EXPECT_TRUE(load(track));
        deck->waitForAnalysis();
    }

    TrackLibrary library;
    juce::File track;
};
} // namespace

TEST(DeckCues, HotCueSlotsColoursAndJumps)
{
    LoadedDeck fixture(20.0);
    auto& deck = *fixture.deck;
    LogCapture log;

    // A negative time is stored as 0, while the log keeps the time that was asked for. The colour
    // comes from the slot's place in the palette.
    deck.setCueAt(3, -2.0, "drop");
    const auto cue = deck.getCue(3);
    EXPECT_TRUE(cue.set);
    EXPECT_EQ(cue.seconds, 0.0);
    EXPECT_EQ(cue.colour, 0xff3ecf6au);
    EXPECT_EQ(cue.name, "drop");
    EXPECT_TRUE(log.contains("Deck 1: cue 3 set at -2.000 s (drop)"));

    struct Invalid
    {
        int slot;
    };
    // Valid slots are 0 to 7. Outside them setting and clearing do nothing, reading gives an unset
    // cue in a fallback colour, and jumping reports false.
    for (const int slot : {-1, 8, 9})
    {
        deck.setCueAt(slot, 1.0, "x");
        deck.clearCue(slot);
        const auto unset = deck.getCue(slot);
        EXPECT_FALSE(unset.set);
        EXPECT_EQ(unset.colour, 0xffff8800u);
        EXPECT_FALSE(deck.jumpToCue(slot));
    }
    const juce::uint32 palette[8] = {0xffe0402c, 0xffff8800, 0xffffd020, 0xff3ecf6a,
                                     0xff20d0c0, 0xff2f86e0, 0xff8a5cf0, 0xfff050a0};
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_EQ(DeckProcessor::defaultCueColour(slot), palette[slot]);

    // The cue lies beyond the 20 s track. The jump still succeeds but stops at the last position;
    // at 4 s, inside the track, it lands on 4 x 44100 = 176400.
    deck.setCueAt(5, 30.0, {});
    EXPECT_TRUE(deck.jumpToCue(5));
    EXPECT_EQ(deck.getPosition(), deck.getTotalSamples());
    deck.setCueAt(6, 4.0, {});
    EXPECT_TRUE(deck.jumpToCue(6));
    EXPECT_EQ(deck.getPosition(), 176400);
    EXPECT_NEAR(deck.getPositionSeconds(), 4.0, 1e-6);
    deck.clearCue(6);
    EXPECT_FALSE(deck.jumpToCue(6));
}

TEST(DeckCues, CuePointClampsToTheTrack)
{
    LoadedDeck fixture(20.0);
    auto& deck = *fixture.deck;
    const std::vector<std::pair<double, double>> cases = {{-3.0, 0.0}, {7.25, 7.25}, {99.0, 20.0}};
    for (const auto& [given, stored] : cases)
    {
        deck.setCuePoint(given);
        EXPECT_DOUBLE_EQ(deck.getCuePoint(), stored);
    }
}

// The first beat is kept within one beat length of the track start, whatever edit moved it. Tempo
// changes that would give an unusable value are refused and leave the old tempo, rather than being
// clamped to a limit.
TEST(DeckGrid, EditsFollowTheirRules)
{
    LoadedDeck fixture;
    auto& deck = *fixture.deck;
    const double rate = 44100.0;

    deck.setBeatGridTempo(120.0);
    deck.setPosition((std::int64_t)(0.2 * rate));
    deck.setDownbeatToPlayhead();
    // From 0.2 s the nudge gives 0.8, which wraps by one 0.5 s beat to 0.3. The next nudge gives
    // -0.1, which wraps upwards to 0.4.
    deck.nudgeBeatGrid(0.6);
    EXPECT_NEAR((double)deck.getBeatGrid().firstBeatSample / rate, 0.3, 1e-4);
    deck.nudgeBeatGrid(-0.4);
    EXPECT_NEAR((double)deck.getBeatGrid().firstBeatSample / rate, 0.4, 1e-4);
    EXPECT_TRUE(deck.gridCorrected.load());

    deck.setBeatGridTempo(128.0);
    deck.setPosition((std::int64_t)(10.3 * rate));
    LogCapture log;
    deck.setDownbeatToPlayhead();
    // A beat at 128 BPM lasts 60 / 128 = 0.46875 s. Taking 21 whole beats off 10.3 s leaves about
    // 0.456 s, while the log line reports the unwrapped playhead.
    EXPECT_NEAR((double)deck.getBeatGrid().firstBeatSample / rate, std::fmod(10.3, 0.46875), 1e-4);
    EXPECT_TRUE(log.contains("Deck 1: downbeat set at 10.300 s"));

    struct TempoCase
    {
        double start, factor, expected;
    };
    // Results of 50 and 200 BPM are accepted; 256 and 30 are refused and the start value stays.
    // Negative, NaN and infinite factors are refused as well.
    for (const auto& c : std::vector<TempoCase>{{128, 2.0, 128},
                                                {100, 2.0, 200},
                                                {100, 0.5, 50},
                                                {60, 0.5, 60},
                                                {100, -1.0, 100},
                                                {100, std::nan(""), 100},
                                                {100, HUGE_VAL, 100}})
    {
        deck.setBeatGridTempo(c.start);
        deck.scaleBeatGridTempo(c.factor);
        EXPECT_FLOAT_EQ(deck.getBeatGrid().bpm, (float)c.expected) << c.start << " x " << c.factor;
    }
    // A grid tempo that is no number, or none at all, leaves the grid as it was.
    for (const double bpm : {std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL, 0.0})
    {
        deck.setBeatGridTempo(100.0);
        deck.setBeatGridTempo(bpm);
        EXPECT_FLOAT_EQ(deck.getBeatGrid().bpm, 100.0f) << bpm;
    }

    deck.setBeatGridTempo(120.0);
    deck.setPosition((std::int64_t)(0.3 * rate));
    deck.setDownbeatToPlayhead();
    // Beats lie at 0.3 s plus multiples of 0.5 s. For 10.04 the neighbours are 9.8 and 10.3, at
    // distances of 0.24 and 0.26, so the earlier one wins.
    EXPECT_NEAR(deck.nearestBeatSeconds(0.1), 0.3, 1e-4);
    EXPECT_NEAR(deck.nearestBeatSeconds(10.04), 10.3 - 0.5, 1e-4);
}

TEST(DeckGrid, SnapUsesTheAnalysedBeats)
{
    LoadedDeck fixture;
    auto& deck = *fixture.deck;
    fixture.deck->unloadTrack();
    // With no track there are no analysed beats, and the time comes back unchanged.
    EXPECT_EQ(deck.snapToBeat(3.33), 3.33);
    fixture.publishBeats(120.0f, 0.02);
    // Beats fall at 0.02 s plus multiples of 0.5 s, so 10.12 snaps back to 10.02. For -0.3 the
    // nearest multiple would be -0.48, and the result is held at 0.
    EXPECT_NEAR(deck.snapToBeat(10.12), 10.02, 1e-9);
    EXPECT_EQ(deck.snapToBeat(-0.3), 0.0);
}

TEST(DeckLoops, SettersKeepTheirInvariants)
{
    LoadedDeck fixture;
    auto& deck = *fixture.deck;
    fixture.publishBeats(120.0f, 0.02);
    const double rate = 44100.0;

    deck.setPosition((std::int64_t)(10.12 * rate));
    deck.setLoopIn();
    auto loop = deck.getLoop();
    EXPECT_NEAR(loop.inSeconds, 10.02, 1e-9);
    EXPECT_FALSE(loop.active);

    // Out snapping onto the in point: nothing.
    LogCapture log;
    // The playhead has not moved, so the out point snaps to the same beat as the in point. A loop
    // of no length is dropped without a log line.
    deck.setLoopOut();
    EXPECT_FALSE(deck.getLoop().active);
    EXPECT_EQ(log.lines().size(), 0);

    deck.setPosition((std::int64_t)(32.1 * rate));
    // The playhead at 32.1 s snaps to the beat at 32.02, and four beats of 0.5 s put the end at
    // 34.02.
    EXPECT_TRUE(deck.setBeatLoop(4.0));
    loop = deck.getLoop();
    EXPECT_NEAR(loop.inSeconds, 32.02, 1e-9);
    EXPECT_NEAR(loop.outSeconds, 34.02, 1e-9);
    EXPECT_EQ(loop.lengthBeats, 4.0);
    EXPECT_TRUE(loop.active);
    EXPECT_TRUE(log.contains("Deck 1: 4.00-beat loop, 32.020 - 34.020 s (2000.0 ms)"));

    EXPECT_TRUE(deck.halveLoop());
    loop = deck.getLoop();
    EXPECT_NEAR(loop.outSeconds - loop.inSeconds, 1.0, 1e-9);
    EXPECT_EQ(loop.lengthBeats, 2.0);
    EXPECT_TRUE(deck.doubleLoop());
    EXPECT_EQ(deck.getLoop().lengthBeats, 4.0);

    // Halving this 15 ms loop would leave 7.5 ms, which is refused with the end point unchanged.
    // Doubling is allowed. A loop set in seconds has no beat length, so lengthBeats stays 0 even
    // after doubling.
    deck.setLoop(5.0, 5.015);
    EXPECT_FALSE(deck.halveLoop());
    EXPECT_NEAR(deck.getLoop().outSeconds, 5.015, 1e-12);
    EXPECT_TRUE(deck.doubleLoop());
    EXPECT_EQ(deck.getLoop().lengthBeats, 0.0);

    deck.setLoop(5.0, 3.0);
    EXPECT_EQ(deck.getLoop().inSeconds, 5.0);
    deck.setLoop(-1.0, 3.0);
    loop = deck.getLoop();
    EXPECT_EQ(loop.inSeconds, 0.0);
    EXPECT_EQ(loop.outSeconds, 3.0);
    EXPECT_TRUE(loop.active);

    deck.clearLoop();
    // Activating needs a loop to act on, so after clearLoop the request has no effect.
    deck.setLoopActive(true);
    EXPECT_FALSE(deck.getLoop().active);
}

// Goes through the refusals one at a time: no track, an analysis with tempo 0, then a good tempo
// with a length of zero beats. None of them may leave an active loop behind.
TEST(DeckLoops, BeatLoopNeedsAnAnalysedTempo)
{
    LoadedDeck fixture;
    auto& deck = *fixture.deck;
    deck.unloadTrack();
    EXPECT_FALSE(deck.setBeatLoop(4.0));
    fixture.publishBeats(0.0f, 0.0);
    EXPECT_FALSE(deck.setBeatLoop(4.0));
    fixture.publishBeats(120.0f, 0.0);
    EXPECT_FALSE(deck.setBeatLoop(0.0));
    EXPECT_FALSE(deck.getLoop().active);
}
} // namespace zorvan
