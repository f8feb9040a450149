#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace zorvan
{
// The outbound TCP connection of an Icecast or Shoutcast station: a blocking client
// socket with optional TLS (Mbed TLS), certificate checking against the system's root
// certificates, a 5-second send time-out, and failures written as sentences for the
// user in lastError.
//
// Threading: one thread at a time per socket (the broadcast server's thread). Sends
// block for about 5 s at most, reads for their time-out, the TCP connect for the
// system's time-out.
class ClientSocket
{
public:
    struct Options
    {
        bool tls = true;
        bool verify = true;
        int timeoutMs = 8000;
        // The trusted roots: empty means the system's bundle; a file here is used
        // instead (a private CA, for instance).
        juce::File rootsFile;
    };

    ClientSocket();
    ~ClientSocket();

    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    // Closes any earlier connection first. False with lastError set on failure.
    bool connect(const juce::String& host, int port, const Options& options);

    // Sends the TLS close notification when connected over TLS and frees everything;
    // lastError is kept.
    void close();

    bool isConnected() const { return connected; }

    // "host:port (plaintext)" or "host:port over <version> (<suite>, <verified or not>)".
    juce::String describe() const { return description; }

    // Every byte or false. Gives up (with lastError set) when the peer takes nothing for
    // 5 s or the connection breaks; 0 bytes always succeed.
    bool writeAll(const void* data, int count);

    // One read of at most size bytes: the count, 0 when nothing arrived within timeoutMs
    // (0 waits for ever), -1 on error or when not connected.
    int read(void* buffer, int size, int timeoutMs);

    juce::String lastError;

private:
    struct Impl;

    bool failConnect(const juce::String& sentence);
    bool startTls(const juce::String& host, int port, const Options& options);

    std::unique_ptr<Impl> impl;
    juce::String description;
    bool connected = false;
};
} // namespace zorvan
