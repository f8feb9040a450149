/*
 * Writes click tracks to disk, stores a made-up analysis for each, brings decks to a known
 * position and measures how far apart two decks' clicks come out. The track has to be stored
 * before a deck loads it, and both decks should be placed and playing before a recording starts.
 * All steps work on the one rig passed in, which holds the folder, library, decks and renderer.
 */
#include "tests/view/ClickTracks.h"

#include <algorithm>

namespace zorvan::testkit
{
juce::File analysedClickTrack(ViewRig& rig, const ClickTrackSpec& spec)
{
    const auto file = rig.folder.file(spec.name);
    EXPECT_TRUE(fixtures::writeWav(file, fixtures::clickTrack(spec.bpm, spec.seconds, spec.sampleRate, spec.firstBeat),
                                   spec.sampleRate));

    WaveformAnalyzer::WaveformData waveform;
    // Every plane gets the same 16 entries that numSlices announces below; change both together.
    for (auto* plane : {&waveform.peakL, &waveform.peakR, &waveform.rmsL, &waveform.rmsR, &waveform.low, &waveform.mid,
                        &waveform.high})
        plane->assign(16, 0.1f);
    waveform.numSlices = 16;
    waveform.peakLevel = 0.8f;
    BeatDetector::Result beats;
    beats.bpm = (float)spec.bpm;
    beats.firstBeatSeconds = spec.firstBeat;
    beats.confidence = 0.9f;
    KeyDetector::Result key;
    key.key = spec.key;
    key.minor = spec.minor;
    key.confidence = spec.key >= 0 ? 0.8f : 0.0f;
    EXPECT_TRUE(rig.library.store(file, spec.seconds, spec.sampleRate, 2, waveform, beats, key));
    return file;
}

void loadAnalysed(ViewRig& rig, int n, const juce::File& file, double positionSeconds, bool play)
{
    auto& deck = rig.deck(n);
    // Set before the load, so the stored analysis can be found when the track arrives.
    deck.trackLibrary = &rig.library;
    rig.loadNow(n, file);
    deck.waitForAnalysis();
    const auto beats = deck.getBeatDetection();
    ASSERT_TRUE(beats != nullptr && beats->bpm > 0.0f) << "deck " << n << " published no tempo";
    placeDeck(rig, n, positionSeconds);
    if (play)
        deck.play();
}

void placeDeck(ViewRig& rig, int n, double seconds)
{
    auto& deck = rig.deck(n);
    // Counts in the track's own rate, so a track must be loaded first: 1.5 s at 48000 Hz is sample
    // 72000.
    deck.setPosition((std::int64_t)std::llround(seconds * deck.sourceSampleRate.load()));
}

ClickOffsets recordClickOffsets(ViewRig& rig, int a, int b, int milliseconds)
{
    rig.render->startRecording();
    runMessageLoopFor(milliseconds);
    rig.render->stopRecording();
    const auto rate = rig.render->sampleRate;
    const auto first = clickOnsets(rig.render->recording((size_t)a - 1), rate);
    const auto second = clickOnsets(rig.render->recording((size_t)b - 1), rate);

    ClickOffsets result;
    result.offsets = onsetOffsets(first, second, (std::int64_t)(0.25 * rate));
    // Median and worst stay 0 here, which looks like perfect alignment, so callers must check that
    // offsets is not empty.
    if (result.offsets.empty())
        return result;
    auto sorted = result.offsets;
    std::sort(sorted.begin(), sorted.end());
    // An even count takes the upper middle: -3, 1, 5, 9 gives 5.
    result.median = sorted[sorted.size() / 2];
    for (const auto offset : result.offsets)
        result.worst = std::max(result.worst, std::abs(offset));
    return result;
}
} // namespace zorvan::testkit
