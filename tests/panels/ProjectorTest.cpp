// The projector window with a real ffmpeg and a deck rendered at the sound card's pace:
// a clip whose colour tells the second it shows, read back from window snapshots.
#include "app/panels/video/ProjectorWindow.h"
#include "engine/formats/FfmpegProgram.h"
#include "engine/formats/VideoFrameReader.h"
#include "tests/panels/PanelRig.h"
#include "tests/support/Fixtures.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/PacedRender.h"
#include "tests/support/Processes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

namespace zorvan
{
namespace
{
constexpr double rate = decktest::deviceRate;

// 160 x 90 at 25 frames a second: red on odd seconds, green 6 x the second, blue 128.
juce::File makeClip(const juce::String& name, int seconds)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("projector-clips");
    folder.createDirectory();
    const auto file = folder.getChildFile(name);
    const auto run = fixtures::runProgram(
        {ffmpegProgram().getFullPathName(), "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
         "color=black:s=160x90:r=25:d=" + juce::String(seconds) +
             ",format=rgb24,geq=r='mod(floor(T)\\,2)*255':g='floor(T)*6':b=128",
         "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", file.getFullPathName()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return file;
}

juce::File clip()
{
    static const juce::File made = makeClip("seconds.mp4", 40);
    return made;
}

// Shorter than the deck's track, so the deck plays on past its end.
juce::File shortClip()
{
    static const juce::File made = makeClip("ten seconds.mp4", 10);
    return made;
}

// The second a snapshot of the window shows, -1 for black or anything unlike the clip.
#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer every frame is copied and scaled by instrumented code, far slower
// than the clip plays: the run crosses every hand-over between the threads, but how near
// the picture keeps to the deck is only measured in the normal build.
constexpr bool picturesKeepPace = false;
#else
constexpr bool picturesKeepPace = true;
#endif
// How long a test waits for a frame it has asked for: a new ffmpeg on a loaded machine
// (every wait ends as soon as the frame shows).
constexpr int frameWaitMs = 20000;

int shownSecond(juce::Component& window)
{
    const auto image = paneltest::snapshot(window);
    const auto c = image.getPixelAt(image.getWidth() / 2, image.getHeight() / 2);
    if (std::abs((int)c.getBlue() - 128) > 12)
        return -1;
    const int second = juce::roundToInt(c.getGreen() / 6.0);
    const bool odd = c.getRed() > 127;
    return odd == (second % 2 == 1) ? second : -1;
}

int childThreads()
{
    return juce::File("/proc/self/task").getNumberOfChildFiles(juce::File::findDirectories);
}

// ffmpeg processes whose parent is this one.
int ffmpegChildren()
{
    int found = 0;
    for (const auto& entry : juce::File("/proc").findChildFiles(juce::File::findDirectories, false))
    {
        const auto stat = entry.getChildFile("stat").loadFileAsString();
        const auto afterName = stat.fromLastOccurrenceOf(")", false, false).trim();
        const auto fields = juce::StringArray::fromTokens(afterName, " ", "");
        if (fields.size() > 1 && fields[1].getIntValue() == (int)getpid() && stat.contains("(ffmpeg)"))
            ++found;
    }
    return found;
}

struct Rig
{
    Rig() : window(std::make_unique<ProjectorWindow>(ffmpegProgram())) { loaded.deck.pause(); }

    ~Rig()
    {
        render.reset();
        if (window != nullptr)
            window->closeButtonPressed();
        window.reset();
    }

    void startRendering()
    {
        render = std::make_unique<testkit::PacedRender>(std::vector<DeckProcessor*>{&loaded.deck}, rate, 512);
    }

    bool showsSecond(int second, int timeoutMs = frameWaitMs)
    {
        return testkit::runMessageLoopUntil([&] { return shownSecond(*window) == second; }, timeoutMs);
    }

    void moveDeckTo(double seconds) { loaded.deck.setPosition((std::int64_t)(seconds * rate)); }

    decktest::LogCapture log;
    paneltest::LoadedDeck loaded{40.0};
    std::unique_ptr<ProjectorWindow> window;
    std::unique_ptr<testkit::PacedRender> render;
};

TEST(Projector, DisplayLinesAndFrameSizes)
{
    using Area = ProjectorWindow::DisplayArea;
    EXPECT_EQ(ProjectorWindow::describeDisplays({}), juce::StringArray());
    EXPECT_EQ(ProjectorWindow::describeDisplays({Area{{0, 0, 1920, 1080}, true}, Area{{1920, 0, 1280, 720}, false}}),
              juce::StringArray({"1: 1920x1080  (main)", "2: 1280x720  (projector)"}));
    EXPECT_EQ(ProjectorWindow::describeDisplays({Area{{-1024, 0, 1024, 768}, false}, Area{{0, 0, 2560, 1440}, true}}),
              juce::StringArray({"1: 1024x768  (projector)", "2: 2560x1440  (main)"}));

    const struct
    {
        int width, height, frameWidth, frameHeight;
    } sizes[] = {{1920, 1080, 1280, 720}, {1280, 720, 1280, 720}, {1024, 768, 960, 720}, {800, 600, 800, 600},
                 {3840, 1600, 1280, 532}, {641, 361, 640, 360},   {0, 0, 0, 0}};
    for (const auto& s : sizes)
    {
        const auto frame = VideoFrameReader::frameSizeFor(s.width, s.height);
        EXPECT_EQ(frame.width, s.frameWidth) << s.width << "x" << s.height;
        EXPECT_EQ(frame.height, s.frameHeight) << s.width << "x" << s.height;
    }
    testkit::ensureGuiEnvironment();
    EXPECT_EQ(ProjectorWindow::listDisplays().size(), juce::Desktop::getInstance().getDisplays().displays.size());
}

TEST(Projector, ProbeReadsSizeAndLengthAndNamesWhatIsWrong)
{
    const auto video = juce::File("/tmp/x/clip.mp4");
    const auto good = VideoFrameReader::parseProbe(
        "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'clip.mp4':\n  Duration: 00:01:02.50, start: 0.000000, bitrate: 8 "
        "kb/s\n"
        "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 160x90 [SAR 1:1 DAR "
        "16:9], 4 kb/s, 25 fps\nAt least one output file must be specified\n",
        video);
    EXPECT_TRUE(good.ok);
    EXPECT_EQ(good.width, 160);
    EXPECT_EQ(good.height, 90);
    EXPECT_DOUBLE_EQ(good.durationSeconds, 62.5);

    const auto coverOnly = VideoFrameReader::parseProbe(
        "  Duration: 00:03:00.00\n  Stream #0:0: Audio: mp3, 44100 Hz, stereo\n"
        "  Stream #0:1: Video: mjpeg (Baseline), yuvj420p, 600x600 [SAR 1:1 DAR 1:1], 90k tbr (attached pic)\n",
        video);
    EXPECT_FALSE(coverOnly.ok);
    EXPECT_EQ(coverOnly.error, "no video stream in clip.mp4");

    const auto broken =
        VideoFrameReader::parseProbe("[mov @ 0x1] moov atom not found\n/tmp/x/clip.mp4: Invalid data found when "
                                     "processing input\n",
                                     video);
    EXPECT_FALSE(broken.ok);
    EXPECT_EQ(broken.error, "clip.mp4: Invalid data found when processing input");
}

TEST(Projector, FollowsTheDeckThroughPausePitchAndCueJumps)
{
    if (!picturesKeepPace)
        GTEST_SKIP() << "the picture cannot keep pace with a playing deck, so its pace checks (one correction a "
                        "jump, a pause within 150 ms) do not hold; the threads' hand-overs are crossed by the other "
                        "cases";
    Rig rig;
    auto& window = *rig.window;
    auto& deck = rig.loaded.deck;
    EXPECT_EQ(window.getStatus(), "not running");
    ASSERT_TRUE(window.show(deck, clip(), 0));
    EXPECT_TRUE(rig.log.lines().contains("projector: seconds.mp4 on display 1, following the deck"))
        << rig.log.lines().joinIntoString("\n");
    rig.startRendering();

    // A paused deck moved to 3.5 s: the picture follows, and that is no correction.
    rig.moveDeckTo(3.5);
    ASSERT_TRUE(rig.showsSecond(3)) << shownSecond(window);
    EXPECT_EQ(window.corrections, 0);
    EXPECT_FALSE(window.video.isPlaying());

    // +100 cents plays the picture 2^(100/1200) times as fast; +100.5 is too small a
    // change to pass on.
    deck.setPitch(100.0f);
    deck.play();
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return window.video.isPlaying(); }, 2000));
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return std::abs(window.lastSpeed - 1.0595) < 0.0001; }, 2000));
    EXPECT_NEAR(window.video.getPlaySpeed(), std::pow(2.0, 100.0 / 1200.0), 1e-9);
    deck.setPitch(100.5f);
    testkit::runMessageLoopFor(400);
    EXPECT_NEAR(window.video.getPlaySpeed(), std::pow(2.0, 100.0 / 1200.0), 1e-9);
    if (picturesKeepPace)
        EXPECT_TRUE(testkit::runMessageLoopUntil(
            [&] { return std::abs(shownSecond(window) - (int)std::floor(deck.getPositionSeconds())) <= 1; }, 2000))
            << shownSecond(window) << " against the deck's " << deck.getPositionSeconds();
    const int beforeJump = window.corrections;

    // A 30 s cue jump while playing: moved on the next tick, one correction.
    deck.setCueAt(0, 33.0, "late");
    ASSERT_TRUE(deck.jumpToCue(0));
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return window.corrections == beforeJump + 1; }, 5000));
    EXPECT_TRUE(testkit::runMessageLoopUntil([&] { return shownSecond(window) >= 33; }, frameWaitMs))
        << shownSecond(window);
    testkit::runMessageLoopFor(500);
    EXPECT_EQ(window.corrections, beforeJump + 1) << "the picture stays with the deck after the jump";

    // A pause stops the picture on the next tick (the timer's own call, here at once).
    deck.pause();
    window.timerCallback();
    EXPECT_FALSE(window.video.isPlaying()) << "stopped by the first tick after the pause";
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return !window.video.isPlaying(); }, 5000));
    const double held = window.video.getPlayPosition();
    testkit::runMessageLoopFor(300);
    EXPECT_DOUBLE_EQ(window.video.getPlayPosition(), held);
    EXPECT_LE(std::abs(held - deck.getPositionSeconds()), ProjectorWindow::offBySeconds);

    // Past the clip's end: the last frame stays, nothing is corrected or restarted.
    deck.setPitch(0.0f);
    rig.moveDeckTo(3.0);
    ProjectorWindow shorter(ffmpegProgram());
    ASSERT_TRUE(shorter.show(deck, shortClip(), 0));
    rig.moveDeckTo(9.3);
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return shownSecond(shorter) == 9; }, frameWaitMs));
    const int children = shorter.video.childrenStarted();
    deck.play();
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return deck.getPositionSeconds() > 11.5; }, frameWaitMs));
    if (picturesKeepPace)
    {
        EXPECT_EQ(shorter.corrections, 0);
        EXPECT_EQ(shorter.video.childrenStarted(), children);
    }
    EXPECT_EQ(shownSecond(shorter), 9);
    EXPECT_TRUE(shorter.video.isVideoOpen());
    deck.pause();
    shorter.closeButtonPressed();

    const auto status = window.getStatus();
    EXPECT_TRUE(status.startsWith("seconds.mp4  " + juce::String::fromUTF8("\xc2\xb7") + "  drift ")) << status;
    EXPECT_TRUE(status.endsWith(" ms  " + juce::String::fromUTF8("\xc2\xb7") + "  " + juce::String(window.corrections) +
                                " correction(s)"))
        << status;
    const auto shot = paneltest::snapshot(window);
    EXPECT_EQ(window.video.getBounds(), window.getLocalBounds()) << "no frame";
    for (const auto corner : {juce::Point<int>(0, 0), juce::Point<int>(shot.getWidth() - 1, shot.getHeight() - 1)})
        EXPECT_GT(shot.getPixelAt(corner.x, corner.y).getBlue(), 100) << "the picture reaches the corner";
    paneltest::saveScreenshot(shot.rescaled(960, 540), "projector-window.png");
}

