/*
 * Checks the speed, position, lock and signal flag the decoder reports for known input. Signals
 * come from the decoder's own test generator or from SignalSource, and some pass through ffmpeg to
 * change speed or direction. Each test prepares a decoder, feeds it whole 512-sample blocks and
 * compares getState() with values worked out from the samples fed. The count decodeBlocks returns
 * matters there, because a rest shorter than a block is not played.
 */
#include "engine/timecode/TimecodeDecoder.h"
#include "tests/support/TestSupport.h"
#include "tests/timecode/TimecodeTestSupport.h"

#include <cmath>

using namespace zorvan;
using timecodetest::blockSize;
using timecodetest::decodeBlocks;
using timecodetest::decodeSilence;
using timecodetest::SignalSource;

namespace
{
// Signals are made and decoded at this rate, which puts positionTolerance at 512 * 1.08 / 48000 =
// 0.01152 s.
constexpr double rate = 48000.0;
// One block of signal time at the highest test speed: the position is read once a block.
constexpr double positionTolerance = blockSize * 1.08 / rate;

// The buffer is sized from the left channel, so both vectors must hold the same number of samples.
juce::AudioBuffer<float> toBuffer(const std::vector<float>& left, const std::vector<float>& right)
{
    juce::AudioBuffer<float> audio(2, (int)left.size());
    audio.copyFrom(0, 0, left.data(), (int)left.size());
    audio.copyFrom(1, 0, right.data(), (int)right.size());
    return audio;
}

juce::AudioBuffer<float> quadratureTone(double carrierHz, double seconds, double speed = 1.0)
{
    std::vector<float> left, right;
    TimecodeDecoder::generateTestSignal(left, right, (int)(seconds * rate), rate, carrierHz, speed, 0.5f, nullptr);
    return toBuffer(left, right);
}

// Plays `source` through ffmpeg's filters (speed change by resampling, reversal), as a
// turntable running off pitch or backwards would deliver it.
juce::AudioBuffer<float> throughFfmpeg(const juce::File& folder, const juce::AudioBuffer<float>& source,
                                       const juce::String& filters)
{
    const auto in = folder.getNonexistentChildFile("in", ".wav");
    const auto out = folder.getNonexistentChildFile("out", ".wav");
    juce::AudioBuffer<float> result;
    double resultRate = 0.0;
    // The steps run in order and stop at the first that fails. The failure is recorded but not
    // fatal, so the caller goes on with whatever result holds.
    if (!fixtures::writeWav(in, source, rate, 24) || !fixtures::convertWithFfmpeg(in, out, {"-af", filters}) ||
        !fixtures::readAudio(out, result, resultRate) || resultRate != rate || result.getNumChannels() != 2)
        ADD_FAILURE() << "ffmpeg fixture failed for " << filters;
    return result;
}

juce::String speedFilter(double factor)
{
    return "asetrate=" + juce::String(juce::roundToInt(rate * factor)) + ",aresample=" + juce::String((int)rate);
}

struct SpeedCase
{
    const char* name;
    int format;
    double carrierHz;
    double factor;
    bool reversed;
};
} // namespace

