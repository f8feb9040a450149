#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace zorvan::soak
{
// A listener of the program's local MP3 stream, on a thread of its own: it connects to
// the stream on this machine, reads everything as it comes and counts the MPEG frames
// it holds, so that what it heard is measured in seconds of audio, not in bytes. A
// closed connection is opened again and counted.
class StreamListener : private juce::Thread
{
public:
    StreamListener(int port, const juce::String& path);
    ~StreamListener() override;

    // Starts listening; the first connection is tried for up to connectPatienceMs.
    void begin(int connectPatienceMs);
    void end();

    struct Figures
    {
        bool everConnected = false;
        double connectedSeconds = 0.0;  // from the first connection to end()
        juce::int64 bytes = 0;          // stream bytes, without the HTTP head
        double audioSeconds = 0.0;      // MPEG frames received, in seconds of audio
        double longestGapSeconds = 0.0; // longest wait for the next bytes
        int reconnections = 0;
        int bitrateKbps = 0; // of the last frame
        juce::String head;   // the first response's status line
    };
    Figures figures() const;

    // The seconds of audio that arrived between two times of the millisecond counter
    // (juce::Time::getMillisecondCounterHiRes): what the program streamed meanwhile.
    double audioBetween(double fromMs, double toMs) const;

private:
    void run() override;
    bool connect();
    void consume(const juce::uint8* data, int size);

    const int port;
    const juce::String path;
    int connectPatienceMs = 20000;
    juce::StreamingSocket socket;
    juce::MemoryBlock pending; // bytes not yet counted as whole frames
    bool inBody = false;
    mutable std::mutex lock;
    Figures counted;
    double firstConnectMs = 0.0, endMs = 0.0, lastDataMs = 0.0;
    std::vector<std::pair<double, double>> timeline; // (when, audio seconds so far), per read
};
} // namespace zorvan::soak
