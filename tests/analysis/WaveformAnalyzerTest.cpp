/*
 * Runs the waveform analyzer over synthetic audio and compares its slices with values worked out
 * by hand. Most tests build a tone, wrap it in a BufferReader that also records which reads were
 * made, call analyze() and then look at single slices of the returned planes. A requested count of
 * 0 leaves the slice count to the analyzer, which comes out at 400 per second within a lower and
 * an upper limit. Peaks and RMS are absolute levels, while the three bands are scaled to the
 * track's own maximum, so the two kinds need different expectations.
 */
#include "engine/analysis/WaveformAnalyzer.h"
#include "tests/analysis/BufferReader.h"
#include "tests/support/TestSupport.h"

#include <algorithm>

namespace zorvan
{
namespace
{
using testkit::BufferReader;

// Takes the expected count from the caller rather than from data.numSlices, so a plane that was
// sized differently from the reported count shows up here.
void expectAllPlanesHave(const WaveformAnalyzer::WaveformData& data, int slices)
{
    for (const auto* plane : {&data.peakL, &data.peakR, &data.rmsL, &data.rmsR, &data.low, &data.mid, &data.high})
        EXPECT_EQ((int)plane->size(), slices);
}

float largest(const std::vector<float>& values)
{
    // max_element returns end() for an empty range, which must not be dereferenced, hence the 0
    // for an empty plane.
    return values.empty() ? 0.0f : *std::max_element(values.begin(), values.end());
}

// One row of the slice table. The expected values follow from slices = seconds * 400, held within
// the limits, and samples per slice = length / slices rounded down.
struct SliceCase
{
    const char* name;
    juce::int64 length;
    double sampleRate;
    int requested;
    int expectedSlices;
    int expectedSamplesPerSlice;
};

TEST(WaveformAnalyzer, SliceCountFollowsLengthRateAndLimits)
{
    // Worked rows: 180 s * 400 gives 72000 slices, and 7938000 / 72000 = 110.25 is cut to 110. 10
    // ms would give about 4 slices, so 16 apply and 441 / 16 is cut to 27. 1600 s would give
    // 640000 slices, so 600000 apply, with 2 samples each.
    const SliceCase cases[] = {
        {"three minutes at 44.1 kHz", 3 * 60 * 44100, 44100.0, 0, 72000, 110},
        {"one second", 44100, 44100.0, 0, 400, 110},
        {"10 ms takes the lower limit", 441, 44100.0, 0, 16, 27},
        {"fewer samples than 16 slices", 10, 44100.0, 0, 10, 1},
        {"1600 s at 1 kHz takes the upper limit", 1600000, 1000.0, 0, 600000, 2},
        {"one slice asked for", 5000, 44100.0, 1, 1, 5000},
        {"no sample rate counts as 44.1 kHz", 44100, 0.0, 0, 400, 110},
    };
    WaveformAnalyzer analyzer;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The length and rate given to the reader come from the table row, not from the tone, so
        // long tracks need no large buffer.
        BufferReader reader(fixtures::tone(1000.0, 1.0, 44100.0, 2, 0.5f), c.sampleRate, c.length);
        const auto data = analyzer.analyze(reader, c.requested);
        EXPECT_EQ(data.numSlices, c.expectedSlices);
        expectAllPlanesHave(data, c.expectedSlices);
        // Every slice is complete, so a steady tone reaches its full peak in the last one.
        if (c.expectedSamplesPerSlice >= 45)
        {
            EXPECT_NEAR(data.peakL.back(), 0.5f, 0.01f);
        }
        // Reading stops once the last slice is complete.
        const juce::int64 needed = (juce::int64)c.expectedSlices * c.expectedSamplesPerSlice;
        // An assertion, because back() on an empty list of reads would be undefined.
        ASSERT_FALSE(reader.reads.empty());
        EXPECT_LT(reader.reads.back().first, needed);
    }
}

TEST(WaveformAnalyzer, PeakAndRmsMeasureEachChannel)
{
    auto audio = fixtures::tone(1000.0, 2.0, 48000.0, 2, 0.5f);
    audio.applyGain(1, 0, audio.getNumSamples(), 0.5f); // right channel at 0.25
    BufferReader reader(std::move(audio), 48000.0);
    WaveformAnalyzer analyzer;
    const auto data = analyzer.analyze(reader, 0);
    // 2 s * 400 slices, and 96000 / 800 = 120 samples in each. The index loop below relies on this
    // count.
    ASSERT_EQ(data.numSlices, 800);
    // An odd step visits even and odd slices in turn. They start half a period apart, because each
    // slice covers 2.5 periods.
    for (int s = 0; s < data.numSlices; s += 97)
    {
        SCOPED_TRACE(s);
        // 120 samples per slice are 2.5 periods of 1 kHz: the peak is reached, the RMS
        // is that of a sine to within a few per cent.
        EXPECT_NEAR(data.peakL[(size_t)s], 0.5f, 0.002f);
        EXPECT_NEAR(data.peakR[(size_t)s], 0.25f, 0.002f);
        EXPECT_NEAR(data.rmsL[(size_t)s], 0.5f / std::sqrt(2.0f), 0.02f);
        EXPECT_NEAR(data.rmsR[(size_t)s], 0.25f / std::sqrt(2.0f), 0.01f);
    }
    // The overall level is that of the louder channel, here the left one, not an average of the
    // two.
    EXPECT_NEAR(data.peakLevel, 0.5f, 0.002f);
}

TEST(WaveformAnalyzer, ToneLandsInItsBandAndBandsShareOneScale)
{
    struct BandCase
    {
        double hz;
        int dominantBand; // 0 low, 1 mid, 2 high
    };
    // The tones pin down where the bands meet without naming exact edges: low gives way to mid
    // between 440 and 1000 Hz, mid to high between 3000 and 6000 Hz.
    const BandCase cases[] = {{100.0, 0}, {440.0, 0}, {1000.0, 1}, {3000.0, 1}, {6000.0, 2}, {12000.0, 2}};
    WaveformAnalyzer analyzer;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.hz);
        BufferReader reader(fixtures::tone(c.hz, 1.0, 44100.0, 2, 0.5f), 44100.0);
        const auto data = analyzer.analyze(reader, 0);
        const std::vector<float>* planes[] = {&data.low, &data.mid, &data.high};
        // Slice 200 lies well after the first full 2048-sample frame.
        const size_t s = 200;
        // The largest band value of the track is 1; frames differ only by the tone's phase.
        EXPECT_NEAR((*planes[c.dominantBand])[s], 1.0f, 0.01f);
        for (int band = 0; band < 3; ++band)
        {
            if (band != c.dominantBand)
            {
                EXPECT_LT((*planes[band])[s], 0.1f);
            }
        }
        // One common scale means no band may exceed 1 in any slice. The small margin is for float
        // rounding.
        EXPECT_LE(std::max({largest(data.low), largest(data.mid), largest(data.high)}), 1.0f + 1e-6f);
    }
}

