// The RTMP push through the real ffmpeg into an ffmpeg listening as the ingest server.
#include "engine/broadcast/RtmpStreamer.h"
#include "engine/formats/FfmpegProgram.h"
#include "engine/formats/VideoAudio.h"
#include "tests/broadcast/Peers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

using namespace zorvan;

namespace
{
// Distinctive enough that finding it in a log or a status can only mean that the key got past the
// masking.
constexpr const char* kKey = "sk-live-7f3a9c21e8";

// Polls every 50 ms until the push has ended. False means it was still running when the time was
// up.
bool waitUntilStopped(RtmpStreamer& streamer, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (streamer.isRunning())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep(50);
    }
    return true;
}

// Takes a condition instead of a fixed text, for statuses whose exact wording comes from ffmpeg.
bool waitForStatus(RtmpStreamer& streamer, const std::function<bool(const juce::String&)>& wanted, int timeoutMs)
{
    return testkit::waitUntil([&] { return wanted(streamer.getStatus()); }, timeoutMs);
}

bool waitForStatus(RtmpStreamer& streamer, const juce::String& wanted, int timeoutMs)
{
    return waitForStatus(
        streamer, [&](const juce::String& status) { return status == wanted; }, timeoutMs);
}

// The file takes the place of the local stream: ffmpeg's -i accepts a path as well as a URL, and a
// file of known length makes the push end by itself.
juce::File toneWav(const testkit::TempFolder& folder, double seconds)
{
    const auto file = folder.file("broadcast.wav");
    fixtures::writeWav(file, fixtures::tone(440.0, seconds, 48000.0), 48000.0);
    return file;
}
} // namespace

TEST(RtmpStreamerTargets, TheKeyIsNeverShown)
{
    // The last path segment is replaced and the server, port and application stay. Text without a
    // server to show, such as "/key-only", becomes plain "rtmp", so that nothing of a possible key
    // appears.
    const struct
    {
        const char* address;
        const char* shown;
    } cases[] = {
        {"rtmp://a.rtmp.youtube.com/live2/abcd-efgh-ijkl", "rtmp://a.rtmp.youtube.com/live2/<key>"},
        {"rtmps://live-api-s.facebook.com:443/rtmp/FB-123-0-Ab", "rtmps://live-api-s.facebook.com:443/rtmp/<key>"},
        {"rtmp", "rtmp"},
        {"/key-only", "rtmp"},
        {"", "rtmp"}};
    for (const auto& c : cases)
        EXPECT_EQ(RtmpStreamer::describeTarget(c.address), c.shown) << c.address;
}

TEST(RtmpStreamerTargets, FfmpegLinesAreMaskedBeforeTheyAreShown)
{
    const juce::String address = "rtmp://127.0.0.1:1935/live/" + juce::String(kKey);
    // The first three lines carry the configured address or its bare key. The fourth holds a
    // different address in capitals, so it has to be masked by its form alone, with the comma left
    // outside. The progress line has nothing to hide and must come through unchanged.
    const struct
    {
        juce::String line;
        juce::String expected;
    } cases[] = {
        {address + ": Connection refused", "rtmp://127.0.0.1:1935/live/<key>: Connection refused"},
        {"Output #0, flv, to '" + address + "':", "Output #0, flv, to 'rtmp://127.0.0.1:1935/live/<key>':"},
        {"[rtmp @ 0x55] Server error: stream " + juce::String(kKey) + " is busy",
         "[rtmp @ 0x55] Server error: stream <key> is busy"},
        {"Error opening RTMPS://Other.Host/App/OtherKey, retry", "Error opening RTMPS://Other.Host/App/<key>, retry"},
        {"frame=   30 fps= 15 q=23.0 size=     256kB", "frame=   30 fps= 15 q=23.0 size=     256kB"}};
    for (const auto& c : cases)
        EXPECT_EQ(RtmpStreamer::maskLine(c.line, address), c.expected) << c.line;
}