// A machine that cannot keep up: every ffmpeg takes 2.5 s to start (longer than a deck
// jump, which is followed at once), and the deck plays while its audio stalls (its
// position stands still), so the picture drifts off again a tick or two after each
// correction. Each correction waits for the first frame of the one before: the picture
// keeps showing new frames instead of restarting ffmpeg without end, and it still
// follows the deck.
TEST(Projector, ASlowFfmpegIsWaitedForInsteadOfRestartedWithoutEnd)
{
    testkit::TempFolder folder;
    const auto slow = folder.file("ffmpeg");
    ASSERT_TRUE(slow.replaceWithText("#!/bin/sh\nsleep 2.5\nexec '" + ffmpegProgram().getFullPathName() + "' \"$@\"\n",
                                     false, false, "\n"));
    ASSERT_TRUE(slow.setExecutePermission(true));

    testkit::ensureGuiEnvironment();
    paneltest::LoadedDeck loaded{40.0};
    auto& deck = loaded.deck;
    deck.pause();
    deck.setPosition((std::int64_t)(3.5 * rate));
    ProjectorWindow window(slow);
    ASSERT_TRUE(window.show(deck, clip(), 0));
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return shownSecond(window) == 3; }, frameWaitMs + 2000));

    deck.play();
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return window.video.isPlaying(); }, 2000));
    const int framesAtStart = window.video.getFramesShown();
    int corrections = window.corrections, framesAtCorrection = window.video.getFramesShown();
    int correctionsWithoutAFrame = 0;
    const auto until = juce::Time::getMillisecondCounter() + (picturesKeepPace ? 9000u : 16000u);
    while (juce::Time::getMillisecondCounter() < until)
    {
        testkit::runMessageLoopFor(20);
        if (window.corrections == corrections)
            continue;
        if (window.video.getFramesShown() == framesAtCorrection)
            ++correctionsWithoutAFrame;
        corrections = window.corrections;
        framesAtCorrection = window.video.getFramesShown();
    }
    EXPECT_EQ(correctionsWithoutAFrame, 0);
    EXPECT_GE(window.corrections, 2) << "the picture still follows the deck";
    EXPECT_GE(window.video.getFramesShown() - framesAtStart, 2) << "new frames keep coming";
    EXPECT_EQ(shownSecond(window), 3) << "the deck stands at 3.5 s";

    // A jump is followed at once, without waiting for the frame of the last correction.
    const int beforeJump = window.corrections;
    deck.setPosition((std::int64_t)(33.5 * rate));
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return window.corrections > beforeJump; }, 5000));
    EXPECT_TRUE(testkit::runMessageLoopUntil([&] { return shownSecond(window) == 33; }, frameWaitMs + 2000));
    deck.pause();
    window.closeButtonPressed();
}

