/*
 * Runs the MP3 encoder on generated audio and checks its settings, its output bytes and how the
 * result sounds after decoding. For the round trip, encodeAll feeds a buffer block by block and
 * flushes, then decodeWithFfmpeg writes the MP3 to a temporary folder and has ffprobe and ffmpeg
 * read it back, so both programs must be installed. The other tests look at the encoder's getters,
 * its log lines or the number of bytes it appends. An encoder must be prepared before it yields
 * bytes, and flushed to get the last ones.
 */
#include "engine/broadcast/Mp3Encoder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace zorvan
{
namespace
{
using testkit::LogCapture;

// Takes at most eight channels and needs a block size above zero. The flush belongs at the end, as
// it brings out audio the encoder still holds after the last block.
juce::MemoryBlock encodeAll(Mp3Encoder& encoder, const juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MemoryBlock mp3;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        // The last block may be short: 288000 samples in blocks of 1024 make 281 full blocks and
        // one of 256.
        const int count = std::min(blockSize, audio.getNumSamples() - start);
        const float* channels[8] = {};
        for (int c = 0; c < audio.getNumChannels(); ++c)
            channels[c] = audio.getReadPointer(c, start);
        encoder.encode(channels, audio.getNumChannels(), count, mp3);
    }
    encoder.flush(mp3);
    return mp3;
}

// What the outside tools made of an MP3: the samples, their rate and ffprobe's "key=value" lines,
// which tests search as text.
struct Decoded
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    juce::String probe;
};

// Decodes with the outside ffmpeg, as a listener's player would.
Decoded decodeWithFfmpeg(const juce::MemoryBlock& mp3, const testkit::TempFolder& folder, const juce::String& name)
{
    Decoded decoded;
    const auto mp3File = folder.file(name + ".mp3");
    const auto wavFile = folder.file(name + ".wav");
    mp3File.replaceWithData(mp3.getData(), mp3.getSize());
    decoded.probe = fixtures::runProgram({"ffprobe", "-v", "error", "-show_entries",
                                          "stream=codec_name,sample_rate,channels,bit_rate", "-of",
                                          "default=noprint_wrappers=1", mp3File.getFullPathName()})
                        .output;
    // Float samples keep the decoder's output free of 16-bit rounding and clipping, so level
    // checks measure the MP3 itself.
    const auto run = fixtures::runProgram({"ffmpeg", "-v", "error", "-y", "-i", mp3File.getFullPathName(), "-c:a",
                                           "pcm_f32le", wavFile.getFullPathName()});
    // EXPECT, since the fatal ASSERT macros cannot be used in a function that returns a value.
    // After a failure the caller still gets the result, so it must check rate and channels before
    // reading samples.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(fixtures::readAudio(wavFile, decoded.audio, decoded.rate));
    return decoded;
}

TEST(Mp3Encoder, RatesThatLayerThreeCannotCarryAreEncodedAt48k)
{
    // Must exist before the first prepare, because it collects lines just while it is installed.
    LogCapture log;
    struct Case
    {
        double rate;
        double expectedOutput;
        bool resampled;
    };
    // Rate 0 falls back to 48000. The rates 32000, 44100 and 48000 are kept, 44100.4 counts as
    // close enough to go without resampling and is reported unrounded, and the rest become 48000.
    for (const auto& c : {Case{0.0, 48000.0, false}, Case{48000.0, 48000.0, false}, Case{44100.0, 44100.0, false},
                          Case{32000.0, 32000.0, false}, Case{44100.4, 44100.4, false}, Case{96000.0, 48000.0, true},
                          Case{88200.0, 48000.0, true}, Case{22050.0, 48000.0, true}})
    {
        SCOPED_TRACE(c.rate);
        Mp3Encoder encoder;
        ASSERT_TRUE(encoder.prepare(c.rate, 2, 192));
        EXPECT_TRUE(encoder.isOpen());
        EXPECT_DOUBLE_EQ(encoder.getSampleRate(), c.expectedOutput);
        EXPECT_EQ(encoder.isResampling(), c.resampled);
        EXPECT_EQ(encoder.getBitrate(), 192);
    }
    EXPECT_TRUE(log.contains("kbps CBR, 48000 Hz, joint stereo (resampled from 96000 Hz)"));
    EXPECT_TRUE(log.contains("192 kbps CBR, 44100 Hz, joint stereo"));
    // An index past the end of a StringArray gives an empty string, so an empty log fails here
    // instead of crashing.
    EXPECT_TRUE(log.lines()[0].startsWith("mp3: LAME 3."));
}

