/*
 * Checks sampler playback against values worked out from known audio: a WAV is written to a
 * temporary folder, loaded into a slot, triggered, and pulled block by block through render().
 * prepare() comes before loading and triggering, since it sets the device rate and the size of the
 * output. Successive render() calls on one sampler continue the same playback, so what a test
 * renders first decides what it sees next. The last test instead changes slots while a second
 * thread renders.
 */
#include "engine/sampler/Sampler.h"
#include "tests/sampler/SamplerTestSupport.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <thread>

using namespace zorvan;
using namespace zorvan::samplertest;

namespace
{
// Writes `audio` as a 32-bit float WAV so that what the sampler loads is bit-exact.
juce::File writeSample(const juce::File& folder, const juce::String& name, const juce::AudioBuffer<float>& audio,
                       double rate)
{
    const auto file = folder.getChildFile(name);
    // JUCE's file stream appends to a file that already exists, so writing the same name twice, as
    // the tiny-sample test does with tiny.wav, needs the old file gone first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, (unsigned)audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return {};
    // The writer owns the stream from here, and keeping it in the unique_ptr too would free it
    // twice. The writer is destroyed on return, which completes the WAV header, so the caller can
    // load the file at once.
    stream.release();
    writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    return file;
}

juce::AudioBuffer<float> constant(int numSamples, float value)
{
    juce::AudioBuffer<float> audio(2, numSamples);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(audio.getWritePointer(c), value, numSamples);
    return audio;
}
} // namespace

TEST(SamplerPlayback, OneShotPlaysTheSourceOnceUpToItsLastSample)
{
    testkit::TempFolder folder;
    const int n = 3000;
    const auto source = distinctSides(n, deviceRate);
    const auto file = writeSample(folder.path(), "hit.wav", source, deviceRate);

    Sampler sampler;
    sampler.prepare(deviceRate, blockSize);
    ASSERT_TRUE(sampler.load(0, file));
    EXPECT_EQ(sampler.getName(0), "hit");
    EXPECT_DOUBLE_EQ(sampler.getLengthSeconds(0), n / deviceRate);

    sampler.trigger(0, 0);
    EXPECT_TRUE(sampler.isPlaying(0));
    const auto out = render(sampler, 4096);
    for (int c = 0; c < 2; ++c)
    {
        // Only n - 1 samples come out: indexes 0 to 2998 match the source and index 2999 is
        // already silent. File and device share one rate, so nothing is resampled and the
        // comparison can be exact.
        for (int i = 0; i < n - 1; ++i)
            ASSERT_EQ(out.getSample(c, i), source.getSample(c, i)) << "channel " << c << " sample " << i;
        // The sample ends inside the sixth block (2999 = 5 x 512 + 439), so this also covers the
        // rest of that block.
        EXPECT_EQ(out.getMagnitude(c, n - 1, 4096 - (n - 1)), 0.0f);
    }
    EXPECT_FALSE(sampler.isPlaying(0));

    // Triggering again restarts from the top, even while it plays.
    sampler.trigger(0, 0);
    render(sampler, 1000);
    sampler.trigger(0, 0);
    const auto again = render(sampler, blockSize);
    EXPECT_EQ(again.getSample(0, 0), source.getSample(0, 0));
    EXPECT_EQ(again.getSample(1, 100), source.getSample(1, 100));
}

TEST(SamplerPlayback, LoopRepeatsEveryLengthMinusOneSamples)
{
    testkit::TempFolder folder;
    const int n = 1001;
    const auto source = distinctSides(n, deviceRate, 7);
    Sampler sampler;
    sampler.prepare(deviceRate, blockSize);
    ASSERT_TRUE(sampler.load(2, writeSample(folder.path(), "loop.wav", source, deviceRate)));
    sampler.setLooping(2, true);
    EXPECT_TRUE(sampler.isLooping(2));
    sampler.trigger(2, 0);

    const auto out = render(sampler, 5 * n);
    // The loop period is n - 1 = 1000, so output 1000 is source sample 0 again and source sample
    // 1000 is never heard. The 5005 samples rendered take in five full passes and the seam after
    // each.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5 * n; ++i)
            ASSERT_EQ(out.getSample(c, i), source.getSample(c, i % (n - 1))) << "channel " << c << " sample " << i;
    EXPECT_TRUE(sampler.isPlaying(2));

    // Stop keeps the place; the next trigger rewinds.
    sampler.stop(2);
    EXPECT_FALSE(sampler.isPlaying(2));
    EXPECT_EQ(render(sampler, blockSize).getMagnitude(0, blockSize), 0.0f);
}

