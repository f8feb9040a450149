// Stations going live from a running broadcast server: Debian's icecast2 (source and
// Shoutcast v1 ports), stunnel4 in front of it for TLS, an ffmpeg RTMP ingest, and a
// scripted server for the answers a real one rarely gives.
#include "engine/broadcast/BroadcastServer.h"
#include "tests/broadcast/Peers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace zorvan;
using Destination = BroadcastServer::Destination;
using Type = BroadcastServer::DestinationType;

namespace
{
// Has to be the password the icecast peer accepts. It is also what the tests search the log for,
// and part of the expected Authorization line.
const juce::String kSourcePassword = "hackme-source";
constexpr double kToneHz = 440.0;

// Polls every 20 ms on the calling thread. The condition is tested before the clock, so one that
// already holds succeeds even with a timeout of zero, and one that turns true during the last
// sleep still counts.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep(20);
    }
    return true;
}

// Plays the part of the audio thread: a steady 440 Hz tone in 10 ms blocks.
class ToneFeeder
{
public:
    explicit ToneFeeder(BroadcastServer& server) : server(server), thread([this] { run(); }) {}
    // Joining guarantees that no write reaches the server once the feeder is gone. The flag is
    // looked at once per block, so this takes about 10 ms.
    ~ToneFeeder()
    {
        stopping = true;
        thread.join();
    }

private:
    void run()
    {
        constexpr int frames = 480;
        std::vector<float> left(frames), right(frames);
        const float* channels[] = {left.data(), right.data()};
        double phase = 0.0;
        // Each block is due 10 ms after the previous due time, not after the previous write, so
        // small delays do not add up; a late block is followed at once by the next.
        auto next = juce::Time::getMillisecondCounterHiRes();
        while (!stopping)
        {
            for (int i = 0; i < frames; ++i)
            {
                left[(size_t)i] = right[(size_t)i] = 0.5f * (float)std::sin(phase);
                // The phase runs on across blocks, at about 0.0576 radians per sample (2 pi times
                // 440 / 48000). Starting each block at zero could put a click at the joins and
                // disturb the measured frequency.
                phase += 2.0 * juce::MathConstants<double>::pi * kToneHz / 48000.0;
            }
            server.write(channels, 2, frames);
            next += 10.0;
            const auto wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                juce::Thread::sleep((int)wait);
        }
    }

    BroadcastServer& server;
    std::atomic<bool> stopping{false};
    // Declared last because members are initialised in this order: run() uses the server reference
    // and the flag as soon as the thread starts.
    std::thread thread;
};

// An enabled record ready to go live; tests change single fields afterwards. For RTMP the password
// carries the stream key.
Destination station(Type type, const juce::String& host, int port, const juce::String& mount,
                    const juce::String& password = kSourcePassword)
{
    Destination d;
    d.enabled = true;
    d.type = type;
    d.host = host;
    d.port = port;
    d.mount = mount;
    d.password = password;
    // A new record has TLS on, which the plain icecast port would not understand.
    d.tls = false;
    return d;
}

