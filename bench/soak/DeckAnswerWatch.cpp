/*
 * Measures the silence since the last deck line in the log and counts the deck actions made during
 * it. The begin call has to come first, since it sets the time the silence is counted from. After
 * that logLine restarts both measures at each deck line, actionMade adds to them, and stalled only
 * reads them.
 */
#include "bench/soak/DeckAnswerWatch.h"

namespace zorvan::soak
{
DeckAnswerWatch::DeckAnswerWatch(double silenceMs, int actionsInSilence)
    : silenceAllowedMs(silenceMs), actionsAllowed(actionsInSilence)
{
}

void DeckAnswerWatch::begin(double nowMs)
{
    lastDeckLineMs = nowMs;
    deckActionsSince = 0;
}

void DeckAnswerWatch::actionMade(double nowMs, bool deckAction)
{
    // Updated here as well as in logLine, so a silence that no deck line ends still shows in the
    // longest one.
    longestMs = std::max(longestMs, nowMs - lastDeckLineMs);
    if (deckAction)
        ++deckActionsSince;
}

void DeckAnswerWatch::logLine(double nowMs, const juce::String& line)
{
    if (!isDeckLine(line))
        return;
    longestMs = std::max(longestMs, nowMs - lastDeckLineMs);
    lastDeckLineMs = nowMs;
    lastDeckLine = line;
    deckActionsSince = 0;
}

juce::String DeckAnswerWatch::stalled(double nowMs) const
{
    const double silentMs = nowMs - lastDeckLineMs;
    // Both limits must be reached: with the defaults, 90 s of silence with 19 deck actions still
    // passes, and so do 50 actions within 59 s.
    if (silentMs < silenceAllowedMs || deckActionsSince < actionsAllowed)
        return {};
    return "the program stopped answering the decks at " + juce::String(lastDeckLineMs / 1000.0, 1) +
           " s: no deck line in its log for " + juce::String(silentMs / 1000.0, 1) + " s while " +
           juce::String(deckActionsSince) + " deck actions were made (the last deck line: \"" + lastDeckLine + "\")";
}

bool DeckAnswerWatch::isDeckAction(const juce::String& actionName, const juce::String& controlPath)
{
    return controlPath.contains("DeckPanel#") || controlPath.contains("WaveformDisplay#") ||
           actionName.startsWith("load ") || actionName.contains("onto a deck") || actionName.contains("loaded by");
}

bool DeckAnswerWatch::isDeckLine(const juce::String& line)
{
    return (line.startsWith("Deck ") || line.startsWith("deck ")) && juce::CharacterFunctions::isDigit(line[5]);
}
} // namespace zorvan::soak
