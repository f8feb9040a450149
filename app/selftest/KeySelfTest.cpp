#include "app/selftest/MeasurementSelfTests.h"

#include "app/selftest/SelfTestReport.h"
#include "engine/analysis/KeyDetector.h"

#include <cmath>
#include <iterator>
#include <vector>

namespace zorvan
{
namespace
{
constexpr double rate = 48000.0;
constexpr int chordLength = 96000; // two seconds per chord

struct KeyCase
{
    const char* name;
    int tonic; // pitch class, 0 = C
    bool minor;
};

constexpr KeyCase keyCases[] = {
    {"Am", 9, true}, {"Em", 4, true}, {"C", 0, false}, {"G", 7, false}, {"F#m", 6, true},
};

constexpr int majorSteps[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int minorSteps[7] = {0, 2, 3, 5, 7, 8, 10};
// I, IV, V, I, VI, I: a progression that states the key and its dominant, not just a chord.
constexpr int progression[] = {0, 3, 4, 0, 5, 0};

// Adds one partial with a half-sine swell over the chord, so no chord starts or stops
// with a click that would smear the spectrum.
void addPartial(float* chord, double frequency)
{
    const double pi = juce::MathConstants<double>::pi;
    for (int n = 0; n < chordLength; ++n)
        chord[n] += (float)(0.08 * std::sin(pi * n / chordLength) * std::sin(2.0 * pi * frequency * n / rate));
}

std::vector<float> progressionIn(const KeyCase& key)
{
    const auto* steps = key.minor ? minorSteps : majorSteps;
    const int chords = (int)std::size(progression);
    std::vector<float> samples((size_t)(chords * chordLength), 0.0f);
    for (int j = 0; j < chords; ++j)
    {
        float* chord = samples.data() + (size_t)j * chordLength;
        for (int k = 0; k <= 4; k += 2)
        {
            const int pitchClass = (key.tonic + steps[(progression[j] + k) % 7]) % 12;
            addPartial(chord, 440.0 * std::pow(2.0, (pitchClass - 9) / 12.0));
            addPartial(chord, 440.0 * std::pow(2.0, (pitchClass + 3) / 12.0));
        }
    }
    return samples;
}

bool runKeyCase(const KeyCase& key)
{
    using namespace selftest;
    const auto samples = progressionIn(key);
    const auto result = KeyDetector::classify(KeyDetector::chromagramOf(samples.data(), (int)samples.size(), rate));
    const bool passed = result.key >= 0 && result.name() == key.name;
    log(padLeft(key.name, 10) + " |" + padLeft(result.name(), 10) + " |" + padLeft(result.camelot(), 8) + " |" +
        cell(result.confidence, 2, 11) + (passed ? "" : failMark));
    return passed;
}

bool runSilenceCase()
{
    using namespace selftest;
    const std::vector<float> silence((size_t)chordLength, 0.0f);
    const auto result = KeyDetector::classify(KeyDetector::chromagramOf(silence.data(), chordLength, rate));
    const bool passed = result.key < 0;
    // A key found in silence is named on its row, so the failure says what was heard.
    log(padLeft("silence", 10) + " |" + padLeft(passed ? juce::String("none") : result.name(), 10) + " |         |" +
        (passed ? "" : failMark));
    return passed;
}
} // namespace

void runKeyTest()
{
    using namespace selftest;
    log({});
    log("=== musical key detection ===");
    log("  expected |  detected | camelot | confidence");

    bool allPassed = true;
    for (const auto& key : keyCases)
        allPassed = runKeyCase(key) && allPassed;
    allPassed = runSilenceCase() && allPassed;

    logTableVerdict(allPassed);
    log("=== end key detection ===");
    log({});
}
} // namespace zorvan
