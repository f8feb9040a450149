/*
 * Gives a deck two one-press helpers: key sync shifts its key to fit another deck, and instant
 * double puts the partner deck's track on it at the same position. Key sync finishes within the
 * call. Instant double cannot, because loading takes time: it asks for the load, then checkDouble
 * looks again at intervals through reach.later until the track is there or the countdown is used
 * up.
 */
#include "app/view/DeckAssists.h"

#include "app/panels/deck/DeckPanel.h"
#include "engine/deck/DeckProcessor.h"

#include <cmath>

namespace zorvan
{
DeckAssists::DeckAssists(Reach reachToUse) : reach(std::move(reachToUse)) {}

DeckProcessor& DeckAssists::deck(int n) const
{
    return *reach.decks[(size_t)((n >= 2 && n <= 4) ? n : 1) - 1];
}

void DeckAssists::say(const juce::String& text) const
{
    if (reach.status)
        reach.status(text);
}

// Gives the shortest way round the twelve steps, from -5 to +6. Target 0 and reference 9 give d =
// 9, hence -3; a distance of 6 stays +6, and 7 becomes -5. The added 12 is needed because % keeps
// the sign of a negative number.
int DeckAssists::keyShiftFor(int targetFamily, int referenceFamily, int referenceShift)
{
    const int d = ((referenceFamily + referenceShift - targetFamily) % 12 + 12) % 12;
    return d < 7 ? d : d - 12;
}

void DeckAssists::keySync(int n)
{
    if (n < 1 || n > 4)
        return;
    // The master cannot be matched to itself, so it takes its partner as the reference.
    const int reference = n == reach.masterDeck() ? partnerOf(n) : reach.masterDeck();
    auto& target = deck(n);
    auto& source = deck(reference);
    const int targetKey = target.detectedKey.load();
    const int referenceKey = source.detectedKey.load();
    if (targetKey < 0 || referenceKey < 0)
    {
        say("key sync: both decks need an analysed key");
        return;
    }
    // The reference's own shift counts, since that is the key being heard. The target's present
    // shift is left out because the result replaces it, so pressing twice changes nothing more.
    const int shift =
        keyShiftFor(keyFamily(targetKey % 12, target.detectedMinor.load()),
                    keyFamily(referenceKey % 12, source.detectedMinor.load()), source.keyShiftSemitones.load());
    target.keyShiftSemitones.exchange(shift);
    say("deck " + juce::String(n) + ": key " + (shift >= 0 ? "+" : "") + juce::String(shift) + " to match deck " +
        juce::String(reference));
}

void DeckAssists::instantDouble(int n)
{
    if (n < 1 || n > 4)
        return;
    const int partner = partnerOf(n);
    const auto path = deck(partner).getCurrentTrackPath();
    if (path.empty())
    {
        say("instant double: nothing on deck " + juce::String(partner));
        return;
    }
    if (deck(n).getPlaybackState() == 1)
    {
        say("instant double: deck " + juce::String(n) + " is playing");
        return;
    }
    // A deck that already holds the track keeps it: loading it again would only put it
    // back to its start once the load lands, after the checks have placed it.
    if (deck(n).getCurrentTrackPath() != path && reach.load)
        reach.load(n, juce::String::fromUTF8(path.c_str()));
    // Also needed when no load was asked for, as the checks are what place and start the copy.
    checkDouble(n, partner, path, checkCountdown);
}

// A countdown of 0 still makes one last check, so a start value of k allows k + 1 checks. The
// callback holds this, so the object must outlive the pending checks.
void DeckAssists::checkDouble(int target, int partner, const std::string& path, int countdown)
{
    if (!reach.later)
        return;
    reach.later(checkMilliseconds,
                [this, target, partner, path, countdown]
                {
                    auto& copy = deck(target);
                    const double sampleRate = copy.sourceSampleRate.load();
                    // If another track is put on the target meanwhile, the path does not match and
                    // the checks run out without touching it.
                    if (copy.getCurrentTrackPath() == path && sampleRate > 0.0)
                    {
                        // The position is read now and not at the press, so the loading time is
                        // made up for: 61.5 s at 44100 Hz becomes sample 2712150. The rate is the
                        // copy's, as setPosition counts in its samples.
                        auto& original = deck(partner);
                        // Position and start in the same message, so the copy starts in
                        // the block that follows; a posted button click could land blocks
                        // later on a busy machine.
                        copy.setPosition((std::int64_t)std::llround(original.getPositionSeconds() * sampleRate));
                        // With the original stopped, the copy is placed at the same spot but not
                        // started.
                        if (original.getPlaybackState() == 1)
                        {
                            copy.play();
                            reach.panels[(size_t)target - 1]->refreshFromDeck();
                        }
                        return;
                    }
                    if (countdown > 0)
                        checkDouble(target, partner, path, countdown - 1);
                });
}
} // namespace zorvan
