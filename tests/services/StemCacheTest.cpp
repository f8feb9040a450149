/*
 * Checks where a track's stems are stored and when they count as usable. Both tests go through
 * StemCache::fileFor, which maps a track path to one WAV in the data folder; the second then puts
 * different contents there and asks isReady.
 */
#include "engine/formats/StemCache.h"
#include "engine/foundation/DataFolders.h"
#include "tests/support/TestSupport.h"

using namespace zorvan;

TEST(StemCache, FileIsNamedByTheHashOfTheExactPath)
{
    const juce::File track("/home/dj/Music/Track.mp3");
    const auto file = StemCache::fileFor(track);
    EXPECT_EQ(file.getParentDirectory(), dataDirectory().getChildFile("stems"));
    // The folder exists once fileFor has returned, so a writer can open the file straight away.
    EXPECT_TRUE(file.getParentDirectory().isDirectory());
    EXPECT_EQ(file.getFileName(), juce::String::toHexString(track.getFullPathName().hashCode64()) + ".wav");
    EXPECT_TRUE(file.getFileNameWithoutExtension().containsOnly("0123456789abcdef"));

    // Names differing only in case are different files here, and so are their stems.
    EXPECT_NE(StemCache::fileFor(juce::File("/home/dj/Music/track.mp3")), file);
    EXPECT_EQ(StemCache::fileFor(juce::File("/home/dj/Music/Track.mp3")), file);
}

TEST(StemCache, ReadyOnlyForAnEightChannelFileWithAudio)
{
    testkit::TempFolder folder;
    const auto track = folder.file("song.wav");
    const auto stems = StemCache::fileFor(track);

    // The rows share one stem file and run in order, each replacing what the last one left. The
    // stereo row thus follows a ready one and shows that the answer comes from the present file,
    // not from an earlier call.
    struct Case
    {
        const char* name;
        std::function<void()> make;
        bool ready;
    } cases[] = {
        {"absent", [&] { stems.deleteFile(); }, false},
        {"eight channels", [&] { fixtures::writeWav(stems, fixtures::eightChannelStems(0.5, 44100.0), 44100.0); },
         true},
        {"stereo", [&] { fixtures::writeWav(stems, fixtures::tone(440.0, 0.5, 44100.0, 2), 44100.0); }, false},
        {"eight channels, no frames", [&] { fixtures::writeWav(stems, juce::AudioBuffer<float>(8, 0), 44100.0); },
         false},
        {"garbage", [&] { stems.replaceWithText("RIFF but not really"); }, false},
    };
    for (const auto& c : cases)
    {
        c.make();
        EXPECT_EQ(StemCache::isReady(track), c.ready) << c.name;
    }
}
