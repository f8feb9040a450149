#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>

namespace zorvan
{
class DeckPanel;
class DeckProcessor;

// Two small assists between the decks of a pair (1 with 2, 3 with 4):
// - key sync shifts a deck's key into the key family of its reference (the master, or
//   the partner when the deck is the master), by at most a tritone either way;
// - instant double puts the partner's track on a deck at the partner's position, playing
//   when the partner plays. The deck loads asynchronously, so a chain of checks 100 ms
//   apart (at most 41) waits for the track to arrive; the chain ends by itself.
//
// Threading: message thread only. The checks run on one-shot timers that the owner ties
// to its own lifetime (`later`).
class DeckAssists
{
public:
    struct Reach
    {
        std::array<DeckProcessor*, 4> decks{};
        std::array<DeckPanel*, 4> panels{};
        std::function<int()> masterDeck;
        std::function<void(const juce::String&)> status;
        // The view's normal loading: it may refuse or ask the DJ first.
        std::function<void(int deck, const juce::String& path)> load;
        // Runs the call after the delay unless the owner is gone by then.
        std::function<void(int milliseconds, std::function<void()> call)> later;
    };

    static constexpr int checkMilliseconds = 100;
    static constexpr int checkCountdown = 40;

    explicit DeckAssists(Reach reach);

    void keySync(int deck);
    void instantDouble(int deck);

    static int partnerOf(int deck) { return deck % 2 == 1 ? deck + 1 : deck - 1; }
    // The pitch class of the key's relative major: A minor and C major are both 0.
    static int keyFamily(int pitchClass, bool minor) { return minor ? (pitchClass + 3) % 12 : pitchClass; }
    // The shift (-5..+6 semitones) that brings the target's family onto the reference's
    // sounding family.
    static int keyShiftFor(int targetFamily, int referenceFamily, int referenceShift);

private:
    DeckProcessor& deck(int n) const;
    void checkDouble(int target, int partner, const std::string& path, int countdown);
    void say(const juce::String& text) const;

    Reach reach;
};
} // namespace zorvan