TEST(TimecodeDecoder, SpeedOnlyCarriersReadSpeedAndDirection)
{
    testkit::TempFolder folder;
    const SpeedCase cases[] = {
        {"1000 Hz +8%", TimecodeDecoder::thousandHertzCarrier, 1000.0, 1.08, false},
        {"1000 Hz -8%", TimecodeDecoder::thousandHertzCarrier, 1000.0, 0.92, false},
        {"1000 Hz reversed", TimecodeDecoder::thousandHertzCarrier, 1000.0, 1.0, true},
        {"2000 Hz +8%", TimecodeDecoder::twoThousandHertzCarrier, 2000.0, 1.08, false},
        {"2000 Hz -8% reversed", TimecodeDecoder::twoThousandHertzCarrier, 2000.0, 0.92, true},
        {"custom 1500 Hz +8% reversed", 7, 1500.0, 1.08, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto played = throughFfmpeg(folder.path(), quadratureTone(c.carrierHz, 2.0),
                                          (c.reversed ? "areverse," : "") + speedFilter(c.factor));
        TimecodeDecoder decoder;
        decoder.prepare(rate, c.format, c.carrierHz);
        // Leaves out 2048 samples at each end, where the edges of the filtering lie.
        decodeBlocks(decoder, played, blockSize * 4, played.getNumSamples() - blockSize * 8);

        const auto state = decoder.getState();
        EXPECT_TRUE(state.hasSignal);
        EXPECT_NEAR(state.speed, c.reversed ? -c.factor : c.factor, 0.002);
        // The rms of a sine of amplitude 0.5 is 0.5 / sqrt(2), about 0.354.
        EXPECT_NEAR(state.rms, 0.5 / std::sqrt(2.0), 0.01);
        // A plain carrier holds no frames, so there is nothing to lock to.
        EXPECT_FALSE(state.locked);
    }
}

TEST(TimecodeDecoder, Zvtc1ReadsSpeedAndPositionOffPitch)
{
    testkit::TempFolder folder;
    SignalSource signal(rate);
    const auto source = signal.next(8.0);
    for (const double factor : {1.08, 0.92})
    {
        SCOPED_TRACE(factor);
        const auto played = throughFfmpeg(folder.path(), source, speedFilter(factor));
        TimecodeDecoder decoder;
        decoder.prepare(rate, TimecodeDecoder::zvtc1);
        // Start on a running signal, away from any frame boundary.
        const int start = 23456;
        // 96000 samples make 187 whole blocks, 95744 samples. At 1.08 the expected position is
        // (23456 + 95744) * 1.08 / 48000 = 2.682 s.
        const int fed = decodeBlocks(decoder, played, start, (int)(2.0 * rate));

        const auto state = decoder.getState();
        EXPECT_TRUE(state.hasSignal);
        EXPECT_TRUE(state.locked);
        EXPECT_NEAR(state.speed, factor, 0.002);
        EXPECT_NEAR(state.positionSeconds, (start + fed) * factor / rate, positionTolerance);
    }
}

TEST(TimecodeDecoder, Zvtc1PositionRunsBackwardsInReverse)
{
    testkit::TempFolder folder;
    SignalSource signal(rate);
    const auto source = signal.next(6.0);
    for (const double factor : {1.0, 1.08, 0.92})
    {
        SCOPED_TRACE(factor);
        // Forwards to 4.992 s (468 blocks) at nominal speed, then backwards to 2 s.
        const int forwards = 468 * blockSize;
        // Cuts 2 s to 4.992 s out of the source and turns it round, so the reversed stretch starts
        // at the sample where the forward one stops.
        const auto backwards = throughFfmpeg(folder.path(), source,
                                             "atrim=start_sample=96000:end_sample=" + juce::String(forwards) +
                                                 ",areverse," + speedFilter(factor));
        TimecodeDecoder decoder;
        decoder.prepare(rate, TimecodeDecoder::zvtc1);
        decodeBlocks(decoder, source, 0, forwards);
        ASSERT_TRUE(decoder.getState().locked);
        EXPECT_NEAR(decoder.getState().positionSeconds, forwards / rate, positionTolerance);

        const int fed = decodeBlocks(decoder, backwards, 0, backwards.getNumSamples());
        const auto state = decoder.getState();
        EXPECT_TRUE(state.hasSignal);
        EXPECT_TRUE(state.locked);
        EXPECT_NEAR(state.speed, -factor, 0.002);
        // At factor 1.0 the 143616 samples give 280 blocks, so the position ends at (239616 -
        // 143360) / 48000 = 2.005 s.
        EXPECT_NEAR(state.positionSeconds, (forwards - fed * factor) / rate, positionTolerance);
    }
}

TEST(TimecodeDecoder, Zvtc1LocksWhereverTheNeedleLandsInACycle)
{
    // Wherever decoding starts within a carrier cycle, bits must be read cycle by cycle
    // and the lock found within a second and a half.
    for (const double speed : {0.92, 1.0, 1.08})
    {
        SignalSource signal(rate, 5.0);
        const auto audio = signal.next(2.0, speed);
        // A 1000 Hz cycle lasts 48 samples at nominal speed, so steps of 3 try 16 starting phases.
        // At 0.92 a cycle takes about 52 samples and at 1.08 about 44.
        for (int offset = 0; offset < 48; offset += 3)
        {
            SCOPED_TRACE(juce::String(speed) + " from sample " + juce::String(offset));
            TimecodeDecoder decoder;
            decoder.prepare(rate, TimecodeDecoder::zvtc1);
            const int fed = decodeBlocks(decoder, audio, offset, (int)(1.5 * rate));
            const auto state = decoder.getState();
            EXPECT_TRUE(state.locked);
            EXPECT_NEAR(state.positionSeconds, 5.0 + (offset + fed) * speed / rate, positionTolerance);
        }
    }
}

TEST(TimecodeDecoder, NeedleLiftDropsTheLockAndANewDropFindsIt)
{
    TimecodeDecoder decoder;
    decoder.prepare(rate, TimecodeDecoder::zvtc1);
    SignalSource first(rate, 1.0);
    decodeBlocks(decoder, first.next(1.5), 0, (int)(1.5 * rate));
    auto state = decoder.getState();
    ASSERT_TRUE(state.locked);
    const double beforeLift = state.positionSeconds;
    // Only 140 whole blocks fit in 72000 samples, so the reading stops about 0.007 s short of 2.5
    // s, within the tolerance.
    EXPECT_NEAR(beforeLift, 1.0 + 1.5, positionTolerance);

    decodeSilence(decoder, 3);
    state = decoder.getState();
    EXPECT_FALSE(state.locked);
    EXPECT_FALSE(state.hasSignal);
    EXPECT_EQ(state.speed, 0.0);
    EXPECT_LT(state.rms, 0.005);
    // The position is frozen at its last value, hence the exact comparison.
    EXPECT_EQ(state.positionSeconds, beforeLift);

    // Dropped again further in: the old position stands until a new lock sets it.
    SignalSource later(rate, 30.0);
    const auto dropped = later.next(1.5);
    // 1024 samples last 21 ms, less than the 40 ms of one 40-cycle frame, so no lock can come yet.
    decodeBlocks(decoder, dropped, 0, blockSize * 2);
    EXPECT_FALSE(decoder.getState().locked);
    EXPECT_EQ(decoder.getState().positionSeconds, beforeLift);

    // The count reaches past the end of the buffer; decodeBlocks clips it.
    const int fed = decodeBlocks(decoder, dropped, blockSize * 2, dropped.getNumSamples());
    state = decoder.getState();
    EXPECT_TRUE(state.locked);
    EXPECT_NEAR(state.positionSeconds, 30.0 + (blockSize * 2 + fed) / rate, positionTolerance);
}

TEST(TimecodeDecoder, SlowOrReverseFollowsThePhaseWithoutDecidingBits)
{
    TimecodeDecoder decoder;
    decoder.prepare(rate, TimecodeDecoder::zvtc1);
    SignalSource signal(rate, 10.0);
    // 1.024 s is 49152 samples, exactly 96 blocks, so no samples are lost between this stretch and
    // the slow one.
    decodeBlocks(decoder, signal.next(1.024), 0, (int)(1.024 * rate));
    const double locked = decoder.getState().positionSeconds;
    ASSERT_TRUE(decoder.getState().locked);

    // At a twentieth of nominal speed for 2.048 s the record moves on 0.1024 s; no bits
    // are decided, so no frame can be missed and the lock holds.
    decodeBlocks(decoder, signal.next(2.048, 0.05), 0, (int)(2.048 * rate));
    auto state = decoder.getState();
    EXPECT_TRUE(state.locked);
    EXPECT_NEAR(state.speed, 0.05, 0.002);
    // Measured from the earlier reading, not from 10 s, so the offset of that reading drops out
    // and the limit can be 2 ms.
    EXPECT_NEAR(state.positionSeconds, locked + 0.1024, 0.002);
}

TEST(TimecodeDecoder, SmoothsAQuarterPerBlockAndRejectsImplausibleSpeeds)
{
    TimecodeDecoder decoder;
    decoder.prepare(rate, TimecodeDecoder::thousandHertzCarrier);
    const auto tone = quadratureTone(1000.0, 0.1);
    decodeBlocks(decoder, tone, 0, blockSize);
    // Each block moves the speed a quarter of the way to the measured one: 0 + 0.25 * 1 = 0.25,
    // then 0.25 + 0.25 * 0.75 = 0.4375.
    EXPECT_NEAR(decoder.getState().speed, 0.25, 1e-4);
    decodeBlocks(decoder, tone, blockSize, blockSize);
    EXPECT_NEAR(decoder.getState().speed, 0.4375, 1e-4);
    EXPECT_TRUE(decoder.getState().hasSignal);

    // Seven times the carrier is no record: the signal flag drops, the speed stays.
    const auto fast = quadratureTone(7000.0, 0.1);
    decodeBlocks(decoder, fast, 0, blockSize);
    EXPECT_FALSE(decoder.getState().hasSignal);
    EXPECT_NEAR(decoder.getState().speed, 0.4375, 1e-4);

    // Swapped channels turn the other way.
    TimecodeDecoder swapped;
    swapped.prepare(rate, TimecodeDecoder::thousandHertzCarrier);
    const auto longTone = quadratureTone(1000.0, 0.5);
    // Fed by hand because decodeBlocks passes channel 0 as left. The 46 blocks leave a smoothing
    // error of 0.75^46, far below 1e-3.
    for (int at = 0; at + blockSize <= longTone.getNumSamples(); at += blockSize)
        swapped.process(longTone.getReadPointer(1, at), longTone.getReadPointer(0, at), blockSize);
    EXPECT_NEAR(swapped.getState().speed, -1.0, 1e-3);

    // Quiet input (rms below 0.005) is no signal.
    std::vector<float> left, right;
    TimecodeDecoder::generateTestSignal(left, right, blockSize, rate, 1000.0, 1.0, 0.004f, nullptr);
    swapped.process(left.data(), right.data(), blockSize);
    EXPECT_FALSE(swapped.getState().hasSignal);
    // A lost signal clears the speed at once, without smoothing, unlike the implausible tone
    // above, which left it standing.
    EXPECT_EQ(swapped.getState().speed, 0.0);

    // Nothing to read changes nothing.
    swapped.process(nullptr, right.data(), blockSize);
    swapped.process(left.data(), right.data(), 0);
    // The rms of the quiet block is still there, so neither call overwrote the state.
    EXPECT_GT(swapped.getState().rms, 0.0);
}
