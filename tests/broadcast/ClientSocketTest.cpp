// The client socket against real peers: Debian's icecast2 in the clear, the same server
// behind stunnel4 with a certificate from a private CA (handed to the socket as its
// roots), and stunnel4 with a self-signed certificate that must be refused.
#include "engine/broadcast/ClientSocket.h"
#include "tests/broadcast/Peers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <thread>

using namespace zorvan;

namespace
{
const juce::String kPassword = "hackme-source";

// Opens an icecast source connection. Basic authorization is the Base64 form of user and password
// joined by a colon, so "source:abc" would be sent as c291cmNlOmFiYw==. The blank line ends the
// request, after which the server answers.
juce::String sourceRequest(const juce::String& mount, const juce::String& password)
{
    return "SOURCE " + mount + " ICE/1.0\r\nAuthorization: Basic " + juce::Base64::toBase64("source:" + password) +
           "\r\nContent-Type: audio/mpeg\r\n\r\n";
}

// Returns the start of the server's answer, or a text in brackets when there is none. Such a text
// can never begin with HTTP, so a caller's startsWith() check fails.
juce::String answerTo(ClientSocket& socket, const juce::String& request)
{
    if (!socket.writeAll(request.toRawUTF8(), (int)request.getNumBytesAsUTF8()))
        return "(send failed: " + socket.lastError + ")";
    char buffer[512] = {};
    // A single read is enough for the status line the tests look at. A result of 0 means that 3 s
    // passed without data, and -1 that the socket failed.
    const int got = socket.read(buffer, 511, 3000);
    return got > 0 ? juce::String::fromUTF8(buffer, got) : juce::String("(nothing: ") + juce::String(got) + ")";
}

// TLS has to be switched off explicitly, since options left as they are lead to a TLS connection.
ClientSocket::Options plain()
{
    ClientSocket::Options options;
    options.tls = false;
    return options;
}

// One icecast, one CA and two TLS fronts shared by every case of this file: starting
// them takes a few seconds.
class ClientSocketPeers : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Icecast comes first because both TLS fronts forward to its port.
        icecast = new peers::Icecast();
        certificates = new peers::TestCertificates();
        // Without certificates the two fronts stay null. Nothing can be asserted per test here, so
        // SetUp() reports it.
        if (certificates->isReady())
        {
            trusted = new peers::Stunnel(certificates->signedCert(), certificates->signedKey(), icecast->port());
            selfSigned =
                new peers::Stunnel(certificates->selfSignedCert(), certificates->selfSignedKey(), icecast->port());
        }
    }
    // Runs in reverse of the dependencies: the fronts go before the certificates and the icecast
    // they use. Deleting a front that was never created does nothing.
    static void TearDownTestSuite()
    {
        delete trusted;
        delete selfSigned;
        delete certificates;
        delete icecast;
    }
    void SetUp() override
    {
        // A failed assertion in SetUp() keeps the test body from running, so the tests may use the
        // shared peers without checking them again. The pointers are tested before isUp() is
        // called on them.
        ASSERT_TRUE(icecast->isUp()) << icecast->errorLog();
        ASSERT_TRUE(certificates->isReady()) << certificates->failure;
        ASSERT_TRUE(trusted != nullptr && trusted->isUp());
        ASSERT_TRUE(selfSigned != nullptr && selfSigned->isUp());
    }

    // Trusts the test CA alone and leaves certificate checking on, which is the starting point for
    // most TLS cases here.
    ClientSocket::Options verifiedByTestCa() const
    {
        ClientSocket::Options options;
        options.rootsFile = certificates->caFile();
        return options;
    }

    // Static, because the framework builds a new fixture object for each test while these peers
    // must outlive them all.
    static peers::Icecast* icecast;
    static peers::TestCertificates* certificates;
    static peers::Stunnel* trusted;
    static peers::Stunnel* selfSigned;
};

peers::Icecast* ClientSocketPeers::icecast = nullptr;
peers::TestCertificates* ClientSocketPeers::certificates = nullptr;
peers::Stunnel* ClientSocketPeers::trusted = nullptr;
peers::Stunnel* ClientSocketPeers::selfSigned = nullptr;
} // namespace

TEST_F(ClientSocketPeers, PlaintextConnectionTalksToIcecast)
{
    ClientSocket socket;
    ASSERT_TRUE(socket.connect("127.0.0.1", icecast->port(), plain())) << socket.lastError;
    EXPECT_EQ(socket.describe(), "127.0.0.1:" + juce::String(icecast->port()) + " (plaintext)");

    // Nothing comes before the request: the read times out, the socket stays up.
    char buffer[64];
    // Silence gives 0 and not -1, so a caller can tell a quiet server from a broken connection.
    EXPECT_EQ(socket.read(buffer, sizeof(buffer), 300), 0);
    EXPECT_TRUE(socket.isConnected());

    EXPECT_TRUE(answerTo(socket, sourceRequest("/plain.mp3", kPassword)).startsWith("HTTP/1.0 200"));
    socket.close();
    EXPECT_FALSE(socket.isConnected());
    // After close() the description is empty, so it cannot name a peer that is no longer
    // connected.
    EXPECT_EQ(socket.describe(), "");
}

