#include "app/selftest/MeasurementSelfTests.h"

#include "app/selftest/SelfTestReport.h"
#include "engine/mixer/Limiter.h"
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
constexpr int length = 48000;

constexpr double inputAmplitudes[] = {0.5, 0.9, 1.0, 1.126, 2.0, 4.0};

// A 100 Hz sine with a 40-sample plateau at full level every 8000 samples: the plateaus
// are the fast transients a lookahead limiter exists for.
void fillOverload(std::vector<float>& samples, double amplitude)
{
    const double step = 2.0 * juce::MathConstants<double>::pi * 100.0 / rate;
    for (int n = 0; n < length; ++n)
        samples[(size_t)n] = (float)(n % 8000 < 40 ? amplitude : amplitude * std::sin(step * n));
}

float largestMagnitude(const std::vector<float>& left, const std::vector<float>& right)
{
    float peak = 0.0f;
    for (size_t n = 0; n < left.size(); ++n)
        peak = std::max({peak, std::abs(left[n]), std::abs(right[n])});
    return peak;
}

// A limiter whose ceiling nothing reaches never changes the gain, so it serves as a
// true-peak meter for what the master limiter let through.
float truePeakDb(const std::vector<float>& left, const std::vector<float>& right)
{
    Limiter meter{100.0f};
    meter.prepare(rate, 2);
    meter.readMaxTruePeakDb();
    auto leftCopy = left;
    auto rightCopy = right;
    float* channels[2] = {leftCopy.data(), rightCopy.data()};
    meter.process(channels, 2, length);
    return meter.readMaxTruePeakDb();
}
} // namespace

void runLimiterTest()
{
    using namespace selftest;
    log({});
    log("=== master limiter ===");
    log("  input peak | output peak | out dBFS | out dBTP | over ceiling?");

    std::vector<float> left((size_t)length), right((size_t)length);
    float ceiling = 0.891f;
    int latency = 0;
    for (const double amplitude : inputAmplitudes)
    {
        auto mixer = std::make_unique<MixerGraph>();
        mixer->prepare(rate, length);
        ceiling = mixer->getMasterLimiter().getCeiling();
        latency = mixer->getMasterLimiter().getLookahead();

        fillOverload(left, amplitude);
        right = left;
        float* channels[2] = {left.data(), right.data()};
        mixer->processMasterLimiter(channels, 2, length);

        const float outputPeak = largestMagnitude(left, right);
        const float measuredTruePeakDb = truePeakDb(left, right);
        // A tenth of a dB over the ceiling is the tolerance of a four-times oversampled
        // estimate; anything above it is a real overshoot.
        const bool over = measuredTruePeakDb > decibels(ceiling) + 0.1;
        log(cell(amplitude, 3, 12) + " |" + cell(outputPeak, 4, 12) + " |" + cell(decibels(outputPeak), 2, 9) + " |" +
            cell(measuredTruePeakDb, 2, 9) + " | " + (over ? "OVER - FAIL" : "no"));
    }

    log("  ceiling " + fixed(ceiling, 4) + " (" + fixed(decibels(ceiling), 2) + " dBTP)" + ", latency " +
        juce::String(latency) + " samples");
    log("=== end limiter ===");
    log({});
}
} // namespace zorvan
