/*
 * Sends impulses, noise and a steady tone through an InsertRack and compares the result with
 * positions and levels worked out by hand. The tests set a slot's fields, call process block by
 * block and read the buffers it has overwritten. For the delay and the flanger, impulseThrough and
 * firstRepeat reduce the output to the index of the first echo. A rack is prepared before it
 * handles audio; name, type and delay-time lookups are checked on an unprepared one.
 */
#include "engine/mixer/InsertRack.h"
#include "tests/support/TestSupport.h"

using namespace zorvan;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Puts a unit impulse at sample 0 of both channels and returns the left output; length must be at
// least 1. The last block is cut to fit: 12010 samples end with a block of 234.
std::vector<float> impulseThrough(InsertRack& rack, int length)
{
    std::vector<float> left((size_t)length, 0.0f), right((size_t)length, 0.0f);
    left[0] = right[0] = 1.0f;
    for (int start = 0; start < length; start += blockSize)
        rack.process(left.data() + start, right.data() + start, std::min(blockSize, length - start));
    return left;
}

// The first sample after the dry impulse that carries anything, or -1.
int firstRepeat(const std::vector<float>& out)
{
    // The comparison with zero is exact, so even a tiny residue ahead of the echo counts as the
    // repeat.
    for (size_t i = 1; i < out.size(); ++i)
        if (out[i] != 0.0f)
            return (int)i;
    return -1;
}
} // namespace

TEST(InsertRack, DelayRepeatsAtItsTime)
{
    struct Case
    {
        bool beatSync;
        float beats, milliseconds;
        double bpm;
        int expectedDelay; // -1: the delay stands aside
    };
    // Expected delays are seconds times 48000: a quarter beat at 120 BPM lasts 0.125 s, or 6000
    // samples. The unsynced cases pass a BPM of 0, as only the milliseconds count there. 10000 ms
    // is cut short: the echo is due at 192003, three samples past 4 s.
    const Case cases[] = {
        {true, 0.25f, 0.0f, 120.0, 6000},  {true, 1.0f, 0.0f, 128.0, 22500},     {true, 0.25f, 0.0f, 20.0, -1},
        {false, 0.0f, 250.0f, 0.0, 12000}, {false, 0.0f, 10000.0f, 0.0, 192003},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testing::Message() << "sync " << testCase.beatSync << " bpm " << testCase.bpm << " ms "
                                        << testCase.milliseconds);
        InsertRack rack;
        rack.prepare(sampleRate, blockSize);
        auto& delay = rack.slot(InsertRack::Delay);
        delay.enabled = true;
        delay.beatSync = testCase.beatSync;
        delay.delayBeats = testCase.beats;
        delay.delayMs = testCase.milliseconds;
        delay.delayMix = 1.0f;
        delay.delayFeedback = 2.0f; // acts as 0.95
        rack.bpm = testCase.bpm;
        // Reaches just past the second echo: a delay of 6000 gives 12010 samples, so index 12000
        // can be read.
        const int length = testCase.expectedDelay > 0 ? 2 * testCase.expectedDelay + 10 : 30000;
        const auto out = impulseThrough(rack, length);
        EXPECT_EQ(firstRepeat(out), testCase.expectedDelay);
        if (testCase.expectedDelay > 0)
        {
            EXPECT_FLOAT_EQ(out[(size_t)testCase.expectedDelay], 1.0f);
            EXPECT_FLOAT_EQ(out[(size_t)(2 * testCase.expectedDelay)], 0.95f);
        }
    }
}