TEST_F(ClientSocketPeers, TlsVerifiedAgainstTheGivenRootsCarriesTheSourceProtocol)
{
    testkit::LogCapture log;
    ClientSocket socket;
    ASSERT_TRUE(socket.connect("localhost", trusted->port(), verifiedByTestCa())) << socket.lastError;
    const auto description = socket.describe();
    EXPECT_TRUE(description.startsWith("localhost:" + juce::String(trusted->port()) + " over TLSv1.")) << description;
    // The number is that of the certificates loaded, here the one CA. The wording is the same when
    // the roots come from a given file.
    EXPECT_TRUE(description.endsWith(", verified against 1 system roots)")) << description;

    EXPECT_TRUE(answerTo(socket, sourceRequest("/tls.mp3", kPassword)).startsWith("HTTP/1.0 200"));
    // A null buffer is refused with -1 even though the connection is up.
    EXPECT_EQ(socket.read(nullptr, 10, 10), -1);
    // A verified connection is silent, whereas an unchecked one logs a warning.
    EXPECT_TRUE(log.lines().isEmpty()) << log.text();
}

TEST_F(ClientSocketPeers, CertificateFromAnotherAuthorityIsRejected)
{
    // Each row pairs a server with roots that did not issue its certificate, so the chain cannot
    // be completed.
    struct Case
    {
        const char* what;
        bool selfSignedServer;
        bool systemRoots;
    } cases[] = {{"self-signed server, test CA", true, false},
                 {"self-signed server, system roots", true, true},
                 {"test CA server, system roots", false, true}};

    for (const auto& c : cases)
    {
        auto options = verifiedByTestCa();
        if (c.systemRoots)
            options.rootsFile = juce::File();
        ClientSocket socket;
        EXPECT_FALSE(socket.connect("localhost", (c.selfSignedServer ? selfSigned : trusted)->port(), options))
            << c.what;
        EXPECT_TRUE(socket.lastError.startsWith("the server's certificate was rejected: ")) << socket.lastError;
        // The reason is shown as one sentence, so it must not carry line breaks.
        EXPECT_FALSE(socket.lastError.containsAnyOf("\r\n")) << socket.lastError;
        EXPECT_FALSE(socket.isConnected());
    }
}

TEST_F(ClientSocketPeers, HostNameMustMatchTheCertificate)
{
    ClientSocket socket;
    // The server and roots are the ones that succeed under the name localhost, so the host name
    // alone causes this rejection.
    EXPECT_FALSE(socket.connect("127.0.0.1", trusted->port(), verifiedByTestCa()));
    EXPECT_TRUE(socket.lastError.startsWith("the server's certificate was rejected: ")) << socket.lastError;
    EXPECT_TRUE(socket.lastError.containsIgnoreCase("CN")) << socket.lastError;
}

TEST_F(ClientSocketPeers, UncheckedCertificateConnectsWithAWarningEachTime)
{
    testkit::LogCapture log;
    auto options = verifiedByTestCa();
    options.verify = false;
    for (int attempt = 1; attempt <= 2; ++attempt)
    {
        ClientSocket socket;
        ASSERT_TRUE(socket.connect("localhost", selfSigned->port(), options)) << socket.lastError;
        EXPECT_TRUE(socket.describe().endsWith("UNVERIFIED)")) << socket.describe();
        // The count must be 1 after the first connection and 2 after the second: the warning is
        // not limited to once per run.
        EXPECT_EQ(log.count("tls: certificate checking is OFF for localhost - the password is only as safe as the "
                            "network"),
                  attempt);
    }
}

TEST_F(ClientSocketPeers, TlsToAPlainServerFailsTheHandshake)
{
    auto options = verifiedByTestCa();
    // The plain server does not take part in a TLS handshake, so a short limit keeps the test from
    // waiting for the default one.
    options.timeoutMs = 1000;
    ClientSocket socket;
    EXPECT_FALSE(socket.connect("127.0.0.1", icecast->port(), options));
    EXPECT_TRUE(socket.lastError.startsWith("TLS handshake failed - ")) << socket.lastError;
}

