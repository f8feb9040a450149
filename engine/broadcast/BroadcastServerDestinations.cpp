/*
 * Feeds the encoded MP3 to remote stations and looks after their connections. The two threads meet
 * in the slots: the message thread sets what is wanted, and serviceDestinations compares that with
 * what is open, then dials, sends or closes. Sockets and pushes belong to the server thread, which
 * creates and frees them through openDestination, openRtmp and closeDestination. destinationLock
 * guards the destination list, the video card and the status texts, while network work is done
 * outside it on copies. Icecast and Shoutcast are sent the blocks directly; an RTMP push reads the
 * local stream instead.
 */
#include "engine/broadcast/BroadcastServer.h"

// Outbound destinations: the Icecast and Shoutcast sources and the RTMP pushes that the
// "zorvan broadcast" thread services besides its local listeners.
//
// Per slot: idle -> wanted (status "connecting...", an attempt at once, then at most
// one every 5 s while it fails) -> live (bytes flow; for RTMP, ffmpeg runs) -> back to
// wanted when the connection breaks, or to idle when switched off.
namespace zorvan
{
namespace
{
constexpr juce::uint32 kRetryGateMs = 5000;
constexpr juce::uint32 kStrugglingSendMs = 250;
constexpr int kConnectTimeoutMs = 8000;
constexpr int kAnswerWaitMs = 2000;
constexpr int kAnswerBytes = 512;
constexpr int kRtmpVideoKbps = 1500;
constexpr int kRtmpFramesPerSecond = 15;

void log(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}

juce::String withLeadingSlash(const juce::String& path)
{
    return (path.isNotEmpty() && !path.startsWithChar('/')) ? "/" + path : path;
}

// A line break in a station's text would end its header line and start another one
// of the user's (or an attacker's) choosing; the breaks are dropped instead.
juce::String headerSafe(const juce::String& text)
{
    return text.removeCharacters("\r\n");
}

// The status code is the second word of the status line ("HTTP/1.0 200 OK"), so that
// a 200 elsewhere in a refusal does not count.
bool icecastAccepts(const juce::String& statusLine)
{
    return juce::StringArray::fromTokens(statusLine, " ", "")[1] == "200";
}
} // namespace

// Builds the whole opening request as text. Shoutcast gets the bare password as its first line and
// icy- lines after it; Icecast gets a SOURCE request with the credentials in a Basic header. Both
// end in an empty line, after which the MP3 bytes follow on the same socket.
juce::String BroadcastServer::sourceRequestFor(const Destination& destination, int kbps, int channels, int outputRate)
{
    juce::String request;
    const auto line = [&request](const juce::String& text) { request << text << "\r\n"; };

    if (destination.type == DestinationType::shoutcast)
    {
        line(destination.password);
        line("icy-name:" + headerSafe(destination.name));
        line("icy-genre:" + headerSafe(destination.genre));
        line("icy-url:" + headerSafe(destination.url));
        line(juce::String("icy-pub:") + (destination.isPublic ? "1" : "0"));
        line("icy-br:" + juce::String(kbps));
    }
    else
    {
        const auto credentials = destination.user + ":" + destination.password;
        line("SOURCE " + headerSafe(withLeadingSlash(destination.mount)) + " ICE/1.0");
        // The size is counted in UTF-8 bytes, not characters, so that a password with accented
        // letters is encoded whole.
        line("Authorization: Basic " +
             juce::Base64::toBase64(credentials.toRawUTF8(), credentials.getNumBytesAsUTF8()));
        line("User-Agent: ZorvanDeck");
        line("Content-Type: audio/mpeg");
        line("ice-name: " + headerSafe(destination.name));
        line("ice-genre: " + headerSafe(destination.genre));
        line("ice-description: " + headerSafe(destination.description));
        line("ice-url: " + headerSafe(destination.url));
        line(juce::String("ice-public: ") + (destination.isPublic ? "1" : "0"));
        // 128 kbps stereo at 44100 Hz gives "bitrate=128;channels=2;samplerate=44100".
        line("ice-audio-info: bitrate=" + juce::String(kbps) + ";channels=" + juce::String(channels) +
             ";samplerate=" + juce::String(outputRate));
    }
    line({});
    return request;
}

// ---- Message thread -------------------------------------------------------------------

void BroadcastServer::setDestinations(const DestinationList& list)
{
    // Slots are added for a longer list but not removed for a shorter one, so an index the server
    // thread is working on stays valid. An open connection runs on with the settings it was opened
    // with.
    const juce::ScopedLock sl(destinationLock);
    destinations = list;
    while (slots.size() < destinations.size())
        slots.emplace_back();
}

BroadcastServer::DestinationList BroadcastServer::getDestinations() const
{
    const juce::ScopedLock sl(destinationLock);
    return destinations;
}

// A push takes the image when it starts, so a new card shows from the next openRtmp on.
void BroadcastServer::setVideoCard(const juce::File& stillImage)
{
    const juce::ScopedLock sl(destinationLock);
    videoCard = stillImage;
}

void BroadcastServer::setLive(int index, bool on)
{
    const juce::ScopedLock sl(destinationLock);
    if (!juce::isPositiveAndBelow(index, (int)destinations.size()))
        return;
    while ((int)slots.size() <= index)
        slots.emplace_back();

    auto& slot = slots[(size_t)index];
    // A station without its password (or stream key) would only be refused over and over.
    if (on && destinations[(size_t)index].password.isEmpty())
    {
        slot.status = "no source password - not dialled";
        slot.wanted = false;
        return;
    }
    if (on)
    {
        slot.status = "connecting...";
        // Clears the retry gate so that the next pass dials at once. This has to come before
        // wanted is set: the server thread reads wanted without the lock and could otherwise still
        // meet the old gate.
        slot.nextAttemptMs = 0;
    }
    slot.wanted = on;
}

int BroadcastServer::goLiveEverywhere()
{
    // This is a copy, so the list may be replaced while the loop runs; setLive checks each index
    // again under the lock.
    const auto list = getDestinations();
    int switchedOn = 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (list[i].enabled && list[i].host.isNotEmpty())
        {
            setLive((int)i, true);
            ++switchedOn;
        }
    }
    return switchedOn;
}

