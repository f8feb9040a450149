/*
 * Runs a real BroadcastServer on loopback and checks what its listeners receive, from exact bytes
 * to the pitch of the decoded tone. A ToneFeeder or a direct write() supplies audio, and
 * StreamClient sockets or outside programs such as curl, ffmpeg and wrk fetch it. Most tests start
 * on port 0, so the system picks a free port, which must be read back with getPort() before
 * connecting. Connecting and dropping happen in the background, so tests wait on listenerCount or
 * received bytes before they assert. Feeders and clients are declared after the server, so they
 * are destroyed before it.
 */
#include "engine/broadcast/BroadcastServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StreamClient.h"
#include "tests/support/TestSupport.h"

namespace zorvan
{
namespace
{
using testkit::eventually;
using testkit::LogCapture;
using testkit::StreamClient;
using testkit::ToneFeeder;

// The blank line at the end completes the request. Without it the server would still be waiting
// for more headers.
const std::string getStream = "GET /live.wav HTTP/1.1\r\nHost: test\r\n\r\n";
const std::string getMp3 = "GET /stream.mp3 HTTP/1.1\r\nHost: test\r\n\r\n";

juce::String localUrl(const BroadcastServer& server, const juce::String& path)
{
    // Call this after start(): before that the port is the default one, not the one the system
    // picked.
    return "http://127.0.0.1:" + juce::String(server.getPort()) + path;
}

// With -s curl prints no progress meter, so the output holds just what the arguments ask for and
// can be compared as text.
fixtures::ProgramResult curl(const juce::StringArray& arguments, int timeoutMs = 15000)
{
    juce::StringArray all{"curl", "-s"};
    all.addArray(arguments);
    return fixtures::runProgram(all, timeoutMs);
}

// Throws the body away and returns the three-digit status. The live stream never ends, so
// --max-time cuts it off after 5 s, and curl still prints the status it received.
juce::String statusOf(const BroadcastServer& server, const juce::String& path)
{
    return curl({"-o", "/dev/null", "-w", "%{http_code}", "--max-time", "5", localUrl(server, path)}).output.trim();
}

// Returns one key=value pair on each line, such as codec_name=mp3, so callers can look for single
// fields.
juce::String probeStream(const BroadcastServer& server, const juce::String& path)
{
    // A live stream has no end: a small probe keeps ffprobe from waiting for seconds of it.
    return fixtures::runProgram({"ffprobe", "-v", "error", "-probesize", "32768", "-analyzeduration", "500000",
                                 "-show_entries", "stream=codec_name,sample_rate,channels,bit_rate", "-of",
                                 "default=noprint_wrappers=1", localUrl(server, path)},
                                20000)
        .output;
}

// Records a few seconds of a live URL with the outside ffmpeg and measures the tone.
void expectToneFrom(const juce::String& url, const testkit::TempFolder& folder, const juce::String& name,
                    double seconds)
{
    const auto file = folder.file(name + ".wav");
    const auto run =
        fixtures::runProgram({"ffmpeg", "-v", "error", "-y", "-probesize", "32768", "-analyzeduration", "500000", "-i",
                              url, "-t", juce::String(seconds), "-c:a", "pcm_f32le", file.getFullPathName()},
                             60000);
    // A failed assertion leaves this helper but not the test that called it, so later checks there
    // still run.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    ASSERT_TRUE(fixtures::readAudio(file, audio, rate));
    // Allows half a second to be missing: a 2 s recording at 48 kHz needs more than 72000 samples.
    ASSERT_GT(audio.getNumSamples(), (int)(rate * (seconds - 0.5)));
    // Measures the middle half, away from the codec's start and the cut at the end. Of 96000
    // samples these are 48000, starting at 24000.
    const int start = audio.getNumSamples() / 4;
    const int count = audio.getNumSamples() / 2;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        EXPECT_NEAR(testkit::measureFrequency(audio.getReadPointer(channel, start), count, rate), 1000.0, 1.0);
        // A sine with peak 0.5 has an RMS of 0.354. A wrong gain or a silent channel falls outside
        // the 0.03 margin.
        EXPECT_NEAR(testkit::rms(audio.getReadPointer(channel, start), count), 0.5 / std::sqrt(2.0), 0.03);
    }
}

TEST(BroadcastServer, ServesLiveWavAndMp3StreamsThatFfmpegReads)
{
    testkit::expectPrivateHome();
    testkit::TempFolder folder;
    LogCapture log;
    BroadcastServer server;
    ASSERT_TRUE(server.start(48000.0, 2, 0));
    ASSERT_GT(server.getPort(), 0);
    ToneFeeder feeder(server, 48000.0);

    EXPECT_TRUE(log.contains("broadcast: serving http://"));
    EXPECT_TRUE(log.contains(":" + juce::String(server.getPort()) + "/ (48000 Hz, 2 ch, 16-bit PCM)"));
    EXPECT_TRUE(log.contains("stream.mp3 at 192 kbps"));
    // HLS is off unless it is switched on before start(), so the start message must not mention
    // segments.
    EXPECT_FALSE(log.contains("s segments"));

    const auto wav = probeStream(server, "/live.wav");
    EXPECT_TRUE(wav.contains("codec_name=pcm_s16le")) << wav;
    EXPECT_TRUE(wav.contains("sample_rate=48000")) << wav;
    EXPECT_TRUE(wav.contains("channels=2")) << wav;

    // The query string must not take part in choosing the stream: this address still gets MP3.
    const auto mp3 = probeStream(server, "/stream.mp3?player=test");
    EXPECT_TRUE(mp3.contains("codec_name=mp3")) << mp3;
    EXPECT_TRUE(mp3.contains("sample_rate=48000")) << mp3;
    EXPECT_TRUE(mp3.contains("channels=2")) << mp3;
    EXPECT_TRUE(mp3.contains("bit_rate=192000")) << mp3;

    expectToneFrom(localUrl(server, "/stream.mp3"), folder, "mp3", 2.0);
    // The bare address serves the WAV stream as well, so it needs no path of its own.
    expectToneFrom(localUrl(server, "/"), folder, "wav", 2.0);

    EXPECT_TRUE(log.contains("broadcast: mp3 listener connected (1 total)"));
    EXPECT_TRUE(log.contains("broadcast: pcm listener connected (1 total)"));
    // The server learns of a closed connection some time after the client has gone, so the count
    // is waited for before the message is checked.
    EXPECT_TRUE(eventually([&] { return server.listenerCount.load() == 0; }, 5000));
    EXPECT_TRUE(log.contains("broadcast: listener disconnected (0 left)"));

    server.stop();
    EXPECT_FALSE(server.running.load());
    EXPECT_TRUE(log.contains("broadcast: stopped"));
}

TEST(BroadcastServer, StreamResponsesCarryTheHeadAndTheWavHeader)
{
    BroadcastServer server;
    ASSERT_TRUE(server.start(44100.0, 1, 0));
    ToneFeeder feeder(server, 44100.0);

    // A request with a query and without any headers is still complete, because the blank line
    // follows at once.
    StreamClient wav(server.getPort(), "GET /?x=1 HTTP/1.0\r\n\r\n");
    StreamClient mp3(server.getPort(), getMp3);
    StreamClient silent(server.getPort(), ""); // says nothing: after 300 ms, the WAV stream
    // The waits are short at live speed: mono 16-bit audio at 44.1 kHz is 88200 bytes a second, so
    // 20000 bytes take about 0.23 s. MP3 at 192 kbps is 24000 bytes a second, so 5000 take about
    // 0.21 s.
    ASSERT_TRUE(wav.waitForBytes(20000, 5000));
    ASSERT_TRUE(mp3.waitForBytes(5000, 5000));
    ASSERT_TRUE(silent.waitForBytes(20000, 5000));

    // The head is compared whole, including the order of its lines. It stops before the blank line
    // that separates it from the body.
    EXPECT_EQ(wav.head(), "HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\nCache-Control: no-cache\r\n"
                          "Access-Control-Allow-Origin: *\r\nConnection: close\r\n");
    EXPECT_EQ(mp3.head(), "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nCache-Control: no-cache\r\n"
                          "Access-Control-Allow-Origin: *\r\nConnection: close\r\n");
    EXPECT_EQ(silent.head(), wav.head());

    // The body must open with the same 44 bytes that makeHeader() gives for this rate and channel
    // count.
    const auto header = BroadcastServer::makeHeader(44100.0, 1);
    EXPECT_EQ(wav.bodyStart().substr(0, 44), std::string((const char*)header.getData(), 44));
    // MP3 frames start with a sync word.
    const auto body = mp3.bodyStart();
    ASSERT_GE(body.size(), 2u);
    EXPECT_EQ((unsigned char)body[0], 0xff);
    // The sync word is eleven set bits: the whole first byte and the top three bits of the second.
    EXPECT_EQ((unsigned char)body[1] & 0xe0, 0xe0);
    // The client that sent nothing counts as a listener like the others.
    EXPECT_EQ(server.listenerCount.load(), 3);

    // A listener joining an encoder that has long been running also starts on a frame.
    StreamClient late(server.getPort(), getMp3);
    ASSERT_TRUE(late.waitForBytes(5000, 5000));
    const auto lateBody = late.bodyStart();
    ASSERT_GE(lateBody.size(), 2u);
    EXPECT_EQ((unsigned char)lateBody[0], 0xff);
    // Stricter than the sync test above: 0xfa means MPEG-1 Layer III, and the mask leaves out the
    // lowest bit, which tells whether a checksum follows. This makes it unlikely that bytes from
    // the middle of a frame pass.
    EXPECT_EQ((unsigned char)lateBody[1] & 0xfe, 0xfa);
}

TEST(BroadcastServer, WritesSixteenBitFramesAndCopiesAMonoBlockToBothChannels)
{
    BroadcastServer server;
    // No feeder runs here, so the listener's data is exactly what the two write() calls below
    // supply.
    ASSERT_TRUE(server.start(48000.0, 2, 0));
    StreamClient listener(server.getPort(), getStream);
    // The listener must be counted in before anything is written, or the first frames could pass
    // before it has joined.
    ASSERT_TRUE(eventually([&] { return server.listenerCount.load() == 1; }, 5000));

    // Values beyond full scale are limited to -32767 and 32767, 0.5 * 32767 = 16383.5 is cut to
    // 16383, and NaN becomes 0.
    const float mono[] = {-1.5f, -1.0f, 0.5f, 2.0f, std::numeric_limits<float>::quiet_NaN()};
    const float* channels[1] = {mono};
    server.write(channels, 1, 5);
    // A null right channel is filled from the left one, so this sixth frame carries -32767 twice.
    const float* withMissingRight[2] = {mono, nullptr};
    server.write(withMissingRight, 2, 1);

    // The head's length is not known yet, so this first wait asks for 168 bytes, enough to hold
    // the 120 bytes of head and blank line. The second wait then uses the measured length: 120 +
    // 44 + 24 = 188.
    ASSERT_TRUE(listener.waitForBytes(100 + 44 + 6 * 4, 5000));
    const auto headSize = listener.head().size() + 2;
    ASSERT_TRUE(listener.waitForBytes(headSize + 44 + 6 * 4, 5000));
    const auto samples = listener.received().substr(headSize + 44);
    const juce::int16 expected[] = {-32767, -32767, -32767, -32767, 16383, 16383, 32767, 32767, 0, 0, -32767, -32767};
    // Six frames of two 16-bit samples are 24 bytes. An exact match also shows that nothing was
    // sent beyond them.
    ASSERT_EQ(samples.size(), sizeof(expected));
    // Samples are read as little-endian unsigned values, so the expected ones are cast likewise:
    // -32767 compares as 32769.
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(juce::ByteOrder::littleEndianShort(samples.data() + 2 * i), (juce::uint16)expected[i]) << i;
}

TEST(BroadcastServer, HlsPlaylistKeepsSixSegmentsAndFfmpegPlaysIt)
{
    testkit::TempFolder folder;
    LogCapture log;
    BroadcastServer server;
    // Must be set before start(), whose log message already reports the segments.
    server.hlsEnabled = true;
    ASSERT_TRUE(server.start(48000.0, 2, 0));
    EXPECT_TRUE(log.contains("hls/playlist.m3u8 in 4 s segments"));

    const auto playlistUrl = localUrl(server, "/hls/playlist.m3u8");
    // With -D - curl prints the response headers ahead of the body, so one string shows both, and
    // the blank line between them can be checked too.
    const auto fresh = curl({"-D", "-", playlistUrl});
    EXPECT_TRUE(fresh.output.contains("Content-Type: application/vnd.apple.mpegurl\r\n")) << fresh.output;
    // Before the first segment is cut the playlist is valid but has no entries, and its numbering
    // starts at 0.
    EXPECT_TRUE(fresh.output.endsWith("\r\n\r\n#EXTM3U\r\n#EXT-X-VERSION:3\r\n#EXT-X-TARGETDURATION:4\r\n"
                                      "#EXT-X-MEDIA-SEQUENCE:0\r\n"))
        << fresh.output;

    {
        // 30 s of audio, faster than real time: seven segments of 167 frames (4.008 s) and a part.
        ToneFeeder feeder(server, 48000.0, 6.0, 30.0);
        ASSERT_TRUE(feeder.waitUntilDone(20000));
    }
    // Seven segments, numbered 0 to 6, were cut from 30 s (7 * 4.008 = 28.056). The list holds the
    // newest six, so segment 0 is gone and the first number listed is 1.
    juce::String expected = "#EXTM3U\r\n#EXT-X-VERSION:3\r\n#EXT-X-TARGETDURATION:4\r\n#EXT-X-MEDIA-SEQUENCE:1\r\n";
    // 167 frames of 1152 samples are 192384 samples, which is 4.008 s at 48 kHz.
    for (int sequence = 1; sequence <= 6; ++sequence)
        expected << "#EXTINF:4.008,\r\nseg" << sequence << ".mp3\r\n";
    juce::String playlist;
    // The encoder may still be working through the queue when the feeder is done, so the playlist
    // is fetched until it matches.
    EXPECT_TRUE(eventually(
        [&]
        {
            playlist = curl({playlistUrl}).output;
            return playlist == expected;
        },
        10000))
        << playlist;

    EXPECT_EQ(statusOf(server, "/hls/seg0.mp3"), "404"); // left the queue
    EXPECT_EQ(statusOf(server, "/hls/seg7.mp3"), "404"); // not cut yet
    for (int sequence = 1; sequence <= 6; ++sequence)
    {
        const auto segment = folder.file("seg" + juce::String(sequence) + ".mp3");
        const auto fetched = curl({"-D", "-", "-o", segment.getFullPathName(),
                                   localUrl(server, "/hls/seg" + juce::String(sequence) + ".mp3")});
        EXPECT_TRUE(fetched.output.startsWith("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n")) << fetched.output;
        // Whole frames: 167 of 576 bytes (192 kbps at 48 kHz), starting with a frame header.
        juce::MemoryBlock bytes;
        ASSERT_TRUE(segment.loadFileAsData(bytes));
        // A frame is 144 * 192000 / 48000 = 576 bytes, so a segment has 96192. A segment cut
        // inside a frame would have a different size.
        ASSERT_EQ(bytes.getSize(), 167u * 576u);
        EXPECT_EQ((uint8_t)bytes[0], 0xff);
        EXPECT_EQ((uint8_t)bytes[1] & 0xfe, 0xfa);
        // The second frame must begin right where the first ends.
        EXPECT_EQ((uint8_t)bytes[576], 0xff);
    }

    // Audio keeps arriving while ffmpeg plays, so it follows a playlist that still moves on.
    ToneFeeder live(server, 48000.0);
    expectToneFrom(playlistUrl, folder, "hls", 3.0);
}

TEST(BroadcastServer, AnswersErrorsAndRefusesANinthListener)
{
    LogCapture log;
    BroadcastServer server;
    ASSERT_TRUE(server.start(48000.0, 2, 0));
    ToneFeeder feeder(server, 48000.0);
    // This listener stays connected through every error below and serves as the witness at the
    // end.
    StreamClient steady(server.getPort(), getStream);
    ASSERT_TRUE(steady.waitForBytes(10000, 5000));

    // Paths of our own only: a missing segment is 404, junk after /hls/seg is no segment.
    EXPECT_EQ(statusOf(server, "/hls/seg999.mp3"), "404");
    EXPECT_EQ(statusOf(server, "/hls/seg..%2F..%2Fetc%2Fpasswd.mp3"), "404");
    EXPECT_EQ(statusOf(server, "/hls/other"), "404");
    // With HLS off the playlist address is just another path: the WAV stream.
    const auto playlist =
        curl({"-D", "-", "-o", "/dev/null", "--max-time", "3", localUrl(server, "/hls/playlist.m3u8")});
    EXPECT_TRUE(playlist.output.contains("Content-Type: audio/wav")) << playlist.output;

    // Malformed and oversized requests get 400 and nothing else.
    const std::string tooLong = "GET /" + std::string(5000, 'a') + " HTTP/1.0\r\n\r\n";
    const std::string hugeHeader = "GET / HTTP/1.0\r\nX-Big: " + std::string(20000, 'b') + "\r\n\r\n";
    // A request that was begun but is incomplete or malformed is refused, unlike a client that
    // says nothing and gets the WAV stream. The binary entry needs its length of 15, because its
    // zero bytes would otherwise end the string early.
    for (const auto& request : {std::string("GARBAGE\r\n\r\n"), std::string("GET /stream.mp3\r\n\r\n"),
                                std::string("GET ../../etc/passwd HTTP/1.0\r\n\r\n"),
                                std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), tooLong,
                                hugeHeader, std::string("GET /stream.mp3 HTT")})
    {
        // Keeps the trace readable for the requests that are thousands of bytes long.
        SCOPED_TRACE(request.substr(0, 40));
        StreamClient bad(server.getPort(), request);
        // Waiting for the close first means that received() holds the entire answer, so extra
        // bytes after the 400 would be noticed.
        EXPECT_TRUE(bad.waitForClose(5000));
        EXPECT_EQ(bad.received(), "HTTP/1.0 400 Bad Request\r\nConnection: close\r\n\r\n");
    }
    // The same limit met by an ordinary client: a 10000-byte header is already too long, even on a
    // valid path.
    const auto curlHuge = curl({"-o", "/dev/null", "-w", "%{http_code}", "-H",
                                "X-Big: " + juce::String::repeatedString("c", 10000), localUrl(server, "/stream.mp3")});
    EXPECT_EQ(curlHuge.output.trim(), "400");

