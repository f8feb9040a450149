/*
 * Measures the deck equaliser by sending sine tones through it and logs the level change as a
 * table, one row per frequency and one column per setting. runEqResponseTest makes a sine for each
 * frequency, and responseDb runs it through a newly built mixer and compares the RMS with that of
 * the input. The table is for reading only: nothing is compared with a limit and no verdict is
 * given.
 */
#include "app/selftest/MeasurementSelfTests.h"

#include "app/selftest/SelfTestReport.h"
#include "engine/mixer/MixerGraph.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace zorvan
{
namespace
{
constexpr double rate = 48000.0;
constexpr int length = 96000; // two seconds; the second one is measured, after the filters settle

struct EqSetting
{
    const char* title;
    float lowDb, midDb, highDb;
};

constexpr EqSetting eqSettings[] = {
    {"flat        ", 0.0f, 0.0f, 0.0f},   {"LOW  -24 dB ", -24.0f, 0.0f, 0.0f}, {"MID  -24 dB ", 0.0f, -24.0f, 0.0f},
    {"HIGH -24 dB ", 0.0f, 0.0f, -24.0f}, {"LOW  +12 dB ", 12.0f, 0.0f, 0.0f},
};

// All are whole numbers of hertz, so the measured second holds complete cycles and the RMS is not
// skewed by a cut one.
constexpr double testFrequencies[] = {40.0, 60.0, 100.0, 250.0, 440.0, 1000.0, 2500.0, 6000.0, 12000.0, 16000.0};

// The buffer must already hold `length` samples, since this writes into it without resizing it.
void fillSine(std::vector<float>& samples, double frequency)
{
    const double step = 2.0 * juce::MathConstants<double>::pi * frequency / rate;
    for (int n = 0; n < length; ++n)
        samples[(size_t)n] = (float)std::sin(step * n);
}

// Response of deck 1's strip in dB relative to the unfiltered unit sine (RMS 1/sqrt 2).
double responseDb(const EqSetting& setting, const std::vector<float>& sine, std::vector<float>& left,
                  std::vector<float>& right)
{
    // A new mixer for each measurement keeps the filter memory and gains of the previous one out
    // of the result.
    auto mixer = std::make_unique<MixerGraph>();
    mixer->setDeckEQ(0, 0, setting.lowDb);
    mixer->setDeckEQ(0, 1, setting.midDb);
    mixer->setDeckEQ(0, 2, setting.highDb);
    mixer->prepare(rate, 512);

    // The deck is processed in place, so it works on copies and `sine` stays intact for the next
    // setting in the row. Only the left channel is measured afterwards.
    left = sine;
    right = sine;
    float* channels[2] = {left.data(), right.data()};
    mixer->processDeckEQ(0, channels, 2, length);

    double sum = 0.0;
    for (int n = length / 2; n < length; ++n)
        sum += (double)left[(size_t)n] * left[(size_t)n];
    const double rms = std::sqrt(sum / (length / 2));
    // An unchanged tone gives 0 dB and one at half amplitude about -6.0. The floor of 1.0e-12
    // keeps silence from reaching log10(0); it prints as about -237.
    return 20.0 * std::log10(std::max(rms, 1.0e-12) / 0.7071067811865475);
}
} // namespace

void runEqResponseTest()
{
    using namespace selftest;
    log({});
    log("=== EQ frequency response (dB relative to input) ===");
    juce::String header = "    freq |";
    for (const auto& setting : eqSettings)
        header << setting.title << "|";
    log(header);

    std::vector<float> sine((size_t)length), left((size_t)length), right((size_t)length);
    for (const double frequency : testFrequencies)
    {
        fillSine(sine, frequency);
        auto row = cell(frequency, 0, 8) + " |";
        // Eleven characters and " |" match the twelve-character titles and "|" of the header, so a
        // title of another length would shift the columns.
        for (const auto& setting : eqSettings)
            row << cell(responseDb(setting, sine, left, right), 1, 11) << " |";
        log(row);
    }

    log("=== end EQ response ===");
    log({});
}
} // namespace zorvan