// The tone as a listener hears it from the server: a few seconds decoded to WAV.
double frequencyHeardAt(const juce::String& url, const juce::File& wav)
{
    const auto result = fixtures::runProgram(
        {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-t", "3", "-i", url, wav.getFullPathName()},
        30000);
    juce::AudioBuffer<float> audio;
    double rate = 0;
    // A failed or unreadable recording counts as 0 Hz, far enough from the tone to fail the
    // caller's check.
    if (result.exitCode != 0 || !fixtures::readAudio(wav, audio, rate))
        return 0.0;
    // Measures the middle half only, keeping the start and end of the recording out. Of 144000
    // samples, for example, it skips 36000 and uses the next 72000.
    const int quarter = audio.getNumSamples() / 4;
    return testkit::measureFrequency(audio.getReadPointer(0) + quarter, 2 * quarter, rate);
}

// One icecast serves the whole suite, while each test gets its own broadcast server, tone and log.
// Tests therefore use different mount names, so that a mount from an earlier test cannot get in
// the way.
class DestinationsLive : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { icecast = new peers::Icecast(); }
    static void TearDownTestSuite() { delete icecast; }

    void SetUp() override
    {
        ASSERT_TRUE(icecast->isUp()) << icecast->errorLog();
        // Rate and channel count have to agree with ToneFeeder, which writes 480 stereo frames
        // every 10 ms.
        ASSERT_TRUE(server.start(48000.0, 2, 0));
        feeder = std::make_unique<ToneFeeder>(server);
    }
    void TearDown() override
    {
        // The feeder goes first so that nothing writes into the server while it stops.
        feeder.reset();
        server.stop();
    }

    // Compares only the beginning, since the rest of a status can hold ports, error texts or
    // progress that vary between runs.
    bool waitForStatus(int index, const juce::String& prefix, int timeoutMs = 20000)
    {
        return waitUntil([&] { return server.getDestinationStatus(index).startsWith(prefix); }, timeoutMs);
    }

    static peers::Icecast* icecast;
    // The order matters on destruction, which runs backwards: the feeder goes before the server it
    // writes to, and the log outlives both, so late lines are still captured.
    testkit::LogCapture log;
    BroadcastServer server;
    std::unique_ptr<ToneFeeder> feeder;
};

peers::Icecast* DestinationsLive::icecast = nullptr;
} // namespace

TEST_F(DestinationsLive, IcecastStationGoesLiveAndItsMountPlaysTheTone)
{
    const int port = icecast->port();
    // The mount is given without its slash; status, log and listening address must all show
    // exactly one.
    server.setDestinations({station(Type::icecast, "127.0.0.1", port, "live.mp3")});
    EXPECT_TRUE(server.anyConfigured());
    // setLive only records the wish. The wanted count changes at once, while the connection is
    // made in the background and has to be waited for.
    server.setLive(0, true);
    EXPECT_EQ(server.getWantedCount(), 1);

    ASSERT_TRUE(waitUntil([&] { return server.isLive(0); }, 20000)) << server.getDestinationStatus(0);
    EXPECT_EQ(server.getDestinationStatus(0), "icecast - connected to 127.0.0.1:" + juce::String(port) + "/live.mp3");
    EXPECT_EQ(server.getLiveCount(), 1);
    EXPECT_EQ(log.count("broadcast: 127.0.0.1/live.mp3 socket up - 127.0.0.1:" + juce::String(port) + " (plaintext)"),
              1);
    EXPECT_EQ(log.count("broadcast: 127.0.0.1/live.mp3 said - HTTP/1.0 200 OK"), 1) << log.text();
    // The sender marks the station live, then logs it.
    EXPECT_TRUE(waitUntil([&] { return log.count("broadcast: 127.0.0.1/live.mp3 live") > 0; }, 5000));
    // The wait above accepts one line or more; this makes sure it was logged once.
    EXPECT_EQ(log.count("broadcast: 127.0.0.1/live.mp3 live"), 1);

    testkit::TempFolder folder;
    const auto url = "http://127.0.0.1:" + juce::String(port) + "/live.mp3";
    // Checked from the listener's side: icecast itself must hand out an MP3 stream, and the
    // decoded sound must be the 440 Hz that was fed in, within 2 Hz.
    EXPECT_TRUE(peers::probeStreams(url).contains("codec_name=mp3|codec_type=audio")) << peers::probeStreams(url);
    EXPECT_NEAR(frequencyHeardAt(url, folder.file("heard.wav")), kToneHz, 2.0);

    // Switching off is asynchronous too, so the status is awaited before the other state is
    // checked.
    server.setLive(0, false);
    ASSERT_TRUE(waitForStatus(0, "not connected"));
    EXPECT_FALSE(server.isLive(0));
    EXPECT_EQ(server.getWantedCount(), 0);
    EXPECT_EQ(log.count("broadcast: 127.0.0.1/live.mp3 - not connected"), 1) << log.text();
    EXPECT_FALSE(log.text().contains(kSourcePassword));
}

