#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

namespace zorvan
{
// Which deck each side of a two-deck controller plays now: the left side deck 1 or 3,
// the right side deck 2 or 4. Such a controller only ever sends deck 1 and deck 2 ids;
// once a side is switched to deck 3 or 4, `route` rewrites its ids to reach that deck.
//
// Threading: the sides change on the message thread only, always by atomic exchange or
// store; `route`, `deckOf` and `isCurrent` may be called from any thread (the MIDI and
// HID input threads rewrite jog moves through `route` before anything is posted).
class ControllerSides
{
public:
    static constexpr int left = 0;
    static constexpr int right = 1;

    // The side a deck belongs to: left for odd decks, right for even ones.
    static int sideOf(int deck) { return deck % 2 != 0 ? left : right; }

    int deckOf(int side) const { return decks[side == left ? 0 : 1].load(); }
    bool isCurrent(int deck) const { return deckOf(sideOf(deck)) == deck; }

    // Message thread. The deck the side played before.
    int exchange(int side, int deck) { return decks[side == left ? 0 : 1].exchange(deck); }
    // Message thread: back to decks 1 and 2.
    void reset()
    {
        decks[0].store(1);
        decks[1].store(2);
    }

    // The id a controller's deck 1 or deck 2 action stands for now. A side's select
    // button keeps selecting and its FX buttons keep working on FX units 1 and 2, but
    // the filter knob and everything else follow the side's deck; deck 3 and deck 4 ids
    // and every other id are returned unchanged. Any thread.
    juce::String route(const juce::String& action) const;

private:
    static_assert(std::atomic<int>::is_always_lock_free);
    std::array<std::atomic<int>, 2> decks{{1, 2}};
};
} // namespace zorvan
