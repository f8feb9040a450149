/*
 * Plays the part of an MP3 player on a background thread and measures what it hears in seconds of
 * audio. After begin(), run() retries connect() until the stream answers or the patience runs out,
 * then hands each read to consume(), which strips the HTTP head, walks the body frame by frame and
 * keeps an unfinished frame in pending. The totals and the timeline sit behind one mutex, so
 * figures() and audioBetween() can be called while listening goes on; pending and inBody are used
 * by the listening thread alone.
 */
#include "bench/soak/StreamListener.h"

#include "engine/broadcast/Mp3Frames.h"

#include <algorithm>

namespace zorvan::soak
{
namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Sample rate and bit rate of an MPEG-1 Layer III header (frameLengthAt said it is one).
void headerRates(const juce::uint8* header, int& sampleRate, int& kbps)
{
    // The third header byte holds the bit rate index in its top four bits and the sample rate
    // index in the next two: 0x90 gives index 9, 128 kbps, and index 0, 44100 Hz. The reserved
    // rate index 3 gives 0, which the caller checks before dividing.
    static const int rates[] = {44100, 48000, 32000, 0};
    static const int bitrates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    sampleRate = rates[(header[2] >> 2) & 3];
    kbps = bitrates[header[2] >> 4];
}
} // namespace

StreamListener::StreamListener(int streamPort, const juce::String& streamPath)
    : juce::Thread("soak listener"), port(streamPort), path(streamPath)
{
}

StreamListener::~StreamListener()
{
    end();
}

void StreamListener::begin(int patienceMs)
{
    connectPatienceMs = patienceMs;
    startThread();
}

void StreamListener::end()
{
    if (!isThreadRunning())
        return;
    {
        const std::lock_guard<std::mutex> guard(lock);
        endMs = nowMs();
    }
    // The exit flag goes up before the socket closes, so that run() leaves its loop instead of
    // counting this as a reconnection.
    signalThreadShouldExit();
    socket.close();
    stopThread(5000);
}

StreamListener::Figures StreamListener::figures() const
{
    const std::lock_guard<std::mutex> guard(lock);
    auto result = counted;
    if (counted.everConnected)
        result.connectedSeconds = ((endMs > 0.0 ? endMs : nowMs()) - firstConnectMs) / 1000.0;
    return result;
}

double StreamListener::audioBetween(double fromMs, double toMs) const
{
    const std::lock_guard<std::mutex> guard(lock);
    const auto heardBy = [this](double ms)
    {
        // Takes the running total of the last read strictly before ms, or 0 if there is none. With
        // reads (1000, 0.5) and (2000, 1.5), audioBetween(1500, 2500) is 1.5 - 0.5 = 1.0 second.
        const auto after = std::lower_bound(timeline.begin(), timeline.end(), std::make_pair(ms, 0.0));
        return after == timeline.begin() ? 0.0 : std::prev(after)->second;
    };
    return heardBy(toMs) - heardBy(fromMs);
}

bool StreamListener::connect()
{
    socket.close();
    if (!socket.connect("127.0.0.1", port, 2000))
        return false;
    const auto request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: zorvan-soak\r\n\r\n";
    if (socket.write(request.toRawUTF8(), (int)request.getNumBytesAsUTF8()) < 0)
        return false;
    // Half a frame from the old connection must not be joined to the new response, which starts
    // with a head again.
    pending.reset();
    inBody = false;
    return true;
}

void StreamListener::consume(const juce::uint8* data, int size)
{
    const auto kept = pending.getSize();
    pending.append(data, (size_t)size);
    auto* bytes = static_cast<const juce::uint8*>(pending.getData());
    size_t available = pending.getSize(), at = 0;
    if (!inBody)
    {
        const auto text = juce::String::fromUTF8((const char*)bytes, (int)std::min<size_t>(available, 4096));
        const int end = text.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const std::lock_guard<std::mutex> guard(lock);
        if (counted.head.isEmpty())
            counted.head = text.upToFirstOccurrenceOf("\r\n", false, false);
        inBody = true;
        at = (size_t)end + 4;
    }
    const std::lock_guard<std::mutex> guard(lock);
    // The body bytes this read brought (a kept tail was counted when it came).
    counted.bytes += (juce::int64)(available - std::max(at, kept));
    // Whole frames only; a frame's tail comes with the next read.
    while (at + 4 <= available)
    {
        const auto length = mp3Frames::frameLengthAt(bytes + at, available - at);
        if (length == 0)
        {
            ++at; // not (yet) on a frame: the stream is searched for the next header
            continue;
        }
        if (at + length > available)
            break;
        int rate = 0, kbps = 0;
        headerRates(bytes + at, rate, kbps);
        // An MPEG-1 Layer III frame holds 1152 samples, about 0.026 s at 44100 Hz.
        if (rate > 0)
            counted.audioSeconds += 1152.0 / rate;
        counted.bitrateKbps = kbps;
        at += length;
    }
    pending.removeSection(0, at);
}

void StreamListener::run()
{
    const auto deadline = nowMs() + connectPatienceMs;
    while (!threadShouldExit() && !connect())
    {
        if (nowMs() > deadline)
            return;
        wait(250);
    }
    {
        const std::lock_guard<std::mutex> guard(lock);
        counted.everConnected = true;
        // Setting lastDataMs here makes the wait for the first bytes count as a gap.
        firstConnectMs = lastDataMs = nowMs();
    }
    juce::HeapBlock<juce::uint8> buffer(16384);
    while (!threadShouldExit())
    {
        const int ready = socket.waitUntilReady(true, 200);
        if (threadShouldExit())
            break;
        const auto now = nowMs();
        if (ready == 1)
        {
            const int got = socket.read(buffer.get(), 16384, false);
            if (got > 0)
            {
                consume(buffer.get(), got);
                const std::lock_guard<std::mutex> guard(lock);
                timeline.emplace_back(now, counted.audioSeconds);
                counted.longestGapSeconds = std::max(counted.longestGapSeconds, (now - lastDataMs) / 1000.0);
                lastDataMs = now;
                continue;
            }
        }
        // An error, or a readable socket that gave no bytes, means the connection is gone; 0 is
        // only a timeout. lastDataMs is left alone, so the outage counts towards the longest gap.
        if (ready < 0 || ready == 1)
        {
            // Closed by the server: listen again, as a player would.
            if (threadShouldExit())
                break;
            {
                const std::lock_guard<std::mutex> guard(lock);
                ++counted.reconnections;
            }
            while (!threadShouldExit() && !connect())
                wait(250);
        }
    }
    const std::lock_guard<std::mutex> guard(lock);
    counted.longestGapSeconds = std::max(counted.longestGapSeconds, (nowMs() - lastDataMs) / 1000.0);
}
} // namespace zorvan::soak