TEST_F(DestinationsLive, WrongPasswordAndTakenMountAreRefusedWithTheServersStatusLine)
{
    const int port = icecast->port();
    // Stations 0 and 1 want the same mount; station 2 has a mount of its own but the wrong
    // password. That gives two different refusals, 403 for the taken mount and 401 for the
    // password.
    server.setDestinations({station(Type::icecast, "127.0.0.1", port, "/taken.mp3"),
                            station(Type::icecast, "127.0.0.1", port, "/taken.mp3"),
                            station(Type::icecast, "127.0.0.1", port, "/other.mp3", "wrong-password")});
    server.setLive(0, true);
    // Station 0 must hold the mount before station 1 tries, otherwise either of them could win it.
    ASSERT_TRUE(waitUntil([&] { return server.isLive(0); }, 20000)) << server.getDestinationStatus(0);
    server.setLive(1, true);
    server.setLive(2, true);

    ASSERT_TRUE(waitForStatus(1, "refused: ")) << server.getDestinationStatus(1);
    EXPECT_TRUE(server.getDestinationStatus(1).startsWith("refused: HTTP/1.0 403")) << server.getDestinationStatus(1);
    ASSERT_TRUE(waitForStatus(2, "refused: ")) << server.getDestinationStatus(2);
    EXPECT_TRUE(server.getDestinationStatus(2).startsWith("refused: HTTP/1.0 401")) << server.getDestinationStatus(2);
    EXPECT_FALSE(server.isLive(1));
    EXPECT_FALSE(server.isLive(2));
    EXPECT_TRUE(server.isLive(0));

    // A refused station stays wanted and is tried again once the 5-second gate opens,
    // not before.
    const auto firstRefusal = juce::Time::getMillisecondCounter();
    // Every attempt that reaches the server logs one such line, so the count gives the number of
    // tries for this mount.
    const auto attempts = [&] { return log.count("broadcast: 127.0.0.1/other.mp3 socket up"); };
    ASSERT_EQ(attempts(), 1);
    ASSERT_TRUE(waitUntil([&] { return attempts() == 2; }, 12000));
    // The bound is below 5 seconds because the clock starts when the test notices the refusal,
    // some time after the attempt itself.
    EXPECT_GE(juce::Time::getMillisecondCounter() - firstRefusal, 4000u);
    // Being refused does not clear the wish: both refused stations still count next to the live
    // one.
    EXPECT_EQ(server.getWantedCount(), 3);
}

TEST_F(DestinationsLive, ShoutcastSourceUsesTheNextPortAndFeedsItsMount)
{
    const int port = icecast->port();
    // This mount must have no effect. The source connects to the configured port plus one, and
    // listeners find the stream at /shout.mp3 on the configured port itself.
    server.setDestinations({station(Type::shoutcast, "127.0.0.1", port, "ignored")});
    server.setLive(0, true);
    ASSERT_TRUE(waitUntil([&] { return server.isLive(0); }, 20000)) << server.getDestinationStatus(0);
    EXPECT_EQ(server.getDestinationStatus(0), "shoutcast - connected to 127.0.0.1:" + juce::String(port + 1));

    testkit::TempFolder folder;
    const auto url = "http://127.0.0.1:" + juce::String(port) + "/shout.mp3";
    EXPECT_TRUE(peers::probeStreams(url).contains("codec_name=mp3|codec_type=audio")) << peers::probeStreams(url);
    EXPECT_NEAR(frequencyHeardAt(url, folder.file("heard.wav")), kToneHz, 2.0);
}

