#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <string>
#include <utility>

namespace zorvan
{
class DeckActions;
class DeckState;
class TrackLibrary;

// Lead-in and fade of auto mix, read from the settings at every use: a text that is no
// number reads as 0, then each is clamped (lead 5..120 s, fade 1..60 s).
double autoMixLeadSeconds();
double autoMixFadeSeconds();

// Auto mix plays the list unattended. While exactly one deck plays, shortly before its
// end (or at its mix-out mark) the next row is loaded onto an idle deck, synced, started
// on a bar start of the playing deck (at its mix-in mark when it has one) and the
// crossfader slides over; once the fade is done the new deck becomes the master:
//
//   0 idle ──due──► 1 loading ──arrived──► 2 cueing ──downbeat──► 3 fading ──fade+0.5 s──► 0
//
// The incoming deck is synced while it stands still, but the master plays on until the
// downbeat: just before it starts, a locked incoming deck is moved by its phase error
// again, so it starts on the beat and not up to half a beat off.
//
// Threading: message thread only, one step per tick of the view's 12 Hz timer. Times
// are `getMillisecondCounter` values (or the injected clock's), compared modulo 2^32.
class AutoMix
{
public:
    struct Reach
    {
        std::array<const DeckState*, 4> decks{};
        std::array<DeckActions*, 4> actions{};
        TrackLibrary* library = nullptr; // may be null: no mix points then
        std::function<bool()> fourDecks;
        std::function<void(int)> setMasterDeck;
        std::function<void(int)> syncDeck;
        std::function<bool(int)> isLocked;
        std::function<bool(int deck, double& error)> phaseError;
        std::function<void(int)> moveSelection;
        std::function<void(int deck)> loadSelected;
        std::function<void()> refreshButton;
        std::function<void(double target, double seconds)> slideCrossfader;
        std::function<void(const juce::String&)> status;
        std::function<void()> autoPlayOff; // switches auto play off, silently
        std::function<juce::uint32()> now; // getMillisecondCounter when empty
    };

    explicit AutoMix(Reach reach);

    juce::String toggle();
    void service();
    // Switched off from auto play: no status text, but the log line and the button.
    bool isOn() const { return on; }
    int phase() const { return autoMixPhase; }
    int incomingDeck() const { return autoMixDeck; }

    // Mix-in and mix-out seconds of the deck's track; -1 each when unknown.
    std::pair<double, double> mixPointsFor(const DeckState& deck) const;

private:
    const DeckState& deck(int n) const;
    DeckActions& act(int n) const;
    juce::uint32 now() const;
    juce::uint32 since() const { return now() - autoMixSince; }
    void clear();
    void loadNext(int playing, double remaining);
    void awaitTrack();
    void cue(int playing);
    void startIncoming();
    void say(const juce::String& text) const;

    Reach reach;
    bool on = false;
    int autoMixPhase = 0;
    int autoMixDeck = 0;
    juce::uint32 autoMixSince = 0;
    std::string autoMixPrevPath;
};
} // namespace zorvan
