/*
 * Runs the program's own self-tests as a user would start them and judges them by what they log
 * and leave on disk. The fixture points the temporary folder into a private home and captures the
 * log. A table then drives one shared test over the entry points, checking the header, the
 * verdict, the rows between them, the deleted files and the pictures. Further tests look at single
 * reports more closely, and a second table passes clips made with ffmpeg to the video test.
 */
#include "app/selftest/ConnectionSelfTests.h"
#include "app/panels/AboutPanel.h"
#include "app/selftest/PanelSelfTests.h"
#include "engine/formats/FfmpegProgram.h"
#include "engine/foundation/DataFolders.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <functional>

namespace zorvan
{
namespace
{
juce::File temporaryFolder()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory);
}

// Linux keeps one directory per running thread under this path, so a thread that was not joined
// raises the count.
int threadsOfThisProcess()
{
    return juce::File("/proc/self/task").getNumberOfChildFiles(juce::File::findDirectories);
}

// Each test runs with a temporary folder of its own inside the private HOME, so that
// the files the self-tests write there can be looked for afterwards.
class ConnectionSelfTestsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        testkit::expectPrivateHome();
        const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
        const auto folder = home.getChildFile("tmp");
        folder.createDirectory();
        // JUCE takes its temporary folder on Linux from TMPDIR, so this has to be set before a
        // self-test or temporaryFolder() asks for it. It is one folder for all the tests here, so
        // each must clear away what it puts there.
        setenv("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
        // The routing test's grid clicks come from the desktop's mouse.
        testkit::ensureGuiEnvironment();
    }

    // Everything logged, shown beside a failed expectation.
    juce::String report() const { return log.text(); }

    testkit::LogCapture log;
};

struct EntryPoint
{
    const char* name;
    std::function<void()> run;
    const char* header;
    const char* verdict;
    // Files the test writes and must have deleted again: in the temporary folder, or
    // (with a leading "data/") in the data folder.
    std::vector<juce::String> deletedFiles;
    // The panel pictures it leaves in the data folder, each named in its own ok row.
    std::vector<juce::String> pictures = {};
    // Whether an empty line stands before the header and after the verdict.
    bool framedByEmptyLines = true;
};

// "data/rig-profiles.xml" becomes rig-profiles.xml in the data folder; a name without the prefix
// is looked up in the temporary folder.
juce::File locate(const juce::String& path)
{
    return path.startsWith("data/") ? dataDirectory().getChildFile(path.fromFirstOccurrenceOf("data/", false, false))
                                    : temporaryFolder().getChildFile(path);
}

const std::vector<EntryPoint>& entryPoints()
{
    // Built on first use, because GoogleTest asks for the table while it registers the tests. The
    // header and verdict must equal whole log lines, and the name may hold only letters, digits
    // and underscores, since it becomes part of the test's name.
    static const std::vector<EntryPoint> table{
        {"routing",
         [] { runRoutingTest(48000.0); },
         "=== routing / bus test ===",
         "=== routing OK ===",
         {"zorvan-mirror-test.xml", "zorvan-rig-test.xml", "zorvan-rig-forward.xml", "data/rig-profiles.xml"},
         {"routing-panel-outputs.png", "routing-panel-inputs.png"}},
        {"source_protocols",
         [] { runSourceProtocolTest(); },
         "=== broadcast source protocols ===",
         "=== broadcast source protocols OK ===",
         {}},
        {"rtmp", [] { runRtmpTest(); }, "=== RTMP ===", "=== RTMP OK ===", {"data/rtmp-test.flv"}},
        {"video_made_when_no_clip_given",
         [] { runVideoTest("/no/such/clip.mp4"); },
         "=== video on a deck ===",
         "=== video OK ===",
         {"zorvan-video-test.mp4"}},
        {"video_of_a_word_that_names_no_file",
         [] { runVideoTest("1"); },
         "=== video on a deck ===",
         "=== video OK ===",
         {"zorvan-video-test.mp4"}},
        {"microphone",
         [] { runMicTest(48000.0); },
         "=== microphone / talkover ===",
         "=== microphone OK ===",
         {},
         {"mic-panel.png", "insert-filter.png", "insert-flanger.png", "insert-delay.png", "insert-reverb.png"}},
        {"line_input",
         [] { runLineInTest(); },
         "=== line input ===",
         "=== line input OK ===",
         {"zorvan-capture-test.wav"},
         {"linein-panel.png"}},
        {"about", [] { runAboutTest(); }, "=== about ===", "=== end about ===", {}, {"about-panel.png"}, false},
        {"settings",
         [] { runSettingsTest(); },
         "=== settings ===",
         "=== settings OK ===",
         {},
         {"settings-panel.png", "broadcast-panel.png"}},
    };
    return table;
}

