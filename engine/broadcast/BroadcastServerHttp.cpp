/*
 * Serves the broadcast's listeners over HTTP from one loop that does not wait on a single peer. An
 * accepted socket sits in pendingRequests until its request head is settled; route then turns it
 * into a short reply in answers or a lasting listener in clients. Both kinds send through a
 * ListenerQueue, so a slow peer only fills its own queue. Audio comes in through sendToClients,
 * while flushAnswers and flushClients push out what earlier sends left behind. The two listener
 * counts have to follow every change to clients.
 */
#include "engine/broadcast/BroadcastServer.h"

#include "engine/broadcast/HttpRequestHead.h"
#include "engine/broadcast/Mp3Frames.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

namespace zorvan
{
namespace
{
// Gives -1 when there is no socket; poll skips entries with a negative descriptor.
int handleOf(const std::unique_ptr<juce::StreamingSocket>& socket)
{
    return socket != nullptr ? socket->getRawSocketHandle() : -1;
}

void makeNonBlocking(int handle)
{
    ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL, 0) | O_NONBLOCK);
}

// Whatever the peer sent that we did not read is thrown away, so that closing does not
// turn into a reset that could destroy the answer still on its way.
void discardUnread(int handle)
{
    char scratch[4096];
    // At most 64 reads of 4096 bytes, 256 KiB in all, so a peer that keeps sending cannot hold up
    // the loop.
    for (int i = 0; i < 64; ++i)
        if (::recv(handle, scratch, sizeof(scratch), MSG_DONTWAIT) <= 0)
            return;
}

// The signed difference keeps this right when the millisecond counter wraps: with a deadline of
// 0xfffffff0 and now at 5, the difference is 21, so the time has come. It holds while the two are
// less than 2^31 ms, about 24 days, apart.
bool timeHasCome(juce::uint32 now, juce::uint32 deadline)
{
    return (juce::int32)(now - deadline) >= 0;
}

const char* const badRequestStatus = "HTTP/1.0 400 Bad Request";
const char* const notFoundStatus = "HTTP/1.0 404 Not Found";
const char* const unavailableStatus = "HTTP/1.0 503 Service Unavailable";
} // namespace

// An empty contentType gives the bare head of an error reply. No length is announced: under
// HTTP/1.0 the body ends when the connection closes, which suits endless streams as well as short
// replies.
juce::MemoryBlock BroadcastServer::responseHead(const juce::String& statusLine, const juce::String& contentType)
{
    juce::String head = statusLine + "\r\n";
    if (contentType.isNotEmpty())
        head << "Content-Type: " << contentType << "\r\n"
             << "Cache-Control: no-cache\r\n"
             << "Access-Control-Allow-Origin: *\r\n";
    head << "Connection: close\r\n\r\n";
    return juce::MemoryBlock(head.toRawUTF8(), head.getNumBytesAsUTF8());
}

// Builds the 44-byte WAV header for 16-bit PCM. Both size fields hold the largest value because a
// live stream has no known length. For 48000 Hz stereo the byte rate is 48000 * 2 * 2 = 192000 and
// a sample frame takes 4 bytes.
juce::MemoryBlock BroadcastServer::makeHeader(double rate, int numChannels)
{
    juce::MemoryOutputStream header(44);
    const auto wholeRate = (juce::uint32)rate;
    header.write("RIFF", 4);
    header.writeInt((int)0xffffffff);
    header.write("WAVEfmt ", 8);
    header.writeInt(16);
    header.writeShort(1);
    header.writeShort((short)numChannels);
    header.writeInt((int)wholeRate);
    header.writeInt((int)(juce::uint32)(rate * numChannels * 2));
    header.writeShort((short)(numChannels * 2));
    header.writeShort(16);
    header.write("data", 4);
    header.writeInt((int)0xffffffff);
    return header.getMemoryBlock();
}

std::optional<int> BroadcastServer::segmentNumberOf(const juce::String& path)
{
    if (!path.startsWith("/hls/seg") || !path.endsWith(".mp3"))
        return std::nullopt;
    // "/hls/seg" is 8 characters and ".mp3" is 4, so "/hls/seg12.mp3" leaves "12". The limit of
    // nine digits below keeps the value within an int.
    const auto digits = path.substring(8, path.length() - 4);
    // Only our own segment names: plain decimal numbers, nothing taken as a file name.
    if (digits.isEmpty() || digits.length() > 9 || !digits.containsOnly("0123456789"))
        return std::nullopt;
    return digits.getIntValue();
}

