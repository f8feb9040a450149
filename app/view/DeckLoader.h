#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>

namespace zorvan
{
class DeckActions;
class DeckState;

// The funnel through which every track reaches a deck from the screen: the library's
// load (button, double-click, browser.load.N), a deck's LOAD, and later drops, the
// files panel and the assists. It picks the deck when the caller leaves the choice
// open, refuses what cannot be played, asks before replacing a track that would be
// heard, and hands the file to the deck's own asynchronous load.
//
// Streaming keys ("tidal:track:123") are refused by their text, before any File is
// made of them: a key is no path, and a File made of it would be a file name in the
// working folder.
//
// The loader holds no state. The question is asked through the owner, which ties it to
// its own lifetime: an answer that arrives after the owner is gone is never delivered.
//
// The loader reads the decks through `DeckState`, loads through `DeckActions` and reads
// the mixer's levels through its owner, so it runs as well over fake decks.
//
// Threading: message thread only. The deck's load runs on the deck's own load thread
// and comes back to the message thread by itself.
class DeckLoader
{
public:
    struct Question
    {
        juce::String title;
        juce::String message; // the buttons are "Load it" and "Leave it"
    };

    struct MixerLevels
    {
        float crossfader = 0.5f; // 0: deck 1's side, 1: deck 2's
        std::array<float, 4> deckLevels{1.0f, 1.0f, 1.0f, 1.0f};
        float masterLevel = 1.0f;
    };

    struct Reach
    {
        std::array<const DeckState*, 4> decks{};
        std::array<DeckActions*, 4> actions{};
        // The mixer's levels when the question arises; unset reads as all up and the
        // crossfader in the middle.
        std::function<MixerLevels()> mixerLevels;
        std::function<bool()> fourDecks;
        std::function<int()> masterDeck;
        std::function<bool()> anySyncLocked;
        std::function<void(const juce::String&)> status;
        // Asks the DJ; the answer is true for "Load it" and false for "Leave it" or a
        // closed box. Without it, a deck that would be heard is left alone.
        std::function<void(const Question&, std::function<void(bool)> answer)> ask;
        // The deck's completion for a load of that file onto that deck: the owner makes
        // it, guarded by its own lifetime. Optional.
        std::function<std::function<void(bool)>(int deck, const juce::String& fileName)> completion;
    };

    explicit DeckLoader(Reach reach);

    // Loads onto deck 2, 3 or 4 when named, onto the deck `deckForBrowserLoad` picks for
    // 0, and onto deck 1 for any other number.
    void loadFromBrowser(const juce::String& path, int deck);
    // The first empty deck on screen, else the first one not playing; 0 when every deck
    // on screen plays.
    int deckForBrowserLoad() const;
    // A path or key given as text, onto deck 1..4 (any other number loads nothing).
    void loadPathIntoDeck(int deck, const juce::String& path);
    // The checks and the load.
    void loadFileIntoDeck(int deck, const juce::File& file);
    // Why replacing deck n's track would be heard; empty when it would not.
    juce::String whyReplacingWouldBeHeard(int deck) const;

private:
    void say(const juce::String& text) const;
    void startLoad(int deck, const juce::File& file);
    bool refusedAsStreaming(const juce::String& text) const;

    Reach reach;
};
} // namespace zorvan
