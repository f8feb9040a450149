/*
 * Checks which files count as tracks, which of them need decoding first, and what the registered
 * formats make of good and broken files. The first two tests ask only about names and the
 * registry. The last two write real files into a temporary folder and open them, so the conversion
 * test also needs a working ffmpeg.
 */
#include "engine/formats/AudioFormats.h"
#include "tests/support/TestSupport.h"

using namespace zorvan;

TEST(AudioFormats, PlayableAndDecodedExtensions)
{
    // Upper-case names must give the same answers as lower-case ones, and only the last extension
    // counts, so archive.wav.zip is no track. A file that needs decoding is still playable, as the
    // wma, m4a and aac rows show.
    struct Case
    {
        const char* name;
        bool playable;
        bool decoded;
    } cases[] = {
        {"track.mp3", true, false},    {"TRACK.MP3", true, false},  {"a.wav", true, false},
        {"a.flac", true, false},       {"a.aif", true, false},      {"a.aiff", true, false},
        {"a.ogg", true, false},        {"track.wma", true, true},   {"TRACK.WMA", true, true},
        {"song.m4a", true, true},      {"song.aac", true, true},    {"clip.mp4", false, false},
        {"noextension", false, false}, {"notes.txt", false, false}, {"archive.wav.zip", false, false},
    };
    for (const auto& c : cases)
    {
        // Nothing is created at this path, so the answers have to come from the name.
        const auto file = juce::File("/music").getChildFile(c.name);
        EXPECT_EQ(isPlayableTrack(file), c.playable) << c.name;
        EXPECT_EQ(needsDecoding(file), c.decoded) << c.name;
    }
}

TEST(AudioFormats, RegistryHasWavFirstAndTheDecodedFormat)
{
    juce::AudioFormatManager formats;
    registerAudioFormats(formats);
    ASSERT_NE(formats.getDefaultFormat(), nullptr);
    EXPECT_EQ(formats.getDefaultFormat()->getFormatName(), "WAV file");
    EXPECT_NE(formats.findFormatForFileExtension("mp3"), nullptr);
    EXPECT_NE(formats.findFormatForFileExtension("flac"), nullptr);
    EXPECT_NE(formats.findFormatForFileExtension("ogg"), nullptr);
    EXPECT_NE(formats.findFormatForFileExtension("aiff"), nullptr);
    auto* wma = formats.findFormatForFileExtension("wma");
    ASSERT_NE(wma, nullptr);
    EXPECT_EQ(wma->getFormatName(), "Windows Media Audio");
    // The same pointer, not just an equal name: one format object serves both extensions.
    EXPECT_EQ(formats.findFormatForFileExtension("m4a"), wma);
}

TEST(AudioFormats, FilesTheFrameworkReadsOpenDirectlyWithTheirContent)
{
    testkit::TempFolder folder;
    const auto wav = folder.file("tone.wav");
    ASSERT_TRUE(fixtures::writeWav(wav, fixtures::tone(440.0, 2.0, 44100.0), 44100.0));

    for (const juce::String extension : {"flac", "mp3", "ogg", "aiff"})
    {
        const auto converted = folder.file("tone." + extension);
        ASSERT_TRUE(fixtures::convertWithFfmpeg(wav, converted)) << extension;
        // Getting the same file back means that no decoded copy stands in for it.
        EXPECT_EQ(readableFileFor(converted), converted);

        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        ASSERT_TRUE(fixtures::readAudio(converted, audio, rate)) << extension;
        EXPECT_EQ(rate, 44100.0) << extension;
        // Two seconds are 88200 samples. Lossy encoders may pad the ends, hence the 2200 samples,
        // about 50 ms, of leeway.
        EXPECT_NEAR(audio.getNumSamples(), 88200, 2200) << extension;
        const int middle = audio.getNumSamples() / 2;
        // Measures the middle second, away from padding at the ends. The shortest length accepted
        // above, 86000 samples, puts the middle at 43000 and the start at 20950, still inside the
        // buffer.
        EXPECT_NEAR(testkit::measureFrequency(audio.getReadPointer(0) + middle - 22050, 44100, rate), 440.0, 1.0)
            << extension;
    }
}

TEST(AudioFormats, UnreadableFilesGiveNoReaderAndNoCrash)
{
    testkit::TempFolder folder;
    const auto wav = folder.file("good.wav");
    ASSERT_TRUE(fixtures::writeWav(wav, fixtures::tone(440.0, 1.0, 44100.0), 44100.0));
    juce::MemoryBlock bytes;
    wav.loadFileAsData(bytes);

    const auto truncated = folder.file("truncated.wav");
    // Even the smallest PCM WAV header takes 44 bytes, so 30 bytes end before any sample data.
    truncated.replaceWithData(bytes.getData(), 30);
    const auto garbage = folder.file("garbage.flac");
    garbage.replaceWithText(juce::String::repeatedString("not audio ", 500));
    const auto empty = folder.file("empty.mp3");
    empty.create();
    // Never created, unlike the empty file above, which exists with a length of zero.
    const auto missing = folder.file("missing.ogg");

    juce::AudioFormatManager formats;
    registerAudioFormats(formats);
    for (const auto& file : {truncated, garbage, empty, missing})
    {
        // The caller owns the reader that createReaderFor returns, so one opened by mistake is
        // still freed when the check fails.
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        EXPECT_EQ(reader, nullptr) << file.getFileName();
    }
}