TEST_F(DestinationsLive, TlsStationsAreCheckedUnlessTheUserSaysOtherwise)
{
    peers::TestCertificates certificates;
    ASSERT_TRUE(certificates.isReady()) << certificates.failure;
    // The tunnel takes TLS on its own port and passes the plain stream on to icecast.
    peers::Stunnel tunnel(certificates.signedCert(), certificates.signedKey(), icecast->port());
    ASSERT_TRUE(tunnel.isUp());

    // The two stations differ only in mount and in verify, so the different outcomes below come
    // from certificate checking alone.
    auto checked = station(Type::icecast, "localhost", tunnel.port(), "/checked.mp3");
    checked.tls = true;
    auto unchecked = station(Type::icecast, "localhost", tunnel.port(), "/unchecked.mp3");
    unchecked.tls = true;
    unchecked.verify = false;
    server.setDestinations({checked, unchecked});
    EXPECT_EQ(server.goLiveEverywhere(), 2);

    ASSERT_TRUE(waitUntil([&] { return server.isLive(1); }, 20000)) << server.getDestinationStatus(1);
    EXPECT_EQ(server.getDestinationStatus(1),
              "icecast - connected to localhost:" + juce::String(tunnel.port()) + "/unchecked.mp3");
    // Both stations share the host name, so a count of one also shows that the checked station did
    // not log this warning.
    EXPECT_EQ(log.count("tls: certificate checking is OFF for localhost - the password is only as safe as the network"),
              1);
    EXPECT_TRUE(log.text().contains("UNVERIFIED)")) << log.text();

    // The test CA is not among the system's roots.
    ASSERT_TRUE(waitForStatus(0, "the server's certificate was rejected: ")) << server.getDestinationStatus(0);
    EXPECT_FALSE(server.isLive(0));

    // Listens on icecast's plain port, past the tunnel, to show that the audio really arrived
    // there.
    const auto url = "http://127.0.0.1:" + juce::String(icecast->port()) + "/unchecked.mp3";
    EXPECT_TRUE(peers::probeStreams(url).contains("codec_name=mp3")) << peers::probeStreams(url);
}

TEST_F(DestinationsLive, StoppingTheServerClosesLiveStationsAndKeepsThemWanted)
{
    // The second station is never switched on. It is there to show that stopping logs a line only
    // for a station that was live.
    server.setDestinations({station(Type::icecast, "127.0.0.1", icecast->port(), "/stop.mp3"),
                            station(Type::icecast, "127.0.0.1", icecast->port(), "/idle.mp3")});
    server.setLive(0, true);
    ASSERT_TRUE(waitUntil([&] { return server.isLive(0); }, 20000)) << server.getDestinationStatus(0);

    feeder.reset();
    server.stop();
    EXPECT_EQ(log.count("broadcast: 127.0.0.1/stop.mp3 - stopped"), 1) << log.text();
    EXPECT_EQ(log.count("/idle.mp3 - "), 0) << log.text();
    EXPECT_EQ(server.getDestinationStatus(0), "stopped");
    EXPECT_FALSE(server.isLive(0));
    // Stopping the server ends the connection but not the wish, which is what brings the station
    // back after the next start without another setLive.
    EXPECT_EQ(server.getWantedCount(), 1);
    EXPECT_FALSE(server.anyDestinationBusy() && server.getWantedCount() == 0);

    // Starting again brings the same station back by itself.
    ASSERT_TRUE(server.start(48000.0, 2, 0));
    feeder = std::make_unique<ToneFeeder>(server);
    EXPECT_TRUE(waitUntil([&] { return server.isLive(0); }, 20000)) << server.getDestinationStatus(0);
}

