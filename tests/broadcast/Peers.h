#pragma once

#include "engine/foundation/ToolProcess.h"

#include <juce_core/juce_core.h>

#include <memory>

// Real servers on loopback for the broadcast tests, each started and stopped by the
// test that needs it, on ports nobody else holds.
namespace zorvan::peers
{
// A TCP port on 127.0.0.1 that was free a moment ago (not an ephemeral one).
int freePort();

// A port p on 127.0.0.1 such that p and p + 1 were both free a moment ago.
int freePortPair();

// True once something accepts TCP connections on 127.0.0.1:port (waits up to timeoutMs).
bool waitForPort(int port, int timeoutMs);

// True once a socket listens on the TCP port (waits up to timeoutMs), read from the
// kernel's socket table without connecting: for servers that take only one connection,
// such as ffmpeg's "-listen 1".
bool waitForListener(int port, int timeoutMs);

// A folder that other users can enter (the servers drop root privileges), removed when
// the object goes.
class SharedFolder
{
public:
    SharedFolder();
    ~SharedFolder();
    const juce::File& path() const { return folder; }

private:
    juce::File folder;
};

// Debian's icecast2 with one mount and a Shoutcast v1 port (port + 1) feeding a mount.
class Icecast
{
public:
    struct Settings
    {
        juce::String sourcePassword = "hackme-source";
        juce::String shoutcastMount = "/shout.mp3";
    };

    explicit Icecast(const Settings& settings);
    Icecast() : Icecast(Settings{}) {}
    ~Icecast();

    bool isUp() const { return up; }
    int port() const { return listenPort; }
    juce::String errorLog() const;

private:
    bool start(const Settings& settings, const juce::File& logs);

    SharedFolder folder;
    std::unique_ptr<ToolProcess> process;
    int listenPort = 0;
    bool up = false;
};

// A private certificate authority, a server certificate it signed for "localhost", and
// a self-signed server certificate, made with openssl.
class TestCertificates
{
public:
    TestCertificates();
    bool isReady() const { return ready; }
    juce::File caFile() const { return folder.path().getChildFile("ca.pem"); }
    juce::File signedCert() const { return folder.path().getChildFile("server.pem"); }
    juce::File signedKey() const { return folder.path().getChildFile("server.key"); }
    juce::File selfSignedCert() const { return folder.path().getChildFile("self.pem"); }
    juce::File selfSignedKey() const { return folder.path().getChildFile("self.key"); }
    juce::String failure;

private:
    SharedFolder folder;
    bool ready = false;
};

// stunnel4 terminating TLS on its own port and passing the plain bytes to a local port.
class Stunnel
{
public:
    Stunnel(const juce::File& certificate, const juce::File& key, int targetPort);
    ~Stunnel();
    bool isUp() const { return up; }
    int port() const { return listenPort; }

private:
    SharedFolder folder;
    ToolProcess process;
    int listenPort = 0;
    bool up = false;
};

// Reads what a program prints, e.g. ffprobe on a stream or file.
juce::String probeStreams(const juce::String& input, int timeoutMs = 20000);
} // namespace zorvan::peers