TEST(Mp3Encoder, AThousandHertzToneSurvivesTheRoundTrip)
{
    testkit::TempFolder folder;
    struct Case
    {
        double inputRate;
        int inputChannels;
        int blockSize;
        int expectedRate;
        int expectedChannels;
    };
    // The rows cover direct and resampled rates, mono that stays mono, and six channels that come
    // out as two. Block sizes such as 441 and 100 do not line up with MP3 frames of 1152 samples.
    for (const auto& c : {Case{48000.0, 2, 512, 48000, 2}, Case{44100.0, 1, 441, 44100, 1},
                          Case{96000.0, 2, 1024, 48000, 2}, Case{22050.0, 6, 100, 48000, 2}})
    {
        SCOPED_TRACE(c.inputRate);
        Mp3Encoder encoder;
        ASSERT_TRUE(encoder.prepare(c.inputRate, c.inputChannels, 192));
        const auto tone = fixtures::tone(1000.0, 3.0, c.inputRate, c.inputChannels, 0.5f);
        const auto mp3 = encodeAll(encoder, tone, c.blockSize);
        // The input rate names the files, so each row needs its own rate to keep its files apart.
        const auto decoded = decodeWithFfmpeg(mp3, folder, juce::String((int)c.inputRate));

        EXPECT_TRUE(decoded.probe.contains("codec_name=mp3")) << decoded.probe;
        EXPECT_TRUE(decoded.probe.contains("sample_rate=" + juce::String(c.expectedRate))) << decoded.probe;
        EXPECT_TRUE(decoded.probe.contains("channels=" + juce::String(c.expectedChannels))) << decoded.probe;
        EXPECT_TRUE(decoded.probe.contains("bit_rate=192000")) << decoded.probe;
        // These two must stop the test, as the code below reads samples by this rate and channel
        // count.
        ASSERT_EQ(decoded.rate, c.expectedRate);
        ASSERT_EQ(decoded.audio.getNumChannels(), c.expectedChannels);

        // The steady middle second: the tone's pitch and level come through.
        const int start = decoded.audio.getNumSamples() / 3;
        const int count = (int)decoded.rate;
        // Guards the raw pointer reads below, which cover one second from a third of the way in.
        ASSERT_GT(decoded.audio.getNumSamples(), start + count);
        for (int channel = 0; channel < c.expectedChannels; ++channel)
        {
            const float* samples = decoded.audio.getReadPointer(channel, start);
            // A wrong rate shows up clearly: 44100 Hz samples played as 48000 Hz would measure
            // about 1088 Hz.
            EXPECT_NEAR(testkit::measureFrequency(samples, count, decoded.rate), 1000.0, 0.5);
            // A sine with peak 0.5 has an RMS of 0.5 / sqrt(2), about 0.354.
            EXPECT_NEAR(testkit::rms(samples, count), 0.5 / std::sqrt(2.0), 0.02);
        }
        // Three seconds in, about three seconds out (LAME adds its frame padding).
        EXPECT_NEAR(decoded.audio.getNumSamples() / decoded.rate, 3.0, 0.1);
    }
}

