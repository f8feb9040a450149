/*
 * Tests an RTMP push end to end on this machine. runRtmpTest starts ffmpeg as a listener on a free
 * loopback port, has pushTo stream a tone to it through a BroadcastServer, then runs ffmpeg again
 * over the recorded file and searches the printed text for the codecs. The order matters: the
 * listener must be up before the push begins, and must have ended before its recording is probed.
 * A missing ffmpeg or a listener that does not start ends the test early, while later troubles
 * show up in the checks at the end.
 */
#include "app/resources/StreamCard.h"
#include "app/selftest/CheckReport.h"
#include "app/selftest/ConnectionSelfTests.h"
#include "app/selftest/SelfTestTools.h"
#include "engine/broadcast/BroadcastServer.h"
#include "engine/broadcast/RtmpStreamer.h"
#include "engine/foundation/DataFolders.h"

#include <cmath>

// The broadcast server pushes to ffmpeg running as a local RTMP listener, and the test
// looks at what arrived: H.264 video beside AAC audio, as the ingest services demand,
// and a stream key that no status line shows. The listener takes a free port chosen
// by the system, so that a busy fixed port cannot fail the test.
namespace zorvan
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int listenerStartMs = 1500;
// Bounds the feeding loop when the destination never goes live or the listener never ends.
constexpr int pushDeadlineMs = 30000;
constexpr int listenerExitMs = 5000;
constexpr int probeTimeoutMs = 30000;
constexpr juce::int64 smallestCapture = 4097;
const char* const testStreamKey = "wexbarn";

// The port goes into the host and the key into the password, apart from the mount. The listener's
// address is built from the same port, "/live/" and key, so a change to one side must be made on
// the other.
BroadcastServer::Destination rtmpStation(int listenerPort)
{
    BroadcastServer::Destination station;
    station.enabled = true;
    station.label = "rtmp test";
    station.type = BroadcastServer::DestinationType::rtmp;
    station.host = "127.0.0.1:" + juce::String(listenerPort);
    station.mount = "/live";
    station.password = testStreamKey;
    station.tls = false;
    return station;
}

// The defaults describe a push that never got going; pushTo fills them in before its server goes
// out of scope.
struct Push
{
    bool started = false;
    bool wasLive = false;
    juce::String status;
};

// Feeds a 440 Hz tone until the destination has been live and the listener, which
// records six seconds and then ends, has finished.
Push pushTo(int listenerPort, ToolProcess& listener, juce::MemoryBlock& listenerOutput)
{
    Push push;
    BroadcastServer server;
    push.started = server.start(sampleRate, 2, 0);
    const auto card = ensureStreamCard();
    if (card.existsAsFile())
        server.setVideoCard(card);
    server.setDestinations({rtmpStation(listenerPort)});
    server.setLive(0, true);

    float left[blockSize], right[blockSize];
    const float* channels[2] = {left, right};
    // One sample advances the phase by 2 * pi * 440 / 48000, about 0.0576 radians. The phase
    // carries on from block to block, so the tone has no jump at the joins.
    const double step = juce::MathConstants<double>::twoPi * 440.0 / sampleRate;
    double phase = 0.0;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)pushDeadlineMs;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        for (int k = 0; k < blockSize; ++k)
        {
            left[k] = right[k] = (float)(0.25 * std::sin(phase));
            phase += step;
        }
        server.write(channels, 2, blockSize);
        // Latched, because the destination need not still be live once the listener has finished.
        push.wasLive = push.wasLive || server.isLive(0);
        listener.readAvailable(listenerOutput);
        // Both conditions are needed: a listener that ends before the destination was ever live
        // does not stop the loop, which then runs to the deadline.
        if (push.wasLive && !listener.isRunning())
            break;
        // A block holds 512 / 48000 s, about 10.7 ms of sound, so this pause feeds the server at
        // roughly real time.
        juce::Thread::sleep(10);
    }

    // Read before the stops below, so that it describes the push and not a server already shut
    // down.
    push.status = server.getDestinationStatus(0);
    server.stopAllLive();
    server.stop();
    return push;
}
} // namespace

void runRtmpTest()
{
    selftest::CheckReport tally("RTMP", "RTMP");

    const auto tool = RtmpStreamer::toolFile();
    if (!tool.existsAsFile())
    {
        tally.fail("no ffmpeg beside the application");
        tally.finish();
        return;
    }

    dataDirectory().createDirectory();
    const auto capture = dataDirectory().getChildFile("rtmp-test.flv");
    capture.deleteFile();

    const int port = selftest::freeLoopbackPort();
    ToolProcess listener;
    // Port 0 means that none was found, and the listener is then not started. "-t 6" ends the
    // recording by itself, and "-c copy" stores the streams as they came, so the codecs found
    // later are the ones that were sent.
    if (port == 0 ||
        !listener.start({tool.getFullPathName(), "-hide_banner", "-loglevel", "warning", "-nostdin", "-y", "-listen",
                         "1", "-i", "rtmp://127.0.0.1:" + juce::String(port) + "/live/" + testStreamKey, "-t", "6",
                         "-c", "copy", capture.getFullPathName()}))
    {
        tally.fail("could not start the test RTMP server");
        tally.finish();
        return;
    }

    juce::MemoryBlock listenerOutput;
    juce::Thread::sleep(listenerStartMs);

    const auto push = pushTo(port, listener, listenerOutput);
    selftest::waitForTool(listener, listenerExitMs, listenerOutput);

    juce::String probe;
    int probeExit = 0;
    // No "-loglevel" here, unlike the listener: ffmpeg prints its stream list at the default
    // level, and the codec checks below search for it.
    selftest::runTool(
        {tool.getFullPathName(), "-hide_banner", "-nostdin", "-i", capture.getFullPathName(), "-f", "null", "-"},
        probeTimeoutMs, probe, probeExit);

    const auto received = capture.existsAsFile() ? capture.getSize() : (juce::int64)0;
    tally.check(push.started, "the local PCM stream starts");
    tally.check(push.wasLive, "the RTMP destination reports itself live");
    tally.check(capture.existsAsFile(), "the server received a connection");
    tally.check(received >= smallestCapture, "and audio and video arrived");
    tally.check(probe.containsIgnoreCase("Video: h264"),
                "the stream carries H.264 video - YouTube refuses audio alone");
    tally.check(probe.containsIgnoreCase("Audio: aac"), "and AAC audio beside it");
    // Two halves: the status of the real push must not contain the key, and describeTarget must
    // show a placeholder for the last part of an address.
    tally.check(!push.status.contains(testStreamKey) &&
                    RtmpStreamer::describeTarget("rtmp://host/live/trunolife").contains("<key>"),
                "the stream key appears in no status line");

    juce::Logger::writeToLog("  received " + juce::String(received) + " bytes; " + "status: " + push.status);
    capture.deleteFile();
    tally.finish();
}
} // namespace zorvan
