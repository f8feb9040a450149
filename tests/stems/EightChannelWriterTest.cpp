/*
 * Writes four-source stereo tensors as eight-channel WAV files in a temporary folder, then reads
 * them back with JUCE's reader and, in one test, with ffprobe. The writer is called through a
 * helper that captures standard error, so its result and its messages are checked together. File
 * channel c carries source c / 2 and side c % 2, so channel 5 is source 2, side 1. The failure
 * tests compare the exact message and what is left on disk.
 */
#include "tests/support/TestSupport.h"
#include "tools/stems/StemTool.h"

#include <unistd.h>

using namespace zorvan;

namespace
{
// A distinct value for every source, side and frame.
float stemValue(int source, int side, int frame)
{
    // Values run from -100/128 to 100/128, inside full scale, and are multiples of 1/128, so times
    // 32768 they are whole codes: source 0, side 0, frame 0 gives -0.78125, code -25600. Within
    // one frame the eight channels differ, so swapped channels show.
    return (float)(((frame * 7 + source * 2 + side) % 201) - 100) / 128.0f;
}

Eigen::Tensor<float, 3> numberedStems(int N)
{
    Eigen::Tensor<float, 3> stems(4, 2, N);
    for (int t = 0; t < N; ++t)
        for (int s = 0; s < 4; ++s)
            for (int c = 0; c < 2; ++c)
                stems(s, c, t) = stemValue(s, c, t);
    return stems;
}

struct Written
{
    bool ok = false;
    std::string err;
};

Written write(const juce::File& target, const Eigen::Tensor<float, 3>& stems, double rate, int N)
{
    Written written;
    // The capture must begin before the write and end after it; googletest allows one capture of a
    // stream at a time.
    testing::internal::CaptureStderr();
    written.ok = writeEightChannel(target, stems, rate, N);
    written.err = testing::internal::GetCapturedStderr();
    return written;
}

std::unique_ptr<juce::AudioFormatReader> openWav(const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes ownership of the released stream; the true argument has the stream deleted
    // if it does not open as WAV.
    return std::unique_ptr<juce::AudioFormatReader>(wav.createReaderFor(file.createInputStream().release(), true));
}

// The integer codes of every channel, as the file holds them.
std::vector<std::vector<int>> codes(juce::AudioFormatReader& reader)
{
    const int n = (int)reader.lengthInSamples;
    std::vector<std::vector<int>> channels((size_t)reader.numChannels, std::vector<int>((size_t)n));
    std::vector<int*> pointers;
    for (auto& channel : channels)
        pointers.push_back(channel.data());
    pointers.push_back(nullptr);
    // Code -25600 arrives here as -25600 * 65536, and the shift below brings it back with its
    // sign.
    EXPECT_TRUE(reader.read(pointers.data(), (int)reader.numChannels, 0, n, false));
    for (auto& channel : channels)
        for (auto& code : channel)
            code >>= 16; // left-justified 32-bit samples
    return channels;
}

juce::var probeStream(const juce::File& file)
{
    const auto probe =
        fixtures::runProgram({"ffprobe", "-v", "error", "-of", "json", "-show_streams", file.getFullPathName()});
    EXPECT_EQ(probe.exitCode, 0) << probe.output;
    return juce::JSON::parse(probe.output)["streams"][0];
}
} // namespace

TEST(EightChannelWriter, WritesEveryBlockAtTheInputsRateAndLength)
{
    testkit::TempFolder folder;
    for (const int N : {0, 1, 65536, 65537})
    {
        // Length 0 must still give a readable file with eight channels, and 65537 puts a single
        // frame after 65536.
        SCOPED_TRACE(N);
        const auto target = folder.file("stems-" + juce::String(N) + ".wav");
        const auto written = write(target, numberedStems(N), 48000.0, N);
        ASSERT_TRUE(written.ok) << written.err;
        EXPECT_EQ(written.err, "");

        const auto reader = openWav(target);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->numChannels, 8u);
        EXPECT_EQ(reader->bitsPerSample, 16u);
        EXPECT_EQ(reader->sampleRate, 48000.0);
        EXPECT_EQ(reader->lengthInSamples, N);

        // The tolerance of 1 admits a scale of 32767 as well as 32768: 0.78125 gives 25599.2 or
        // 25600.
        const auto channels = codes(*reader);
        for (int channel = 0; channel < 8; ++channel)
            for (int t = 0; t < N; ++t)
                ASSERT_NEAR(channels[(size_t)channel][(size_t)t], stemValue(channel / 2, channel % 2, t) * 32768.0f,
                            1.0f)
                    << "channel " << channel << " frame " << t;

        if (N > 0)
        {
            const auto stream = probeStream(target);
            EXPECT_EQ(stream["codec_name"].toString(), "pcm_s16le");
            EXPECT_EQ((int)stream["channels"], 8);
            EXPECT_EQ(stream["sample_rate"].toString(), "48000");
            // For PCM in a WAV file one tick of duration_ts is one frame.
            EXPECT_EQ(stream["duration_ts"].toString(), juce::String(N));
        }
    }
}

