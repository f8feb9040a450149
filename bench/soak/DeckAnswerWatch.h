#pragma once

#include <juce_core/juce_core.h>

namespace zorvan::soak
{
// Tells, while the run goes on, when the program has stopped answering the decks: a
// deck logs a line for most of what a hand does to it (a load, play, a cue, a loop, a
// platter held), so a stretch of the run with many deck actions made and not one deck
// line in the log means the program no longer takes its input (the message loop held,
// a deck stuck), however well it still paints and answers the screen map.
//
// Threading: one owner thread. Times are the caller's clock, in milliseconds.
class DeckAnswerWatch
{
public:
    // The stretch without a deck line, and the deck actions made in it, that fail a run.
    DeckAnswerWatch(double silenceMs = 60000.0, int actionsInSilence = 20);

    // The watch starts (the first action is about to be made).
    void begin(double nowMs);
    // An action was made; deckAction: it was aimed at a deck (its controls, its
    // waveform, or a load onto it).
    void actionMade(double nowMs, bool deckAction);
    // A line of the program's log arrived.
    void logLine(double nowMs, const juce::String& line);

    // Empty while the program answers; otherwise why it seems not to, in words.
    juce::String stalled(double nowMs) const;

    // Whether an action of this name on a control at this path is aimed at a deck.
    static bool isDeckAction(const juce::String& actionName, const juce::String& controlPath);
    // Whether a log line is a deck's ("Deck 2: loaded ...", "deck 1: loop roll ...").
    static bool isDeckLine(const juce::String& line);

    double longestSilenceMs() const { return longestMs; }

private:
    double silenceAllowedMs;
    int actionsAllowed;
    double lastDeckLineMs = 0.0;
    juce::String lastDeckLine;
    int deckActionsSince = 0;
    double longestMs = 0.0;
};
} // namespace zorvan::soak
