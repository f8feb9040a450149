#include "app/selftest/CheckReport.h"
#include "app/selftest/ConnectionSelfTests.h"
#include "engine/broadcast/BroadcastServer.h"

#include <atomic>
#include <memory>

// The broadcast station dials a fake Icecast and a fake Shoutcast server on the
// loopback interface, and the test checks byte for byte how the source introduces
// itself. The fake servers take free ports chosen by the system (a fixed port may be
// taken by another program or another test run), always a pair: Icecast on the port
// the station quotes, Shoutcast on the one above it, where its sources must dial.
namespace zorvan
{
namespace
{
using Type = BroadcastServer::DestinationType;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int protocolDeadlineMs = 8000;
constexpr int requestWaitMs = 3000;
constexpr int audioBytesWanted = 64;
constexpr int pairAttempts = 20;
const char* const testPassword = "plomby7";

struct ProtocolResult
{
    bool connected = false;
    bool live = false;
    juce::String request;
    int audioBytes = 0;
    int port = 0;
};

// One fake source server: accepts the station, reads its request up to the first empty
// line, answers it as the real server would and counts the audio that follows. Runs on
// its own thread so that neither side of the handshake waits for the other's loop.
class FakeSourceServer : public juce::Thread
{
public:
    FakeSourceServer(juce::StreamingSocket& listeningSocket, Type protocol)
        : juce::Thread("zorvan fake source server"), listener(listeningSocket), type(protocol)
    {
    }

    ~FakeSourceServer() override { stopThread(2000); }

    void run() override
    {
        while (!threadShouldExit() && connection == nullptr)
            if (listener.waitUntilReady(true, 50) == 1)
                connection.reset(listener.waitForNextConnection());
        if (connection == nullptr)
            return;
        connected = true;

        readRequest();
        const juce::String reply = type == Type::shoutcast ? "OK2\r\nicy-caps:11\r\n\r\n" : "HTTP/1.0 200 OK\r\n\r\n";
        connection->write(reply.toRawUTF8(), (int)reply.getNumBytesAsUTF8());

        char buffer[2048];
        while (!threadShouldExit())
        {
            const int ready = connection->waitUntilReady(true, 50);
            if (ready < 0)
                break;
            if (ready == 0)
                continue;
            const int received = connection->read(buffer, (int)sizeof(buffer), false);
            if (received <= 0)
                break;
            audioBytes += received;
        }
        connection->close();
    }

    std::atomic<bool> connected{false};
    std::atomic<int> audioBytes{0};
    juce::String request; // read once the thread has stopped

private:
    void readRequest()
    {
        char buffer[1024];
        const auto started = juce::Time::getMillisecondCounter();
        while (!threadShouldExit() && !request.contains("\r\n\r\n") &&
               juce::Time::getMillisecondCounter() - started < (juce::uint32)requestWaitMs)
        {
            if (connection->waitUntilReady(true, 200) != 1)
                continue;
            const int received = connection->read(buffer, (int)sizeof(buffer) - 1, false);
            if (received <= 0)
                return;
            request += juce::String::fromUTF8(buffer, received);
        }
    }

    juce::StreamingSocket& listener;
    const Type type;
    std::unique_ptr<juce::StreamingSocket> connection;
};

BroadcastServer::Destination stationFor(Type type, int quotedPort)
{
    BroadcastServer::Destination station;
    station.enabled = true;
    station.label = BroadcastServer::nameFor(type) + " test";
    station.type = type;
    station.host = "127.0.0.1";
    station.port = quotedPort;
    station.mount = "/test";
    station.user = "source";
    station.password = testPassword;
    station.name = "ZORVAN DECK";
    station.tls = false;
    station.verify = false;
    return station;
}

ProtocolResult runProtocol(Type type, juce::StreamingSocket& listener, int listeningPort, int quotedPort)
{
    ProtocolResult result;
    result.port = listeningPort;
    if (!listener.isConnected())
        return result;

    BroadcastServer server;
    if (!server.start(sampleRate, 2, 0))
        return result;
    server.setDestinations({stationFor(type, quotedPort)});
    server.setLive(0, true);

    FakeSourceServer fake(listener, type);
    fake.startThread();

    float silence[blockSize] = {};
    const float* channels[2] = {silence, silence};
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)protocolDeadlineMs;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        server.write(channels, 2, blockSize);
        if (fake.audioBytes >= audioBytesWanted && server.isLive(0))
            break;
        juce::Thread::sleep(10);
    }

    result.live = server.isLive(0);
    server.stop();
    fake.stopThread(2000);
    result.connected = fake.connected;
    result.request = fake.request;
    result.audioBytes = fake.audioBytes;
    return result;
}

// Listens on a free port and the one above it. Returns the lower port, or 0.
int listenOnPortPair(juce::StreamingSocket& lower, juce::StreamingSocket& upper)
{
    for (int attempt = 0; attempt < pairAttempts; ++attempt)
    {
        if (!lower.createListener(0, "127.0.0.1"))
            continue;
        const int port = lower.getBoundPort();
        if (port > 0 && port < 65535 && upper.createListener(port + 1, "127.0.0.1"))
            return port;
        lower.close();
    }
    return 0;
}
} // namespace

void runSourceProtocolTest()
{
    selftest::CheckReport tally("broadcast source protocols", "broadcast source protocols");

    juce::StreamingSocket icecastListener, shoutcastListener;
    const int quoted = listenOnPortPair(icecastListener, shoutcastListener);
    if (quoted == 0)
        juce::Logger::writeToLog("  could not listen on a free pair of ports");

    const auto icecast = runProtocol(Type::icecast, icecastListener, quoted, quoted);
    const auto shoutcast = runProtocol(Type::shoutcast, shoutcastListener, quoted + 1, quoted);
    icecastListener.close();
    shoutcastListener.close();

    tally.check(icecast.connected, "icecast: the source connects");
    tally.check(icecast.connected && icecast.port == quoted, "icecast: on the port the station quoted");
    tally.check(icecast.request.startsWith("SOURCE /test ICE/1.0"), "icecast: SOURCE, the mount, and ICE/1.0");
    tally.check(icecast.request.contains("Authorization: Basic "), "icecast: credentials in an Authorization header");
    tally.check(icecast.audioBytes >= 1 && icecast.live, "icecast: accepted, and audio follows");
    tally.check(shoutcast.connected, "shoutcast: the source connects");
    tally.check(shoutcast.connected && shoutcast.port == quoted + 1, "shoutcast: on the port ABOVE the one quoted");
    tally.check(shoutcast.request.startsWith(juce::String(testPassword) + "\r\n"),
                "shoutcast: the password on a line of its own, first");
    tally.check(shoutcast.request.contains("icy-name:ZORVAN DECK"), "shoutcast: ICY headers after it");
    tally.check(shoutcast.connected && !shoutcast.request.contains("SOURCE ") &&
                    !shoutcast.request.contains("Authorization"),
                "shoutcast: no verb, no mount, no Authorization");
    tally.check(shoutcast.audioBytes >= 1 && shoutcast.live, "shoutcast: OK2 accepted, and audio follows");

    juce::Logger::writeToLog("  icecast dialled " + juce::String(icecast.port) + ", shoutcast dialled " +
                             juce::String(shoutcast.port) + " for a station quoting " + juce::String(quoted));
    tally.finish();
}
} // namespace zorvan