TEST(RtmpStreamerArguments, StillImageOrDarkFrameThenTheEncoderAndTheStream)
{
    testkit::TempFolder folder;
    RtmpStreamer::Options options;
    options.localStream = "http://127.0.0.1:8000/";
    options.rtmpAddress = "rtmp://host/app/key";
    // The path is set but no such file exists yet, which has to give the plain dark frame rather
    // than an input ffmpeg cannot open.
    options.stillImage = folder.file("missing.png");
    const RtmpStreamer::VideoEncoder encoder{"libx264", {"-preset", "veryfast", "-tune", "zerolatency"}, false};

    const auto dark = RtmpStreamer::argumentsFor(options, encoder);
    EXPECT_EQ(dark[0], ffmpegProgram().getFullPathName());
    // Drops the program's own path, which differs between machines, by cutting at the first space,
    // so that path must not contain one. In the expected text, -g 30 at 15 frames a second puts a
    // key frame at least every 2 s, and the 3000k buffer holds 2 s at 1500k.
    EXPECT_EQ(dark.joinIntoString(" ").fromFirstOccurrenceOf(" ", false, false),
              "-hide_banner -loglevel warning -stats -nostdin -f lavfi -i color=c=0x1a1a1a:s=1280x720:r=2 "
              "-i http://127.0.0.1:8000/ -c:v libx264 -preset veryfast -tune zerolatency -pix_fmt yuv420p -r 15 "
              "-g 30 -b:v 1500k -maxrate 1500k -bufsize 3000k -c:a aac -b:a 192k -ar 44100 -ac 2 -shortest "
              "-f flv rtmp://host/app/key");

    // The content is not a picture on purpose: building the arguments depends on the file being
    // there, not on what it holds.
    options.stillImage.replaceWithText("not really a picture");
    // Only the picture input is compared, cut out between "-nostdin" and the audio input.
    const auto still = RtmpStreamer::argumentsFor(options, encoder);
    EXPECT_EQ(still.joinIntoString(" ")
                  .fromFirstOccurrenceOf("-nostdin ", false, false)
                  .upToFirstOccurrenceOf(" -i http", false, false),
              "-loop 1 -framerate 2 -i " + options.stillImage.getFullPathName());
}

TEST(RtmpStreamer, ProbeFindsAWorkingEncoderOnceAndStartRefusesMissingInputs)
{
    testkit::LogCapture log;
    // The first call looks for an encoder that works and logs its name. Later calls hand back the
    // same object, which the equal addresses and the unchanged number of log lines show.
    const auto& encoder = RtmpStreamer::videoEncoder();
    ASSERT_TRUE(encoder.name.isNotEmpty()) << log.text();
    EXPECT_EQ(log.count("rtmp: video encoder is " + encoder.name), 1) << log.text();
    const auto linesAfterProbe = log.lines().size();
    EXPECT_EQ(&RtmpStreamer::videoEncoder(), &encoder);
    EXPECT_EQ(log.lines().size(), linesAfterProbe);

    RtmpStreamer streamer;
    RtmpStreamer::Options options;
    options.localStream = "http://127.0.0.1:1/";
    // Each refusal comes back as its reason in the returned text. One input is missing at a time,
    // so each message can be tied to its cause.
    EXPECT_EQ(streamer.start(options), "no RTMP address");
    options.rtmpAddress = "rtmp://127.0.0.1/live/key";
    options.localStream = {};
    EXPECT_EQ(streamer.start(options), "the local stream is not running");
    // A refused start leaves the status as it was, so the reason is found only in the return
    // value.
    EXPECT_EQ(streamer.getStatus(), "not streaming");
    EXPECT_FALSE(streamer.isRunning());

    // Stopping an idle streamer says nothing.
    log.clear();
    streamer.stop();
    EXPECT_EQ(streamer.getStatus(), "not streaming");
    EXPECT_TRUE(log.lines().isEmpty()) << log.text();
}

