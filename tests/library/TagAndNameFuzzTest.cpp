/*
 * Feeds mutated tag streams and file names to two fuzz targets. The tag test adds three MP3s, made
 * on the spot by ffmpeg, to the target's own seeds, so mutations also start from tags a real
 * encoder writes. Both tests check the exact number of inputs run.
 */
#include "tests/fuzz/FuzzHarness.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace zorvan::fuzz
{
namespace
{
// Short MP3s as ffmpeg tags them (ID3v2.3 with ID3v1, ID3v2.4, ID3v2.3), as extra seeds.
std::vector<std::string> ffmpegTaggedFiles()
{
    testkit::TempFolder folder;
    const auto wav = folder.file("tone.wav");
    EXPECT_TRUE(fixtures::writeWav(wav, fixtures::tone(440.0, 0.1, 44100.0, 1), 44100.0));
    juce::StringArray metadata;
    // The accented values need fromUTF8, since a juce::String made from a plain char pointer
    // expects ASCII.
    for (const char* argument :
         {"title=Café Ñandú", "artist=Señora Lumière", "album=Été", "genre=Reggae", "TSRC=gb-xyz-24-00017"})
        metadata.addArray({"-metadata", juce::String::fromUTF8(argument)});
    std::vector<std::string> files;
    int index = 0;
    for (const juce::StringArray& versions :
         {juce::StringArray{"-id3v2_version", "3", "-write_id3v1", "1"}, juce::StringArray{"-id3v2_version", "4"},
          juce::StringArray{"-id3v2_version", "3"}})
    {
        auto arguments = versions;
        arguments.addArray(metadata);
        const auto mp3 = folder.file("seed-" + juce::String(index++) + ".mp3");
        EXPECT_TRUE(fixtures::convertWithFfmpeg(wav, mp3, arguments));
        juce::MemoryBlock bytes;
        mp3.loadFileAsData(bytes);
        // Passes the length explicitly, as the data contains zero bytes.
        files.emplace_back((const char*)bytes.getData(), bytes.getSize());
    }
    return files;
}
} // namespace

TEST(LibraryFuzz, TagStreams)
{
    const auto extra = ffmpegTaggedFiles();
    ASSERT_EQ(extra.size(), 3u);
    const auto summary = runSeededMutations(trackTagStream, 20000, 1, extra);
    // 20000 mutations, each built-in seed once, and the three files.
    EXPECT_EQ(summary.inputs, 20000 + (int)trackTagStream.seeds().size() + 3);
}

TEST(LibraryFuzz, FileNames)
{
    const auto summary = runSeededMutations(fileNames, 20000);
    EXPECT_EQ(summary.inputs, 20000 + (int)fileNames.seeds().size());
}
} // namespace zorvan::fuzz
