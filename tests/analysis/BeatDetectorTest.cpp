#include "engine/analysis/BeatDetector.h"
#include "tests/analysis/BufferReader.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <cmath>

namespace zorvan
{
namespace
{
using testkit::BufferReader;

struct TempoCase
{
    const char* name;
    juce::AudioBuffer<float> audio;
    double sampleRate;
    double expectedBpm;
    double expectedFirstBeat;
    double pulseBpm = 0.0; // the material's fastest regular pulse when faster than the tempo
};

// Generated tracks and what the detector must find. The expected first beat is where
// the first beat of the material lies modulo one period of its pulses: a grid may start
// on any pulse of the first period (a 240 BPM pulse read at 120 BPM starts on either).
std::vector<TempoCase> tempoCases()
{
    using namespace fixtures;
    std::vector<TempoCase> cases;
    cases.push_back({"clicks at 120", clickTrack(120.0, 20.0, 44100.0), 44100.0, 120.0, 0.0});
    cases.push_back({"clicks at 100, grid offset", clickTrack(100.0, 20.0, 48000.0, 0.25), 48000.0, 100.0, 0.25});
    cases.push_back({"clicks at 60 stay slow", clickTrack(60.0, 30.0, 44100.0), 44100.0, 60.0, 0.0});
    cases.push_back({"clicks at 240 fold to 120", clickTrack(240.0, 20.0, 44100.0), 44100.0, 120.0, 0.0, 240.0});
    cases.push_back(
        {"clicks at 184.6 double up", clickTrack(5167.96875 / 28.0, 20.0, 44100.0), 44100.0, 5167.96875 / 28.0, 0.0});
    cases.push_back({"silent intro of 3.2 s", clickTrack(120.0, 20.0, 44100.0, 3.2), 44100.0, 120.0, 0.2});
    cases.push_back({"drums at 126", drumPattern(126.0, 20.0, 44100.0), 44100.0, 126.0, 0.0});
    cases.push_back({"drums at 110.5", drumPattern(110.5, 20.0, 44100.0), 44100.0, 110.5, 0.0});
    cases.push_back({"drums at 97.5", drumPattern(97.5, 30.0, 44100.0), 44100.0, 97.5, 0.0});
    cases.push_back({"drums at 126.5", drumPattern(126.5, 20.0, 44100.0), 44100.0, 126.5, 0.0});
    cases.push_back({"drums at 70", drumPattern(70.0, 30.0, 44100.0), 44100.0, 70.0, 0.0});
    cases.push_back({"drums at 50 fold to 100", drumPattern(50.0, 30.0, 44100.0), 44100.0, 100.0, 0.0, 100.0});
    cases.push_back(
        {"drums at 95, swing and noise", drumPattern(95.0, 25.0, 44100.0, 0.3, 0.05f, 0.1), 44100.0, 95.0, 0.1});
    cases.push_back({"drums at 140, noise", drumPattern(140.0, 20.0, 48000.0, 0.0, 0.02f), 48000.0, 140.0, 0.0});
    return cases;
}

// Distance from t to the nearest time of the form first + k x period.
double gridDistance(double t, double first, double period)
{
    const double offset = std::fmod(t - first, period);
    const double wrapped = offset < 0.0 ? offset + period : offset;
    return std::min(wrapped, period - wrapped);
}

TEST(BeatDetector, FindsTempoAndFirstBeatOfGeneratedTracks)
{
    BeatDetector detector;
    for (auto& c : tempoCases())
    {
        SCOPED_TRACE(c.name);
        const double seconds = c.audio.getNumSamples() / c.sampleRate;
        BufferReader reader(std::move(c.audio), c.sampleRate);
        const auto result = detector.detect(reader, 0.0);
        EXPECT_NEAR(result.bpm, c.expectedBpm, 0.5);
        ASSERT_GT(result.bpm, 0.0f);
        const double period = 60.0 / result.bpm;
        // The onset shows in the spectral flux a hop or two after it starts, and a period
        // a little off moves the best phase by part of the drift over the track.
        const double pulseSeconds = 60.0 / std::max(c.expectedBpm, c.pulseBpm);
        EXPECT_LT(gridDistance(result.firstBeatSeconds, c.expectedFirstBeat, pulseSeconds), 0.06);
        EXPECT_LT(result.firstBeatSeconds, period);
        EXPECT_GT(result.confidence, 0.1f);
        ASSERT_FALSE(result.beats.empty());
        EXPECT_DOUBLE_EQ(result.beats.front(), result.firstBeatSeconds);
        EXPECT_NEAR(result.beats[1] - result.beats[0], period, 1e-6);
        EXPECT_LT(result.beats.back(), seconds);
        EXPECT_GT(result.beats.back(), seconds - period - 0.05);
    }
}

constexpr double envelopeRate44k = 44100.0 / 512.0; // 5167.96875 envelope values per minute

// An onset envelope with one-value pulses every `lag` values, their heights cycling
// through `heights`.
std::vector<float> pulseEnvelope(int lag, std::vector<float> heights, int count = 4000)
{
    std::vector<float> envelope((size_t)count, 0.0f);
    for (int n = 10, k = 0; n < count; n += lag, ++k)
        envelope[(size_t)n] = heights[(size_t)k % heights.size()];
    return envelope;
}

bool hasLineStartingWith(const juce::StringArray& lines, const juce::String& start)
{
    for (const auto& line : lines)
        if (line.startsWith(start))
            return true;
    return false;
}

TEST(BeatDetector, OctaveRulesAndLibraryHint)
{
    struct Case
    {
        const char* name;
        std::vector<float> envelope;
        double libraryBpm;
        double lowBpm, highBpm;
        const char* logLine; // empty: no line
    };
    const Case cases[] = {
        // Equal pulses every 28 values: the prior picks 56 (92.3 BPM), the double (184.6)
        // correlates as well and is not above 185.
        {"doubling", pulseEnvelope(28, {1.0f}), 0.0, 184.0, 185.0,
         "beats: 92.3 BPM doubled to 184.6 - the double correlates as well"},
        // Pulses every 26 values (198.8 BPM) in groups of four loud and two silent: the
        // double period keeps two thirds of the correlation, so 198.8 is halved.
        {"halving", pulseEnvelope(26, {1, 1, 1, 1, 0, 0}), 0.0, 98.5, 100.0,
         "beats: 198.8 BPM halved to 99.4 - faster than 185 and the half has support"},
        {"hint moves 64 to 128", pulseEnvelope(81, {1.0f}), 128.0, 126.0, 128.0,
         "beats: 63.8 BPM moved to 126.0 - the library says 128.0"},
        {"hint more than 6 % away", pulseEnvelope(81, {1.0f}), 100.0, 63.5, 64.1, ""},
        {"hint that agrees", pulseEnvelope(43, {1.0f}), 121.0, 119.9, 120.5, ""},
        {"no hint at 64", pulseEnvelope(81, {1.0f}), 0.0, 63.5, 64.1, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testkit::LogCapture logger;
        const auto result = BeatDetector::detectFromEnvelope(c.envelope, envelopeRate44k, c.libraryBpm);
        EXPECT_GE(result.bpm, c.lowBpm);
        EXPECT_LE(result.bpm, c.highBpm);
        if (juce::String(c.logLine).isEmpty())
        {
            EXPECT_TRUE(logger.lines().isEmpty()) << logger.lines().joinIntoString("\n");
        }
        else
        {
            EXPECT_TRUE(logger.lines().contains(c.logLine)) << logger.lines().joinIntoString("\n");
        }
    }
}

TEST(BeatDetector, CandidatesAreLocalPeaksStrongestFirst)
{
    const auto result = BeatDetector::detectFromEnvelope(pulseEnvelope(43, {1.0f}), envelopeRate44k, 0.0);
    ASSERT_FALSE(result.candidates.empty());
    EXPECT_LE(result.candidates.size(), 6u);
    EXPECT_NEAR(result.candidates.front().first, 5167.96875 / 43.0, 1e-3);
    EXPECT_NEAR(result.candidates.front().second, 1.0f, 1e-6f);
    for (size_t i = 1; i < result.candidates.size(); ++i)
        EXPECT_GE(result.candidates[i - 1].second, result.candidates[i].second);
    // Pulses every 43 values land exactly on 43 and 86: both are candidates.
    bool slow = false;
    for (const auto& candidate : result.candidates)
        slow = slow || std::abs(candidate.first - 5167.96875 / 86.0) < 1e-3;
    EXPECT_TRUE(slow);
}

TEST(BeatDetector, LowConfidenceKeepsCandidatesButLaysNoGrid)
{
    // Deterministic noise has no period: some lag wins, but its correlation is weak.
    std::vector<float> envelope(6000);
    juce::Random random(3);
    for (auto& value : envelope)
        value = random.nextFloat();
    const auto result = BeatDetector::detectFromEnvelope(envelope, envelopeRate44k, 0.0);
    EXPECT_GT(result.confidence, 0.0f);
    EXPECT_LT(result.confidence, 0.1f);
    EXPECT_EQ(result.bpm, 0.0f);
    EXPECT_EQ(result.firstBeatSeconds, 0.0);
    EXPECT_TRUE(result.beats.empty());
    EXPECT_FALSE(result.candidates.empty());
}

TEST(BeatDetector, ShortSilentAndEmptyInputGiveNoTempo)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
    };
    juce::AudioBuffer<float> silence(2, 44100 * 10);
    silence.clear();
    Case cases[] = {
        {"8191 samples of clicks", fixtures::clickTrack(600.0, 8191.0 / 44100.0, 44100.0)},
        {"silence", silence},
        {"empty", juce::AudioBuffer<float>(2, 0)},
        {"shorter than one frame", fixtures::clickTrack(120.0, 0.02, 44100.0)},
    };
    BeatDetector detector;
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BufferReader reader(std::move(c.audio), 44100.0);
        const auto result = detector.detect(reader, 120.0);
        EXPECT_EQ(result.bpm, 0.0f);
        EXPECT_EQ(result.confidence, 0.0f);
        EXPECT_TRUE(result.candidates.empty());
        EXPECT_TRUE(result.beats.empty());
    }
    EXPECT_TRUE(BeatDetector::detectFromEnvelope(std::vector<float>(15, 1.0f), envelopeRate44k, 0.0).beats.empty());
    EXPECT_TRUE(BeatDetector::detectFromEnvelope(pulseEnvelope(43, {1.0f}), 0.0, 0.0).candidates.empty());
}