TEST(WaveformAnalyzer, BandsStayZeroUntilTheFirstFullFrame)
{
    WaveformAnalyzer analyzer;
    BufferReader reader(fixtures::tone(1000.0, 1.0, 44100.0, 2, 0.5f), 44100.0);
    const auto data = analyzer.analyze(reader, 0);
    // 110 samples per slice: slices 0..17 end before sample 2048, slice 18 ends after it.
    for (size_t s = 0; s < 18; ++s)
        EXPECT_EQ(data.mid[s], 0.0f) << s;
    EXPECT_GT(data.mid[18], 0.5f);

    BufferReader shortReader(fixtures::tone(1000.0, 0.04, 44100.0, 2, 0.5f), 44100.0); // 1764 samples
    const auto shortData = analyzer.analyze(shortReader, 0);
    // 0.04 s * 400 = 16 slices, and 1764 / 16 is cut to 110 samples each.
    EXPECT_EQ(shortData.numSlices, 16);
    EXPECT_EQ(largest(shortData.low) + largest(shortData.mid) + largest(shortData.high), 0.0f);
    // Peaks need no full frame, so a track too short for any band value still has its level
    // measured.
    EXPECT_NEAR(shortData.peakLevel, 0.5f, 0.01f);
}

TEST(WaveformAnalyzer, OneSliceHoldsTheWholeTrack)
{
    auto audio = fixtures::tone(1000.0, 1.0, 44100.0, 2, 0.2f);
    // The sample is far above the tone's 0.2, so it must decide the left peak alone while the
    // right channel stays as it was.
    audio.setSample(0, 30000, 0.9f); // a single loud sample in the left channel
    BufferReader reader(std::move(audio), 44100.0);
    WaveformAnalyzer analyzer;
    const auto data = analyzer.analyze(reader, 1);
    ASSERT_EQ(data.numSlices, 1);
    EXPECT_FLOAT_EQ(data.peakL[0], 0.9f);
    EXPECT_NEAR(data.peakR[0], 0.2f, 0.001f);
    EXPECT_NEAR(data.rmsR[0], 0.2f / std::sqrt(2.0f), 0.002f);
    EXPECT_FLOAT_EQ(data.peakLevel, 0.9f);
    // With a single slice, its strongest band is also the strongest of the track, so scaling
    // brings it to 1.
    EXPECT_NEAR(data.mid[0], 1.0f, 1e-5f);
}