TEST(EightChannelWriter, ValuesAtOrBeyondFullScaleBecomeTheExtremeCodes)
{
    testkit::TempFolder folder;
    // Times 32768, 1.5 gives 49152, which would wrap to -16384 in 16 bits, and 40 gives 1310720,
    // whose low 16 bits are 0. The expected codes therefore tell clamping from wrapping, and NaN
    // has to become 0.
    const float values[] = {1.0f, 1.5f, 40.0f, -1.0f, -1.5f, -40.0f, 0.0f, NAN};
    const int expected[] = {32767, 32767, 32767, -32768, -32768, -32768, 0, 0};
    Eigen::Tensor<float, 3> stems(4, 2, 8);
    for (int t = 0; t < 8; ++t)
        for (int s = 0; s < 4; ++s)
            for (int c = 0; c < 2; ++c)
                stems(s, c, t) = values[t];

    const auto target = folder.file("loud.wav");
    ASSERT_TRUE(write(target, stems, 44100.0, 8).ok);
    const auto reader = openWav(target);
    ASSERT_NE(reader, nullptr);
    const auto channels = codes(*reader);
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(channels[5][(size_t)t], expected[t]) << "value " << values[t];
}

TEST(EightChannelWriter, ReplacesAnExistingFile)
{
    testkit::TempFolder folder;
    const auto target = folder.file("existing.wav");
    ASSERT_TRUE(target.replaceWithText(juce::String::repeatedString("old data ", 100000)));
    ASSERT_TRUE(write(target, numberedStems(10), 44100.0, 10).ok);
    const auto reader = openWav(target);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, 10);
    // Ten frames take 10 * 8 * 2 = 160 bytes plus the header; the old text had 900000, so any long
    // remainder of it breaks this limit.
    EXPECT_LT(target.getSize(), 1000);
}

TEST(EightChannelWriter, AFolderThatCannotTakeTheFileIsReportedAndNothingIsCreated)
{
    testkit::TempFolder folder;
    const auto missingFolder = folder.file("no-such-folder");
    std::vector<juce::File> targets{missingFolder.getChildFile("stems.wav")};

    // Root writes into any folder whatever its mode; /proc takes no new file even from root.
    const auto readOnly = folder.file("read-only");
    ASSERT_TRUE(readOnly.createDirectory());
    if (geteuid() == 0)
        targets.push_back(juce::File("/proc/zorvan-stems-writer-test.wav"));
    else
    {
        ASSERT_TRUE(readOnly.setReadOnly(true));
        targets.push_back(readOnly.getChildFile("stems.wav"));
    }

    for (const auto& target : targets)
    {
        SCOPED_TRACE(target.getFullPathName());
        const auto written = write(target, numberedStems(100), 44100.0, 100);
        EXPECT_FALSE(written.ok);
        EXPECT_EQ(written.err, "cannot open " + target.getFullPathName().toStdString() + "\n");
        EXPECT_FALSE(target.exists());
    }
    EXPECT_FALSE(missingFolder.exists());
    // Gives back the write permission that removing an entry from this folder would need, before
    // the temporary folder goes out of scope.
    readOnly.setReadOnly(false);
}

TEST(EightChannelWriter, RefusesAResultShorterThanTheFileBeforeTouchingIt)
{
    testkit::TempFolder folder;
    const auto target = folder.file("short.wav");
    ASSERT_TRUE(target.replaceWithText("keep"));
    // The tensor has 10 frames and the call asks for 11. The old text surviving shows that the
    // refusal comes before the target is emptied.
    const auto written = write(target, numberedStems(10), 44100.0, 11);
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.err, "write failed\n");
    EXPECT_EQ(target.loadFileAsString(), "keep");
}
