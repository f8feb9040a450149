/*
 * Drives a second sound card through a fake driver: opening it, sizing its buffers and carrying
 * audio both ways. Between the main render and the card's callback sit two rings, one for each
 * direction, primed with silence as a cushion. A render block calls pullInputs and reads the
 * inputs, then calls beginBlock, fills the scratch channels and calls endBlock; tick plays the
 * part of the card's callback. Closing drops the device but leaves the input side readable.
 */
#include "engine/devices/SecondaryOutput.h"

#include "tests/devices/FakeAudioDriver.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <cmath>

namespace zorvan
{
namespace
{
using testkit::FakeAudioDriver;
using testkit::FakeCard;

class SecondaryOutputFake : public ::testing::Test
{
protected:
    bool open(const FakeCard& card, double masterRate = 48000.0, int masterBlock = 512)
    {
        driver = std::make_unique<FakeAudioDriver>(card);
        return secondary.open(*driver, card.name, 7, masterRate, masterBlock);
    }

    testkit::FakeAudioDevice& device() { return *driver->lastCreated; }

    // Members are destroyed in reverse order: secondary goes first, while the driver that made its
    // device still exists, and the log lasts longest.
    testkit::LogCapture log;
    std::unique_ptr<FakeAudioDriver> driver;
    SecondaryOutput secondary;
};

TEST_F(SecondaryOutputFake, ACardWithNothingToOfferIsRefused)
{
    FakeCard card;
    card.outputChannelNames.clear();
    card.listedAsInput = false;
    EXPECT_FALSE(open(card));
    EXPECT_TRUE(log.hasLine("secondary: Fake Card has neither outputs to route to nor inputs to read"));
    EXPECT_EQ(secondary.getDeviceId(), -1);
}

TEST_F(SecondaryOutputFake, OpensAtTheNearestRateAndConvertsTheRest)
{
    FakeCard card;
    // 44100 is 3900 Hz from the master's rate and 96000 is 48000 away, so 44100 wins. The logged
    // figures follow: 48000 / 44100 = 1.088435, 512 frames last 11.610 ms, and the target of 4096
    // frames lasts 92.9 ms.
    card.rates = {44100.0, 96000.0};
    ASSERT_TRUE(open(card));
    EXPECT_TRUE(log.hasLine("secondary: Fake Card cannot do 48000 Hz, using 44100"));
    EXPECT_TRUE(log.hasLine("secondary: Fake Card runs at 44100 against the master's 48000 - converting at 1.088435"));
    EXPECT_TRUE(log.hasLine("secondary: Fake Card is on Fake. A second card holds its rate far better on ASIO; "
                            "expect dropouts here."));
    EXPECT_TRUE(log.hasLine("secondary: Fake Card offers rates: 44100 96000"));
    EXPECT_TRUE(log.hasLine("secondary: Fake Card actual rate 44100.00 Hz, buffer 512 (11.610 ms)"));
    EXPECT_TRUE(log.hasLine("secondary: Fake Card open, 2 out / 2 in at 44100 Hz, buffer 512, ring 16384, target "
                            "4096 (92.9 ms)"));
    EXPECT_TRUE(log.hasLine("secondary: Fake Card inputs: In 1, In 2"));
    EXPECT_TRUE(log.hasLine("secondary: Fake Card outputs: Out 1, Out 2"));
    EXPECT_TRUE(log.hasLine(
        "secondary: Fake Card inputs readable, arriving 92.9 ms late - too late for timecode, fine for a mic"));
    EXPECT_DOUBLE_EQ(secondary.getSampleRate(), 44100.0);
    // Each ratio is source rate over destination rate: master over card on the way out, card over
    // master on the way in.
    EXPECT_DOUBLE_EQ(secondary.getOutputRing().getNominalRatio(), 48000.0 / 44100.0);
    EXPECT_DOUBLE_EQ(secondary.getInputRing().getNominalRatio(), 44100.0 / 48000.0);
    EXPECT_EQ(secondary.getDeviceId(), 7);
    EXPECT_EQ(secondary.getTypeName(), "Fake");

    // Equidistant rates: the earlier one in the list wins.
    card.rates = {46000.0, 50000.0};
    ASSERT_TRUE(open(card));
    EXPECT_DOUBLE_EQ(secondary.getSampleRate(), 46000.0);
}

TEST_F(SecondaryOutputFake, ACardThatRefusesItsInputsOpensOutputOnly)
{
    FakeCard card;
    // The first attempt fails on the inputs and a second one without them succeeds, so open
    // returns true. Asking for an input channel then gives null, not a silent block.
    card.refuseInputs = true;
    ASSERT_TRUE(open(card));
    EXPECT_TRUE(log.hasLine("secondary: Fake Card would not open with inputs (inputs are busy) - trying output only"));
    EXPECT_TRUE(log.hasLine("secondary: Fake Card gave up no inputs; routing one here will stay silent"));
    EXPECT_EQ(secondary.getNumInputs(), 0);
    EXPECT_EQ(secondary.getNumOutputs(), 2);
    EXPECT_EQ(secondary.getInputChannel(0, 512), nullptr);
}

TEST_F(SecondaryOutputFake, RingsAreSizedFromTheLargerBlock)
{
    struct Case
    {
        int deviceBlock, masterBlock, expectedTarget, expectedCapacity, expectedScratch;
    };
    // The target is eight times the larger block and the ring holds four targets, with at least
    // 4096 frames: 32 * 8 = 256, and 4 * 256 = 1024 is raised to 4096. The scratch length follows
    // the master block, so 2048 gives 8192 although the card's block is 64.
    const Case cases[] = {
        {256, 512, 4096, 16384, 4096},
        {32, 32, 256, 4096, 4096},
        {2048, 1024, 16384, 65536, 4096},
        {64, 2048, 16384, 65536, 8192},
    };
    for (const auto& c : cases)
    {
        FakeCard card;
        card.blockSize = c.deviceBlock;
        ASSERT_TRUE(open(card, 48000.0, c.masterBlock));
        EXPECT_EQ(secondary.getOutputRing().getTargetFill(), c.expectedTarget);
        EXPECT_EQ(secondary.getOutputRing().getCapacity(), c.expectedCapacity);
        EXPECT_EQ(secondary.getInputRing().getCapacity(), c.expectedCapacity);
        EXPECT_EQ(secondary.getOutputRing().getFill(), c.expectedTarget) << "primed with silence";
        EXPECT_EQ(secondary.getScratchLength(), c.expectedScratch);
    }
    // The last case left 8192 frames of scratch and two channels, so one frame more or a channel
    // outside 0-1 gives null.
    EXPECT_EQ(secondary.getScratchChannel(0, 8193), nullptr);
    EXPECT_EQ(secondary.getScratchChannel(2, 512), nullptr);
    EXPECT_EQ(secondary.getScratchChannel(-1, 512), nullptr);
    EXPECT_NE(secondary.getScratchChannel(1, 8192), nullptr);
}

// The main render writes a tone into the scratch block and the card plays it; the
// card's input tone reaches the main render. Without correction both directions are a
// plain delay of exactly the primed cushion; with it the pitch may move only within the
// correction's bound.
TEST_F(SecondaryOutputFake, AudioCrossesBothWaysAtTheSameRate)
{
    constexpr int block = 512;
    constexpr double rate = 48000.0;
    for (const bool corrected : {false, true})
    {
        SCOPED_TRACE(corrected ? "drift-corrected" : "plain");
        ASSERT_TRUE(open(FakeCard{}, rate, block));
        secondary.driftCorrection = corrected;

        const auto outgoing = fixtures::tone(1000.0, 2.0, rate, 2, 0.5f);
        const auto incoming = fixtures::tone(440.0, 2.0, rate, 2, 0.25f);
        juce::AudioBuffer<float> played(2, outgoing.getNumSamples());
        juce::AudioBuffer<float> received(2, incoming.getNumSamples());
        juce::AudioBuffer<float> cardInputs(2, block), cardOutputs(2, block);

        for (int start = 0; start + block <= outgoing.getNumSamples(); start += block)
        {
            // The order matters for the exact delay. Input is pulled before the card delivers this
            // round's block, and output is queued before the card takes one. At equal rates each
            // ring is back at its primed fill after a round, and a sample comes out exactly the
            // target later.
            secondary.pullInputs(block);
            for (int channel = 0; channel < 2; ++channel)
            {
                const float* input = secondary.getInputChannel(channel, block);
                ASSERT_NE(input, nullptr);
                received.copyFrom(channel, start, input, block);
            }
            secondary.beginBlock(block);
            for (int channel = 0; channel < 2; ++channel)
            {
                float* scratch = secondary.getScratchChannel(channel, block);
                ASSERT_NE(scratch, nullptr);
                juce::FloatVectorOperations::copy(scratch, outgoing.getReadPointer(channel, start), block);
            }
            secondary.endBlock(block);

            for (int channel = 0; channel < 2; ++channel)
                cardInputs.copyFrom(channel, 0, incoming, channel, start, block);
            device().tick(cardInputs, cardOutputs, block);
            for (int channel = 0; channel < 2; ++channel)
                played.copyFrom(channel, start, cardOutputs, channel, 0, block);
        }

        const int target = secondary.getOutputRing().getTargetFill();
        // Whole blocks, less the cushion and one more block, because the measurements start at
        // target + block. With a target of 4096, 96000 samples give 95744 - 4608 = 91136.
        const int length = played.getNumSamples() / block * block - target - block;
        EXPECT_EQ(testkit::rms(played.getReadPointer(0), target - 4), 0.0) << "the primed cushion plays as silence";
        if (!corrected)
        {
            // Steps of 97 share no factor with 512, so the samples checked fall at changing places
            // inside the blocks. Equality is exact because equal rates without correction need no
            // interpolation.
            for (int n = target; n < played.getNumSamples() / block * block; n += 97)
            {
                ASSERT_EQ(played.getSample(1, n), outgoing.getSample(1, n - target)) << n;
                ASSERT_EQ(received.getSample(0, n), incoming.getSample(0, n - target)) << n;
            }
        }
        const double bound = 0.002 * 1000.0;
        EXPECT_NEAR(testkit::measureFrequency(played.getReadPointer(0, target + block), length, rate), 1000.0, bound);
        EXPECT_NEAR(testkit::measureFrequency(received.getReadPointer(0, target + block), length, rate), 440.0,
                    0.002 * 440.0);
        EXPECT_NEAR(testkit::rms(played.getReadPointer(1, target + block), length), 0.5 / std::sqrt(2.0), 0.005);
        // Taking the peak resets it, so a second call gives 0. An input channel the card does not
        // have also gives 0.
        EXPECT_NEAR(secondary.takeInputPeak(0), 0.25f, 0.01f);
        EXPECT_EQ(secondary.takeInputPeak(0), 0.0f);
        EXPECT_EQ(secondary.takeInputPeak(16), 0.0f);
        EXPECT_EQ(secondary.getOutputRing().getStats().underrunFrames, 0);
        EXPECT_EQ(secondary.getInputRing().getStats().underrunFrames, 0);
    }
}

TEST_F(SecondaryOutputFake, ACardWithMoreThan32OutputsFeedsOnly32)
{
    FakeCard card;
    card.outputChannelNames.clear();
    for (int channel = 0; channel < 40; ++channel)
        card.outputChannelNames.add("Out " + juce::String(channel + 1));
    card.listedAsInput = false;
    ASSERT_TRUE(open(card));
    EXPECT_EQ(secondary.getNumOutputs(), 40);
    EXPECT_EQ(secondary.getOutputRing().getChannels(), SecondaryOutput::maxRingChannels);

    constexpr int block = 512;
    juce::AudioBuffer<float> cardInputs(0, block), cardOutputs(40, block);
    // The ring starts with 4096 frames of silence, which is eight blocks, so twelve rounds are
    // enough for the 0.5 level to reach the card's outputs.
    for (int round = 0; round < 12; ++round)
    {
        secondary.beginBlock(block);
        for (int channel = 0; channel < 40; ++channel)
            juce::FloatVectorOperations::fill(secondary.getScratchChannel(channel, block), 0.5f, block);
        secondary.endBlock(block);
        cardOutputs.applyGain(0.0f);
        // The 9.0 put into channels 32-39 can only vanish if the card's callback clears them
        // itself.
        for (int channel = 32; channel < 40; ++channel)
            juce::FloatVectorOperations::fill(cardOutputs.getWritePointer(channel), 9.0f, block);
        device().tick(cardInputs, cardOutputs, block);
    }
    EXPECT_FLOAT_EQ(cardOutputs.getSample(0, 100), 0.5f);
    EXPECT_FLOAT_EQ(cardOutputs.getSample(31, 100), 0.5f);
    EXPECT_EQ(cardOutputs.getMagnitude(32, 0, block), 0.0f) << "channels past the ring are cleared";
    EXPECT_EQ(cardOutputs.getMagnitude(39, 0, block), 0.0f);
}

TEST_F(SecondaryOutputFake, ClosingKeepsTheInputsButTheyFallSilent)
{
    ASSERT_TRUE(open(FakeCard{}));
    secondary.close();
    EXPECT_EQ(secondary.getDeviceId(), -1);
    EXPECT_EQ(secondary.getNumOutputs(), 0);
    // The input side outlives the close, so a render that is still reading gets a valid pointer,
    // not null.
    EXPECT_EQ(secondary.getNumInputs(), 2);
    EXPECT_TRUE(secondary.getName().isEmpty());

    const auto before = secondary.getInputRing().getStats().underrunFrames;
    // Nothing refills the ring now. Twelve blocks are 6144 frames against the 4096 it was primed
    // with, so it runs dry and the underrun counter rises.
    for (int round = 0; round < 12; ++round)
        secondary.pullInputs(512);
    EXPECT_GT(secondary.getInputRing().getStats().underrunFrames, before);
    const float* input = secondary.getInputChannel(0, 512);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(testkit::rms(input, 512), 0.0);
}
} // namespace
} // namespace zorvan