size_t BroadcastServer::queueBytesFor(ClientKind kind) const
{
    // Both rates are in bytes per second: MP3 at 192 kbit/s gives 24000, 16-bit stereo PCM at
    // 48000 Hz gives 192000.
    const double bytesPerSecond =
        kind == mp3Client ? std::max(1, encoder.getBitrate()) * 125.0 : sampleRate * channelCount * 2.0;
    // Always room for the largest single pass, so only a lagging listener overflows.
    const double passBytes = kind == mp3Client ? maxFramesPerPass * 2.0 : maxFramesPerPass * channelCount * 2.0;
    return (size_t)std::max(bytesPerSecond * maxListenerLagSeconds, passBytes * 2.0);
}

// Sleeps until a socket has something to do or timeoutMs passes. The poll results are not looked
// at: the other methods simply try their sockets without blocking, so this call only decides when
// the loop wakes.
void BroadcastServer::waitForActivity(int timeoutMs)
{
    std::vector<pollfd> watched;
    watched.reserve(1 + pendingRequests.size() + answers.size() + clients.size());
    watched.push_back({handleOf(listener), POLLIN, 0});
    for (const auto& request : pendingRequests)
        watched.push_back({handleOf(request.socket), POLLIN, 0});
    for (const auto& waiting : answers)
        watched.push_back({handleOf(waiting.socket), POLLOUT, 0});
    // A client with nothing queued is left out, because its socket is nearly always writable and
    // poll would return at once, making the loop spin.
    for (const auto& client : clients)
        if (!client.queue.isEmpty())
            watched.push_back({handleOf(client.socket), POLLOUT, 0});
    ::poll(watched.data(), (nfds_t)watched.size(), timeoutMs);
}

void BroadcastServer::acceptNewClients()
{
    // Several at a time, so a burst of connections does not wait one loop pass each.
    for (int i = 0; i < 16; ++i)
    {
        std::unique_ptr<juce::StreamingSocket> socket(listener->waitForNextConnection());
        if (socket == nullptr)
            return;
        if ((int)pendingRequests.size() >= maxPendingRequests)
            continue; // too many half-open requests: this one is closed unanswered

        makeNonBlocking(socket->getRawSocketHandle());
        PendingRequest request;
        request.socket = std::move(socket);
        // Both limits in readPendingRequests count from this moment, not from the last byte
        // received.
        request.acceptedMs = juce::Time::getMillisecondCounter();
        pendingRequests.push_back(std::move(request));
    }
}

// Takes in what each waiting peer has sent, lets httpRequest::inspect judge it, and then keeps the
// request, rejects it or routes it. The index moves on only when a request stays, since erasing
// one brings the next into its place.
void BroadcastServer::readPendingRequests()
{
    const auto now = juce::Time::getMillisecondCounter();
    for (size_t i = 0; i < pendingRequests.size();)
    {
        auto& request = pendingRequests[i];
        const int handle = handleOf(request.socket);

        bool peerClosed = false;
        char chunk[2048];
        // Reading stops at maxHeadBytes, so a request cannot grow without limit in memory.
        while (request.received.getSize() < httpRequest::maxHeadBytes)
        {
            const auto room = std::min(sizeof(chunk), httpRequest::maxHeadBytes - request.received.getSize());
            const auto got = ::recv(handle, chunk, room, MSG_DONTWAIT);
            if (got > 0)
            {
                request.received.append(chunk, (size_t)got);
                continue;
            }
            // A result of 0 means the peer has closed its sending side. The three errno values
            // only mean that nothing more can be read right now, so the connection is kept.
            peerClosed = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            break;
        }

        const bool anythingReceived = request.received.getSize() > 0;
        // A silent client is settled after requestWaitMs: inspect then reports a complete head
        // with an empty path, which route treats like any other path. Once a byte has come,
        // requestCompletionMs applies instead.
        const auto waitMs = anythingReceived ? requestCompletionMs : requestWaitMs;
        const bool timeUp = peerClosed || timeHasCome(now, request.acceptedMs + (juce::uint32)waitMs);
        const auto head = httpRequest::inspect(static_cast<const char*>(request.received.getData()),
                                               request.received.getSize(), timeUp);

        if (head.verdict == httpRequest::Verdict::incomplete)
        {
            ++i;
            continue;
        }

        // The socket must be moved out before the erase, which destroys the request and leaves the
        // reference to it dangling. Only the local copies are used from here on.
        auto socket = std::move(request.socket);
        pendingRequests.erase(pendingRequests.begin() + (long)i);

        if (peerClosed && !anythingReceived)
            continue; // gone without a word
        if (head.verdict == httpRequest::Verdict::malformed)
        {
            discardUnread(socket->getRawSocketHandle());
            answer(std::move(socket), responseHead(badRequestStatus, {}));
            continue;
        }
        route(std::move(socket), head.path);
    }
}