TEST(Projector, BadVideosFailOnceAndNothingHangs)
{
    testkit::TempFolder folder;
    const auto text = folder.file("notes.mp4");
    text.replaceWithText("a set list, not a video");
    const auto audio = folder.file("sound.wav");
    ASSERT_TRUE(fixtures::writeWav(audio, fixtures::tone(440.0, 1.0, rate), rate));
    const auto truncated = folder.file("cut.mp4");
    {
        juce::MemoryBlock bytes;
        clip().loadFileAsData(bytes);
        truncated.replaceWithData(bytes.getData(), 3000);
    }
    const struct
    {
        const char* name;
        juce::File file;
        bool tool;
        bool shows;
    } cases[] = {
        {"a text file", text, true, false},
        {"audio only", audio, true, false},
        {"a truncated MP4", truncated, true, false},
        {"no ffmpeg", clip(), false, false},
        {"a path with spaces", folder.file("my clip.mp4"), true, true},
        {"quotes", folder.file("it's \"live\".mp4"), true, true},
        {"a colon", folder.file("set:one.mp4"), true, true},
        {"a leading dash", folder.file("-y.mp4"), true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.shows)
        {
            ASSERT_TRUE(clip().copyFileTo(c.file));
        }
        decktest::LogCapture log;
        paneltest::LoadedDeck loaded(40.0);
        loaded.deck.pause();
        ProjectorWindow window(c.tool ? ffmpegProgram() : juce::File("/no/such/ffmpeg"));
        const auto started = juce::Time::getMillisecondCounter();
        EXPECT_EQ(window.show(loaded.deck, c.file, 0), c.shows);
        // Under the probe's own 10 s limit: a probe that waited it out has hung.
        EXPECT_LT(juce::Time::getMillisecondCounter() - started, 9000u);
        if (c.shows)
        {
            EXPECT_TRUE(testkit::runMessageLoopUntil([&] { return shownSecond(window) == 0; }, frameWaitMs));
            window.closeButtonPressed();
            continue;
        }
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(log.count("projector: "), 1) << log.lines().joinIntoString("\n");
        EXPECT_EQ(window.video.childrenStarted(), 0);
    }
}