TEST_F(DestinationsLive, GoLiveEverywhereTakesOnlyEnabledStationsWithAHost)
{
    // One station is disabled but has a host, the next is enabled but has none, so each lacks
    // exactly one of the two conditions and only the third is taken.
    auto off = station(Type::icecast, "127.0.0.1", 1, "/a.mp3");
    off.enabled = false;
    auto noHost = station(Type::icecast, "", 1, "/b.mp3");
    server.setDestinations({off, noHost, station(Type::icecast, "127.0.0.1", icecast->port(), "/c.mp3")});
    EXPECT_EQ(server.goLiveEverywhere(), 1);
    EXPECT_EQ(server.getWantedCount(), 1);
    EXPECT_EQ(server.getDestinationStatus(0), "not connected");
    // The connection may already be under way, so the exact text is left open.
    EXPECT_EQ(server.getDestinationStatus(2).isNotEmpty(), true);
    // An index past the three stations is harmless: the status is empty and the station is not
    // live.
    EXPECT_EQ(server.getDestinationStatus(7), "");
    EXPECT_FALSE(server.isLive(7));

    server.setLive(9, true); // beyond the list: ignored
    EXPECT_EQ(server.getWantedCount(), 1);
    // The wishes are withdrawn at once, without waiting for connections to close.
    server.stopAllLive();
    EXPECT_EQ(server.getWantedCount(), 0);
}

TEST_F(DestinationsLive, RtmpStationPushesVideoAndAudioWithoutShowingItsKey)
{
    testkit::TempFolder folder;
    // Used as the station's password. It must reach the ingest as the last part of the address yet
    // appear in the log only as a placeholder.
    const juce::String key = "live_8842_Zx7QpLmN";
    const int ingestPort = peers::freePort();
    const auto recording = folder.file("ingest.flv");
    ToolProcess ingest;
    // ffmpeg plays the receiving server here. It copies the streams without encoding them again,
    // so the codecs in the recording are the ones that were sent.
    ASSERT_TRUE(ingest.start({fixtures::findOnPath("ffmpeg"), "-hide_banner", "-loglevel", "error", "-nostdin",
                              "-listen", "1", "-i", "rtmp://127.0.0.1:" + juce::String(ingestPort) + "/live/" + key,
                              "-c", "copy", "-f", "flv", recording.getFullPathName()}));
    // The ingest is given time to open its port before the station connects.
    juce::Thread::sleep(1500);

    auto push = station(Type::rtmp, "127.0.0.1", ingestPort, "live", key);
    server.setDestinations({push});
    server.setLive(0, true);
    ASSERT_TRUE(waitUntil([&] { return server.isLive(0); }, 60000)) << server.getDestinationStatus(0);
    const auto masked = "rtmp://127.0.0.1:" + juce::String(ingestPort) + "/live/<key>";
    EXPECT_TRUE(log.waitFor("rtmp: streaming to " + masked, 5000)) << log.text();
    // Once streaming, the status turns into running progress text, so only its beginning can be
    // compared.
    EXPECT_TRUE(waitForStatus(0, "frame=", 20000)) << server.getDestinationStatus(0);
    juce::Thread::sleep(3000);

    server.setLive(0, false);
    ASSERT_TRUE(waitForStatus(0, "not connected"));
    // The ingest should end by itself when the push stops. Waiting for that lets it finish the
    // file before it is probed; kill covers the case where it did not end.
    EXPECT_TRUE(ingest.waitForExit(20000));
    ingest.kill();

    const auto streams = peers::probeStreams(recording.getFullPathName());
    EXPECT_TRUE(streams.contains("codec_name=h264|codec_type=video")) << streams;
    EXPECT_TRUE(streams.contains("codec_name=aac|codec_type=audio")) << streams;
    EXPECT_FALSE(log.text().contains(key)) << log.text();
}

namespace
{
// A source server that answers what the test tells it to, keeps what it was sent, and
// may hang up a while after answering. It takes one connection after another.
class ScriptedServer
{
public:
    // A negative hangUpAfterMs means the server does not hang up of its own accord; an empty
    // answer makes it read without replying.
    explicit ScriptedServer(juce::String answer, int hangUpAfterMs = -1)
        : answer(std::move(answer)), hangUpAfterMs(hangUpAfterMs)
    {
        // Port 0 lets the system pick a free one. The socket is bound here, before the thread
        // starts, so port() is valid as soon as the constructor returns and the thread has
        // something to accept on.
        listener.createListener(0, "127.0.0.1");
        thread = std::thread([this] { run(); });
    }
    ~ScriptedServer()
    {
        // The order is needed: the flag ends a running serve() within about 50 ms, closing the
        // listener releases a thread waiting for a connection, and only then can join() return.
        stopping = true;
        listener.close();
        thread.join();
    }
    int port() const { return listener.getBoundPort(); }