    // Seven more listeners make eight; the ninth is refused with 503.
    std::vector<std::unique_ptr<StreamClient>> others;
    // Even indices take MP3 and odd ones WAV, giving four and three. With the steady listener that
    // makes eight.
    for (int i = 0; i < 7; ++i)
        others.push_back(std::make_unique<StreamClient>(server.getPort(), i % 2 == 0 ? getMp3 : getStream));
    ASSERT_TRUE(eventually([&] { return server.listenerCount.load() == 8; }, 5000));
    for (auto& other : others)
        EXPECT_TRUE(other->waitForBytes(4000, 5000));
    // The clients connect at nearly the same time, so either format may turn out to be the eighth.
    EXPECT_TRUE(log.contains("broadcast: mp3 listener connected (8 total)") ||
                log.contains("broadcast: pcm listener connected (8 total)"));

    // Headers come first and the status code last, since the body is discarded. That is why the
    // two checks look at opposite ends of the output.
    const auto ninth = curl({"-D", "-", "-o", "/dev/null", "-w", "%{http_code}", localUrl(server, "/stream.mp3")});
    EXPECT_TRUE(ninth.output.startsWith("HTTP/1.0 503 Service Unavailable\r\n")) << ninth.output;
    EXPECT_TRUE(ninth.output.endsWith("503")) << ninth.output;
    EXPECT_EQ(statusOf(server, "/hls/seg1.mp3"), "503"); // eight listeners refuse HLS too
    // Refused connections must leave the count alone, or slots would be lost to them.
    EXPECT_EQ(server.listenerCount.load(), 8);

