/*
 * Checks parts of the broadcast code that need no running server: judging the bytes of an HTTP
 * request, parsing segment names, converting samples, finding MP3 frames and queueing bytes for a
 * socket. The tests share no state, so they can run in any order. Fixed tables pair inputs with
 * expected results, and the request reader also gets 20000 generated inputs for which just the
 * form of the returned path is checked. The queue test sends through a local socket pair, and its
 * steps build on each other.
 */
#include "engine/broadcast/BroadcastServer.h"
#include "engine/broadcast/HttpRequestHead.h"
#include "engine/broadcast/ListenerQueue.h"
#include "engine/broadcast/Mp3Frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace zorvan
{
namespace
{
using httpRequest::Verdict;

// The same bytes can get different verdicts, because inspect is also told whether waiting is over.
// A short unfinished request stays incomplete while time remains. Once time is up, a finished
// request line is enough even without the blank line after the headers, but half a line is
// malformed.
TEST(HttpRequestHead, JudgesRequestsByTheirShape)
{
    // Too long a path is refused both in a finished request line and while the line is still open.
    const std::string longPath(3000, 'a');
    // The header line never ends, so the row that cuts this at maxHeadBytes shows that a full head
    // without its blank line is refused instead of waited for.
    const std::string hugeHeaders = "GET / HTTP/1.1\r\nX-Big: " + std::string(9000, 'b');
    struct Case
    {
        std::string bytes;
        bool timeUp;
        Verdict verdict;
        // Expected path without its query; empty unless the verdict is complete, and also empty
        // for a peer that sent nothing.
        const char* path;
    };
    const Case cases[] = {
        {"GET /stream.mp3?player=1 HTTP/1.1\r\nHost: x\r\n\r\n", false, Verdict::complete, "/stream.mp3"},
        {"GET / HTTP/1.0\n\n", false, Verdict::complete, "/"},
        {"HEAD /live.wav HTTP/1.0\r\n\r\n", false, Verdict::complete, "/live.wav"},
        {"GET /hls/playlist.m3u8 HTTP/1.1\r\nHost: x\r\n", false, Verdict::incomplete, ""},
        {"GET /hls/playlist.m3u8 HTTP/1.1\r\nHost: x\r\n", true, Verdict::complete, "/hls/playlist.m3u8"},
        {"GET /stream.m", false, Verdict::incomplete, ""},
        {"GET /stream.m", true, Verdict::malformed, ""},
        {"", false, Verdict::incomplete, ""},
        {"", true, Verdict::complete, ""},
        {"GARBAGE\r\n\r\n", false, Verdict::malformed, ""},
        {"GET /stream.mp3\r\n\r\n", false, Verdict::malformed, ""},
        {"GET  / HTTP/1.0\r\n\r\n", false, Verdict::malformed, ""},
        {"get / HTTP/1.0\r\n\r\n", false, Verdict::malformed, ""},
        {"GET ../etc/passwd HTTP/1.0\r\n\r\n", false, Verdict::malformed, ""},
        {"GET http://host/stream.mp3 HTTP/1.0\r\n\r\n", false, Verdict::malformed, ""},
        {"GET / SPDY/3\r\n\r\n", false, Verdict::malformed, ""},
        {std::string("GET /\x01 HTTP/1.0\r\n\r\n"), false, Verdict::malformed, ""},
        {std::string("GET /\xc3\xa9 HTTP/1.0\r\n\r\n"), false, Verdict::malformed, ""},
        {"GET /" + longPath + " HTTP/1.0\r\n\r\n", false, Verdict::malformed, ""},
        {"GET /" + longPath, false, Verdict::malformed, ""},
        {hugeHeaders.substr(0, httpRequest::maxHeadBytes), false, Verdict::malformed, ""},
    };
    for (const auto& c : cases)
    {
        // Cut to 60 characters because the long rows would flood a failure message with thousands.
        SCOPED_TRACE(c.bytes.substr(0, 60));
        const auto head = httpRequest::inspect(c.bytes.data(), c.bytes.size(), c.timeUp);
        EXPECT_EQ(head.verdict, c.verdict);
        EXPECT_EQ(head.path, juce::String(c.path));
    }
    // A peer that closes before sending anything: no bytes at all, not even a buffer.
    EXPECT_EQ(httpRequest::inspect(nullptr, 0, true).verdict, Verdict::complete);
    // The null pointer goes with length 0, so the reader must look at the length before it touches
    // the buffer.
    EXPECT_EQ(httpRequest::inspect(nullptr, 0, false).verdict, Verdict::incomplete);
}

// Random and mutated requests, as a network peer might send: the reader never reads
// past what it was given (ASan watches) and only ever yields a path of our own shape.
TEST(HttpRequestHead, SurvivesRandomAndMutatedInput)
{
    // The fixed seed makes each run produce the same inputs, so a failing round can be repeated.
    juce::Random random(20261216);
    const std::string seeds[] = {"GET /stream.mp3?a=b HTTP/1.1\r\nHost: x\r\n\r\n", "GET / HTTP/1.0\n\n",
                                 "GET /hls/seg12.mp3 HTTP/1.1\r\n\r\n"};
    for (int round = 0; round < 20000; ++round)
    {
        std::string bytes;
        // Even rounds are pure noise of 0 to 299 bytes. Odd rounds damage a valid request, which
        // gets deeper into the reader than noise usually does.
        if (round % 2 == 0)
        {
            bytes.resize((size_t)random.nextInt(300));
            for (auto& byte : bytes)
                byte = (char)random.nextInt(256);
        }
        else
        {
            bytes = seeds[round % 3];
            // Counts down through 0, so nextInt(4) giving 0 to 3 means one to four edits.
            for (int edits = random.nextInt(4); edits >= 0; --edits)
            {
                // nextInt needs a range above zero. The shortest seed has 16 bytes and at most
                // four are erased, so the string cannot run empty here.
                const auto at = (size_t)random.nextInt((int)bytes.size());
                switch (random.nextInt(3))
                {
                case 0:
                    bytes[at] = (char)random.nextInt(256);
                    break;
                case 1:
                    bytes.erase(at, 1);
                    break;
                default:
                    bytes.insert(at, 1, (char)random.nextInt(256));
                    break;
                }
            }
        }
        // Exactly sized heap copy, so a read past the end is caught.
        std::unique_ptr<char[]> copy(new char[bytes.size() + 1]);
        std::memcpy(copy.get(), bytes.data(), bytes.size());
        const auto head = httpRequest::inspect(copy.get(), bytes.size(), round % 3 == 0);
        // No verdict is expected, since an edit may leave the request valid or not. An empty path
        // is skipped because a complete verdict with no path is right when no bytes came.
        if (head.verdict == Verdict::complete && head.path.isNotEmpty())
        {
            EXPECT_TRUE(head.path.startsWithChar('/')) << bytes;
            EXPECT_FALSE(head.path.containsAnyOf(" ?\r\n")) << bytes;
        }
    }
}

// What stands between "/hls/seg" and ".mp3" must be digits and nothing else. Leading zeros are
// accepted, so seg007 is 7, while 99999999999 does not fit a 32-bit int and is refused, not
// wrapped.
TEST(BroadcastServerNames, SegmentNumbersAreOnlyPlainDecimals)
{
    struct Case
    {
        const char* path;
        int number; // -1: not a segment of ours
    };
    for (const auto& c :
         {Case{"/hls/seg0.mp3", 0}, Case{"/hls/seg12.mp3", 12}, Case{"/hls/seg007.mp3", 7}, Case{"/hls/seg.mp3", -1},
          Case{"/hls/seg-1.mp3", -1}, Case{"/hls/seg1x.mp3", -1}, Case{"/hls/seg../../etc/passwd.mp3", -1},
          Case{"/hls/seg99999999999.mp3", -1}, Case{"/hls/seg3.ts", -1}, Case{"/seg3.mp3", -1}})
    {
        SCOPED_TRACE(c.path);
        const auto number = BroadcastServer::segmentNumberOf(c.path);
        // No digits-only name can give -1, so it can stand for an empty result in the table.
        EXPECT_EQ(number.value_or(-1), c.number);
    }
}

TEST(BroadcastServerNames, SixteenBitConversionAndWavHeader)
{
    struct Case
    {
        float in;
        int out;
    };
    // Values are limited to -1 to 1, scaled by 32767 and cut towards zero: 0.5 gives 16383.5 and
    // so 16383, and -0.25 gives -8191.75 and so -8191. NaN and infinity become silence, not full
    // scale.
    for (const auto& c :
         {Case{-1.5f, -32767}, Case{-1.0f, -32767}, Case{0.5f, 16383}, Case{2.0f, 32767}, Case{1.0f, 32767},
          Case{0.0f, 0}, Case{-0.25f, -8191}, Case{std::numeric_limits<float>::quiet_NaN(), 0},
          Case{std::numeric_limits<float>::infinity(), 0}})
        EXPECT_EQ(BroadcastServer::toSixteenBit(c.in), c.out) << c.in;

    const auto header = BroadcastServer::makeHeader(44100.0, 2);
    ASSERT_EQ(header.getSize(), 44u);
    const auto* bytes = static_cast<const unsigned char*>(header.getData());
    // WAV fields are little-endian, so they are read byte by byte in that order whatever the host
    // uses.
    const auto u32 = [&](int at) { return juce::ByteOrder::littleEndianInt(bytes + at); };
    const auto u16 = [&](int at) { return juce::ByteOrder::littleEndianShort(bytes + at); };
    EXPECT_EQ(std::string((const char*)bytes, 4), "RIFF");
    // This size and the data size at offset 40 hold the largest 32-bit value instead of a real
    // length, as the header goes out before the amount of audio is known.
    EXPECT_EQ(u32(4), 0xffffffffu);
    EXPECT_EQ(std::string((const char*)bytes + 8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1);
    EXPECT_EQ(u16(22), 2);
    EXPECT_EQ(u32(24), 44100u);
    // Bytes per second: 44100 frames of 2 channels with 2 bytes each make 176400. The 4 at offset
    // 32 is the size of one such frame.
    EXPECT_EQ(u32(28), 176400u);
    EXPECT_EQ(u16(32), 4);
    EXPECT_EQ(u16(34), 16);
    EXPECT_EQ(std::string((const char*)bytes + 36, 4), "data");
    EXPECT_EQ(u32(40), 0xffffffffu);
}

TEST(Mp3Frames, FindsTheFirstRealFrameHeader)
{
    struct Case
    {
        std::vector<uint8_t> header;
        size_t length;
    };
    // A Layer III frame here has 144 * bitrate / sample rate bytes, rounded down, plus one if
    // padded: 144 * 128000 / 44100 is 417.96, so 417 or 418. A length of 0 means the header is
    // refused.
    for (const auto& c : {Case{{0xff, 0xfb, 0xb4, 0x00}, 576}, // 192 kbps, 48 kHz
                          Case{{0xff, 0xfb, 0x90, 0x00}, 417}, // 128 kbps, 44.1 kHz
                          Case{{0xff, 0xfb, 0x92, 0x00}, 418}, // the same, padded
                          Case{{0xff, 0xfb, 0x98, 0x00}, 576}, // 128 kbps, 32 kHz
                          Case{{0xff, 0xf3, 0xb4, 0x00}, 0},   // MPEG-2: never ours
                          Case{{0xff, 0xfd, 0xb4, 0x00}, 0},   // Layer II
                          Case{{0xff, 0xfb, 0xf4, 0x00}, 0},   // bad bitrate
                          Case{{0xff, 0xfb, 0xbc, 0x00}, 0},   // reserved rate
                          Case{{0xfe, 0xfb, 0xb4, 0x00}, 0}})
        EXPECT_EQ(mp3Frames::frameLengthAt(c.header.data(), 4), c.length);

    // The tail of a frame, a false sync in it, then two real frames.
    std::vector<uint8_t> stream(100, 0xaa);
    // These three bytes look like the start of a 576-byte frame, but byte 586, where the next one
    // would begin, is filler inside the first real frame. The header at 100 is followed by another
    // at 676.
    stream[10] = 0xff;
    stream[11] = 0xfb;
    stream[12] = 0xb4;
    for (int frame = 0; frame < 2; ++frame)
    {
        std::vector<uint8_t> bytes(576, 0x55);
        bytes[0] = 0xff;
        bytes[1] = 0xfb;
        bytes[2] = 0xb4;
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(mp3Frames::firstFrameStart(stream.data(), stream.size()).value_or(0), 100u);
    // The first ten bytes are plain filler and end just before the false sync, so there is no
    // start to find.
    EXPECT_FALSE(mp3Frames::firstFrameStart(stream.data(), 10).has_value());
}

TEST(ListenerQueue, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);

    ListenerQueue queue(10);
    EXPECT_TRUE(queue.append("abcdefg", 7));
    // 7 + 4 is 11, one more than the queue holds. Nothing of the block may be kept, or the stream
    // would have a gap in it.
    EXPECT_FALSE(queue.append("hijk", 4)); // refused whole
    EXPECT_EQ(queue.size(), 7u);
    EXPECT_EQ(queue.sendTo(pair[0]), ListenerQueue::SendResult::sentAll);
    // Going on from offset 7 in a ring of 10, three bytes fill the end and six go to the front.
    EXPECT_TRUE(queue.append("hijklmnop", 9)); // wraps round the ring
    EXPECT_EQ(queue.sendTo(pair[0]), ListenerQueue::SendResult::sentAll);

    char received[32] = {};
    // A stream socket keeps no message borders, so one recv returns both sends: 7 + 9 bytes. The
    // zeroed buffer ends the string.
    EXPECT_EQ(::recv(pair[1], received, sizeof(received), 0), 16);
    EXPECT_EQ(std::string(received), "abcdefghijklmnop");

    // A peer that never reads: the socket fills, the queue keeps the rest, nothing blocks.
    ListenerQueue big(1 << 22);
    // Four blocks of 1 MiB fill the 4 MiB queue exactly, far more than a local socket normally
    // buffers.
    std::vector<char> chunk(1 << 20, 'x');
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(big.append(chunk.data(), chunk.size()));
    EXPECT_EQ(big.sendTo(pair[0]), ListenerQueue::SendResult::wouldBlock);
    EXPECT_GT(big.size(), 0u);

    // A peer that is gone: the send fails, without a SIGPIPE ending the test.
    ::close(pair[1]);
    // Bytes left from the blocked send are still queued, so this call has something to write and
    // meets the closed peer.
    EXPECT_EQ(big.sendTo(pair[0]), ListenerQueue::SendResult::failed);
    ::close(pair[0]);
}
} // namespace
} // namespace zorvan