TEST(RtmpStreamer, PushReachesTheIngestAsH264AndAacAndTheKeyStaysSecret)
{
    testkit::TempFolder folder;
    testkit::LogCapture log;
    const int port = peers::freePort();
    const juce::String address = "rtmp://127.0.0.1:" + juce::String(port) + "/live/" + kKey;
    const auto recording = folder.file("ingest.flv");

    // The ingest copies both streams without encoding them again, so the recording shows the
    // codecs exactly as they were pushed.
    ToolProcess ingest;
    ASSERT_TRUE(ingest.start({fixtures::findOnPath("ffmpeg"), "-hide_banner", "-loglevel", "error", "-nostdin",
                              "-listen", "1", "-i", address, "-c", "copy", "-f", "flv", recording.getFullPathName()}));
    // The push connects as soon as it starts, so it would be refused if the ingest were not
    // listening yet.
    ASSERT_TRUE(peers::waitForListener(port, 20000));

    RtmpStreamer streamer;
    RtmpStreamer::Options options;
    options.localStream = toneWav(folder, 3.0).getFullPathName();
    options.rtmpAddress = address;
    // The returned text and the log line both describe the target with its key masked.
    const auto started = streamer.start(options);
    EXPECT_EQ(started, "streaming to rtmp://127.0.0.1:" + juce::String(port) + "/live/<key>");
    EXPECT_TRUE(streamer.isRunning());
    EXPECT_EQ(log.count("rtmp: streaming to rtmp://127.0.0.1:" + juce::String(port) + "/live/<key>"), 1);

    // Progress lines become the status while it runs.
    bool sawProgress = false;
    // The 3 s tone ends the push, and with it this loop. Progress has to be caught here, since the
    // status changes once ffmpeg has gone.
    while (streamer.isRunning())
    {
        sawProgress = sawProgress || streamer.getStatus().startsWith("frame=");
        juce::Thread::sleep(20);
    }
    // The ingest finishes its file only after the push has disconnected, so it must exit before
    // the recording is probed.
    ASSERT_TRUE(ingest.waitForExit(20000));
    EXPECT_TRUE(sawProgress);
    // The audio ended (-shortest), ffmpeg ended, and the last progress line gave way.
    EXPECT_TRUE(waitForStatus(streamer, "ffmpeg stopped", 5000)) << streamer.getStatus();

    const auto streams = peers::probeStreams(recording.getFullPathName());
    EXPECT_TRUE(streams.contains("codec_name=h264|codec_type=video")) << streams;
    EXPECT_TRUE(streams.contains("codec_name=aac|codec_type=audio|sample_rate=44100|channels=2")) << streams;

    streamer.stop();
    EXPECT_FALSE(log.text().contains(kKey)) << log.text();
    // Stopping a push that is already over must not log "rtmp: stopped", which is kept for pushes
    // that stop really cut short.
    EXPECT_FALSE(log.text().contains("rtmp: stopped")) << "it had ended by itself";
}

TEST(RtmpStreamer, RefusedConnectionLeavesItsLineAsTheStatusAndLogsItOnce)
{
    testkit::TempFolder folder;
    testkit::LogCapture log;
    // Nothing listens on this port, so the connection fails.
    const juce::String address = "rtmp://127.0.0.1:" + juce::String(peers::freePort()) + "/live/" + kKey;

    RtmpStreamer streamer;
    RtmpStreamer::Options options;
    options.localStream = toneWav(folder, 3.0).getFullPathName();
    options.rtmpAddress = address;
    // The result is not checked, because ffmpeg meets the refusal only after it has been launched.
    // The failure shows up later in the status.
    streamer.start(options);
    ASSERT_TRUE(waitUntilStopped(streamer, 20000));
    // The watcher sets the last error line as the status just after the process ends.
    waitForStatus(
        streamer,
        [](const juce::String& status) { return status != "not streaming" && !status.startsWith("streaming to"); },
        5000);

    const auto status = streamer.getStatus();
    // The last line may be the refusal itself or a more general error after it, depending on how
    // ffmpeg words it, so either is accepted.
    EXPECT_TRUE(status.containsIgnoreCase("refused") || status.containsIgnoreCase("error")) << status;
    EXPECT_FALSE(status.contains(kKey)) << status;
    // The status must be word for word the line that was logged, and logged just once even though
    // it is used in both places.
    EXPECT_EQ(log.count("rtmp: " + status), 1) << log.text();
    EXPECT_FALSE(log.text().contains(kKey)) << log.text();
}

