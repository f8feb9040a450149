/*
 * A ring buffer of fixed size between the audio and one non-blocking socket. append copies data in
 * behind the unread bytes, and sendTo removes as much as the socket will take, keeping the rest
 * for the next call.
 */
#include "engine/broadcast/ListenerQueue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/types.h>

namespace zorvan
{
// At least one byte, because the positions are taken modulo the ring's size.
ListenerQueue::ListenerQueue(size_t capacityBytes) : ring(std::max<size_t>(capacityBytes, 1)) {}

bool ListenerQueue::append(const void* bytes, size_t count)
{
    if (count > ring.size() - used)
        return false;

    const auto* source = static_cast<const unsigned char*>(bytes);
    size_t writePosition = (readPosition + used) % ring.size();
    // With a ring of 10, readPosition 6 and 2 bytes used, writing starts at 8: of 5 new bytes, 2
    // go to the end and 3 to the front.
    const size_t firstPart = std::min(count, ring.size() - writePosition);
    std::memcpy(ring.data() + writePosition, source, firstPart);
    std::memcpy(ring.data(), source + firstPart, count - firstPart);
    used += count;
    return true;
}

ListenerQueue::SendResult ListenerQueue::sendTo(int socketHandle)
{
    while (used > 0)
    {
        const size_t contiguous = std::min(used, ring.size() - readPosition);
        const auto sent = ::send(socketHandle, ring.data() + readPosition, contiguous, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0)
        {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return SendResult::wouldBlock;
            return SendResult::failed;
        }
        if (sent == 0)
            return SendResult::wouldBlock;
        readPosition = (readPosition + (size_t)sent) % ring.size();
        used -= (size_t)sent;
    }
    // An empty ring starts again at 0, so the next data is less likely to be split in two.
    readPosition = 0;
    return SendResult::sentAll;
}
} // namespace zorvan
