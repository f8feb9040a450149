/*
 * Checks the path of a recording: startRecording() picks a slot, captureBlock() fills the take,
 * stopRecording() stores it in the slot and saveSlot() writes it out as a WAV. The results are
 * read back through playback, through the saved file and through the log, whose lines are matched
 * word for word. Slots are numbered from 0 in calls but from 1 in the log, so startRecording(2) is
 * logged as slot 3.
 */
#include "engine/foundation/DataFolders.h"
#include "engine/sampler/Sampler.h"
#include "tests/sampler/SamplerTestSupport.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestSupport.h"

using namespace zorvan;
using namespace zorvan::samplertest;

namespace
{
// Feeds the source in blocks as an audio device would, with a shorter last block when the length
// is no multiple of 512. Two pointers are passed whatever numChannels says, so the source needs
// two channels even when it is captured as mono.
void capture(Sampler& sampler, const juce::AudioBuffer<float>& source, int numChannels)
{
    for (int at = 0; at < source.getNumSamples(); at += blockSize)
    {
        const float* channels[] = {source.getReadPointer(0, at), source.getReadPointer(1, at)};
        sampler.captureBlock(channels, numChannels, std::min(blockSize, source.getNumSamples() - at));
    }
}

juce::StringPairArray probe(const juce::File& file)
{
    return fixtures::probeEntries(file, "stream=codec_name,sample_rate,channels,bits_per_sample:format=duration");
}
} // namespace

TEST(SamplerRecording, ThirtySecondTakeIsStoredAndSavedAs24BitWav)
{
    // The take is saved below the configuration folder, so the test must not run in a real user's
    // home.
    testkit::expectPrivateHome();
    LogCapture log;
    Sampler sampler;
    sampler.prepare(deviceRate, blockSize);

    ASSERT_TRUE(sampler.startRecording(2));
    EXPECT_TRUE(log.hasLine("sampler: recording onto slot 3, room for 30 s"));
    EXPECT_FALSE(sampler.startRecording(1)); // one take at a time

    // 31 s of a mono source: the take stops filling by itself at 30 s.
    const auto source = fixtures::tone(1000.0, 31.0, deviceRate, 2, 0.5f);
    capture(sampler, source, 1);
    EXPECT_DOUBLE_EQ(sampler.getRecordedSeconds(), 30.0);

    ASSERT_TRUE(sampler.stopRecording());
    // The buffer was full at 30 x 48000 = 1440000 samples, so recording had already ended before
    // the stop and the log says "recording no". The peak of the 0.5 tone is 20 x log10(0.5) = -6.0
    // dBFS.
    EXPECT_TRUE(log.hasLine("sampler: stop asked - recording no, slot 3, written 1440000 of 1440000"));
    EXPECT_TRUE(log.hasLine("sampler: slot 3 holds 30.00 s, peak -6.0 dBFS"));
    EXPECT_EQ(sampler.getName(2), "recorded 30.0s");
    EXPECT_DOUBLE_EQ(sampler.getLengthSeconds(2), 30.0);

    const auto file = Sampler::recordingsFolder().getChildFile("take.wav");
    EXPECT_EQ(Sampler::recordingsFolder(), configDirectory().getChildFile("sampler"));
    ASSERT_TRUE(sampler.saveSlot(2, file));

    const auto values = probe(file);
    EXPECT_EQ(values["codec_name"], "pcm_s24le");
    EXPECT_EQ(values["sample_rate"], "48000");
    EXPECT_EQ(values["channels"], "2");
    EXPECT_EQ(values["bits_per_sample"], "24");
    EXPECT_NEAR(values["duration"].getDoubleValue(), 30.0, 1e-6);

    juce::AudioBuffer<float> back;
    double rate = 0.0;
    ASSERT_TRUE(fixtures::readAudio(file, back, rate));
    ASSERT_EQ(back.getNumSamples(), 1440000);
    // Both sides are compared with the left source channel, because a mono take fills both. The
    // tolerance is one step of a 24-bit sample.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < back.getNumSamples(); i += 101)
            ASSERT_NEAR(back.getSample(ch, i), source.getSample(0, i), 1.0 / (1 << 23)) << ch << " " << i;

    // A second stop has no take left to store.
    EXPECT_FALSE(sampler.stopRecording());
    // Slot 0 in the log stands for no slot, since real ones count from 1: the first stop has
    // already given up its target.
    EXPECT_TRUE(log.hasLine("sampler: nothing captured - slot 0 left as it was"));
    EXPECT_EQ(sampler.getName(2), "recorded 30.0s");
}