TEST(InsertRack, FilterCentreIsTransparentAndClearTailsSilencesTheRack)
{
    InsertRack rack;
    rack.prepare(sampleRate, blockSize);
    rack.slot(InsertRack::Filter).enabled = true;
    // Cutoffs this close to 0.5 must leave the samples bit for bit unchanged, hence no tolerance
    // below.
    for (float cutoff : {0.481f, 0.5f, 0.519f})
    {
        rack.slot(InsertRack::Filter).filterCutoff = cutoff;
        auto audio = fixtures::noise(0.05, sampleRate, 2, 0.5f, 4);
        const juce::AudioBuffer<float> original(audio);
        rack.process(audio.getWritePointer(0), audio.getWritePointer(1), audio.getNumSamples());
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_EQ(audio.getSample(0, i), original.getSample(0, i)) << cutoff;
    }

    for (int slot = 0; slot < 4; ++slot)
        rack.slot(slot).enabled = true;
    // 0.3 lies outside the transparent zone, so the filter has state to clear as well.
    rack.slot(InsertRack::Filter).filterCutoff = 0.3f;
    rack.slot(InsertRack::Delay).beatSync = false;
    auto audio = fixtures::noise(0.5, sampleRate, 2, 0.5f, 5);
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        rack.process(audio.getWritePointer(0, start), audio.getWritePointer(1, start),
                     std::min(blockSize, audio.getNumSamples() - start));
    rack.clearTails();
    std::vector<float> left(48000, 0.0f), right(48000, 0.0f);
    for (int start = 0; start < 48000; start += blockSize)
        rack.process(left.data() + start, right.data() + start, std::min(blockSize, 48000 - start));
    EXPECT_EQ(juce::FloatVectorOperations::findMaximum(left.data(), 48000), 0.0f);
    EXPECT_EQ(juce::FloatVectorOperations::findMinimum(right.data(), 48000), 0.0f);
}

TEST(InsertRack, FlangerStaysWithinItsTwelveMillisecondLine)
{
    for (float rate : {0.0f, 0.3f, 50.0f})
    {
        InsertRack rack;
        rack.prepare(sampleRate, 64);
        auto& flanger = rack.slot(InsertRack::Flanger);
        flanger.enabled = true;
        flanger.flangerRateHz = rate;
        flanger.flangerDepth = 1.0f;
        flanger.flangerFeedback = 0.0f;
        flanger.flangerMix = 1.0f;
        // With no feedback, an impulse comes back once, between 0.5 ms and 12 ms later.
        const auto out = impulseThrough(rack, 2000);
        // At 48 kHz 0.5 ms is 24 samples and 12 ms is 576; the bounds allow one more on each side.
        // A missing echo gives -1 and fails the lower one.
        const int first = firstRepeat(out);
        EXPECT_GE(first, 23) << rate;
        EXPECT_LE(first, 577) << rate;
        for (size_t i = 600; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0.0f) << rate;
    }
}

TEST(InsertRack, NamesTypesAndDelayTimes)
{
    EXPECT_EQ(InsertRack::nameFor(InsertRack::Flanger), "Flanger");
    EXPECT_EQ(InsertRack::nameFor((InsertRack::Type)4), "");
    EXPECT_EQ(InsertRack::typeFor(-3), InsertRack::Filter);
    EXPECT_EQ(InsertRack::typeFor(9), InsertRack::Reverb);

    InsertRack rack;
    EXPECT_FALSE(rack.isActive());
    // Index 9 has to reach a slot inside the rack, or isActive would stay false.
    rack.slot(9).enabled = true;
    EXPECT_TRUE(rack.isActive());
    rack.bpm = 120.0;
    // The defaults are a synced quarter beat, 0.25 * 60 / 120 = 0.125 s, and 250 ms once sync is
    // off.
    EXPECT_DOUBLE_EQ(rack.delaySecondsFor(InsertRack::Delay), 0.125);
    rack.bpm = 20.0;
    EXPECT_EQ(rack.delaySecondsFor(InsertRack::Delay), 0.0);
    rack.slot(InsertRack::Delay).beatSync = false;
    EXPECT_DOUBLE_EQ(rack.delaySecondsFor(InsertRack::Delay), 0.25);
}

TEST(InsertRack, ReverbDryPathFollowsTheMix)
{
    // With the reverb's wet level at 0 only the dry path sounds: at (1 - mix) of the input,
    // so a reverb at mix 0 is transparent.
    InsertRack rack;
    rack.prepare(sampleRate, blockSize);
    auto& reverb = rack.slot(InsertRack::Reverb);
    reverb.enabled = true;
    reverb.reverbMix = 0.0f;
    auto audio = fixtures::tone(1000.0, 0.5, sampleRate, 2, 0.5f);
    const juce::AudioBuffer<float> original(audio);
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        rack.process(audio.getWritePointer(0, start), audio.getWritePointer(1, start),
                     std::min(blockSize, audio.getNumSamples() - start));
    // The first 4800 samples are left out, so only the steady dry level is compared.
    const int settled = (int)(0.1 * sampleRate);
    for (int i = settled; i < audio.getNumSamples(); ++i)
        ASSERT_NEAR(audio.getSample(0, i), original.getSample(0, i), 1e-6) << i;
}
