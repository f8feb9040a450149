/*
 * Checks the MP3 encoder by a round trip: a known sine tone is encoded, decoded again through
 * JUCE's MP3 reader and measured. Each row of the case table takes the same path, and the encoder
 * must be prepared before the blocks go in and flushed after the last one. A case stops early when
 * the encoder refuses its settings or its bytes will not decode; otherwise rate, channel count,
 * peak and purity decide together. The cases share no state, since each builds its own encoder.
 */
#include "app/selftest/MeasurementSelfTests.h"

#include "app/selftest/SelfTestReport.h"
#include "engine/broadcast/Mp3Encoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zorvan
{
namespace
{
struct Mp3Case
{
    const char* label;
    double inputRate;
    int kbps;
};

constexpr Mp3Case mp3Cases[] = {
    {"48 kHz 192 kbps", 48000.0, 192},
    {"44.1 kHz 320   ", 44100.0, 320},
    {"48 kHz 128 kbps", 48000.0, 128},
    {"96 kHz resample", 96000.0, 192},
};

constexpr double toneHz = 1000.0;
// The peak limits in runMp3Case are set around this value: 0.35 to 0.65 is 0.5 give or take 0.15.
// Change them together.
constexpr float toneAmplitude = 0.5f;

// Two seconds of the tone on both channels, fed in 512-sample blocks as the broadcast
// thread would.
juce::MemoryBlock encodeTone(Mp3Encoder& encoder, double inputRate, int totalSamples)
{
    juce::MemoryBlock bytes;
    juce::AudioBuffer<float> block(2, 512);
    const double step = 2.0 * juce::MathConstants<double>::pi * toneHz / inputRate;
    // The phase runs on across blocks, so the block edges add no clicks that would lower the
    // purity.
    double phase = 0.0;
    for (int done = 0; done < totalSamples;)
    {
        // The last block may be short: 96000 samples make 187 full blocks and one of 256.
        const int count = std::min(512, totalSamples - done);
        for (int n = 0; n < count; ++n)
        {
            const auto sample = toneAmplitude * (float)std::sin(phase);
            block.setSample(0, n, sample);
            block.setSample(1, n, sample);
            phase += step;
        }
        encoder.encode(block.getArrayOfReadPointers(), 2, count, bytes);
        done += count;
    }
    encoder.flush(bytes);
    return bytes;
}

// The share of the signal's energy that sits at the tone (Goertzel), close to 1 for a
// clean tone. The first samples are skipped: the decoder's start-up and the encoder's
// padding are not the tone.
double tonePurity(const juce::AudioBuffer<float>& decoded, double decodedRate)
{
    const int length = decoded.getNumSamples();
    // A two-second decode at 48 kHz skips 4000 samples; a very short one gives up no more than a
    // quarter of its length.
    const int skip = std::min(length / 4, 4000);
    const int counted = length - skip;
    if (counted <= 0 || decodedRate <= 0.0)
        return 0.0;
    const double coefficient = 2.0 * std::cos(2.0 * juce::MathConstants<double>::pi * toneHz / decodedRate);
    double s1 = 0.0, s2 = 0.0, energy = 0.0;
    const float* samples = decoded.getReadPointer(0);
    for (int n = skip; n < length; ++n)
    {
        const double x = samples[n];
        const double s = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
        energy += x * x;
    }
    if (!(energy > 0.0))
        return 0.0;
    // For a pure sine of amplitude A over N samples the power is (A * N / 2) squared and the
    // energy A * A * N / 2, so the quotient is 1. With A = 0.5 and N = 1000 that is 62500 / (125 *
    // 1000 * 0.5).
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (energy * counted * 0.5);
}

// Runs one case; false when it failed.
bool runMp3Case(const Mp3Case& testCase)
{
    using namespace selftest;
    Mp3Encoder encoder;
    if (!encoder.prepare(testCase.inputRate, 2, testCase.kbps))
    {
        log(juce::String(testCase.label) + "  <-- FAIL (would not prepare)");
        return false;
    }

    const int totalSamples = (int)(testCase.inputRate * 2.0);
    const auto bytes = encodeTone(encoder, testCase.inputRate, totalSamples);

    juce::MP3AudioFormat mp3;
    // The stream reads the bytes in place without copying them, so they must outlive the reader.
    std::unique_ptr<juce::AudioFormatReader> reader(
        mp3.createReaderFor(new juce::MemoryInputStream(bytes, false), true));
    if (reader == nullptr)
    {
        log(juce::String(testCase.label) + "  <-- FAIL (produced bytes that will not decode)");
        return false;
    }

    const int channels = (int)reader->numChannels;
    const int length = (int)reader->lengthInSamples;
    // At least one channel is allocated because tonePurity reads channel 0 whatever the reader
    // reports.
    juce::AudioBuffer<float> decoded(std::max(channels, 1), std::max(length, 0));
    decoded.clear();
    if (length > 0)
        reader->read(&decoded, 0, length, 0, true, true);

    const double decodedRate = reader->sampleRate;
    const double purity = tonePurity(decoded, decodedRate);
    const float peak = length > 0 ? decoded.getMagnitude(0, length) : 0.0f;
    // Compares 16-bit stereo input, four bytes a frame, with the MP3 size: 96000 frames in 48000
    // bytes give 8.
    const double ratio = bytes.getSize() > 0 ? (double)totalSamples * 4.0 / (double)bytes.getSize() : 0.0;

    // The rate is held against the encoder's own output rate, not the input rate, so a resampling
    // case can pass.
    const bool passed = std::abs(decodedRate - encoder.getSampleRate()) < 1.0 && channels == 2 && peak > 0.35f &&
                        peak < 0.65f && purity > 0.8;
    log(padLeft(testCase.label, 15) + " |" + cell(testCase.inputRate / 1000.0, 1, 6) + " |" +
        cell(decodedRate / 1000.0, 1, 7) + " |" + padLeft(juce::String(testCase.kbps), 6) + " |" + cell(ratio, 1, 8) +
        " |" + cell(peak, 2, 6) + " |" + cell(purity, 2, 6) + (passed ? "" : failMark));
    return passed;
}
} // namespace

void runMp3Test()
{
    using namespace selftest;
    log({});
    log("=== MP3 encoder ===");
    log("           case | in Hz | out Hz |  kbps |   ratio |  peak | tone");

    bool allPassed = true;
    // The case stands left of the && so that it still runs after an earlier failure.
    for (const auto& testCase : mp3Cases)
        allPassed = runMp3Case(testCase) && allPassed;

    logTableVerdict(allPassed);
    log("=== end MP3 ===");
    log({});
}
} // namespace zorvan
