#pragma once

#include "engine/broadcast/ClientSocket.h"
#include "engine/broadcast/ListenerQueue.h"
#include "engine/broadcast/Mp3Encoder.h"
#include "engine/broadcast/RtmpStreamer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace zorvan
{
// Makes the broadcast bus available to listeners while the DJ plays.
//
//   audio thread          write() ──► FIFO of 16-bit samples (lock-free, ~10.9 s)
//                                        │
//   "zorvan broadcast"    run():  accept & read requests ─ take FIFO ─┬─► WAV clients
//                                                                     └─► MP3 encoder ─┬─► MP3 clients
//                                                                                      ├─► HLS segments
//                                                                                      └─► destinations
//
// The local server speaks a minimal HTTP/1.0: an endless MP3 stream (any path ending
// in ".mp3"), an endless 16-bit WAV stream (every other path), and, when HLS is on, a
// live playlist at /hls/playlist.m3u8 with six 4-second MP3 segments /hls/segN.mp3.
// Bodies end when the connection closes. At most 8 stream listeners.
//
// No socket ever blocks the loop: every client socket is non-blocking and has its own
// bounded queue (ListenerQueue, maxListenerLagSeconds of its stream). A listener whose
// queue overflows has fallen too far behind and is dropped; the others, the encoder
// and the outbound destinations never wait for it. Requests are read into a bounded
// buffer while the loop goes on; a request that is malformed or too large is answered
// with 400 and closed.
//
// Threading:
//   - write(): audio thread only; lock-free, allocation-free.
//   - start(), stop(), the URL getters and the public settings: message thread.
//   - running, listenerCount: any thread (atomics).
//   - everything in run(): the server's own thread. The clients, the encoder and the
//     segments belong to that thread while it runs; start() and stop() touch them
//     only while it is stopped.
class BroadcastServer : public juce::Thread
{
public:
    enum ClientKind
    {
        wavClient = 0,
        mp3Client = 1
    };

    struct Client
    {
        std::unique_ptr<juce::StreamingSocket> socket;
        ClientKind kind = wavClient;
        ListenerQueue queue;
        // An MP3 listener's first bytes must be a frame header: until one has gone
        // out, what comes before the first header of a block is skipped.
        bool atFrameStart = false;
    };

    struct Segment
    {
        int sequence = 0;
        double durationSeconds = 0.0;
        juce::MemoryBlock bytes;
    };

    BroadcastServer();
    ~BroadcastServer() override;

    // Message thread. Port 0 lets the system choose a free port (read it with getPort()).
    bool start(double sampleRate, int numChannels, int portNumber);
    void stop();

    // Message thread.
    juce::String getStreamUrl() const;
    juce::String getMp3Url() const { return getStreamUrl() + "stream.mp3"; }
    juce::String getHlsUrl() const { return getStreamUrl() + "hls/playlist.m3u8"; }
    int getPort() const noexcept { return port; }

    // Audio thread. Queues one block of the broadcast bus.
    void write(const float* const* channels, int numChannels, int numSamples) noexcept;

    // ---- Outbound destinations ("stations"): Icecast and Shoutcast v1 sources and RTMP
    // pushes. The record, its settings keys and the presets are in
    // BroadcastServerDestinationSettings.cpp; going live and the connections in
    // BroadcastServerDestinations.cpp.
    //
    // Each destination i has a run-time slot i. Slots are only ever appended and never
    // move (a deque keeps references to its elements when it grows), so the server
    // thread works on a slot outside the lock while the message thread appends others;
    // the deque's own bookkeeping (its size, finding element i) is only touched under
    // destinationLock, which also guards the list, every slot's status and the video
    // card. Sockets and pushes belong to the server thread (or to stop() once the
    // thread has ended).
    enum class DestinationType : int
    {
        icecast = 0,
        shoutcast = 1,
        rtmp = 2
    };

    struct Destination
    {
        bool enabled = false;
        juce::String label;
        DestinationType type = DestinationType::icecast;
        juce::String host;  // empty: the slot is not set up
        int port = 8000;    // Shoutcast sources connect to port + 1
        juce::String mount; // Icecast mount point; RTMP application path
        juce::String user{"source"};
        juce::String password; // source password or stream key; kept in the secret store
        juce::String name{"ZORVAN DECK"};
        juce::String genre{"DJ Mix"};
        juce::String description;
        juce::String url;
        bool isPublic = false;
        bool tls = true;
        bool verify = true;

        // The label, else host + mount, else "not set up".
        juce::String describe() const;
    };

    using DestinationList = std::vector<Destination>;

    struct RtmpPreset
    {
        const char* service;
        const char* host;
        const char* path;
        bool tls;
    };
    static const std::array<RtmpPreset, 12> kRtmpPresets;

    struct Live
    {
        std::unique_ptr<ClientSocket> socket;
        std::unique_ptr<RtmpStreamer> rtmp;
        std::atomic<juce::uint32> nextAttemptMs{0};
        std::atomic<bool> wanted{false};
        std::atomic<bool> live{false};
        juce::String status{"not connected"}; // under destinationLock
        // Whether socket or rtmp is held, for threads other than the server's.
        std::atomic<bool> holdsConnection{false};
    };

    // Any thread.
    static juce::String nameFor(DestinationType type);
    static DestinationType typeFromName(const juce::String& name);
    static juce::String passwordKeyFor(int slotIndex);
    static int rtmpPresetFor(const juce::String& host, const juce::String& applicationPath);
    // Holds the stream key: for ffmpeg only, never for a log or the screen.
    static juce::String rtmpUrlFor(const Destination& destination);
    static DestinationList readDestinationsFromSettings();
    static void writeDestinationsToSettings(const DestinationList& list);

    // Message thread.
    void setDestinations(const DestinationList& list);
    DestinationList getDestinations() const;
    void setVideoCard(const juce::File& stillImage);
    void setLive(int index, bool on);
    int goLiveEverywhere();
    void stopAllLive();
    bool isLive(int index) const;
    juce::String getDestinationStatus(int index) const;
    int getWantedCount() const;
    int getLiveCount() const;
    bool anyConfigured() const;

    // Any thread. Whether any outbound destination is wanted or connected.
    bool anyDestinationBusy() const;

    // Any thread. Audio lost because the FIFO was full, not yet reported by the loop.
    int getPendingDroppedSamples() const noexcept { return droppedSamples.load(); }

    // Settings the shell sets before start(); they take effect at the next start().
    int bitrate = 192;
    bool hlsEnabled = false;

    std::atomic<bool> running{false};
    std::atomic<int> listenerCount{0};

    static constexpr int fifoSamples = 1 << 20;
    static constexpr int maxStreamClients = 8;
    static constexpr int maxPendingRequests = 32;
    static constexpr int maxSegments = 6;
    static constexpr double segmentSeconds = 4.0;
    static constexpr double maxListenerLagSeconds = 4.0;
    static constexpr int requestWaitMs = 300;        // silence before a silent client gets the WAV stream
    static constexpr int requestCompletionMs = 2000; // a started request must end within this
    static constexpr int answerTimeoutMs = 10000;    // a one-shot answer must be taken within this
    static constexpr int maxFramesPerPass = 16384;

    // Any thread; pure helpers.
    static juce::MemoryBlock makeHeader(double sampleRate, int numChannels);
    static juce::int16 toSixteenBit(float sample) noexcept;
    static std::optional<int> segmentNumberOf(const juce::String& path);

private:
    struct PendingRequest
    {
        std::unique_ptr<juce::StreamingSocket> socket;
        juce::MemoryBlock received;
        juce::uint32 acceptedMs = 0;
    };

    struct Answer
    {
        std::unique_ptr<juce::StreamingSocket> socket;
        ListenerQueue queue;
        juce::uint32 deadlineMs = 0;
    };

    void run() override;

    // Server thread: the HTTP side.
    void waitForActivity(int timeoutMs);
    void acceptNewClients();
    void readPendingRequests();
    void route(std::unique_ptr<juce::StreamingSocket> socket, const juce::String& path);
    bool serveOneShot(std::unique_ptr<juce::StreamingSocket>& socket, const juce::String& path);
    void answer(std::unique_ptr<juce::StreamingSocket> socket, const juce::MemoryBlock& bytes);
    void addStreamClient(std::unique_ptr<juce::StreamingSocket> socket, ClientKind kind);
    void flushAnswers();
    void flushClients();
    void dropClient(size_t index);
    void sendToClients(const void* bytes, size_t count, ClientKind kind);
    void closeAllConnections();

    // Server thread: the audio side.
    void appendToSegment(const juce::MemoryBlock& block);
    juce::String buildPlaylist() const;
    void reportDroppedAudio();
    bool encoderNeeded() const;
    void feedEncoder(const juce::int16* samples, int frames);

    size_t queueBytesFor(ClientKind kind) const;
    static juce::MemoryBlock responseHead(const juce::String& statusLine, const juce::String& contentType);

    // Outbound destinations (Icecast, Shoutcast, RTMP), in BroadcastServerDestinations.cpp.
    // Server thread: called once per loop pass with an empty block while any destination
    // is busy, and with every encoded MP3 block.
    void serviceDestinations(const juce::MemoryBlock& mp3Block);
    // Server thread, or stop() once the thread has ended: closes every destination slot.
    void closeAllDestinations(const juce::String& reason);
    bool openDestination(int index);
    bool openRtmp(int index);
    void closeDestination(int index, const juce::String& reason);
    Live& liveSlot(int index);
    int slotCount() const;
    juce::String describeDestination(int index) const;
    static juce::String sourceRequestFor(const Destination& destination, int kbps, int channels, int outputRate);

    std::unique_ptr<juce::StreamingSocket> listener;
    std::vector<Client> clients;
    std::vector<PendingRequest> pendingRequests;
    std::vector<Answer> answers;

    juce::AbstractFifo fifo{fifoSamples};
    std::vector<juce::int16> fifoBuffer;
    std::vector<juce::int16> passSamples;

    double sampleRate = 48000.0;
    int channelCount = 2;
    int port = 8000;

    Mp3Encoder encoder;
    std::vector<float> encoderInput[2];
    juce::MemoryBlock encodedBlock;

    bool hlsActive = false;
    std::deque<Segment> segments;
    juce::MemoryBlock segmentBeingFilled;
    int segmentByteCount = 0;
    int nextSequence = 0;

    DestinationList destinations;
    juce::File videoCard;
    std::deque<Live> slots;
    juce::CriticalSection destinationLock;

    std::atomic<int> droppedSamples{0};
    std::atomic<int> mp3ListenerCount{0};
    std::atomic<int> writesInFlight{0};

    static_assert(std::atomic<int>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);
};
} // namespace zorvan
