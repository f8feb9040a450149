#include "app/selftest/MeasurementSelfTests.h"
#include "engine/foundation/DataFolders.h"
#include "tests/selftest/ReportLines.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace zorvan
{
namespace
{
using testkit::LogCapture;
using testkit::rowNamed;

// Tells this run's files from another run's without adding a digit to the name, since
// every digit of a "bpm-" name counts towards the stated tempo.
juce::String runTag()
{
    juce::String tag;
    for (const auto digit : juce::String((int)::getpid()))
        tag << juce::String::charToString((juce::juce_wchar)('a' + (digit - '0')));
    return tag;
}

// The beat test reads the folders beside the running executable, which here is the test
// program itself. Files this test puts there are removed again, and so is a folder it
// had to create.
class BeatFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto* name : {"beattest", "tracks"})
        {
            const auto folder = executableDirectory().getChildFile(name);
            if (folder.isDirectory() &&
                !folder.findChildFiles(juce::File::findFiles, false, "*.wav;*.flac;*.mp3").isEmpty())
                foreignFiles = true;
        }
    }

    void TearDown() override
    {
        for (const auto& file : placed)
            file.deleteFile();
        if (createdTracks && tracksFolder().getNumberOfChildFiles(juce::File::findFilesAndDirectories) == 0)
            tracksFolder().deleteFile();
    }

    static juce::File tracksFolder() { return executableDirectory().getChildFile("tracks"); }

    juce::File place(const juce::String& name)
    {
        if (!tracksFolder().isDirectory())
            createdTracks = tracksFolder().createDirectory().wasOk();
        const auto file = tracksFolder().getChildFile(name + " " + runTag() + ".wav");
        placed.add(file);
        return file;
    }

    bool foreignFiles = false;
    bool createdTracks = false;
    juce::Array<juce::File> placed;
};

TEST_F(BeatFolders, NothingToAnalyseWithoutFiles)
{
    if (foreignFiles)
        GTEST_SKIP() << "audio files already lie beside the test program";
    LogCapture log;
    runBeatTest();
    EXPECT_EQ(log.lines(), juce::StringArray("beat test: nothing to analyse"));
}

TEST_F(BeatFolders, JudgesFilesNamedForTheirTempoAndSkipsUnreadableOnes)
{
    constexpr double rate = 44100.0;
    ASSERT_TRUE(fixtures::writeWav(place("bpm-120 click"), fixtures::clickTrack(120.0, 15.0, rate), rate));
    ASSERT_TRUE(fixtures::writeWav(place("bpm-90 misnamed"), fixtures::clickTrack(120.0, 15.0, rate), rate));
    ASSERT_TRUE(fixtures::writeWav(place("loop without tempo"), fixtures::clickTrack(100.0, 15.0, rate), rate));
    ASSERT_TRUE(place("bpm-90 broken").replaceWithText("this is not audio"));

    LogCapture log;
    runBeatTest();
    const auto lines = log.lines();
    EXPECT_TRUE(log.hasLine("=== beat detection ===")) << log.text();

    const auto judged = rowNamed(lines, "bpm-120 click " + runTag() + ".wav");
    ASSERT_EQ(judged.size(), 6) << log.text();
    EXPECT_EQ(judged[1], "120.0");
    EXPECT_NEAR(judged[2].getDoubleValue(), 120.0, 2.0);
    EXPECT_EQ(judged[5], "PASS");

    const auto misnamed = rowNamed(lines, "bpm-90 misnamed " + runTag() + ".wav");
    ASSERT_EQ(misnamed.size(), 6) << log.text();
    EXPECT_EQ(misnamed[1], "90.0");
    EXPECT_GT(misnamed[3].getDoubleValue(), 2.0);
    EXPECT_EQ(misnamed[5], "FAIL");

    const auto unnamed = rowNamed(lines, "loop without tempo " + runTag() + ".wav");
    ASSERT_EQ(unnamed.size(), 6) << log.text();
    EXPECT_EQ(unnamed[1], "0.0");
    EXPECT_EQ(unnamed[3], "0.0");
    EXPECT_EQ(unnamed[5], "-");

    EXPECT_TRUE(log.anyStartsWith("  bpm-90 broken")) << log.text();
    EXPECT_TRUE(log.contains(": unreadable")) << log.text();
    if (foreignFiles)
        return;
    // The unreadable file is not counted; the file without a stated tempo is analysed
    // but cannot pass.
    EXPECT_EQ(log.count("        candidates:"), 3) << log.text();
    EXPECT_TRUE(log.hasLine("=== 1/3 within +/-2 BPM ===")) << log.text();
}
} // namespace
} // namespace zorvan
