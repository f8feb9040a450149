/*
 * Provides both ends of a broadcast test: a socket client that collects what a server sends and a
 * feeder that gives the server a tone to send. Each works in a thread of its own and reports
 * through atomics, which the waiting methods poll. The client's first bytes are kept under a mutex
 * and can be split into head and body.
 */
#include "tests/support/StreamClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>

namespace zorvan::testkit
{
StreamClient::StreamClient(int port, const std::string& request) : StreamClient(port, request, Options{}) {}

StreamClient::StreamClient(int port, const std::string& request, Options options)
{
    handle = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before connecting, because TCP settles its window scaling during the handshake.
    if (options.receiveBuffer > 0)
        ::setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer, sizeof(options.receiveBuffer));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(handle, (sockaddr*)&address, sizeof(address)) != 0)
    {
        ::close(handle);
        // -1 marks a client that never connected: no reader is started and the destructor has
        // nothing to close.
        handle = -1;
        return;
    }
    // MSG_NOSIGNAL keeps a connection the server has already closed from ending the test process
    // with SIGPIPE.
    if (!request.empty())
        ::send(handle, request.data(), request.size(), MSG_NOSIGNAL);
    if (options.read)
        reader = std::thread([this] { readLoop(); });
}

StreamClient::~StreamClient()
{
    stopping.store(true);
    // The reader must be gone before the socket is closed, or it could poll a descriptor that is
    // no longer its own.
    if (reader.joinable())
        reader.join();
    if (handle >= 0)
        ::close(handle);
}

void StreamClient::readLoop()
{
    std::vector<char> buffer(65536);
    while (!stopping.load())
    {
        pollfd watched{handle, POLLIN, 0};
        // The 20 ms limit lets the loop notice a stop while the server is silent.
        if (::poll(&watched, 1, 20) <= 0)
            continue;
        const auto got = ::recv(handle, buffer.data(), buffer.size(), 0);
        // 0 is an orderly close and a negative value an error; both count as the end.
        if (got <= 0)
        {
            ended.store(true);
            return;
        }
        {
            std::lock_guard<std::mutex> held(lock);
            if (kept.size() < (1u << 20))
                kept.append(buffer.data(), std::min<size_t>((size_t)got, (1u << 20) - kept.size()));
        }
        // Counted after the bytes are kept, so a test that waited for a count finds them in
        // received(), up to its limit. The count itself goes on past that limit.
        total.fetch_add((size_t)got);
    }
}

std::string StreamClient::received() const
{
    std::lock_guard<std::mutex> held(lock);
    return kept;
}

std::string StreamClient::head() const
{
    const auto all = received();
    const auto end = all.find("\r\n\r\n");
    // Keeps the line break of the last header line. Before the blank line has arrived, this is
    // everything so far, while bodyStart() is empty.
    return end == std::string::npos ? all : all.substr(0, end + 2);
}

std::string StreamClient::bodyStart() const
{
    const auto all = received();
    const auto end = all.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : all.substr(end + 4);
}

bool StreamClient::waitForBytes(size_t count, int timeoutMs) const
{
    // A close ends the wait early, so the count is checked again: a server that closed too soon
    // gives false.
    return eventually([&] { return total.load() >= count || ended.load(); }, timeoutMs) && total.load() >= count;
}

bool StreamClient::waitForClose(int timeoutMs) const
{
    // The reading thread is what notices a close, so a client made with read = false waits out the
    // full time.
    return eventually([&] { return ended.load(); }, timeoutMs);
}

ToneFeeder::ToneFeeder(BroadcastServer& target, double sampleRate, double speed, double stopAfterSeconds)
    : server(target), rate(sampleRate)
{
    thread = std::thread(
        [this, speed, stopAfterSeconds]
        {
            constexpr int blockSize = 480;
            std::vector<float> left(blockSize), right(blockSize);
            const auto startMs = juce::Time::getMillisecondCounterHiRes();
            juce::int64 written = 0;
            // 0 means no limit. Whole blocks are written, so 0.1 s at 44100 Hz, 4410 frames, ends
            // at 4800.
            const auto limit = (juce::int64)std::llround(stopAfterSeconds * rate);
            while (!stopping.load() && (limit == 0 || written < limit))
            {
                // At speed 2 and 48000 Hz, 100 ms of clock time make 9600 frames due. A feeder
                // that is behind writes on without sleeping until it has caught up.
                const double dueSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0 * speed;
                if (written >= (juce::int64)(dueSeconds * rate))
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                for (int i = 0; i < blockSize; ++i)
                {
                    // The phase comes from the frame's number in the whole run, so the tone has no
                    // jump between blocks.
                    const double phase = 2.0 * juce::MathConstants<double>::pi * 1000.0 * (double)(written + i) / rate;
                    left[(size_t)i] = right[(size_t)i] = (float)(0.5 * std::sin(phase));
                }
                const float* channels[2] = {left.data(), right.data()};
                server.write(channels, 2, blockSize);
                written += blockSize;
                framesWritten.store(written);
            }
            finished.store(true);
        });
}

ToneFeeder::~ToneFeeder()
{
    stopping.store(true);
    thread.join();
}

bool ToneFeeder::waitUntilDone(int timeoutMs) const
{
    return eventually([&] { return finished.load(); }, timeoutMs);
}
} // namespace zorvan::testkit
