#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>

namespace zorvan
{
class DeckActions;
class DeckState;

// Folds a tempo by factors of two towards a reference (at most two halvings, then at
// most two doublings); t or r of 0 or less returns t unchanged.
double tempoInOctaveOf(double tempo, double reference);

// SYNC: one deck is the tempo master, any other deck can be locked to it.
//
// Locking moves the follower's pitch fader so that its tempo equals the master's (folded
// into the follower's octave) and then lines up the beats: a stopped follower is moved,
// a playing one is caught up by a short bounded change of speed (at most 6 %), which
// ends on a one-shot timer and is repeated at most twice more while 3 ms or more remain:
//
//   lock ──► catch pass 1 ──(timer)──► measure ──► < 3 ms or pass 3: done
//                                          └──► catch pass 2 ──(timer)──► … pass 3
//
// Every tick, `holdSyncedDecks` keeps each locked fader on the master's tempo and
// releases locks that can no longer be held.
//
// Phases are measured in beats of each deck's own track time, from the decks' published
// beat results (never the editable grid): a deck's beat lasts 60 / analysed tempo track
// seconds whatever its pitch, so the measure stays right while either fader is off 0.
// The error is given in the follower's track seconds.
//
// A catch sets the deck's pitch directly and leaves the fader alone; it ends at the
// pitch the fader shows then, so a master that moved meanwhile is followed at once.
//
// The rule reads the decks through `DeckState`, acts on them through `DeckActions` and
// reaches the pitch faders and the end of a catch through its owner, so it runs as well
// over fake decks and a fake clock.
//
// Threading: message thread only. Each catch's timer carries the deck's generation, so
// a timer that outlives its catch does nothing.
class TempoSync
{
public:
    struct PhaseCatch
    {
        bool active = false;
        int generation = 0;
        int pass = 0;
        float pitchBeforeCatch = 0.0f;
    };

    struct Reach
    {
        std::array<const DeckState*, 4> decks{};
        std::array<DeckActions*, 4> actions{};
        // The deck's pitch fader: its range (+/- percent), where it stands, moving it as
        // the DJ would (which sets the deck's pitch), and the SYNC light.
        std::function<double(int deck)> faderRange;
        std::function<double(int deck)> faderPercent;
        std::function<void(int deck, double percent)> moveFader;
        std::function<void(int deck, bool on)> showSync;
        std::function<int()> masterDeck;
        std::function<void(int)> setMasterDeck; // marks, hook and all
        std::function<bool()> fourDecks;
        std::function<void(const juce::String&)> status;
        // Runs endPhaseCatch(deck, generation) after the delay, unless the owner is gone.
        std::function<void(int milliseconds, int deck, int generation)> scheduleCatchEnd;
    };

    explicit TempoSync(Reach reach);

    void syncDeck(int deck);
    void releaseSync(int deck, const juce::String& reason);
    void holdSyncedDecks();

    double effectiveTempo(int deck) const;
    int referenceDeckFor(int deck) const;
    bool phaseErrorSeconds(int deck, double& error) const;
    juce::String beginPhaseCatch(int deck, double errorSeconds, int pass);
    void endPhaseCatch(int deck, int generation);
    bool gridIsTrustworthy(int deck) const;

    bool isLocked(int deck) const { return deck >= 1 && deck <= 4 && locked[(size_t)deck - 1]; }
    std::array<bool, 4>& lockFlags() { return locked; }
    const PhaseCatch& catchOf(int deck) const { return catches[(size_t)juce::jlimit(1, 4, deck) - 1]; }

private:
    const DeckState& deck(int n) const;
    DeckActions& act(int n) const;
    void moveFader(int n, double percent) const;
    void showSync(int n, bool on) const;
    int decksOnScreen() const;
    bool onScreen(int n) const { return n >= 1 && n <= decksOnScreen(); }
    // The published tempo, or 0 when the deck is not analysed (no result, or a tempo of
    // 0, negative or not finite).
    double analysedTempo(int n) const;
    double firstBeat(int n) const;
    void handMasterOver(int from);
    void lockWithoutPhase(int deck, double percent);
    void say(const juce::String& text) const;

    Reach reach;
    std::array<bool, 4> locked{};
    std::array<PhaseCatch, 4> catches{};
};
} // namespace zorvan