    // The first request received.
    juce::String request() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return firstRequest;
    }

    // When each connection was accepted, retries included and whether or not it sent anything. A
    // copy is returned, because the server thread may add to the list at any moment.
    std::vector<juce::uint32> connectionTimes() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return connected;
    }

private:
    // Clients are served strictly one at a time; the next is accepted when serve() returns. A null
    // client means the listener was closed, which ends the thread.
    void run()
    {
        while (!stopping)
        {
            std::unique_ptr<juce::StreamingSocket> client(listener.waitForNextConnection());
            if (client == nullptr)
                return;
            {
                // The lock is released before serve(), which can last as long as the connection;
                // otherwise the test could not read the times meanwhile.
                const std::lock_guard<std::mutex> guard(lock);
                connected.push_back(juce::Time::getMillisecondCounter());
            }
            serve(*client);
        }
    }

    void serve(juce::StreamingSocket& client)
    {
        juce::String received;
        // Zero stands for not answered yet.
        juce::uint32 answeredAt = 0;
        while (!stopping)
        {
            // Returning is what hangs up, since run() then destroys the socket. It is checked once
            // per pass, so the hang-up can come a little after the set time.
            if (answeredAt != 0 && hangUpAfterMs >= 0 &&
                juce::Time::getMillisecondCounter() - answeredAt >= (juce::uint32)hangUpAfterMs)
                return;
            // The short wait keeps the loop turning when the client is quiet, so the flag and the
            // hang-up time are still noticed.
            if (client.waitUntilReady(true, 50) == 1)
            {
                char buffer[4096];
                const int got = client.read(buffer, sizeof(buffer), false);
                if (got <= 0)
                    return;
                received << juce::String::fromUTF8(buffer, got);
            }
            // The header can arrive in pieces, so the blank line is looked for in everything
            // received so far. The answer goes out once; later audio is read and not answered.
            if (answeredAt == 0 && received.contains("\r\n\r\n"))
            {
                answeredAt = juce::Time::getMillisecondCounter();
                {
                    const std::lock_guard<std::mutex> guard(lock);
                    // Kept from the first connection only, so a retry cannot replace what the test
                    // is about to inspect.
                    if (firstRequest.isEmpty())
                        firstRequest = received.upToFirstOccurrenceOf("\r\n\r\n", true, false);
                }
                if (answer.isNotEmpty())
                    client.write(answer.toRawUTF8(), (int)answer.getNumBytesAsUTF8());
            }
        }
    }

    juce::StreamingSocket listener;
    const juce::String answer;
    const int hangUpAfterMs;
    // Guards firstRequest and connected, which the server thread writes and the test reads;
    // mutable so that the const readers can take it.
    mutable std::mutex lock;
    juce::String firstRequest;
    std::vector<juce::uint32> connected;
    std::atomic<bool> stopping{false};
    std::thread thread;
};
} // namespace