TEST(SamplerPlayback, SampleAtItsOwnRatePlaysAtItsOwnPitch)
{
    testkit::TempFolder folder;
    const auto tone = fixtures::tone(441.0, 1.0, 44100.0, 1, 0.5f);
    Sampler sampler;
    sampler.prepare(deviceRate, blockSize);
    ASSERT_TRUE(sampler.load(0, writeSample(folder.path(), "tone.wav", tone, 44100.0)));
    sampler.trigger(0, 0);

    const auto out = render(sampler, 49152);
    // Mono fills both sides.
    for (int i = 0; i < 40000; i += 997)
        EXPECT_EQ(out.getSample(0, i), out.getSample(1, i));
    // Without the step of 44100 / 48000 the tone would come out at 441 x 48000 / 44100 = 480 Hz,
    // far outside the tolerance.
    EXPECT_NEAR(testkit::measureFrequency(out.getReadPointer(0), 40000, deviceRate), 441.0, 0.05);
    // 44099 samples of span at a step of 0.91875 last 47999 output samples.
    EXPECT_GT(out.getMagnitude(0, 47900, 98), 0.0f);
    EXPECT_EQ(out.getMagnitude(0, 48000, 49152 - 48000), 0.0f);
}

TEST(SamplerPlayback, DeckAndOutputGainsScaleTheSample)
{
    testkit::TempFolder folder;
    const auto file = writeSample(folder.path(), "level.wav", constant(4000, 0.5f), deviceRate);
    // triggerDeck goes to trigger(), where 0 means the sample list, and gainDeck is the deck whose
    // gain is set; keeping them apart shows that a gain reaches only its own deck. expected is 0.5
    // times the deck gain, where it applies, times the output gain. The last row gives 0.5 x 0.5 x
    // 0.5 = 0.125, as -6.0206 dB is a factor of one half.
    const struct
    {
        const char* name;
        int triggerDeck;
        int gainDeck;
        float deckGainValue;
        float gainDb;
        float expected;
    } cases[] = {
        {"deck 2 at half", 2, 2, 0.5f, 0.0f, 0.25f},
        {"sample list ignores deck gains", 0, 1, 0.25f, 0.0f, 0.5f},
        {"other deck's gain does not apply", 3, 2, 0.1f, 0.0f, 0.5f},
        {"deck 4 muted", 4, 4, 0.0f, 0.0f, 0.0f},
        {"output -6 dB", 1, 1, 1.0f, -6.0206f, 0.25f},
        {"both", 3, 3, 0.5f, -6.0206f, 0.125f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Sampler sampler;
        sampler.prepare(deviceRate, blockSize);
        ASSERT_TRUE(sampler.load(0, file));
        sampler.setLooping(0, true);
        sampler.setDeckGain(c.gainDeck, c.deckGainValue);
        sampler.gainDb.store(c.gainDb);
        sampler.trigger(0, c.triggerDeck);
        render(sampler, blockSize); // the change ramps in over the first block
        const auto out = render(sampler, 4 * blockSize);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_NEAR(out.getMagnitude(ch, 0, out.getNumSamples()), c.expected, 1e-5);
            EXPECT_NEAR(testkit::rms(out.getReadPointer(ch), out.getNumSamples()), c.expected, 1e-5);
        }
    }
}

