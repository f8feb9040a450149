#pragma once

#include <cstddef>
#include <vector>

namespace zorvan
{
// The bytes waiting to go out to one HTTP client of the broadcast server: a fixed-size
// ring in front of a non-blocking socket.
//
// Each client has its own queue, so a slow or stalled listener only fills its own:
// when a block no longer fits, append() refuses it and the server drops that client
// instead of waiting for it. Nobody else, and not the encoder, ever waits on a socket.
//
// Threading: used only by the broadcast server's own thread.
class ListenerQueue
{
public:
    explicit ListenerQueue(size_t capacityBytes);

    // False (and nothing queued) when the bytes do not fit in the free space.
    bool append(const void* bytes, size_t count);

    enum class SendResult
    {
        sentAll,    // the queue is empty
        wouldBlock, // the socket took what it could; the rest waits
        failed      // the peer is gone or the socket broke
    };

    // Sends as much as the socket takes without blocking. Never raises SIGPIPE.
    SendResult sendTo(int socketHandle);

    size_t size() const noexcept { return used; }
    size_t capacity() const noexcept { return ring.size(); }
    bool isEmpty() const noexcept { return used == 0; }

private:
    std::vector<unsigned char> ring;
    size_t readPosition = 0;
    size_t used = 0;
};
} // namespace zorvan