    // The errors disturbed nobody: the first listener is still there and still fed.
    const auto before = steady.bytesReceived();
    EXPECT_TRUE(steady.waitForBytes(before + 48000, 5000));
    EXPECT_FALSE(steady.closedByServer());
}

TEST(BroadcastServer, AStalledListenerIsDroppedAndHoldsUpNobody)
{
    LogCapture log;
    BroadcastServer server;
    ASSERT_TRUE(server.start(48000.0, 2, 0));
    ToneFeeder feeder(server, 48000.0, 2.0); // twice real time, so the stall shows sooner

    StreamClient stalled(server.getPort(), getStream, {false, 4096});
    // The stalled client is counted in before the others connect, so it is one of the eight from
    // the start.
    ASSERT_TRUE(eventually([&] { return server.listenerCount.load() == 1; }, 5000));

    std::vector<std::unique_ptr<StreamClient>> readers;
    for (int i = 0; i < 7; ++i)
        readers.push_back(std::make_unique<StreamClient>(server.getPort(), i < 4 ? getStream : getMp3));
    ASSERT_TRUE(eventually([&] { return server.listenerCount.load() == 8; }, 5000));

    // Until the stalled one is dropped, and after, every reader keeps pace with the audio.
    const auto startSeconds = feeder.secondsWritten();
    ASSERT_TRUE(eventually([&] { return log.contains("s behind - dropping it"); }, 20000));
    EXPECT_TRUE(eventually([&] { return server.listenerCount.load() == 7; }, 2000));
    // The slot of the dropped listener must be usable again at once.
    readers.push_back(std::make_unique<StreamClient>(server.getPort(), getStream)); // the eighth other
    ASSERT_TRUE(eventually([&] { return server.listenerCount.load() == 8; }, 5000));
    // One more second of running covers the time after the drop as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    // Measured in seconds of audio, not clock time, because the feeder runs at double speed.
    const double fedSeconds = feeder.secondsWritten() - startSeconds;
    ASSERT_GT(fedSeconds, 4.0);
    // Covers the seven readers that were there for the whole span. The last one joined late and is
    // checked separately below.
    for (size_t i = 0; i < 7; ++i)
    {
        // WAV is 48000 frames * 2 channels * 2 bytes = 192000 bytes a second, and MP3 at 192 kbps
        // is 24000.
        const double bytesPerSecond = i < 4 ? 192000.0 : 24000.0;
        // A fifth is allowed for data still on its way: after 10 s of audio a WAV reader needs
        // more than 1536000 bytes.
        EXPECT_GT(readers[i]->bytesReceived(), fedSeconds * bytesPerSecond * 0.8) << "reader " << i;
        EXPECT_FALSE(readers[i]->closedByServer());
    }
    EXPECT_TRUE(readers.back()->waitForBytes(96000, 3000));
    // The slow client must cost no audio at the input: falling behind is settled per listener.
    EXPECT_EQ(server.getPendingDroppedSamples(), 0);
    EXPECT_FALSE(log.contains("DROPPED"));
}