TEST(SamplerPlayback, GainChangesRampAcrossOneBlock)
{
    testkit::TempFolder folder;
    Sampler sampler;
    sampler.prepare(deviceRate, blockSize);
    ASSERT_TRUE(sampler.load(0, writeSample(folder.path(), "level.wav", constant(4000, 0.5f), deviceRate)));
    sampler.setLooping(0, true);
    sampler.trigger(0, 2);
    render(sampler, blockSize);
    EXPECT_FLOAT_EQ(sampler.meterPeak.load(), 0.5f);

    sampler.setDeckGain(2, 0.0f);
    const auto ramp = render(sampler, blockSize);
    // The gain moves linearly from the old value to the new: sample 0 is still at 0.5, sample 256
    // is at 0.25 and sample 511 at about 0.001. Zero is reached only in the next block.
    for (int i = 0; i < blockSize; ++i)
        ASSERT_NEAR(ramp.getSample(0, i), 0.5f * (1.0f - (float)i / blockSize), 1e-6) << i;
    // Exactly one silent block may run before the meter is read. The ramp block still peaked at
    // 0.5, and a fall of 20 x 512 / 48000 = 0.213 dB leaves about 0.488.
    EXPECT_EQ(render(sampler, blockSize).getMagnitude(0, blockSize), 0.0f);
    // The meter falls 20 dB per second: one silent block of 512 at 48 kHz.
    EXPECT_NEAR(sampler.meterPeak.load(), 0.5 * std::pow(10.0, -512.0 / 48000.0), 1e-6);

    // Deck 3 shows the clamp to 0..1. Decks 0 and 5 have no gain of their own, so the value set is
    // dropped and 1 is read back.
    const struct
    {
        int deck;
        float value;
        float reads;
    } clamps[] = {{3, 1.7f, 1.0f}, {3, -0.2f, 0.0f}, {0, 0.3f, 1.0f}, {5, 0.3f, 1.0f}};
    for (const auto& c : clamps)
    {
        sampler.setDeckGain(c.deck, c.value);
        EXPECT_EQ(sampler.getDeckGain(c.deck), c.reads) << c.deck << " " << c.value;
    }
}

