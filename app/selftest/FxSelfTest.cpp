/*
 * Tests the echo and the filter of one FxUnit and logs the results through CheckReport. The three
 * checks share the unit and depend on their order: the timing check fills the echo, the tail check
 * then expects that content to be gone, and the filter check finally changes the mode. runFxTest
 * sets up the echo before the first of them.
 */
#include "app/selftest/MeasurementSelfTests.h"

#include "app/selftest/CheckReport.h"
#include "app/selftest/SelfTestReport.h"
#include "engine/mixer/FxUnit.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zorvan
{
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double tempo = 120.0;

// Feeds the signal in blocks of at most 512 samples, in place. The last block is shorter when the
// length is not a multiple of 512.
void processInBlocks(FxUnit& unit, std::vector<float>& left, std::vector<float>& right)
{
    const int total = (int)left.size();
    for (int done = 0; done < total; done += blockSize)
    {
        const int count = std::min(blockSize, total - done);
        unit.process(left.data() + done, right.data() + done, count, tempo);
    }
}

void checkEchoTiming(selftest::CheckReport& report, FxUnit& unit)
{
    // A beat at 120 BPM and 48000 Hz is 24000 samples, which beatsFor scales to the chosen
    // division.
    const int expected = (int)(rate * 60.0 / tempo * FxUnit::beatsFor(FxUnit::quarterBeat));
    std::vector<float> left((size_t)(3 * expected), 0.0f), right((size_t)(3 * expected), 0.0f);
    // A single unit sample makes the echo easy to find: whatever appears after sample 0 comes from
    // the unit.
    left[0] = right[0] = 1.0f;
    processInBlocks(unit, left, right);

    int landed = 1;
    float loudest = 0.0f;
    // The search starts at 1 to leave out the direct sample. The strict comparison keeps the first
    // of equally loud peaks, so a later repeat of the same height does not move the result.
    for (int n = 1; n < (int)left.size(); ++n)
        if (std::abs(left[(size_t)n]) > loudest)
        {
            loudest = std::abs(left[(size_t)n]);
            landed = n;
        }
    // The direct sample must come through unchanged at 1.0, and the echo may be off by one sample
    // either way.
    report.check(loudest > 0.5f && std::abs(left[0] - 1.0f) < 1.0e-6f && landed >= expected - 1 &&
                     landed <= expected + 1,
                 "echo lands a 1/4 beat later at " + juce::String((int)tempo) + " BPM" + " (" + juce::String(landed) +
                     " samples, expected " + juce::String(expected) + ")");
}

// Needs the echo that checkEchoTiming has just put into the unit. After switching off and on,
// silence goes in, so any sample above 1.0e-6 would be left over from before.
void checkTailCut(selftest::CheckReport& report, FxUnit& unit)
{
    unit.setEnabled(false);
    unit.setEnabled(true);
    std::vector<float> left((size_t)blockSize, 0.0f), right((size_t)blockSize, 0.0f);
    unit.process(left.data(), right.data(), blockSize, tempo);
    const bool silent = std::all_of(left.begin(), left.end(), [](float x) { return std::abs(x) < 1.0e-6f; }) &&
                        std::all_of(right.begin(), right.end(), [](float x) { return std::abs(x) < 1.0e-6f; });
    report.check(silent, "switching the echo off takes its tail with it");
}

// The peak of a unit tone after the unit with the knob at `knob`, measured over the
// second half of 4096 samples, once the filter has settled.
float probe(FxUnit& unit, float knob, double frequency)
{
    constexpr int length = 4096;
    unit.amount = std::clamp(knob, 0.0f, 1.0f);
    std::vector<float> left((size_t)length), right((size_t)length);
    for (int k = 0; k < length; ++k)
        left[(size_t)k] = right[(size_t)k] =
            (float)std::sin(2.0 * juce::MathConstants<double>::pi * frequency * k / rate);
    unit.process(left.data(), right.data(), length, tempo);
    float peak = 0.0f;
    // The second half is 2048 samples, about 3.4 cycles at 80 Hz, so even the low tone reaches its
    // peak within it.
    for (int k = length / 2; k < length; ++k)
        peak = std::max(peak, std::abs(left[(size_t)k]));
    return peak;
}

// Probes the knob at its centre and at both ends: 0 must remove 8 kHz and 1 must remove 80 Hz,
// while the centre must pass both.
void checkFilterKnob(selftest::CheckReport& report, FxUnit& unit)
{
    using selftest::fixed;
    unit.mode = FxUnit::filterMode;
    unit.setEnabled(true);
    unit.setEnabled(false);
    // The switched-off unit gives the reference, because a sampled peak need not be 1. At 8 kHz
    // there are six samples per cycle, 60 degrees apart, and the highest is about 0.87.
    const float bypassHigh = probe(unit, 0.5f, 8000.0), bypassLow = probe(unit, 0.5f, 80.0);

    unit.setEnabled(true);
    const float centreHigh = probe(unit, 0.5f, 8000.0), lowPassedHigh = probe(unit, 0.0f, 8000.0);
    const float centreLow = probe(unit, 0.5f, 80.0), highPassedLow = probe(unit, 1.0f, 80.0);

    // Within 1 % at the centre, and more than 20 dB down at either end of the knob.
    report.check(centreHigh > 0.99f * bypassHigh && centreLow > 0.99f * bypassLow &&
                     lowPassedHigh < 0.1f * centreHigh && highPassedLow < 0.1f * centreLow,
                 juce::String("one knob filters both ways and is clean in the middle") +
                     "  (8 kHz: " + fixed(centreHigh, 2) + " to " + fixed(lowPassedHigh, 3) +
                     ", 80 Hz: " + fixed(centreLow, 2) + " to " + fixed(highPassedLow, 3) + ")");
}
} // namespace

void runFxTest()
{
    selftest::CheckReport report("effects", "effects");
    FxUnit unit;
    unit.prepare(rate, blockSize);
    unit.mode = FxUnit::echoMode;
    unit.division = FxUnit::quarterBeat;
    // The direct sample and the echo are judged with the amount at its maximum, so the loudness
    // limit of 0.5 in the timing check belongs to this setting.
    unit.amount = 1.0f;
    unit.setEnabled(true);

    checkEchoTiming(report, unit);
    checkTailCut(report, unit);
    checkFilterKnob(report, unit);
    report.finish();
}
} // namespace zorvan