TEST(RtmpStreamer, StoppingARunningPushKillsItAndSaysSo)
{
    testkit::TempFolder folder;
    testkit::LogCapture log;
    const int port = peers::freePort();
    const juce::String address = "rtmp://127.0.0.1:" + juce::String(port) + "/live/" + kKey;

    ToolProcess ingest;
    // This ingest discards what it receives, as the test only needs a peer that keeps the
    // connection open.
    ASSERT_TRUE(ingest.start({fixtures::findOnPath("ffmpeg"), "-hide_banner", "-loglevel", "error", "-nostdin",
                              "-listen", "1", "-i", address, "-c", "copy", "-f", "null", "-"}));

    // The push reads a live stream paced in real time, as the broadcast's own local stream
    // is: a file would be pushed many times faster than real time and could end on its own
    // before the test stops it.
    const int sourcePort = peers::freePort();
    const juce::String source = "http://127.0.0.1:" + juce::String(sourcePort) + "/live.mp3";
    ToolProcess paced;
    // "-re" makes ffmpeg read its input at normal speed, so the 30 s tone leaves ample time to see
    // progress and stop the push.
    ASSERT_TRUE(paced.start({fixtures::findOnPath("ffmpeg"), "-hide_banner", "-loglevel", "error", "-nostdin", "-re",
                             "-i", toneWav(folder, 30.0).getFullPathName(), "-c:a", "libmp3lame", "-b:a", "128k", "-f",
                             "mp3", "-listen", "1", source}));
    // Both ends must be listening before the push starts, because it connects to the source as
    // well as to the ingest.
    ASSERT_TRUE(peers::waitForListener(port, 20000));
    ASSERT_TRUE(peers::waitForListener(sourcePort, 20000));

    RtmpStreamer streamer;
    RtmpStreamer::Options options;
    options.localStream = source;
    options.rtmpAddress = address;
    streamer.start(options);
    // Running means pushing: its progress lines have begun.
    ASSERT_TRUE(waitForStatus(
        streamer, [](const juce::String& status) { return status.startsWith("frame="); }, 20000))
        << streamer.getStatus();
    // Progress was seen a moment ago, but the push must still be alive now, or the stop below
    // would be stopping nothing.
    ASSERT_TRUE(streamer.isRunning()) << streamer.getStatus();
    streamer.stop();
    EXPECT_FALSE(streamer.isRunning());
    // A push that was stopped goes back to "not streaming", unlike one that ended by itself, which
    // reads "ffmpeg stopped".
    EXPECT_EQ(streamer.getStatus(), "not streaming");
    EXPECT_EQ(log.count("rtmp: stopped"), 1);
    ingest.kill();
    paced.kill();
}

// Runs only in a copy of this program that has no ffmpeg beside it (see below).
TEST(WithoutFfmpeg, StreamerAndVideoSoundtracksSayWhy)
{
    // In a normal run ffmpeg is there and this test skips itself. It does its work when the last
    // test in this file starts a lone copy of the program.
    if (ffmpegProgram().existsAsFile())
        GTEST_SKIP() << "ffmpeg is beside this copy";

    testkit::TempFolder folder;
    testkit::LogCapture log;
    EXPECT_FALSE(RtmpStreamer::isAvailable());
    // An empty name is how videoEncoder says that there is no usable encoder.
    EXPECT_TRUE(RtmpStreamer::videoEncoder().name.isEmpty());
    EXPECT_TRUE(log.contains("rtmp: no ffmpeg, so no video encoder"));

    RtmpStreamer streamer;
    RtmpStreamer::Options options;
    // Both inputs are filled in, so the missing ffmpeg is the only reason left for start to
    // refuse.
    options.localStream = "http://127.0.0.1:8000/";
    options.rtmpAddress = "rtmp://127.0.0.1/live/key";
    EXPECT_EQ(streamer.start(options), "no ffmpeg beside the application - RTMP is unavailable in this build");
    EXPECT_EQ(streamer.getStatus(), "not streaming");

    const auto video = folder.file("clip.mp4");
    // The file has to exist, so that the error cannot be the one for a missing file.
    video.replaceWithText("anything");
    juce::String error;
    EXPECT_EQ(VideoAudio::extract(video, error), juce::File());
    EXPECT_EQ(error, "this build has no ffmpeg, so video files cannot be loaded");
}

TEST(RtmpStreamer, ACopyOfTheProgramWithoutFfmpegBesideItRefusesPolitely)
{
    testkit::TempFolder folder;
    // ffmpeg is looked for beside the running program, so copying just the executable into an
    // empty folder gives a copy that has none.
    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    const auto copy = folder.file(self.getFileName());
    ASSERT_TRUE(self.copyFileTo(copy));
    ASSERT_TRUE(copy.setExecutePermission(true));
    const auto result = fixtures::runProgram({copy.getFullPathName(), "--gtest_filter=WithoutFfmpeg.*"}, 60000);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // An exit code of 0 is not enough, since googletest also returns it when a test is skipped or
    // the filter matches nothing. The output must show one test passed and none skipped.
    EXPECT_TRUE(result.output.contains("[  PASSED  ] 1 test")) << result.output;
    EXPECT_FALSE(result.output.contains("SKIPPED")) << result.output;
}