TEST(SamplerRecording, StereoTakeKeepsItsSidesAndSilenceIsNamed)
{
    LogCapture log;
    Sampler sampler;
    sampler.prepare(44100.0, 256);

    const auto source = distinctSides(22050, 44100.0);
    ASSERT_TRUE(sampler.startRecording(1));
    // capture() hands over 512 samples at a time although the sampler was prepared for 256, so a
    // captured block may be longer than the prepared size. 22050 samples at 44100 Hz make the 0.5
    // s in the name.
    capture(sampler, source, 2);
    ASSERT_TRUE(sampler.stopRecording());
    EXPECT_EQ(sampler.getName(1), "recorded 0.5s");

    // The take plays back as it came in, side by side.
    sampler.trigger(1, 0);
    const auto out = render(sampler, 22050, 256);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 22049; ++i)
            ASSERT_EQ(out.getSample(ch, i), source.getSample(ch, i)) << ch << " " << i;

    ASSERT_TRUE(sampler.startRecording(3));
    juce::AudioBuffer<float> silence(2, 1000);
    silence.clear();
    capture(sampler, silence, 2);
    ASSERT_TRUE(sampler.stopRecording());
    EXPECT_TRUE(log.hasLine("sampler: slot 4 holds 0.02 s, peak SILENT"));
}

TEST(SamplerRecording, RefusalsAndEmptyStops)
{
    LogCapture log;
    Sampler sampler;
    EXPECT_FALSE(sampler.startRecording(0)); // not prepared: no buffer yet
    EXPECT_FALSE(sampler.stopRecording());
    EXPECT_TRUE(log.hasLine("sampler: stop asked - recording no, slot 0, written 0 of 0"));

    sampler.prepare(deviceRate, blockSize);
    EXPECT_FALSE(sampler.startRecording(-1));
    EXPECT_FALSE(sampler.startRecording(8));

    ASSERT_TRUE(sampler.startRecording(0));
    capture(sampler, distinctSides(4800, deviceRate), 2);
    EXPECT_FALSE(sampler.moveSlot(0, 1));
    EXPECT_TRUE(log.hasLine("sampler: not moving slot 1 - a recording is running"));
    ASSERT_TRUE(sampler.stopRecording());
    EXPECT_EQ(sampler.getName(0), "recorded 0.1s");

    // Started and stopped with nothing captured: the slot keeps what it had.
    ASSERT_TRUE(sampler.startRecording(0));
    // This take had a target, so the log names slot 1 here, unlike a stop with no take begun,
    // which names slot 0.
    EXPECT_FALSE(sampler.stopRecording());
    EXPECT_TRUE(log.hasLine("sampler: nothing captured - slot 1 left as it was"));
    EXPECT_EQ(sampler.getName(0), "recorded 0.1s");
    EXPECT_TRUE(sampler.hasSample(0));
}

TEST(SamplerRecording, SaveSlotReplacesTheOldFileOnlyOnceTheNewOneIsComplete)
{
    testkit::TempFolder folder;
    Sampler sampler;
    sampler.prepare(deviceRate, blockSize);
    ASSERT_TRUE(sampler.startRecording(0));
    capture(sampler, distinctSides(10 * 48000, deviceRate), 2);
    ASSERT_TRUE(sampler.stopRecording());

    // The old file holds 1000 samples and the take 480000, so the length read back later tells
    // which of the two is on disk.
    const auto target = folder.file("kept.wav");
    ASSERT_TRUE(fixtures::writeWav(target, distinctSides(1000, deviceRate, 3), deviceRate));
    const auto original = folder.file("original-copy");
    ASSERT_TRUE(target.copyFileTo(original));

    {
        // 10 s of 24-bit stereo (2.9 MB) cannot be written under a 64 KiB limit.
        testkit::FileSizeLimit limit(64 * 1024);
        // The limit ends with this block; the same save has to succeed once it is lifted.
        EXPECT_FALSE(sampler.saveSlot(0, target));
    }
    EXPECT_TRUE(sameBytes(target, original));
    // The two files are the target and its copy. A temporary file left by the failed save would be
    // a third.
    EXPECT_EQ(folder.path().getNumberOfChildFiles(juce::File::findFiles), 2); // nothing half-written left

    ASSERT_TRUE(sampler.saveSlot(0, target));
    juce::AudioBuffer<float> back;
    double rate = 0.0;
    ASSERT_TRUE(fixtures::readAudio(target, back, rate));
    EXPECT_EQ(back.getNumSamples(), 10 * 48000);
    EXPECT_EQ(folder.path().getNumberOfChildFiles(juce::File::findFiles), 2);

    EXPECT_FALSE(sampler.saveSlot(5, folder.file("empty.wav")));
    EXPECT_FALSE(sampler.saveSlot(99, folder.file("none.wav")));
    EXPECT_FALSE(folder.file("empty.wav").exists());
}