// Only withdraws the wish. The connections are closed by the next serviceDestinations pass, and
// until then isLive can still say true.
void BroadcastServer::stopAllLive()
{
    const juce::ScopedLock sl(destinationLock);
    for (size_t i = 0; i < slots.size() && i < destinations.size(); ++i)
        slots[i].wanted = false;
}

bool BroadcastServer::isLive(int index) const
{
    const juce::ScopedLock sl(destinationLock);
    return juce::isPositiveAndBelow(index, (int)slots.size()) && slots[(size_t)index].live.load();
}

juce::String BroadcastServer::getDestinationStatus(int index) const
{
    const juce::ScopedLock sl(destinationLock);
    return juce::isPositiveAndBelow(index, (int)slots.size()) ? slots[(size_t)index].status : juce::String();
}

// Counts what the user asked for, including stations still being dialled or retried; getLiveCount
// counts those that are connected.
int BroadcastServer::getWantedCount() const
{
    const juce::ScopedLock sl(destinationLock);
    int count = 0;
    for (const auto& slot : slots)
        count += slot.wanted.load() ? 1 : 0;
    return count;
}

int BroadcastServer::getLiveCount() const
{
    const juce::ScopedLock sl(destinationLock);
    int count = 0;
    for (const auto& slot : slots)
        count += slot.live.load() ? 1 : 0;
    return count;
}

bool BroadcastServer::anyConfigured() const
{
    const juce::ScopedLock sl(destinationLock);
    for (const auto& destination : destinations)
        if (destination.host.isNotEmpty())
            return true;
    return false;
}

// Stays true after a switch-off until closeDestination has let go of the socket or push, and is
// also true while a wanted slot waits for its next attempt.
bool BroadcastServer::anyDestinationBusy() const
{
    const juce::ScopedLock sl(destinationLock);
    for (const auto& slot : slots)
        if (slot.wanted.load() || slot.holdsConnection.load())
            return true;
    return false;
}

// ---- Server thread --------------------------------------------------------------------

int BroadcastServer::slotCount() const
{
    const juce::ScopedLock sl(destinationLock);
    return (int)slots.size();
}

// The reference is used after the lock is released, so slots must be a container that keeps its
// elements in place when it grows at the end.
BroadcastServer::Live& BroadcastServer::liveSlot(int index)
{
    const juce::ScopedLock sl(destinationLock);
    while ((int)slots.size() <= index)
        slots.emplace_back();
    return slots[(size_t)index];
}

juce::String BroadcastServer::describeDestination(int index) const
{
    const juce::ScopedLock sl(destinationLock);
    return juce::isPositiveAndBelow(index, (int)destinations.size()) ? destinations[(size_t)index].describe()
                                                                     : juce::String();
}