TEST(BeatDetector, EnvelopeHasOneValuePerHop)
{
    BeatDetector detector;
    struct Case
    {
        int samples;
        double rate;
        size_t values;
        double envelopeRate;
    };
    const Case cases[] = {{1023, 44100.0, 0, 44100.0 / 512},
                          {1024, 44100.0, 2, 44100.0 / 512},
                          {48000, 48000.0, 93, 48000.0 / 512},
                          {1500, 0.0, 2, 44100.0 / 512}};
    for (const auto& c : cases)
    {
        BufferReader reader(fixtures::noise(c.samples / 44100.0 + 1e-9, 44100.0, 1), c.rate, c.samples);
        double rate = -1.0;
        const auto envelope = detector.computeOnsetEnvelope(reader, rate);
        EXPECT_EQ(envelope.size(), c.values);
        EXPECT_DOUBLE_EQ(rate, c.envelopeRate);
    }
    // A click shows as a rise of the flux at its hop and no rise while it decays.
    juce::AudioBuffer<float> click(1, 44100);
    click.clear();
    const auto burst = fixtures::clickTrack(1.0, 0.05, 44100.0, 0.0, 1);
    click.copyFrom(0, 512 * 40, burst, 0, 0, burst.getNumSamples());
    BufferReader reader(std::move(click), 44100.0);
    double rate = 0.0;
    const auto envelope = detector.computeOnsetEnvelope(reader, rate);
    const auto peak = std::max_element(envelope.begin(), envelope.end()) - envelope.begin();
    EXPECT_TRUE(peak == 40 || peak == 41) << peak;
    EXPECT_EQ(envelope[10], 0.0f);
}

TEST(BeatDetector, WavFileWithLibraryHint)
{
    testkit::TempFolder folder;
    const auto file = folder.file("drums.wav");
    ASSERT_TRUE(fixtures::writeWav(file, fixtures::drumPattern(64.0, 30.0, 44100.0), 44100.0));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    ASSERT_NE(reader, nullptr);
    BeatDetector detector;
    const auto plain = detector.detect(*reader, 0.0);
    EXPECT_NEAR(plain.bpm, 64.0, 0.5);
    testkit::LogCapture logger;
    const auto hinted = detector.detect(*reader, 128.0);
    EXPECT_NEAR(hinted.bpm, 127.0, 1.5); // the half of an odd lag rounds to a whole lag
    EXPECT_TRUE(hasLineStartingWith(logger.lines(), "beats: ")) << logger.lines().joinIntoString("\n");
}
} // namespace
} // namespace zorvan