// Decides in a fixed order: a full server refuses first, then the HLS addresses are tried, and
// whatever is left becomes a stream.
void BroadcastServer::route(std::unique_ptr<juce::StreamingSocket> socket, const juce::String& path)
{
    // Eight stream listeners are all this server carries; that includes HLS requests.
    if ((int)clients.size() >= maxStreamClients)
    {
        answer(std::move(socket), responseHead(unavailableStatus, {}));
        return;
    }

    if (serveOneShot(socket, path))
        return;

    // A path ending in ".mp3" asks for the MP3 stream; everything else that gets here, the empty
    // path included, gets WAV.
    const bool wantsMp3 = path.endsWith(".mp3");
    if (wantsMp3 && !encoder.isOpen())
    {
        answer(std::move(socket), responseHead(unavailableStatus, {}));
        return;
    }
    addStreamClient(std::move(socket), wantsMp3 ? mp3Client : wavClient);
}

// The socket comes by reference and is moved from only when the result is true. After false, route
// still owns it and goes on with it.
bool BroadcastServer::serveOneShot(std::unique_ptr<juce::StreamingSocket>& socket, const juce::String& path)
{
    if (path == "/hls/playlist.m3u8")
    {
        if (!hlsActive)
            return false;
        auto reply = responseHead("HTTP/1.0 200 OK", "application/vnd.apple.mpegurl");
        const auto playlist = buildPlaylist();
        reply.append(playlist.toRawUTF8(), playlist.getNumBytesAsUTF8());
        answer(std::move(socket), reply);
        return true;
    }

    if (path.startsWith("/hls/"))
    {
        // A name that is not a segment's and a number that has already left the window both end in
        // the 404 below.
        const auto number = segmentNumberOf(path);
        for (const auto& segment : segments)
        {
            if (number.has_value() && segment.sequence == *number)
            {
                auto reply = responseHead("HTTP/1.0 200 OK", "audio/mpeg");
                reply.append(segment.bytes.getData(), segment.bytes.getSize());
                answer(std::move(socket), reply);
                return true;
            }
        }
        answer(std::move(socket), responseHead(notFoundStatus, {}));
        return true;
    }
    return false;
}

// Nothing is sent here; flushAnswers does that later. The queue is made exactly as large as the
// reply, so the append cannot run out of room.
void BroadcastServer::answer(std::unique_ptr<juce::StreamingSocket> socket, const juce::MemoryBlock& bytes)
{
    Answer waiting{std::move(socket), ListenerQueue(bytes.getSize()), 0};
    waiting.queue.append(bytes.getData(), bytes.getSize());
    waiting.deadlineMs = juce::Time::getMillisecondCounter() + (juce::uint32)answerTimeoutMs;
    answers.push_back(std::move(waiting));
}