TEST(Mp3Encoder, ResamplingWaitsForEnoughInput)
{
    Mp3Encoder encoder;
    ASSERT_TRUE(encoder.prepare(96000.0, 2, 128));
    const auto tone = fixtures::tone(1000.0, 1.0, 96000.0);

    // One sample at a time: nothing comes out until whole frames have been gathered, and
    // in the end the same bytes come out as when the input came in one piece.
    juce::MemoryBlock single, whole;
    const float* channels[2] = {tone.getReadPointer(0), tone.getReadPointer(1)};
    encoder.encode(channels, 2, 1, single);
    EXPECT_EQ(single.getSize(), 0u);
    // Starts at 1 because sample 0 has already gone in above.
    for (int i = 1; i < tone.getNumSamples(); ++i)
    {
        const float* at[2] = {tone.getReadPointer(0, i), tone.getReadPointer(1, i)};
        encoder.encode(at, 2, 1, single);
    }

    // A fresh encoder with the same settings, since the first one carries state from the samples
    // it was given.
    Mp3Encoder oneBlock;
    ASSERT_TRUE(oneBlock.prepare(96000.0, 2, 128));
    oneBlock.encode(channels, 2, tone.getNumSamples(), whole);
    // Without this, two empty outputs would pass as equal. Neither encoder is flushed, so the
    // bytes compared are those from encode alone.
    EXPECT_GT(whole.getSize(), 0u);
    EXPECT_EQ(single, whole);
}

// All calls append to the same block, so each size check also covers the calls before it.
TEST(Mp3Encoder, ClosedEncoderAndEmptyBlocksAppendNothing)
{
    Mp3Encoder encoder;
    const auto tone = fixtures::tone(1000.0, 0.5, 48000.0);
    const float* channels[2] = {tone.getReadPointer(0), tone.getReadPointer(1)};
    juce::MemoryBlock out;

    encoder.encode(channels, 2, tone.getNumSamples(), out);
    encoder.flush(out);
    EXPECT_EQ(out.getSize(), 0u);

    ASSERT_TRUE(encoder.prepare(48000.0, 2, 128));
    // In turn no samples, no channels and no channel array, each on an open encoder.
    encoder.encode(channels, 2, 0, out);
    encoder.encode(channels, 0, tone.getNumSamples(), out);
    encoder.encode(nullptr, 2, tone.getNumSamples(), out);
    EXPECT_EQ(out.getSize(), 0u);

    // A second prepare replaces the first handle; reset closes it.
    ASSERT_TRUE(encoder.prepare(44100.0, 1, 96));
    EXPECT_EQ(encoder.getBitrate(), 96);
    encoder.reset();
    EXPECT_FALSE(encoder.isOpen());
    encoder.encode(channels, 2, tone.getNumSamples(), out);
    EXPECT_EQ(out.getSize(), 0u);
    // The rate of the last prepare can still be read after reset.
    EXPECT_DOUBLE_EQ(encoder.getSampleRate(), 44100.0);
}

TEST(Mp3Encoder, ConstantBitrateGivesTheExpectedByteRate)
{
    // 48 kHz at 128 kbps: 1152-sample frames of exactly 384 bytes, nothing else.
    Mp3Encoder encoder;
    ASSERT_TRUE(encoder.prepare(48000.0, 2, 128));
    const auto noise = fixtures::noise(10.0, 48000.0);
    const auto mp3 = encodeAll(encoder, noise, 480);
    const double seconds = 10.0;
    // 128 kbps is 16000 bytes a second. The 2% leaves 3200 bytes over ten seconds, about eight
    // frames, for the encoder's delay and padding.
    EXPECT_NEAR(mp3.getSize() / seconds, 128000.0 / 8.0, 128000.0 / 8.0 * 0.02);
    // A frame lasts 1152 / 48000 = 24 ms, which is 384 bytes. A partial frame or a 128-byte ID3v1
    // tag would leave a remainder.
    EXPECT_EQ(mp3.getSize() % 384, 0u);
}
} // namespace
} // namespace zorvan