TEST(ClientSocket, UnreachableHostAndMissingRootsAreSentences)
{
    // Nothing listens on this port, so the connection attempt itself fails and no server is
    // needed.
    const int port = peers::freePort();
    ClientSocket socket;
    EXPECT_FALSE(socket.connect("127.0.0.1", port, plain()));
    EXPECT_TRUE(socket.lastError.startsWith("cannot reach 127.0.0.1:" + juce::String(port) + " - "))
        << socket.lastError;
    EXPECT_TRUE(socket.lastError.endsWith(")")) << socket.lastError;

    // A real listener lets the TCP connection succeed, so the missing roots are what stops
    // connect(). The system completes the connection even though nobody accepts it.
    juce::StreamingSocket listener;
    ASSERT_TRUE(listener.createListener(0, "127.0.0.1"));
    ClientSocket::Options options;
    options.rootsFile = juce::File("/nonexistent/roots.pem");
    EXPECT_FALSE(socket.connect("127.0.0.1", listener.getBoundPort(), options));
    EXPECT_EQ(socket.lastError, "no trusted roots available, so the server cannot be verified");
}

TEST(ClientSocket, ClosedSocketWritesOnlyNothing)
{
    ClientSocket socket;
    socket.lastError = "earlier failure";
    const char bytes[10] = {};
    // Sending nothing succeeds even without a connection, while a single block of real data fails.
    EXPECT_TRUE(socket.writeAll(bytes, 0));
    EXPECT_FALSE(socket.writeAll(bytes, 10));
    // A write on a closed socket keeps the earlier message, so the reason for the original failure
    // is not lost.
    EXPECT_EQ(socket.lastError, "earlier failure");
    char buffer[4];
    EXPECT_EQ(socket.read(buffer, sizeof(buffer), 10), -1);
}

// A server that accepts and then never reads: the kernel buffers fill, the send
// time-out expires, and writeAll gives up after about 5 s with its own sentence.
TEST(ClientSocket, ServerThatStopsReadingEndsTheSendAfterFiveSeconds)
{
    juce::StreamingSocket listener;
    ASSERT_TRUE(listener.createListener(0, "127.0.0.1"));
    // Holds the accepted connection open until the test ends. If it were destroyed, the server
    // would hang up instead of merely not reading.
    std::unique_ptr<juce::StreamingSocket> accepted;
    std::thread acceptor([&] { accepted.reset(listener.waitForNextConnection()); });

    ClientSocket socket;
    ASSERT_TRUE(socket.connect("127.0.0.1", listener.getBoundPort(), plain()));
    // After the join the accepted socket is in place and no other thread touches it.
    acceptor.join();

    // MP3-sized blocks until one fails, as the station loop sends them.
    juce::MemoryBlock block(16 * 1024, true);
    // Early calls return as soon as the kernel buffers take the block, so just the duration of the
    // failing call is compared with the limit.
    juce::uint32 lastCallMs = 0;
    bool sent = true;
    const auto started = juce::Time::getMillisecondCounter();
    // The one-minute cap ends the test even if no send ever fails. Unsigned subtraction stays
    // right when the millisecond counter wraps.
    while (sent && juce::Time::getMillisecondCounter() - started < 60000)
    {
        const auto callStarted = juce::Time::getMillisecondCounter();
        sent = socket.writeAll(block.getData(), (int)block.getSize());
        lastCallMs = juce::Time::getMillisecondCounter() - callStarted;
    }
    EXPECT_FALSE(sent);
    EXPECT_EQ(socket.lastError, "the server stopped taking audio for 5 s");
    // Giving up also closes the socket, since part of a block may have been sent and the stream
    // could not be continued cleanly.
    EXPECT_FALSE(socket.isConnected());
    // The kernel's send time-out and the 5-second verdict together.
    EXPECT_GE(lastCallMs, 5000u);
    EXPECT_LT(lastCallMs, 11000u);
}

// A server that hangs up: the send fails with a sentence (and the program is not ended
// by a broken-pipe signal).
TEST(ClientSocket, ServerThatHangsUpBreaksTheSend)
{
    juce::StreamingSocket listener;
    ASSERT_TRUE(listener.createListener(0, "127.0.0.1"));
    std::unique_ptr<juce::StreamingSocket> accepted;
    std::thread acceptor([&] { accepted.reset(listener.waitForNextConnection()); });

    ClientSocket socket;
    ASSERT_TRUE(socket.connect("127.0.0.1", listener.getBoundPort(), plain()));
    acceptor.join();
    accepted->close();
    // Gives the close time to reach this side before the first send.
    juce::Thread::sleep(100);

    juce::MemoryBlock chunk(4096, true);
    bool sent = true;
    // The first send after a hang-up can still succeed, because the kernel takes the data before
    // the peer's reset arrives. Later ones fail, hence up to 100 attempts.
    for (int i = 0; i < 100 && sent; ++i)
        sent = socket.writeAll(chunk.getData(), (int)chunk.getSize());
    EXPECT_FALSE(sent);
    EXPECT_TRUE(socket.lastError.startsWith("the connection broke while sending - ")) << socket.lastError;
}