// The response head, and for WAV the audio header, must enter the queue before the client joins
// clients, because sendToClients appends audio directly behind them.
void BroadcastServer::addStreamClient(std::unique_ptr<juce::StreamingSocket> socket, ClientKind kind)
{
    Client client{std::move(socket), kind, ListenerQueue(queueBytesFor(kind))};
    const auto head = responseHead("HTTP/1.0 200 OK", kind == mp3Client ? "audio/mpeg" : "audio/wav");
    client.queue.append(head.getData(), head.getSize());
    if (kind == wavClient)
    {
        const auto header = makeHeader(sampleRate, channelCount);
        client.queue.append(header.getData(), header.getSize());
    }
    // On failure the client is destroyed here, which closes the socket before any count has
    // changed.
    if (client.queue.sendTo(client.socket->getRawSocketHandle()) == ListenerQueue::SendResult::failed)
        return; // closed silently

    clients.push_back(std::move(client));
    listenerCount.store((int)clients.size());
    if (kind == mp3Client)
        mp3ListenerCount.fetch_add(1);
    juce::Logger::writeToLog(juce::String("broadcast: ") + (kind == mp3Client ? "mp3" : "pcm") +
                             " listener connected (" + juce::String((int)clients.size()) + " total)");
}

void BroadcastServer::flushAnswers()
{
    const auto now = juce::Time::getMillisecondCounter();
    for (size_t i = 0; i < answers.size();)
    {
        auto& waiting = answers[i];
        const auto result = waiting.queue.sendTo(handleOf(waiting.socket));
        // Only a reply that is still blocked and within its deadline stays. One that is sent,
        // failed or too late is erased, which closes its socket.
        if (result == ListenerQueue::SendResult::wouldBlock && !timeHasCome(now, waiting.deadlineMs))
        {
            ++i;
            continue;
        }
        if (result == ListenerQueue::SendResult::sentAll)
        {
            // Order matters: unread input is cleared first, then the sending side is shut so the
            // peer sees the end of the reply, and the erase below closes the socket.
            discardUnread(handleOf(waiting.socket));
            ::shutdown(handleOf(waiting.socket), SHUT_WR);
        }
        answers.erase(answers.begin() + (long)i);
    }
}

void BroadcastServer::flushClients()
{
    for (size_t i = 0; i < clients.size();)
    {
        // A blocked socket is no reason to drop a listener here; falling too far behind is judged
        // in sendToClients, when the queue has no room left.
        if (clients[i].queue.sendTo(handleOf(clients[i].socket)) == ListenerQueue::SendResult::failed)
            dropClient(i);
        else
            ++i;
    }
}

void BroadcastServer::sendToClients(const void* bytes, size_t count, ClientKind kind)
{
    if (count == 0)
        return;
    for (size_t i = 0; i < clients.size();)
    {
        auto& client = clients[i];
        if (client.kind != kind)
        {
            ++i;
            continue;
        }
        const auto* from = static_cast<const uint8_t*>(bytes);
        size_t length = count;
        // An MP3 listener joins in the middle of the stream, so bytes are skipped up to the first
        // frame header. With a header at byte 120 of a 500-byte block, 380 bytes are queued; with
        // none, the whole block is skipped and the next one is searched.
        if (kind == mp3Client && !client.atFrameStart)
        {
            const auto start = mp3Frames::firstFrameStart(from, length);
            client.atFrameStart = start.has_value();
            from += start.value_or(length);
            length -= start.value_or(length);
        }
        // The append takes all or nothing, so a listener without room is dropped rather than sent
        // a stream with a hole in it.
        if (length > 0 && !client.queue.append(from, length))
        {
            juce::Logger::writeToLog("broadcast: a listener fell more than " +
                                     juce::String((int)maxListenerLagSeconds) + " s behind - dropping it");
            dropClient(i);
            continue;
        }
        if (client.queue.sendTo(handleOf(client.socket)) == ListenerQueue::SendResult::failed)
        {
            dropClient(i);
            continue;
        }
        ++i;
    }
}

void BroadcastServer::dropClient(size_t index)
{
    // The kind has to be read before the erase, after which this index belongs to another client
    // or to none.
    if (clients[index].kind == mp3Client)
        mp3ListenerCount.fetch_sub(1);
    clients.erase(clients.begin() + (long)index);
    listenerCount.store((int)clients.size());
    juce::Logger::writeToLog("broadcast: listener disconnected (" + juce::String((int)clients.size()) + " left)");
}

// Clearing the lists destroys the sockets, and replies not yet sent are lost. The counts are set
// to zero directly because dropClient is not used here.
void BroadcastServer::closeAllConnections()
{
    clients.clear();
    pendingRequests.clear();
    answers.clear();
    listenerCount.store(0);
    mp3ListenerCount.store(0);
}
} // namespace zorvan
