/*
 * Drives the effect unit block by block, as an audio callback would, and checks its output sample
 * by sample or by level. The echo tests send a single impulse, so each repeat shows up as one
 * isolated sample whose position is the delay. The filter test sends steady tones and compares
 * level before and after. The unit is prepared before its settings are stored and it is switched
 * on, and its state carries over between calls on the same unit, which two of the tests rely on.
 */
#include "engine/mixer/FxUnit.h"
#include "tests/support/TestSupport.h"

#include <cmath>

using namespace zorvan;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Feeds an impulse through the unit and returns what came out of the left channel.
std::vector<float> impulseThrough(FxUnit& unit, int length, double bpm)
{
    std::vector<float> left((size_t)length, 0.0f), right((size_t)length, 0.0f);
    left[0] = right[0] = 1.0f;
    // The last block may be shorter: a length of 1000 is sent as 512 and then 488 samples.
    for (int start = 0; start < length; start += blockSize)
        unit.process(left.data() + start, right.data() + start, std::min(blockSize, length - start), bpm);
    return left;
}

// Readies the caller's unit for echo and returns the same object; nothing is copied.
FxUnit& echoUnit(FxUnit& unit, int division, float wet)
{
    unit.prepare(sampleRate, blockSize);
    unit.mode.store(FxUnit::echoMode);
    unit.division.store(division);
    unit.amount.store(wet);
    unit.setEnabled(true);
    return unit;
}
} // namespace

TEST(FxUnit, EchoRepeatsLandOnTheBeatDivision)
{
    struct Case
    {
        double bpm;
        int division;
        int expectedDelay;
    };
    // The delay is 60 / bpm * beats * 48000, cut down to whole samples: 174 BPM at an eighth gives
    // 2068.97, so 2068. Division 42 does not exist and counts as one beat. The last case needs a
    // line of 6 seconds.
    const Case cases[] = {
        {120.0, FxUnit::quarterBeat, 6000},
        {128.0, FxUnit::halfBeat, 11250},
        {174.0, FxUnit::eighthBeat, 2068},
        {90.0, FxUnit::oneBeat, 32000},
        {120.0, 42, 24000},
        {40.0, FxUnit::fourBeats, 288000},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testing::Message() << testCase.bpm << " BPM, division " << testCase.division);
        FxUnit unit;
        echoUnit(unit, testCase.division, 1.0f);
        const int d = testCase.expectedDelay;
        // Three delays and a few samples more, so the dry impulse and three repeats fit and i / d
        // stays within the four levels.
        const auto out = impulseThrough(unit, 3 * d + 10, testCase.bpm);
        EXPECT_DOUBLE_EQ(unit.echoSeconds.load(), d / sampleRate);

        // The dry impulse, then repeats every d samples at 1, 0.42, 0.42 squared, and
        // nothing in between.
        const float levels[4] = {1.0f, 1.0f, 0.42f, 0.42f * 0.42f};
        for (int i = 0; i < (int)out.size(); ++i)
        {
            const float expected = i % d == 0 ? levels[i / d] : 0.0f;
            ASSERT_NEAR(out[(size_t)i], expected, 1e-6) << "sample " << i;
        }
    }
}

TEST(FxUnit, EchoStandsAsideWithoutAUsableTempo)
{
    FxUnit unit;
    echoUnit(unit, FxUnit::quarterBeat, 1.0f);
    impulseThrough(unit, 1000, 120.0);
    EXPECT_GT(unit.echoSeconds.load(), 0.0);
    // The earlier run left an impulse in the line at a delay of 6000 samples. At 30 BPM the echo
    // must drop out, so only the new dry impulse may appear in these 20000 samples.
    const auto out = impulseThrough(unit, 20000, 30.0);
    EXPECT_EQ(unit.echoSeconds.load(), 0.0);
    EXPECT_EQ(out[0], 1.0f);
    for (size_t i = 1; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f);
}

TEST(FxUnit, SwitchingOffCutsTheEchoTail)
{
    FxUnit unit;
    echoUnit(unit, FxUnit::quarterBeat, 1.0f);
    // Load the line with an impulse, then switch off and on before its repeat is due.
    impulseThrough(unit, 1024, 120.0);
    unit.setEnabled(false);
    unit.setEnabled(true);
    // The repeat would be due 6000 samples after the impulse, 4976 into this silence, and the next
    // at 10976. Both fall inside the 12000 samples checked.
    std::vector<float> left(12000, 0.0f), right(12000, 0.0f);
    for (int start = 0; start < 12000; start += blockSize)
        unit.process(left.data() + start, right.data() + start, std::min(blockSize, 12000 - start), 120.0);
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ(left[i], 0.0f) << i;
}

TEST(FxUnit, FilterKnobCentreIsTransparentAndTheEndsSweep)
{
    struct Case
    {
        float amount;
        double frequency;
        double lowestDb, highestDb;
    };
    // The limits follow from the slope: 1200 Hz is ten times 120 Hz, and 12 dB per octave comes to
    // about 40 dB over that distance. A highest value of 0.0 marks the cases that must match
    // exactly.
    const Case cases[] = {
        {0.549f, 50.0, 0.0, 0.0},   {0.451f, 15000.0, 0.0, 0.0},  // dead zone: bit exact
        {0.0f, 30.0, -0.5, 1.0},    {0.0f, 1200.0, -42.0, -38.0}, // low-pass at 120 Hz, 12 dB/octave
        {1.0f, 20000.0, -0.5, 1.0}, {1.0f, 3000.0, -30.0, -26.0}, // high-pass at 12 kHz
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testing::Message() << "knob " << testCase.amount << " at " << testCase.frequency << " Hz");
        FxUnit unit;
        unit.prepare(sampleRate, blockSize);
        // The mode is left alone, so this also relies on a new unit starting as the filter.
        unit.amount.store(testCase.amount);
        unit.setEnabled(true);
        auto audio = fixtures::tone(testCase.frequency, 1.0, sampleRate, 2, 0.5f);
        const juce::AudioBuffer<float> original(audio);
        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
            unit.process(audio.getWritePointer(0, start), audio.getWritePointer(1, start),
                         std::min(blockSize, audio.getNumSamples() - start), 120.0);
        if (testCase.highestDb == 0.0)
        {
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_EQ(audio.getSample(0, i), original.getSample(0, i));
            continue;
        }
        // Only the second half is measured, which keeps the filter's settling at the start out of
        // the level.
        const int half = audio.getNumSamples() / 2;
        const double change = 20.0 * std::log10(testkit::rms(audio.getReadPointer(1, half), half) /
                                                testkit::rms(original.getReadPointer(1, half), half));
        EXPECT_GE(change, testCase.lowestDb);
        EXPECT_LE(change, testCase.highestDb);
    }
}

TEST(FxUnit, DivisionNamesAndBeats)
{
    const char* names[] = {"1/8", "1/4", "1/2", "1", "2", "4"};
    const double beats[] = {0.125, 0.25, 0.5, 1.0, 2.0, 4.0};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_STREQ(FxUnit::nameFor(i), names[i]);
        EXPECT_EQ(FxUnit::beatsFor(i), beats[i]);
    }
    // An index just below or just above the valid range 0 to 5 falls back to one beat.
    EXPECT_STREQ(FxUnit::nameFor(-1), "1");
    EXPECT_EQ(FxUnit::beatsFor(6), 1.0);
}
