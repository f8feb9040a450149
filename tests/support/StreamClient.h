#pragma once

#include "engine/broadcast/BroadcastServer.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace zorvan::testkit
{
// A listener of the broadcast server on a plain socket: connects to the loopback
// address, sends a request (possibly nothing, possibly junk) and, unless told to
// stall, reads everything in its own thread.
class StreamClient
{
public:
    struct Options
    {
        bool read = true;      // false: connect, send, never read (a stalled listener)
        int receiveBuffer = 0; // bytes; 0 keeps the system's size
    };

    StreamClient(int port, const std::string& request);
    StreamClient(int port, const std::string& request, Options options);
    ~StreamClient();

    bool connected() const { return handle >= 0; }
    size_t bytesReceived() const { return total.load(); }
    bool closedByServer() const { return ended.load(); }
    // The first bytes received (up to 1 MiB).
    std::string received() const;
    std::string head() const;      // up to the blank line
    std::string bodyStart() const; // what follows the blank line

    // Waits until at least count bytes have arrived (or the server closed).
    bool waitForBytes(size_t count, int timeoutMs) const;
    bool waitForClose(int timeoutMs) const;

private:
    void readLoop();

    int handle = -1;
    std::thread reader;
    std::atomic<bool> stopping{false};
    std::atomic<size_t> total{0};
    std::atomic<bool> ended{false};
    mutable std::mutex lock;
    std::string kept;
};

// Feeds a server with a continuous 1 kHz tone at amplitude 0.5 from its own thread, in
// 480-frame blocks, at the given multiple of real time, like the render callback.
class ToneFeeder
{
public:
    ToneFeeder(BroadcastServer& server, double sampleRate, double speed = 1.0, double stopAfterSeconds = 0.0);
    ~ToneFeeder();

    double secondsWritten() const { return framesWritten.load() / rate; }
    // With a stopping time: waits until all of it has been written.
    bool waitUntilDone(int timeoutMs) const;

private:
    BroadcastServer& server;
    double rate;
    std::atomic<bool> stopping{false};
    std::atomic<juce::int64> framesWritten{0};
    std::atomic<bool> finished{false};
    std::thread thread;
};

// Waits until the condition holds, polling every 10 ms. True when it did in time.
template <typename Condition> bool eventually(Condition condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
} // namespace zorvan::testkit
