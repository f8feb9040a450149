#include "engine/broadcast/BroadcastServer.h"

// Outbound destinations: the Icecast and Shoutcast sources and the RTMP pushes that
// the "zorvan broadcast" thread services besides its local listeners. The server loop
// calls exactly these three operations; with no destination list yet, nothing is
// ever busy, so the loop encodes only for local MP3 listeners and HLS.
namespace zorvan
{
bool BroadcastServer::anyDestinationBusy() const
{
    return false;
}

void BroadcastServer::serviceDestinations(const juce::MemoryBlock&) {}

void BroadcastServer::closeAllDestinations(const juce::String&) {}
} // namespace zorvan