TEST_F(DestinationsLive, StatusCodeDecidesAndHeaderTextsCannotAddLines)
{
    // The body contains 200 on purpose: only the code in the status line may decide, not a number
    // found elsewhere in the reply.
    ScriptedServer refusing("HTTP/1.0 403 Forbidden\r\nContent-Type: text/plain\r\n\r\nsee error 200\r\n");
    ScriptedServer silent({});
    // Line breaks are put into the mount and the texts. They must be removed and the rest kept, so
    // the mount becomes /evil.mp3 and the description twolines.
    auto tricky = station(Type::icecast, "127.0.0.1", refusing.port(), "/ev\r\nil.mp3");
    tricky.name = "Night\r\nX-Injected: name";
    tricky.genre = "House\nX-Injected: genre";
    tricky.url = "http://example.org\r\n";
    tricky.description = "two\r\nlines";
    tricky.user = "dj";
    auto quiet = station(Type::icecast, "127.0.0.1", silent.port(), "/quiet.mp3");
    server.setDestinations({tricky, quiet});
    server.setLive(0, true);
    server.setLive(1, true);

    ASSERT_TRUE(waitForStatus(0, "refused: ")) << server.getDestinationStatus(0);
    // Just the status line is shown, without the header and body that followed it.
    EXPECT_EQ(server.getDestinationStatus(0), "refused: HTTP/1.0 403 Forbidden");

    const auto lines = juce::StringArray::fromLines(refusing.request());
    EXPECT_EQ(lines[0], "SOURCE /evil.mp3 ICE/1.0");
    EXPECT_EQ(lines[1], "Authorization: Basic " + juce::Base64::toBase64("dj:" + kSourcePassword));
    EXPECT_TRUE(lines.contains("ice-name: NightX-Injected: name")) << refusing.request();
    EXPECT_TRUE(lines.contains("ice-genre: HouseX-Injected: genre")) << refusing.request();
    EXPECT_TRUE(lines.contains("ice-url: http://example.org")) << refusing.request();
    EXPECT_TRUE(lines.contains("ice-description: twolines")) << refusing.request();
    EXPECT_TRUE(lines.contains("ice-audio-info: bitrate=192;channels=2;samplerate=48000")) << refusing.request();
    // The added text may remain inside a value, as in ice-name above, but must not begin a header
    // line of its own.
    for (const auto& line : lines)
        EXPECT_FALSE(line.startsWith("X-Injected")) << line;

    // A server that says nothing within 2 s is taken as having accepted.
    const auto started = juce::Time::getMillisecondCounter();
    ASSERT_TRUE(waitUntil([&] { return server.isLive(1); }, 20000)) << server.getDestinationStatus(1);
    // Both stations were switched on before the refusal was awaited, so part of the 2 seconds may
    // be over when this clock starts; hence the lower bound of 1500 ms.
    EXPECT_GE(juce::Time::getMillisecondCounter() - started, 1500u);
    EXPECT_EQ(log.count("broadcast: 127.0.0.1/quiet.mp3 said"), 0);
}

TEST_F(DestinationsLive, DroppedStationIsRetriedWhenTheFiveSecondGateOpens)
{
    // Accepts the source, then hangs up about half a second later, so the station breaks while
    // sending and is not refused.
    ScriptedServer flaky("HTTP/1.0 200 OK\r\n\r\n", 500);
    server.setDestinations({station(Type::icecast, "127.0.0.1", flaky.port(), "/flaky.mp3")});
    server.setLive(0, true);

    ASSERT_TRUE(waitForStatus(0, "the connection broke while sending - ", 20000)) << server.getDestinationStatus(0);
    EXPECT_TRUE(server.getDestinationStatus(0).endsWith(" - retrying")) << server.getDestinationStatus(0);
    EXPECT_EQ(log.count("broadcast: 127.0.0.1/flaky.mp3 - the connection broke while sending - "), 1) << log.text();
    EXPECT_EQ(server.getWantedCount(), 1);

    ASSERT_TRUE(waitUntil([&] { return flaky.connectionTimes().size() >= 2; }, 15000));
    const auto times = flaky.connectionTimes();
    // Measured from one accepted connection to the next on the server's side. The lower bound
    // leaves 100 ms of slack under the 5-second gate, and the upper one makes sure the retry does
    // not wait for a second gate.
    EXPECT_GE(times[1] - times[0], 4900u);
    EXPECT_LT(times[1] - times[0], 8000u);
}
