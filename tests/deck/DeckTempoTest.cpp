#include "tests/deck/DeckHarness.h"

#include <cmath>
#include <limits>

namespace zorvan
{
using namespace decktest;

namespace
{
float centsFor(double ratio)
{
    return (float)(1200.0 * std::log2(ratio));
}

// Frequency of the rendered left channel after the stretcher or resampler settled.
double playedFrequency(DeckProcessor& deck, int skip = 24000, int measure = 48000)
{
    render(deck, skip);
    const auto out = render(deck, measure);
    return testkit::measureFrequency(out.getReadPointer(0), measure, deviceRate);
}

struct TempoCase
{
    const char* name;
    float cents;
    bool keylock;
    int keyShift;
    double expectedHz;
    double expectedSecondsPerSecond; // track time travelled per second of output
};
} // namespace

TEST(DeckTempo, PitchKeylockAndKeyShiftMeasuredOnTheOutput)
{
    const std::vector<TempoCase> cases = {
        {"varispeed +8 %", centsFor(1.08), false, 0, 475.2, 1.08},
        {"keylock +8 %", centsFor(1.08), true, 0, 440.0, 1.08},
        {"key shift +2", 0.0f, false, 2, 493.88, 1.0},
        {"varispeed -6 %", centsFor(0.94), false, 0, 413.6, 0.94},
        {"keylock alone is direct", 0.0f, true, 0, 440.0, 1.0},
    };
    for (const auto& c : cases)
    {
        DeckFixture fixture;
        ASSERT_TRUE(fixture.load(fixture.writeTrack("a440.wav", fixtures::tone(440.0, 6.0, deviceRate))));
        auto& deck = *fixture.deck;
        deck.setPitch(c.cents);
        deck.setKeylock(c.keylock);
        deck.keyShiftSemitones.store(c.keyShift);
        deck.play();
        EXPECT_NEAR(playedFrequency(deck), c.expectedHz, c.expectedHz * 0.002) << c.name;
        const double before = deck.getPositionSeconds();
        render(deck, 48000);
        EXPECT_NEAR(deck.getPositionSeconds() - before, c.expectedSecondsPerSecond, 0.02) << c.name;
    }
}

TEST(DeckTempo, PitchIsClampedAndDrivesTheTempoReadout)
{
    DeckFixture fixture;
    auto& deck = *fixture.deck;
    // A value that is no number (a fader with no track to travel once gave one) leaves
    // the pitch where it was.
    const std::vector<std::pair<float, float>> clamps = {{1500.0f, 1200.0f},
                                                         {-1300.0f, -1200.0f},
                                                         {35.5f, 35.5f},
                                                         {std::numeric_limits<float>::quiet_NaN(), 35.5f},
                                                         {-std::numeric_limits<float>::infinity(), -1200.0f}};
    for (const auto& [given, stored] : clamps)
    {
        deck.setPitch(given);
        EXPECT_EQ(deck.getPitch(), stored);
    }
    deck.setPitch(1200.0f);
    deck.setBeatGridTempo(128.0);
    EXPECT_FLOAT_EQ(deck.getCurrentBPM(), 256.0f);
}

TEST(DeckTempo, VarispeedAtRatioOneReturnsTheInput)
{
    DeckFixture fixture;
    const auto file = fixture.writeTrack("noise.wav", fixtures::noise(3.0, deviceRate));
    ASSERT_TRUE(fixture.load(file));
    juce::AudioBuffer<float> source;
    double rate = 0.0;
    ASSERT_TRUE(fixtures::readAudio(file, source, rate));
    auto& deck = *fixture.deck;
    // The smallest pitch that is not zero takes the varispeed path at a ratio of 1.
    deck.setPitch(1e-30f);
    ASSERT_EQ(std::pow(2.0, deck.getPitch() / 1200.0), 1.0);
    deck.play();
    const auto out = render(deck, 48000, 333);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 48000; ++i)
            ASSERT_EQ(out.getSample(c, i), source.getSample(c, i)) << i;
}

TEST(DeckTempo, TempoChangeGlidesWithoutAClick)
{
    DeckFixture fixture;
    ASSERT_TRUE(fixture.load(fixture.writeTrack("low.wav", fixtures::tone(100.0, 6.0, deviceRate, 2, 0.8f))));
    auto& deck = *fixture.deck;
    deck.play();
    juce::AudioBuffer<float> all(2, 0);
    std::vector<float> left;
    const auto append = [&](const juce::AudioBuffer<float>& b)
    { left.insert(left.end(), b.getReadPointer(0), b.getReadPointer(0) + b.getNumSamples()); };
    append(render(deck, 12000));
    deck.setPitch(100.0f);
    append(render(deck, 12000));
    deck.setPitch(1200.0f);
    append(render(deck, 12000));
    deck.setPitch(-700.0f);
    append(render(deck, 12000));

    // A 0.8 sine at 100 Hz played at most twice as fast moves at most
    // 2 pi 200 0.8 / 48000 = 0.021 per sample; a click would jump far more.
    float worst = 0.0f;
    for (size_t i = 1; i < left.size(); ++i)
        worst = std::max(worst, std::abs(left[i] - left[i - 1]));
    EXPECT_LT(worst, 0.025f);
}
} // namespace zorvan