TEST(WaveformAnalyzer, LoudnessChangeShowsAtItsSlice)
{
    // One second loud, one second silent: the slices follow the audio in time.
    auto audio = fixtures::tone(500.0, 2.0, 44100.0, 2, 0.5f);
    audio.clear(44100, 44100);
    BufferReader reader(std::move(audio), 44100.0);
    WaveformAnalyzer analyzer;
    const auto data = analyzer.analyze(reader, 0);
    ASSERT_EQ(data.numSlices, 800);
    // Slice 399 covers samples 43890 to 43999 and is all tone. Slice 400 runs across the cut at
    // 44100 and is left out. Slice 401 starts at 44110, so it must be exactly silent.
    EXPECT_GT(data.rmsL[399], 0.3f);
    EXPECT_EQ(data.peakL[401], 0.0f);
    EXPECT_EQ(data.rmsR[799], 0.0f);
}

TEST(WaveformAnalyzer, MonoFileGivesEqualChannels)
{
    testkit::TempFolder folder;
    const auto file = folder.file("mono.wav");
    ASSERT_TRUE(fixtures::writeWav(file, fixtures::noise(0.5, 44100.0, 1, 0.4f), 44100.0));
    juce::WavAudioFormat wav;
    // The format takes ownership of the stream, hence release(). The true makes it delete the
    // stream if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    ASSERT_NE(reader, nullptr);
    WaveformAnalyzer analyzer;
    const auto data = analyzer.analyze(*reader, 0);
    ASSERT_EQ(data.numSlices, 200);
    // Whole planes are compared for exact equality: both sides come from the same mono samples, so
    // no tolerance is needed.
    EXPECT_EQ(data.peakL, data.peakR);
    EXPECT_EQ(data.rmsL, data.rmsR);
    EXPECT_NEAR(data.peakLevel, 0.4f, 0.01f);
}

TEST(WaveformAnalyzer, SilenceAndEmptyReaders)
{
    WaveformAnalyzer analyzer;
    juce::AudioBuffer<float> silence(2, 44100);
    silence.clear();
    BufferReader silent(std::move(silence), 44100.0);
    const auto data = analyzer.analyze(silent, 0);
    ASSERT_EQ(data.numSlices, 400);
    // Silence has no largest band value to scale by. The planes must stay at 0 and not turn into
    // NaN, which would fail these comparisons.
    EXPECT_EQ(data.peakLevel, 0.0f);
    for (const auto* plane : {&data.peakL, &data.rmsR, &data.low, &data.mid, &data.high})
        EXPECT_EQ(largest(*plane), 0.0f);

    BufferReader empty(juce::AudioBuffer<float>(2, 0), 44100.0);
    const auto none = analyzer.analyze(empty, 0);
    EXPECT_EQ(none.numSlices, 0);
    EXPECT_TRUE(none.peakL.empty());
    // A reader without samples must be recognised from its length, before a single read is made.
    EXPECT_TRUE(empty.reads.empty());
}

TEST(WaveformAnalyzer, RepeatedCallsAreIndependent)
{
    WaveformAnalyzer analyzer;
    BufferReader loud(fixtures::tone(200.0, 1.0, 44100.0, 2, 0.8f), 44100.0);
    BufferReader quiet(fixtures::tone(200.0, 1.0, 44100.0, 2, 0.1f), 44100.0);
    // The quiet track is analyzed before and after a loud one with the same object. A band maximum
    // or filter state left over from the loud track would change the second result.
    const auto first = analyzer.analyze(quiet, 0);
    analyzer.analyze(loud, 0);
    const auto again = analyzer.analyze(quiet, 0);
    EXPECT_EQ(first.peakL, again.peakL);
    EXPECT_EQ(first.low, again.low);
}
} // namespace
} // namespace zorvan
