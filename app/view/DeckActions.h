#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zorvan
{
// What the view's rules may do to a deck, beside reading it (`DeckState`): start it,
// change its speed, move it and give it a track. `ProcessorDeck` acts on a real deck.
//
// Threading: message thread.
class DeckActions
{
public:
    virtual ~DeckActions() = default;

    virtual void play() = 0;
    virtual void setPitch(float cents) = 0;
    // In samples of the track's own rate.
    virtual void setPosition(std::int64_t samples) = 0;
    // The deck loads on its own thread; `done` comes back on the message thread.
    virtual void loadTrack(const std::string& path, std::function<void(bool)> done) = 0;
};
} // namespace zorvan