// One pass over the slots, in order and on the calling thread: a slow connect or send in one slot
// holds up those after it. An empty block still opens and closes connections but sends nothing.
void BroadcastServer::serviceDestinations(const juce::MemoryBlock& mp3Block)
{
    const int count = slotCount();
    for (int i = 0; i < count; ++i)
    {
        auto& slot = liveSlot(i);

        if (!slot.wanted.load())
        {
            // Closing only when something is open also preserves the status of an idle slot, such
            // as the note that its password is missing.
            if (slot.socket != nullptr || slot.rtmp != nullptr)
                closeDestination(i, "not connected");
            continue;
        }

        if (slot.rtmp != nullptr)
        {
            if (slot.rtmp->isRunning())
            {
                // Fetched before the lock is taken, so the message thread does not wait on the
                // push.
                const auto pushStatus = slot.rtmp->getStatus();
                const juce::ScopedLock sl(destinationLock);
                slot.status = pushStatus;
            }
            else
            {
                closeDestination(i, "ffmpeg stopped - " + slot.rtmp->getStatus());
            }
            continue; // ffmpeg reads the local stream itself
        }

        if (slot.socket == nullptr)
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (now < slot.nextAttemptMs.load())
                continue;
            // The gate counts from the start of an attempt. One begun at 20000 that fails quickly
            // is not repeated before 25000, while a station that breaks at 60000 after that same
            // start is dialled again on the next pass.
            slot.nextAttemptMs = now + kRetryGateMs;
            // A push needs no blocks from here, so the pass moves on. A newly opened socket falls
            // through and is sent the current block straight away.
            if (!openDestination(i) || slot.rtmp != nullptr)
                continue;
        }

        if (slot.socket == nullptr || mp3Block.getSize() == 0)
            continue;

        // The time is only measured to warn about a slow upload: a block that takes 300 ms is
        // logged but the connection is kept. Only a failed write closes it, and since wanted stays
        // set the slot is dialled again.
        const auto started = juce::Time::getMillisecondCounter();
        if (!slot.socket->writeAll(mp3Block.getData(), (int)mp3Block.getSize()))
        {
            closeDestination(i, slot.socket->lastError + " - retrying");
            continue;
        }
        const auto tookMs = juce::Time::getMillisecondCounter() - started;
        if (tookMs > kStrugglingSendMs)
            log("broadcast: " + describeDestination(i) + " took " + juce::String(tookMs) + " ms to take " +
                juce::String((juce::int64)mp3Block.getSize()) + " bytes - the upload is struggling");
    }
}

// Returns true once the slot is live. The failures after a socket or push has been created go
// through closeDestination, which frees it and leaves the reason as the status.
bool BroadcastServer::openDestination(int index)
{
    Destination destination;
    {
        // Copied so that the lock is not held while connecting; otherwise each status query from
        // the message thread would wait for the server to answer.
        const juce::ScopedLock sl(destinationLock);
        if (!juce::isPositiveAndBelow(index, (int)destinations.size()))
            return false;
        destination = destinations[(size_t)index];
    }
    if (destination.host.isEmpty())
        return false;
    if (destination.type == DestinationType::rtmp)
        return openRtmp(index);

    auto& slot = liveSlot(index);
    slot.socket = std::make_unique<ClientSocket>();
    // Set before dialling so that anyDestinationBusy also covers the connect itself;
    // closeDestination clears it again.
    slot.holdsConnection = true;

    const bool shoutcast = destination.type == DestinationType::shoutcast;
    // Shoutcast takes its source on the port after the one listeners use, so a setting of 8000
    // dials 8001. The status below shows the dialled port.
    const int connectPort = shoutcast ? destination.port + 1 : destination.port;
    ClientSocket::Options options;
    options.tls = destination.tls;
    options.verify = destination.verify;
    options.timeoutMs = kConnectTimeoutMs;
    if (!slot.socket->connect(destination.host, connectPort, options))
    {
        closeDestination(index, slot.socket->lastError);
        return false;
    }
    log("broadcast: " + destination.describe() + " socket up - " + slot.socket->describe());

    const auto mountPath = headerSafe(withLeadingSlash(destination.mount));
    const auto request =
        sourceRequestFor(destination, encoder.getBitrate(), channelCount, (int)encoder.getSampleRate());
    if (!slot.socket->writeAll(request.toRawUTF8(), (int)request.getNumBytesAsUTF8()))
    {
        closeDestination(index, "the server hung up on the request");
        return false;
    }

    // One byte less than the buffer is read, which leaves a zero at the end.
    char answer[kAnswerBytes] = {};
    const int received = slot.socket->read(answer, kAnswerBytes - 1, kAnswerWaitMs);
    if (received > 0)
    {
        const auto text = juce::String::fromUTF8(answer, received);
        const auto statusLine = text.upToFirstOccurrenceOf("\r\n", false, false).trim();
        // Shoutcast has no HTTP status line: "OK2" passes, while "invalid password" is refused and
        // shown in the status. An Icecast "HTTP/1.0 403 Forbidden" fails because its second word
        // is not 200.
        const bool accepted = shoutcast ? text.startsWith("OK") : icecastAccepts(statusLine);
        if (!accepted)
        {
            closeDestination(index, "refused: " + statusLine);
            return false;
        }
        log("broadcast: " + destination.describe() + " said - " + statusLine);
    }
    // Nothing within the wait counts as accepted: some servers only answer a refusal.

    slot.live = true;
    {
        const juce::ScopedLock sl(destinationLock);
        slot.status = nameFor(destination.type) + " - connected to " + destination.host + ":" +
                      juce::String(connectPort) + (shoutcast ? juce::String() : mountPath);
    }
    log("broadcast: " + destination.describe() + " live");
    return true;
}