// The parameter is added in a class of its own, so that the base fixture stays usable for plain
// TEST_F tests, which have none.
class EveryEntryPoint : public ConnectionSelfTestsTest, public ::testing::WithParamInterface<EntryPoint>
{
};

TEST_P(EveryEntryPoint, PassesEveryCheckAndLeavesNothingBehind)
{
    const auto& entry = GetParam();
    entry.run();

    const auto lines = log.lines();
    const int header = lines.indexOf(entry.header);
    const int verdict = lines.indexOf(entry.verdict);
    // indexOf() gives -1 for a missing line, which fails here in both cases. A framed report needs
    // at least index 1, as the line before the header is read below; the about report may start at
    // 0.
    ASSERT_GE(header, entry.framedByEmptyLines ? 1 : 0) << report();
    ASSERT_GT(verdict, header) << report();
    if (entry.framedByEmptyLines)
    {
        EXPECT_EQ(lines[header - 1], "") << "a report opens with an empty line";
        EXPECT_EQ(lines[verdict + 1], "") << "a report closes with an empty line";
    }
    EXPECT_FALSE(log.contains("  FAIL ")) << report();
    for (const auto& path : entry.deletedFiles)
        EXPECT_FALSE(locate(path).exists()) << path << " was left behind";
    for (const auto& name : entry.pictures)
    {
        const auto picture = dataDirectory().getChildFile(name);
        // The picture's row must stand between header and verdict, be marked ok and give the full
        // path, so a picture left from an earlier run is not enough by itself.
        bool rowSaysOk = false;
        for (int i = header + 1; i < verdict; ++i)
            rowSaysOk = rowSaysOk ||
                        (lines[i].startsWith("  ok   ") && lines[i].contains(" drawn to " + picture.getFullPathName()));
        EXPECT_TRUE(rowSaysOk) << name << "\n" << report();
        const std::unique_ptr<juce::FileInputStream> in(picture.createInputStream());
        ASSERT_NE(in, nullptr) << name;
        const auto image = juce::PNGImageFormat().decodeImage(*in);
        EXPECT_TRUE(image.isValid()) << name << " is no PNG";
        EXPECT_GT(image.getWidth(), 100) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(ConnectionSelfTests, EveryEntryPoint, ::testing::ValuesIn(entryPoints()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionSelfTestsTest, TheAboutRowGivesThePicturesSize)
{
    runAboutTest();
    // The height comes from a panel built here, so the expected row follows the panel when its
    // contents change; only the width of 520 is fixed.
    const auto height = AboutPanel(measureMachine()).getHeight();
    EXPECT_TRUE(log.hasLine("  ok   about panel drawn to " +
                            dataDirectory().getChildFile("about-panel.png").getFullPathName() + "  (520 x " +
                            juce::String(height) + ")"))
        << report();
}

TEST_F(ConnectionSelfTestsTest, TheSettingsReportCountsTheCatalogue)
{
    runSettingsTest();
    EXPECT_TRUE(log.hasLine("  14 options catalogued")) << report();
    EXPECT_TRUE(log.hasLine("  ok   a station nobody has set up has no host, no mount and is off")) << report();
}

TEST_F(ConnectionSelfTestsTest, SourceProtocolsDialTheQuotedPortAndTheOneAboveItAndStopEveryThread)
{
    const int threadsBefore = threadsOfThisProcess();
    const auto started = juce::Time::getMillisecondCounter();
    runSourceProtocolTest();
    const auto tookMs = juce::Time::getMillisecondCounter() - started;

    // Both handshakes done well inside one protocol's 8 s deadline: neither waited it out.
    EXPECT_LT(tookMs, 8000u) << report();
    // An equal count means that the threads started for both protocols had ended by the time the
    // self-test returned.
    EXPECT_EQ(threadsOfThisProcess(), threadsBefore);

    // The ports are logged on the last line before the verdict. Without a verdict the index falls
    // to -2, for which StringArray gives an empty string, and the next check fails with the whole
    // report.
    const auto line = log.lines()[log.lines().indexOf("=== broadcast source protocols OK ===") - 1];
    ASSERT_TRUE(line.startsWith("  icecast dialled ")) << report();
    // Dropping all but digits and spaces leaves three numbers among empty tokens: the port Icecast
    // dialled, the one Shoutcast dialled and the one quoted. A quoted port of 8000 would give
    // 8000, 8001 and 8000.
    const auto numbers = juce::StringArray::fromTokens(line.retainCharacters("0123456789 "), " ", "");
    juce::Array<int> ports;
    for (const auto& number : numbers)
        if (number.isNotEmpty())
            ports.add(number.getIntValue());
    ASSERT_EQ(ports.size(), 3) << line;
    EXPECT_EQ(ports[0], ports[2]) << "Icecast dials the port the station quotes";
    EXPECT_EQ(ports[1], ports[2] + 1) << "Shoutcast dials the port above it";
}

TEST_F(ConnectionSelfTestsTest, RtmpStreamKeyReachesNoLogLine)
{
    runRtmpTest();
    // The verdict is required first, because a run that logged nothing would also contain no key.
    ASSERT_TRUE(log.hasLine("=== RTMP OK ===")) << report();
    EXPECT_FALSE(log.contains("wexbarn")) << report();
    EXPECT_TRUE(log.anyStartsWith("  received ")) << report();
}

struct GivenClip
{
    const char* name;
    const char* fileName;
    double seconds;
    const char* verdict;
    const char* failedRow; // empty when every row passes
};

// The "(1)" in a verdict means that the named row is the only one to fail. A length of 4 s passes
// and 2 s does not, so the two good lengths must stay above the self-test's minimum. The file
// names hold spaces on purpose, and the ".wav" ending makes makeClip() leave out the picture.
const GivenClip givenClips[] = {
    {"video_clip", "given clip.mkv", 4.0, "=== video OK ===", ""},
    {"audio_file_is_no_video", "given sound.wav", 4.0,
     "=== video FAILED (1) ===", "  FAIL it is recognised as a video container"},
    {"clip_too_short", "short clip.mkv", 2.0,
     "=== video FAILED (1) ===", "  FAIL and knows its length, which is what the picture follows"},
};

// Made with the system ffmpeg: a plain picture and a tone, or the tone alone for a
// ".wav" name.
bool makeClip(const juce::File& clip, double seconds)
{
    juce::StringArray arguments{
        ffmpegProgram().getFullPathName(), "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    const bool video = clip.getFileExtension() != ".wav";
    if (video)
        arguments.addArray(juce::StringArray{"-f", "lavfi", "-i", "color=c=red:s=160x90:r=10"});
    // Both generated sources run without end, so -t is what stops ffmpeg. It stands after the last
    // input and therefore limits the output, with or without a picture.
    arguments.addArray(juce::StringArray{"-f", "lavfi", "-i", "sine=f=330", "-t", juce::String(seconds)});
    if (video)
        arguments.addArray(juce::StringArray{"-c:v", "mpeg4", "-c:a", "libvorbis", "-shortest"});
    arguments.add(clip.getFullPathName());
    const auto made = fixtures::runProgram(arguments);
    // Shows ffmpeg's own message on failure; the return value then lets the caller stop before it
    // runs the self-test on a missing clip.
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return made.exitCode == 0;
}

class GivenVideoClip : public ConnectionSelfTestsTest, public ::testing::WithParamInterface<GivenClip>
{
};

TEST_P(GivenVideoClip, IsCheckedRowByRowAndKept)
{
    const auto& given = GetParam();
    const auto clip = temporaryFolder().getChildFile(given.fileName);
    ASSERT_TRUE(makeClip(clip, given.seconds));

    runVideoTest(clip.getFullPathName());

    EXPECT_TRUE(log.hasLine(given.verdict)) << report();
    if (juce::String(given.failedRow).isNotEmpty())
    {
        EXPECT_TRUE(log.hasLine(given.failedRow)) << report();
    }
    EXPECT_TRUE(log.anyStartsWith("  " + juce::String(given.fileName) + " -> ")) << report();
    EXPECT_TRUE(clip.existsAsFile()) << "a clip of the user's stays";
    // The self-test deletes only a clip it made itself, so a given one has to be removed here.
    clip.deleteFile();
}

INSTANTIATE_TEST_SUITE_P(ConnectionSelfTests, GivenVideoClip, ::testing::ValuesIn(givenClips),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
} // namespace zorvan
