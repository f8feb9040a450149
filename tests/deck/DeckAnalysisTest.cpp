/*
 * Runs a deck's background analysis on generated audio and checks what it publishes: waveform,
 * beats, beat grid and key. The tests cover a first computation, a second load served from the
 * track library, and loads or ejects that overtake a running analysis. Loading returns before the
 * results are ready, so each test waits for or joins the analysis before reading them. Expected
 * slice counts follow from 400 slices per second of audio.
 */
#include "tests/deck/DeckHarness.h"

#include "engine/library/database/TrackLibrary.h"

namespace zorvan
{
using namespace decktest;

namespace
{
// Mixes clicks for the beat detector with a chord for the key detector. Both parts are made with
// the same length and rate, which addFrom relies on when it reads the click track's sample count
// from the chord.
juce::AudioBuffer<float> beatsAndChord(double bpm, double seconds)
{
    auto audio = fixtures::clickTrack(bpm, seconds, deviceRate, 0.25);
    const auto chord = fixtures::chord({57, 60, 64}, seconds, deviceRate, 2, 0.2f); // A minor
    for (int c = 0; c < 2; ++c)
        audio.addFrom(c, 0, chord, c, 0, audio.getNumSamples());
    return audio;
}
} // namespace

TEST(DeckAnalysis, ComputedResultsArePublishedAndBecomeTheGrid)
{
    DeckFixture fixture;
    const auto track = fixture.writeTrack("beats.wav", beatsAndChord(124.0, 20.0));
    LogCapture log;
    ASSERT_TRUE(fixture.load(track));
    auto& deck = *fixture.deck;
    deck.waitForAnalysis();

    const auto beats = deck.getBeatDetection();
    ASSERT_NE(beats, nullptr);
    EXPECT_NEAR(beats->bpm, 124.0f, 1.0f);
    const auto waveform = deck.getWaveform();
    ASSERT_NE(waveform, nullptr);
    EXPECT_EQ(waveform->numSlices, 8000); // 400 per second
    // Far tighter than the 1 BPM allowed for detection, because the grid has to take over the
    // detected tempo itself.
    EXPECT_NEAR(deck.getBeatGrid().bpm, beats->bpm, 1e-3f);
    EXPECT_TRUE(log.contains("Deck 1: waveform analysed - 8000 slices, peak "));
    EXPECT_TRUE(log.contains("Deck 1: beat grid - "));
    // Keys count semitones up from C, so A is 9: the chord's root, MIDI note 57, modulo 12.
    EXPECT_EQ(deck.detectedKey.load(), 9);
    EXPECT_TRUE(deck.detectedMinor.load());
}

TEST(DeckAnalysis, SecondLoadTakesTheResultsFromTheLibrary)
{
    DeckFixture fixture;
    TrackLibrary library;
    ASSERT_TRUE(library.open(fixture.folder.file("library.db")));
    // Set before the first load, so that the analysis has somewhere to store its results.
    fixture.deck->trackLibrary = &library;
    const auto track = fixture.writeTrack("beats.wav", beatsAndChord(120.0, 12.0));
    ASSERT_TRUE(fixture.load(track));
    fixture.deck->waitForAnalysis();
    const auto first = fixture.deck->getBeatDetection();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(library.lookup(track), nullptr);

    // Starts after the first load, so the cache messages can come only from the second one. Twelve
    // seconds at 400 slices each give the 4800.
    LogCapture log;
    ASSERT_TRUE(fixture.load(track));
    fixture.deck->waitForAnalysis();
    EXPECT_TRUE(log.contains("Deck 1: waveform from cache - 4800 slices"));
    EXPECT_TRUE(log.contains(" (cached)"));
    EXPECT_TRUE(log.contains(", cached)"));
    const auto second = fixture.deck->getBeatDetection();
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(second->bpm, first->bpm);
    EXPECT_DOUBLE_EQ(second->firstBeatSeconds, first->firstBeatSeconds);
}

TEST(DeckAnalysis, OnlyTheLatestLoadIsPublished)
{
    DeckFixture fixture;
    // A minute of noise keeps the first analysis busy while the five second track is loaded right
    // behind it. The slice counts tell them apart: 24000 for the long track, 2000 for the short.
    const auto longTrack = fixture.writeTrack("long.wav", fixtures::noise(60.0, deviceRate));
    const auto shortTrack = fixture.writeTrack("short.wav", beatsAndChord(126.0, 5.0));
    auto& deck = *fixture.deck;
    ASSERT_TRUE(deck.loadTrack(longTrack.getFullPathName().toStdString()));
    ASSERT_TRUE(deck.loadTrack(shortTrack.getFullPathName().toStdString()));
    deck.waitForAnalysis();
    const auto waveform = deck.getWaveform();
    ASSERT_NE(waveform, nullptr);
    EXPECT_EQ(waveform->numSlices, 2000);
    // The stale run never publishes over the newer one.
    deck.joinAllAnalysis();
    // Checked again once every run has ended, since the outdated one may finish after the newer.
    EXPECT_EQ(deck.getWaveform()->numSlices, 2000);

    // Ejecting during an analysis publishes nothing of the ejected track.
    ASSERT_TRUE(deck.loadTrack(longTrack.getFullPathName().toStdString()));
    deck.unloadTrack();
    deck.joinAllAnalysis();
    EXPECT_EQ(deck.getWaveform(), nullptr);
    EXPECT_EQ(deck.getBeatDetection(), nullptr);
}
} // namespace zorvan
