#include "engine/mixer/LineInput.h"
#include "tests/support/TestSupport.h"

using namespace zorvan;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Plays a stereo buffer into the input, block by block, as the audio thread would.
void play(LineInput& input, const juce::AudioBuffer<float>& audio)
{
    for (int start = 0; start + blockSize <= audio.getNumSamples(); start += blockSize)
        input.process(audio.getReadPointer(0, start), audio.getReadPointer(1, start), blockSize);
}

} // namespace

TEST(LineInput, ClickAt128BpmReads128AndDisablingClearsIt)
{
    LineInput input;
    input.prepare(sampleRate, blockSize);
    input.setEnabled(true);

    // Eleven seconds do not fill the 12-second window: no estimate however long we wait
    // for one tempo pass.
    const auto clicks = fixtures::clickTrack(128.0, 14.0, sampleRate, 0.1);
    juce::AudioBuffer<float> firstPart(2, (int)(11.0 * sampleRate));
    for (int c = 0; c < 2; ++c)
        firstPart.copyFrom(c, 0, clicks, c, 0, firstPart.getNumSamples());
    const int passesBefore = input.tempoPasses.load();
    play(input, firstPart);
    // A pass that began before the clicks arrived may still be running: wait for the one after it.
    ASSERT_TRUE(testkit::waitUntil([&] { return input.tempoPasses.load() >= passesBefore + 2; }, 15000));
    EXPECT_EQ(input.detectedBpm.load(), 0.0f);

    play(input, clicks);
    ASSERT_TRUE(testkit::waitUntil([&] { return input.detectedBpm.load() > 0.0f; }, 15000))
        << "no estimate within one pass";
    EXPECT_NEAR(input.detectedBpm.load(), 128.0f, 0.5f);
    EXPECT_GE(input.confidence.load(), 0.1f);

    input.setEnabled(false);
    EXPECT_EQ(input.detectedBpm.load(), 0.0f);
    EXPECT_EQ(input.confidence.load(), 0.0f);

    // Enabled again, the window still holds the clicks: an estimate returns without new input.
    input.setEnabled(true);
    ASSERT_TRUE(testkit::waitUntil([&] { return input.detectedBpm.load() > 0.0f; }, 15000));
    EXPECT_NEAR(input.detectedBpm.load(), 128.0f, 0.5f);
}

TEST(LineInput, GainMeterMonoAndDisabledOutputs)
{
    LineInput input;
    input.prepare(sampleRate, blockSize);
    std::vector<float> ones(blockSize, 0.5f);

    input.process(ones.data(), ones.data(), blockSize);
    EXPECT_EQ(input.getOutput(0)[0], 0.0f) << "a disabled input is silent";

    input.setEnabled(true);
    input.gainDb = -6.0f;
    input.process(ones.data(), nullptr, blockSize);
    const float expected = 0.5f * std::pow(10.0f, -6.0f / 20.0f);
    EXPECT_FLOAT_EQ(input.getOutput(0)[10], expected);
    EXPECT_FLOAT_EQ(input.getOutput(1)[10], expected);
    EXPECT_FLOAT_EQ(input.peak.load(), expected);

    // 20 dB per second of fall after the signal stops.
    std::vector<float> silence(blockSize, 0.0f);
    const int blocksPerSecond = (int)(sampleRate / blockSize);
    for (int block = 0; block < blocksPerSecond; ++block)
        input.process(silence.data(), silence.data(), blockSize);
    EXPECT_NEAR(input.peak.load() / expected, 0.1f, 0.01f);

    input.clear(blockSize);
    EXPECT_EQ(input.peak.load(), 0.0f);
    EXPECT_EQ(input.getOutput(1)[0], 0.0f);

    // Longer than the capacity: ignored.
    input.process(ones.data(), ones.data(), blockSize);
    std::vector<float> tooLong((size_t)input.getCapacity() + 1, 0.9f);
    input.process(tooLong.data(), nullptr, input.getCapacity() + 1);
    EXPECT_FLOAT_EQ(input.getOutput(0)[0], expected);
}
