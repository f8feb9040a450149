/*
 * Checks the limiter with signals whose result can be calculated: a quiet ramp, a lone peak, an
 * overdriven tone and dense synthetic material. limitInBlocks runs process over a buffer in place,
 * while the limiter carries its delay and gain from block to block. Output is late by the
 * lookahead, so positions are shifted before comparing. The last test writes the limited audio to
 * a file and has ffmpeg measure it independently.
 */
#include "engine/mixer/Limiter.h"
#include "engine/formats/FfmpegProgram.h"
#include "engine/mixer/EQFilter.h"
#include "tests/support/TestSupport.h"

#include <cmath>

using namespace zorvan;

namespace
{
// About -1 dBFS: 20 * log10(0.891) = -1.002.
constexpr float ceiling = 0.891f;

// Runs a whole buffer through a limiter in blocks of the given size.
void limitInBlocks(Limiter& limiter, juce::AudioBuffer<float>& audio, int blockSize)
{
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const int count = std::min(blockSize, audio.getNumSamples() - start);
        // The table has room for eight channels, so a buffer must not have more.
        float* channels[8] = {};
        for (int c = 0; c < audio.getNumChannels(); ++c)
            channels[c] = audio.getWritePointer(c, start);
        limiter.process(channels, audio.getNumChannels(), count);
    }
}

// Hard-driven program-like material: bursts of tones across the spectrum up to 5 kHz
// over noise whose top octaves are shelved down, as in music. Sampled at 48 kHz, its
// peaks fall between samples often enough to exercise the oversampled estimate.
juce::AudioBuffer<float> loudProgram(double sampleRate, double seconds)
{
    auto audio = fixtures::noise(seconds, sampleRate, 2, 0.8f, 7);
    // One filter per channel, because each keeps the state of the signal it has processed.
    EQFilter shelves[2] = {{EQFilter::highShelf, 8000.0, 0.707, -24.0}, {EQFilter::highShelf, 8000.0, 0.707, -24.0}};
    for (int c = 0; c < 2; ++c)
    {
        shelves[c].setSampleRate(sampleRate);
        shelves[c].processBlock(audio.getWritePointer(c), audio.getNumSamples());
    }
    const double frequencies[] = {100.0, 440.0, 2500.0, 5000.0};
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        double tones = 0.0;
        for (double hz : frequencies)
            tones += 0.7 * std::sin(juce::MathConstants<double>::twoPi * hz * i / sampleRate);
        // 4800 loud samples are followed by 9600 quiet ones, so the limiter has to clamp down and
        // recover repeatedly. In a burst the tones alone can reach 1.5 * 4 * 0.7 = 4.2.
        const float burst = (i / 4800) % 3 == 0 ? 1.5f : 0.4f;
        for (int c = 0; c < 2; ++c)
            audio.setSample(c, i, burst * (audio.getSample(c, i) + (float)tones));
    }
    return audio;
}
} // namespace

TEST(Limiter, DelaysEveryChannelByItsLookahead)
{
    struct Case
    {
        double sampleRate;
        int lookahead;
    };
    // The lookahead is 1.5 ms in whole samples: 48000 gives 72, while 44100 gives 66.15, cut to
    // 66.
    for (const Case& testCase : {Case{48000.0, 72}, Case{44100.0, 66}, Case{96000.0, 144}})
    {
        SCOPED_TRACE(testCase.sampleRate);
        Limiter limiter;
        limiter.prepare(testCase.sampleRate, 2);
        EXPECT_EQ(limiter.getLookahead(), testCase.lookahead);

        // A quiet ramp, different per channel, well under the ceiling: only the delay shows.
        juce::AudioBuffer<float> audio(2, 1000);
        for (int i = 0; i < 1000; ++i)
        {
            audio.setSample(0, i, 0.0003f * (float)i);
            audio.setSample(1, i, -0.0002f * (float)i);
        }
        const juce::AudioBuffer<float> input(audio);
        // 37 divides neither the lookaheads nor the buffer, so the delay has to carry across block
        // edges.
        limitInBlocks(limiter, audio, 37);
        for (int i = 0; i < 1000; ++i)
            for (int c = 0; c < 2; ++c)
            {
                const float expected = i < testCase.lookahead ? 0.0f : input.getSample(c, i - testCase.lookahead);
                ASSERT_EQ(audio.getSample(c, i), expected) << "channel " << c << " sample " << i;
            }
        EXPECT_EQ(limiter.readMaxGainReductionDb(), 0.0f);
    }
}

