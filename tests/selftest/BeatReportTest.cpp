#include "app/selftest/MeasurementSelfTests.h"
#include "engine/foundation/DataFolders.h"
#include "tests/selftest/ReportLines.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace zorvan
{
namespace
{
using testkit::LogCapture;
using testkit::rowNamed;

// The beat test reads the `beattest` and `tracks` folders beside the program; here a
// temporary folder stands in for the program's, so the build's own `tracks` folder,
// which the program loads at start, is never touched.
class BeatFolders : public ::testing::Test
{
protected:
    juce::File place(const juce::String& name)
    {
        const auto tracks = programFolder.file("tracks");
        tracks.createDirectory();
        return tracks.getChildFile(name + ".wav");
    }

    testkit::TempFolder programFolder;
};

TEST_F(BeatFolders, NothingToAnalyseWithoutFiles)
{
    programFolder.file("beattest").createDirectory();
    LogCapture log;
    runBeatTestIn(programFolder.path());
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
    runBeatTestIn(programFolder.path());
    const auto lines = log.lines();
    EXPECT_TRUE(log.hasLine("=== beat detection ===")) << log.text();

    const auto judged = rowNamed(lines, "bpm-120 click.wav");
    ASSERT_EQ(judged.size(), 6) << log.text();
    EXPECT_EQ(judged[1], "120.0");
    EXPECT_NEAR(judged[2].getDoubleValue(), 120.0, 2.0);
    EXPECT_EQ(judged[5], "PASS");

    const auto misnamed = rowNamed(lines, "bpm-90 misnamed.wav");
    ASSERT_EQ(misnamed.size(), 6) << log.text();
    EXPECT_EQ(misnamed[1], "90.0");
    EXPECT_GT(misnamed[3].getDoubleValue(), 2.0);
    EXPECT_EQ(misnamed[5], "FAIL");

    const auto unnamed = rowNamed(lines, "loop without tempo.wav");
    ASSERT_EQ(unnamed.size(), 6) << log.text();
    EXPECT_EQ(unnamed[1], "0.0");
    EXPECT_EQ(unnamed[3], "0.0");
    EXPECT_EQ(unnamed[5], "-");

    EXPECT_TRUE(log.anyStartsWith("  bpm-90 broken")) << log.text();
    EXPECT_TRUE(log.contains(": unreadable")) << log.text();
    // The unreadable file is not counted; the file without a stated tempo is analysed
    // but cannot pass.
    EXPECT_EQ(log.count("        candidates:"), 3) << log.text();
    EXPECT_TRUE(log.hasLine("=== 1/3 within +/-2 BPM ===")) << log.text();
}
} // namespace
} // namespace zorvan