TEST(Projector, AKilledFfmpegStopsThePictureWithItsReason)
{
    Rig rig;
    auto& window = *rig.window;
    ASSERT_TRUE(window.show(rig.loaded.deck, clip(), 0));
    rig.startRendering();
    rig.moveDeckTo(5.0);
    rig.loaded.deck.play();
    ASSERT_TRUE(testkit::runMessageLoopUntil(
        [&] { return window.video.childProcessId() > 0 && shownSecond(window) >= 5; }, frameWaitMs));
    ::kill(window.video.childProcessId(), SIGKILL);
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return !window.video.isVideoOpen(); }, 3000));
    EXPECT_TRUE(rig.log.contains("projector: the video stopped - ")) << rig.log.lines().joinIntoString("\n");
    const int shown = shownSecond(window);
    testkit::runMessageLoopFor(400);
    EXPECT_EQ(shownSecond(window), shown) << "a stopped picture, not a black one";
    EXPECT_GE(shown, 5);
}

TEST(Projector, AClipOfAnotherShapeKeepsItsShape)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("projector-clips");
    const auto file = folder.getChildFile("four by three.mp4");
    const auto made = fixtures::runProgram({ffmpegProgram().getFullPathName(), "-hide_banner", "-loglevel", "error",
                                            "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=3",
                                            "-c:v", "libx264", "-pix_fmt", "yuv420p", file.getFullPathName()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    Rig rig;
    ASSERT_TRUE(rig.window->show(rig.loaded.deck, file, 0));
    rig.moveDeckTo(1.5);
    ASSERT_TRUE(
        testkit::runMessageLoopUntil([&] { return rig.window->video.getShownFrameSeconds() >= 1.5; }, frameWaitMs));
    testkit::runMessageLoopFor(100);
    const auto shot = paneltest::snapshot(*rig.window);
    // 4:3 on a 16:9 display: black bars left and right, the picture between them.
    const int bar = (shot.getWidth() - shot.getHeight() * 4 / 3) / 2;
    EXPECT_TRUE(paneltest::near(shot.getPixelAt(bar / 2, shot.getHeight() / 2), juce::Colours::black));
    EXPECT_TRUE(
        paneltest::near(shot.getPixelAt(shot.getWidth() - bar / 2, shot.getHeight() / 2), juce::Colours::black));
    EXPECT_FALSE(paneltest::near(shot.getPixelAt(bar + 40, shot.getHeight() / 4), juce::Colours::black, 20));
    paneltest::saveScreenshot(shot.rescaled(960, 540), "projector-four-by-three.png");
}

TEST(Projector, DisplaysOutOfRangeAreClampedAndClosingLeavesNoChildOrThread)
{
    testkit::ensureGuiEnvironment();
    const auto area = juce::Desktop::getInstance().getDisplays().displays[0].totalArea;
    const int threadsBefore = childThreads();
    for (int display : {-1, 5})
    {
        Rig rig;
        ASSERT_TRUE(rig.window->show(rig.loaded.deck, clip(), display));
        EXPECT_EQ(rig.window->getBounds(), area) << display;
        // Under ThreadSanitizer the picture cannot keep up with a playing deck and would be
        // corrected without end: closing is checked with a paused deck's decoder running.
        if (picturesKeepPace)
        {
            rig.startRendering();
            rig.loaded.deck.play();
        }
        ASSERT_TRUE(testkit::runMessageLoopUntil(
            [&] { return picturesKeepPace ? shownSecond(*rig.window) >= 1 : shownSecond(*rig.window) == 0; },
            frameWaitMs));
        EXPECT_EQ(ffmpegChildren(), 1);
        rig.render.reset();
        rig.window->closeButtonPressed();
        EXPECT_FALSE(rig.window->isVisible());
        EXPECT_EQ(ffmpegChildren(), 0) << "closing ends the child at once";
        rig.window.reset();
    }
    EXPECT_EQ(ffmpegChildren(), 0);
    EXPECT_TRUE(testkit::runMessageLoopUntil([&] { return childThreads() <= threadsBefore + 1; }, frameWaitMs))
        << childThreads() << " threads: no reader thread may stay (a deck's may linger a moment)";
}
} // namespace
} // namespace zorvan