TEST(BroadcastServer, AWrkRunOnLoopbackLeavesTheServerServing)
{
    // wrk is an optional outside tool, so a machine without it skips this test instead of failing
    // it.
    if (fixtures::findOnPath("wrk").isEmpty())
        GTEST_SKIP() << "wrk is not installed";
    LogCapture log;
    BroadcastServer server;
    server.hlsEnabled = true;
    ASSERT_TRUE(server.start(48000.0, 2, 0));
    ToneFeeder feeder(server, 48000.0);
    StreamClient steady(server.getPort(), getMp3);
    ASSERT_TRUE(steady.waitForBytes(5000, 5000));

    // The three paths differ in kind: a short answer, an error and an endless stream. With 24
    // connections the stream also runs into the limit of eight listeners.
    for (const auto& path : {"/hls/playlist.m3u8", "/hls/seg999.mp3", "/"})
    {
        SCOPED_TRACE(path);
        const auto run =
            fixtures::runProgram({"wrk", "-t2", "-c24", "-d2s", "--timeout", "1s", localUrl(server, path)}, 30000);
        // Refused requests do not make wrk fail: the exit code and its summary line show just that
        // the run completed.
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.output.contains("requests in")) << run.output;
    }

    // wrk's stream connections are gone; the server serves on.
    EXPECT_TRUE(eventually([&] { return server.listenerCount.load() == 1; }, 10000));
    const auto before = steady.bytesReceived();
    EXPECT_TRUE(steady.waitForBytes(before + 24000, 5000));
    EXPECT_FALSE(steady.closedByServer());
    StreamClient late(server.getPort(), getStream);
    EXPECT_TRUE(late.waitForBytes(96000, 5000));
    EXPECT_EQ(statusOf(server, "/hls/playlist.m3u8"), "200");
    EXPECT_FALSE(log.contains("DROPPED"));
}

