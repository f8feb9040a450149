#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <string>

namespace zorvan
{
class DeckActions;
class DeckState;
class TrackLibrary;

// Two aids for a DJ without a second pair of hands.
//
// Auto play starts the list's next row on the same deck when a record ends and no other
// deck plays; a record that does not arrive within 10 s ends the wait ("end of the
// list"). The order learner notes which record followed which within a set (records at
// most 30 minutes apart) and proposes the most frequent follower, or else the record
// first played after the current one.
//
// Threading: message thread only. `clock` gives wall-clock milliseconds for the order
// learner (tests set it); `now` the millisecond counter for the wait, compared modulo
// 2^32.
class AutoPlay
{
public:
    struct Reach
    {
        std::array<const DeckState*, 4> decks{};
        std::array<DeckActions*, 4> actions{};
        TrackLibrary* library = nullptr; // may be null: nothing learned or proposed
        std::function<bool(const juce::String& path)> revealTrack;
        std::function<void(int)> moveSelection;
        std::function<void(int deck)> loadSelected;
        std::function<void(const juce::String&)> status;
        std::function<bool()> autoMixOn;
        std::function<void()> autoMixOff; // auto mix's own switch; its text is dropped
        std::function<juce::uint32()> now;
    };

    explicit AutoPlay(Reach reach);

    juce::String toggle();
    // Switched off by auto mix, silently.
    void switchOff();
    bool isOn() const { return on; }
    int waitingDeck() const { return autoPlayDeck; }

    bool autoPlayNext(int deck);
    void service();
    void notePlayedInOrder(const juce::String& path);
    juce::String suggestNextTrack() const;
    void showNextSuggestion();

    // Wall-clock milliseconds; tests replace it.
    std::function<juce::int64()> clock = [] { return juce::Time::currentTimeMillis(); };

private:
    const DeckState& deck(int n) const;
    juce::uint32 now() const;
    bool libraryOpen() const;
    void say(const juce::String& text) const;

    Reach reach;
    bool on = false;
    int autoPlayDeck = 0;
    std::string autoPlayPrevPath;
    juce::uint32 autoPlaySince = 0;
    juce::String lastNotedPath;
    juce::int64 lastNotedAt = 0;
};
} // namespace zorvan