TEST(Limiter, SinglePeakLeavesAtTheCeilingAndReleasesWithEightyMilliseconds)
{
    Limiter limiter;
    limiter.prepare(48000.0, 2);
    juce::AudioBuffer<float> audio(2, 48000);
    audio.clear();
    audio.setSample(0, 1000, 1.0f);
    limitInBlocks(limiter, audio, 512);

    // The peak went in at 1000 and leaves 72 samples later.
    EXPECT_FLOAT_EQ(audio.getSample(0, 1072), ceiling);
    for (int i = 0; i < 48000; ++i)
    {
        if (i != 1072)
        {
            ASSERT_EQ(audio.getSample(0, i), 0.0f) << i;
        }
    }
    // Gain reduction is reported as a negative figure, here about -1.002 dB; the true peak is that
    // of the input, before limiting.
    EXPECT_NEAR(limiter.readMaxGainReductionDb(), 20.0f * std::log10(ceiling), 1e-4);
    EXPECT_NEAR(limiter.readMaxTruePeakDb(), 0.0f, 1e-4);

    // Probe the release: a small steady signal after the peak shows the gain climbing
    // back with an 80 ms time constant (about 63 % of the way after 80 ms).
    Limiter probe;
    probe.prepare(48000.0, 1);
    juce::AudioBuffer<float> probeAudio(1, 48000);
    probeAudio.clear();
    // A peak of 2.0 forces the gain down to 0.891 / 2 = 0.4455. The 0.01 signal behind it is too
    // small to need limiting, so output divided by 0.01 is the gain itself.
    probeAudio.setSample(0, 0, 2.0f);
    for (int i = 1; i < 48000; ++i)
        probeAudio.setSample(0, i, 0.01f);
    limitInBlocks(probe, probeAudio, 512);
    const auto gainAt = [&](int sample) { return probeAudio.getSample(0, sample) / 0.01f; };
    const int eightyMs = 3840;
    // On an exponential the ratio of two gaps to unity depends only on the time between them, so
    // the starting point is free as long as its gap is still large. One time constant leaves
    // exp(-1), about 0.368.
    const float before = 1.0f - gainAt(1000);
    const float after = 1.0f - gainAt(1000 + eightyMs);
    EXPECT_GT(before, 0.1f) << "the gain should still be recovering";
    EXPECT_NEAR(after / before, std::exp(-1.0f), 0.01f);
}

TEST(Limiter, MetersReadAndResetAndIgnoreExtraChannels)
{
    Limiter limiter;
    EXPECT_EQ(limiter.readMaxTruePeakDb(), -100.0f);
    limiter.prepare(48000.0, 2);

    juce::AudioBuffer<float> silence(2, 512);
    silence.clear();
    limitInBlocks(limiter, silence, 512);
    EXPECT_EQ(limiter.readMaxTruePeakDb(), -100.0f);
    EXPECT_EQ(limiter.readMaxGainReductionDb(), 0.0f);

    auto loud = fixtures::tone(440.0, 0.1, 48000.0, 3, 1.5f);
    const juce::AudioBuffer<float> original(loud);
    limitInBlocks(limiter, loud, 512);
    // An amplitude of 1.5 is 3.52 dB and needs 0.891 / 1.5, or -4.52 dB, of gain. Reading a meter
    // resets that meter alone, so a second read gives its idle value.
    EXPECT_GT(limiter.readMaxTruePeakDb(), 3.0f);
    EXPECT_EQ(limiter.readMaxTruePeakDb(), -100.0f);
    EXPECT_LT(limiter.readMaxGainReductionDb(), -4.0f);
    EXPECT_EQ(limiter.readMaxGainReductionDb(), 0.0f);
    // Compared at the same index: a channel beyond the prepared two must not even be delayed.
    for (int i = 0; i < loud.getNumSamples(); ++i)
        ASSERT_EQ(loud.getSample(2, i), original.getSample(2, i)) << "the third channel must stay untouched";
}

TEST(Limiter, UnpreparedLimiterLeavesTheSignalAlone)
{
    Limiter limiter;
    // 2.0 is well over the ceiling, so limiting would show.
    auto audio = fixtures::tone(440.0, 0.01, 48000.0, 2, 2.0f);
    const juce::AudioBuffer<float> original(audio);
    limitInBlocks(limiter, audio, 64);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        ASSERT_EQ(audio.getSample(0, i), original.getSample(0, i));
}

// The limiter's own estimate and ffmpeg's EBU R128 true-peak meter use different
// oversampling filters, and ffmpeg prints tenths of a dB; 0.2 dB covers both.
TEST(Limiter, TruePeakOfTheRenderedFileStaysUnderTheCeilingByFfmpeg)
{
    testkit::TempFolder folder;
    const double sampleRate = 48000.0;
    auto audio = loudProgram(sampleRate, 4.0);
    Limiter limiter;
    limiter.prepare(sampleRate, 2);
    limitInBlocks(limiter, audio, 512);

    float samplePeak = audio.getMagnitude(0, audio.getNumSamples());
    EXPECT_LE(samplePeak, ceiling);

    const auto file = folder.file("limited.wav");
    ASSERT_TRUE(fixtures::writeWav(file, audio, sampleRate, 32));
    const auto result =
        fixtures::runProgram({ffmpegProgram().getFullPathName(), "-hide_banner", "-nostdin", "-nostats", "-i",
                              file.getFullPathName(), "-af", "ebur128=peak=true", "-f", "null", "-"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto summary = result.output.fromLastOccurrenceOf("True peak:", false, false);
    const auto peakText =
        summary.fromFirstOccurrenceOf("Peak:", false, false).upToFirstOccurrenceOf("dBFS", false, false);
    // Text without a number would convert to 0 and pass for a level, so the test stops here first.
    ASSERT_TRUE(peakText.trim().isNotEmpty()) << result.output;
    const double truePeakDb = peakText.trim().getDoubleValue();
    const double ceilingDb = 20.0 * std::log10(ceiling);
    // With the ceiling near -1.0 dB, the reading has to lie between about -2.0 and -0.8 dB.
    EXPECT_LE(truePeakDb, ceilingDb + 0.2) << "ffmpeg true peak " << truePeakDb;
    EXPECT_GE(truePeakDb, ceilingDb - 1.0) << "the limiter should ride near its ceiling, not crush the signal";
}