// Starts a push that listens to this server's own stream on the loopback address, so the local
// stream has to be up for it to have any audio.
bool BroadcastServer::openRtmp(int index)
{
    Destination destination;
    juce::File stillImage;
    {
        const juce::ScopedLock sl(destinationLock);
        if (!juce::isPositiveAndBelow(index, (int)destinations.size()))
            return false;
        destination = destinations[(size_t)index];
        stillImage = videoCard;
    }

    auto& slot = liveSlot(index);
    slot.rtmp = std::make_unique<RtmpStreamer>();
    slot.holdsConnection = true;

    RtmpStreamer::Options options;
    options.localStream = "http://127.0.0.1:" + juce::String(port) + "/";
    options.rtmpAddress = rtmpUrlFor(destination);
    options.stillImage = stillImage;
    options.videoBitrateKbps = kRtmpVideoKbps;
    options.audioBitrateKbps = encoder.getBitrate();
    options.framesPerSecond = kRtmpFramesPerSecond;
    const auto started = slot.rtmp->start(options);

    // Success is judged by whether the push is running, not by the text start returned; that text
    // becomes the status either way. Live therefore means a running push here, not a confirmed
    // answer from the service.
    if (slot.rtmp->isRunning())
    {
        slot.live = true;
        const juce::ScopedLock sl(destinationLock);
        slot.status = started;
        return true;
    }
    closeDestination(index, started);
    return false;
}

// Frees whatever the slot holds and records why. It leaves wanted alone, which is how a broken
// station gets retried while one switched off goes idle. Calling it on a slot with nothing open is
// harmless but replaces the status.
void BroadcastServer::closeDestination(int index, const juce::String& givenReason)
{
    if (!juce::isPositiveAndBelow(index, slotCount()))
        return;
    const juce::String reason = givenReason; // it may live in the socket or push freed below

    auto& slot = liveSlot(index);
    const bool wasLive = slot.live.exchange(false);
    if (slot.socket != nullptr)
        slot.socket->close();
    slot.socket.reset();
    if (slot.rtmp != nullptr)
        slot.rtmp->stop();
    slot.rtmp.reset();
    // Cleared last, so anyDestinationBusy does not report a free slot while a socket or push is
    // still shutting down.
    slot.holdsConnection = false;

    juce::String description;
    {
        const juce::ScopedLock sl(destinationLock);
        slot.status = reason;
        if (juce::isPositiveAndBelow(index, (int)destinations.size()))
            description = destinations[(size_t)index].describe();
    }
    // Keeps a general stop from logging a line for each slot that was not live; other reasons are
    // logged even then, so failed attempts show up.
    if (wasLive || reason != "stopped")
        log("broadcast: " + description + " - " + reason);
}

// The wanted flags survive this, so slots that were on are dialled again if serviceDestinations
// runs afterwards. Idle slots take the reason as their status too.
void BroadcastServer::closeAllDestinations(const juce::String& reason)
{
    const int count = slotCount();
    for (int i = 0; i < count; ++i)
        closeDestination(i, reason);
}
} // namespace zorvan