TEST(SamplerPlayback, TinyLoopingSamplesStayInsideTheirBuffer)
{
    testkit::TempFolder folder;
    // A device far slower than the sample: each output step jumps many samples.
    const double slowDevice = 8000.0;
    // The step is rate / 8000 and the loop span is length - 1. A rate of 192000 steps by 24 over a
    // span of 1 or 2, and 44100 steps by 5.5125 over a span of 4. Taking the span off once would
    // leave the position past the end (24 - 1 = 23), so it has to come off as often as it fits. A
    // single sample has no span, so it stops although looping is on.
    const struct
    {
        int length;
        double rate;
        bool keepsPlaying;
    } cases[] = {{1, 48000.0, false}, {2, 192000.0, true}, {3, 192000.0, true}, {5, 44100.0, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        juce::AudioBuffer<float> audio(2, c.length);
        for (int i = 0; i < c.length; ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample(ch, i, 0.1f * (float)(i + 1) * (ch == 0 ? 1.0f : -1.0f));
        Sampler sampler;
        sampler.prepare(slowDevice, blockSize);
        ASSERT_TRUE(sampler.load(0, writeSample(folder.path(), "tiny.wav", audio, c.rate)));
        sampler.setLooping(0, true);
        sampler.trigger(0, 0);

        const auto out = render(sampler, 50 * blockSize);
        EXPECT_EQ(sampler.isPlaying(0), c.keepsPlaying);
        // The right side is the left one negated, so channel 0 gives the limit for both. Louder or
        // non-finite output would point to a read outside the sample.
        const float largest = audio.getMagnitude(0, 0, c.length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(out.getSample(ch, i)) && std::abs(out.getSample(ch, i)) <= largest + 1e-6f)
                    << "sample " << i;
        if (c.length == 2)
        {
            EXPECT_EQ(out.getSample(0, 1234), audio.getSample(0, 0)); // a step of 24 always lands on 0
        }
    }
}

TEST(SamplerPlayback, EmptySlotsOddBlocksAndBadIndexesDoNothing)
{
    Sampler sampler;
    EXPECT_EQ(sampler.getNumSlots(), 8);
    EXPECT_EQ(sampler.getOutput(0), nullptr);
    sampler.process(blockSize); // before prepare: nothing to render into

    sampler.prepare(0.0, 0); // no rate or block size: 48000 and the 64-sample floor
    sampler.trigger(0, 1);
    EXPECT_FALSE(sampler.isPlaying(0));
    for (const int bad : {-1, 8, 1000})
    {
        EXPECT_FALSE(sampler.isPlaying(bad));
        EXPECT_FALSE(sampler.isLooping(bad));
        EXPECT_FALSE(sampler.hasSample(bad));
        EXPECT_EQ(sampler.getName(bad), "");
        EXPECT_EQ(sampler.getLengthSeconds(bad), 0.0);
        sampler.trigger(bad, 1);
        sampler.setName(bad, "x");
        sampler.setLooping(bad, true);
        sampler.clearSlot(bad);
    }
    // The two channels lie 128 floats apart, twice the 64-sample floor, which is why 129 and 128
    // are the lengths tried below.
    EXPECT_EQ(sampler.getOutput(1) - sampler.getOutput(0), 128);
    EXPECT_EQ(sampler.channelData(1), sampler.getOutput(1));
    sampler.process(129); // longer than the output: ignored
    sampler.process(128);
}

TEST(SamplerPlayback, LoadingKeepsAtMostSixtySecondsAndRefusesWhatItCannotRead)
{
    testkit::TempFolder folder;
    Sampler sampler;
    sampler.prepare(deviceRate, blockSize);

    const auto longFile = folder.file("90 seconds.wav");
    ASSERT_TRUE(fixtures::writeWav(longFile, fixtures::tone(100.0, 90.0, 8000.0, 1), 8000.0));
    ASSERT_TRUE(sampler.load(1, longFile));
    EXPECT_DOUBLE_EQ(sampler.getLengthSeconds(1), 60.0);
    EXPECT_EQ(sampler.getName(1), "90 seconds");

    EXPECT_FALSE(sampler.load(1, folder.file("missing.wav")));
    EXPECT_FALSE(sampler.load(99, longFile));
    const auto garbage = folder.file("garbage.wav");
    garbage.replaceWithText("not audio at all");
    EXPECT_FALSE(sampler.load(1, garbage));
    EXPECT_EQ(sampler.getName(1), "90 seconds"); // left as it was

    sampler.setName(1, "");
    EXPECT_EQ(sampler.getName(1), "90 seconds");
    sampler.setName(1, "Drone");
    EXPECT_EQ(sampler.getName(1), "Drone");

    sampler.clearSlot(1);
    EXPECT_FALSE(sampler.hasSample(1));
    EXPECT_EQ(sampler.getName(1), "");
    EXPECT_EQ(sampler.getLengthSeconds(1), 0.0);
}

TEST(SamplerPlayback, SlotsChangeSafelyWhileTheAudioThreadRenders)
{
    testkit::TempFolder folder;
    const auto file = writeSample(folder.path(), "hit.wav", distinctSides(2000, deviceRate), deviceRate);
    Sampler sampler;
    sampler.prepare(deviceRate, blockSize);

    std::atomic<bool> running{true};
    // Stands in for the audio device: this thread only calls process(), while each change to the
    // bank comes from the test's own thread. The output is not compared here.
    std::thread audio(
        [&]
        {
            while (running.load())
            {
                sampler.process(blockSize);
                std::this_thread::yield();
            }
        });

    LogCapture log;
    for (int round = 0; round < 3; ++round)
    {
        sampler.growTo(sampler.getNumSlots() + 100);
        // Steps of seven fill slots 0, 7 and 14, which the move and the clear below rely on. slot
        // % 5 runs through the sample list and all four decks.
        for (int slot = 0; slot < sampler.getNumSlots(); slot += 7)
        {
            ASSERT_TRUE(sampler.load(slot, file));
            sampler.setLooping(slot, slot % 2 == 0);
            sampler.trigger(slot, slot % 5);
        }
        EXPECT_TRUE(sampler.moveSlot(0, 14));
        sampler.clearSlot(7);
        sampler.addSlot();
    }
    sampler.clearBank();
    running.store(false);
    audio.join();

    // Each round adds 100 slots and then one more, which makes 311 in the end. The log counts
    // slots from 1, so the first addSlot() after growing to 108 reports slot 109.
    EXPECT_EQ(sampler.getNumSlots(), 8 + 3 * 101);
    EXPECT_TRUE(log.hasLine("sampler: bank grown from 8 to 108 slots"));
    EXPECT_TRUE(log.hasLine("sampler: slot 109 added"));
    EXPECT_TRUE(log.hasLine("sampler: bank cleared - the files in bank are untouched"));
    for (int slot = 0; slot < sampler.getNumSlots(); ++slot)
        ASSERT_FALSE(sampler.hasSample(slot));
}
