/*
 * Checks the two steps that turn a decoded file into recogniser input: the mix down to mono and
 * the change of rate to 16 kHz. The mono test writes WAV files with a different tone in each
 * channel, reads them through the tool and compares the result with a mix worked out here. The
 * rate test compares output lengths, then the pitch and level of a resampled tone.
 */
#include "tests/support/TestSupport.h"
#include "tools/words/WordTool.h"

using namespace zorvan;
using namespace zorvan::wordTool;

namespace
{
// Channel c carries its own sine, so any mix-up of channels or blocks shows.
juce::AudioBuffer<float> distinctChannels(int channels, int frames, double sampleRate)
{
    juce::AudioBuffer<float> audio(channels, frames);
    // With 8 channels, channel 0 is 110 Hz at 0.0125 and channel 7 is 880 Hz at 0.1, so no sample
    // goes beyond 0.1.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample(c, i,
                            (float)(0.1 * (c + 1) / channels *
                                    std::sin(juce::MathConstants<double>::twoPi * (110.0 * (c + 1)) * i / sampleRate)));
    return audio;
}

std::vector<float> readThroughTheTool(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    // A file that no format opens gives an empty vector, which the length check in the test then
    // reports.
    if (reader == nullptr)
        return {};
    return readMono(*reader, (int)reader->lengthInSamples);
}
} // namespace

TEST(AudioPreparation, MonoIsTheMeanOrTheVocalsOfAStemFile)
{
    testkit::TempFolder folder;
    constexpr double rate = 44100.0;
    constexpr int frames = 150000; // more than two reading blocks
    for (const int channels : {1, 2, 3, 8})
    {
        SCOPED_TRACE(juce::String(channels) + " channels");
        const auto file = folder.file("in-" + juce::String(channels) + ".wav");
        ASSERT_TRUE(fixtures::writeWav(file, distinctChannels(channels, frames, rate), rate, 24));
        juce::AudioBuffer<float> written;
        double sampleRate = 0.0;
        // The expected mix uses samples read back from the file, so rounding to 24 bits does not
        // count as an error.
        ASSERT_TRUE(fixtures::readAudio(file, written, sampleRate));

        const auto mono = readThroughTheTool(file);
        ASSERT_EQ((int)mono.size(), frames);
        double worst = 0.0;
        for (int i = 0; i < frames; ++i)
        {
            double expected = 0.0;
            // Eight channels are not averaged: the mix is half of channel 6 plus half of channel
            // 7.
            if (channels == 8)
                expected = 0.5 * written.getSample(6, i) + 0.5 * written.getSample(7, i);
            else
                for (int c = 0; c < channels; ++c)
                    expected += written.getSample(c, i) / channels;
            worst = std::max(worst, std::abs(mono[(size_t)i] - expected));
        }
        EXPECT_LT(worst, 1e-6);
    }
}

TEST(AudioPreparation, BroughtTo16kHz)
{
    struct Case
    {
        const char* name;
        size_t samples;
        double rate;
        // Whole samples left at 16 kHz: 3 * 16000 / 44100 is 1.09 and gives 1, while 2 samples
        // give 0.73 and so none. Resampling 12345 samples from 16000.5 Hz would leave 12344, so
        // 12345 shows they pass unchanged.
        size_t expected;
    } cases[] = {
        {"44.1 kHz, one second", 44100, 44100.0, 16000},
        {"48 kHz, one second", 48000, 48000.0, 16000},
        {"8 kHz, one second", 8000, 8000.0, 16000},
        {"16000.5 Hz is used as it is", 12345, 16000.5, 12345},
        {"one sample at 44.1 kHz is nothing", 1, 44100.0, 0},
        {"two samples at 44.1 kHz are nothing", 2, 44100.0, 0},
        {"three samples at 44.1 kHz make one", 3, 44100.0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toRecognitionRate(std::vector<float>(c.samples, 0.25f), c.rate).size(), c.expected) << c.name;

    // A tone keeps its pitch and level, up to the last sample.
    const auto tone = fixtures::tone(1000.0, 1.0, 44100.0, 1, 0.5f);
    const auto resampled =
        toRecognitionRate(std::vector<float>(tone.getReadPointer(0), tone.getReadPointer(0) + 44100), 44100.0);
    ASSERT_EQ(resampled.size(), 16000u);
    EXPECT_NEAR(testkit::measureFrequency(resampled.data(), 16000, 16000.0), 1000.0, 0.5);
    // The RMS of a sine is its peak divided by the square root of 2, here about 0.354.
    EXPECT_NEAR(testkit::rms(resampled.data(), 16000), 0.5 / std::sqrt(2.0), 0.005);
    for (const float sample : resampled)
        ASSERT_LE(std::abs(sample), 0.51f);
}