TEST(BroadcastServer, StartStopAndAddresses)
{
    LogCapture log;
    BroadcastServer server;
    // Until start() is called the port is the default 8000, and the addresses are built from it.
    EXPECT_EQ(server.getPort(), 8000);
    EXPECT_EQ(server.getMp3Url(), server.getStreamUrl() + "stream.mp3");
    EXPECT_EQ(server.getHlsUrl(), server.getStreamUrl() + "hls/playlist.m3u8");
    EXPECT_TRUE(server.getStreamUrl().matchesWildcard("http://*:8000/", false)) << server.getStreamUrl();

    // A rate or channel count of 0 is turned down before anything is opened, and without a log
    // line.
    EXPECT_FALSE(server.start(0.0, 2, 0));
    EXPECT_FALSE(server.start(48000.0, 0, 0));
    EXPECT_TRUE(log.lines().isEmpty());

    ASSERT_TRUE(server.start(48000.0, 2, 0));
    const int port = server.getPort();
    EXPECT_TRUE(server.getStreamUrl().endsWith(":" + juce::String(port) + "/"));
    const auto host =
        server.getStreamUrl().fromFirstOccurrenceOf("http://", false, false).upToFirstOccurrenceOf(":", false, false);
    EXPECT_TRUE(juce::IPAddress(host).toString() == host && !juce::IPAddress(host).isNull()) << host;

    BroadcastServer second;
    // The port is held by the first server, so this start must fail and leave the second one not
    // running.
    EXPECT_FALSE(second.start(48000.0, 2, port));
    EXPECT_TRUE(log.contains("broadcast: cannot listen on port " + juce::String(port)));
    EXPECT_FALSE(second.running.load());

    // Starting again restarts: listeners are dropped.
    StreamClient listener(server.getPort(), getStream);
    ASSERT_TRUE(eventually([&] { return server.listenerCount.load() == 1; }, 5000));
    ASSERT_TRUE(server.start(48000.0, 2, 0));
    // Checked without waiting: start() has already let go of the old listeners when it returns.
    EXPECT_EQ(server.listenerCount.load(), 0);
    EXPECT_TRUE(listener.waitForClose(5000));

    server.stop();
    // The first stop() writes its message, so the log is emptied to show that a second stop()
    // stays silent.
    log.clear();
    server.stop();
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(BroadcastServer, AudioThatDoesNotFitIsDroppedAndReported)
{
    LogCapture log;
    BroadcastServer server;
    ASSERT_TRUE(server.start(48000.0, 2, 0));
    // 600000 frames at once: 1048574 samples fit (whole frames), 151426 do not.
    std::vector<float> block(600000, 0.25f);
    const float* channels[2] = {block.data(), block.data()};
    // The log states time, not samples: 600000 * 2 - 1048574 = 151426 lost samples, and 151426 /
    // (48000 * 2) = 1.577, shown as 1.58 s.
    server.write(channels, 2, (int)block.size());
    EXPECT_TRUE(eventually(
        [&]
        {
            return log.contains("broadcast: DROPPED 1.58 s of audio - the network or the "
                                "encoder fell behind");
        },
        5000));
    // Reporting the loss also takes it off the pending count, so the same samples are not reported
    // twice.
    EXPECT_EQ(server.getPendingDroppedSamples(), 0);
}
} // namespace
} // namespace zorvan
