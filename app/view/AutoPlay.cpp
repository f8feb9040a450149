/*
 * Starts the next list row on a deck whose record has ended, and learns and proposes the order in
 * which records are played. For the first job autoPlayNext asks for the load and notes the deck in
 * autoPlayDeck; service then polls that deck until a new track shows up or the wait runs out, and
 * 0 there means no wait is open. The second job keeps its own state, the last noted record and its
 * time: notePlayedInOrder writes to the library, suggestNextTrack reads it back, and neither
 * depends on auto play being on.
 */
#include "app/view/AutoPlay.h"

#include "app/view/DeckActions.h"
#include "app/view/DeckState.h"
#include "engine/library/database/TrackLibrary.h"

namespace zorvan
{
namespace
{
const char* const deckLetters[] = {"A", "B", "C", "D"};
constexpr juce::int64 setGapMs = 1800000; // 30 minutes: a longer pause starts a new set

juce::String fileNameOf(const juce::String& path)
{
    return path.fromLastOccurrenceOf("/", false, false);
}

juce::String withoutExtension(const juce::String& name)
{
    return name.contains(".") ? name.upToLastOccurrenceOf(".", false, false) : name;
}

void log(const juce::String& text)
{
    juce::Logger::writeToLog(text);
}
} // namespace

AutoPlay::AutoPlay(Reach reachToUse) : reach(std::move(reachToUse)) {}

const DeckState& AutoPlay::deck(int n) const
{
    // Any number outside 2 to 4 falls back to deck 1, so the index stays within the array.
    return *reach.decks[(size_t)((n >= 2 && n <= 4) ? n : 1) - 1];
}

juce::uint32 AutoPlay::now() const
{
    return reach.now ? reach.now() : juce::Time::getMillisecondCounter();
}

bool AutoPlay::libraryOpen() const
{
    return reach.library != nullptr && reach.library->isOpen();
}

void AutoPlay::say(const juce::String& text) const
{
    if (reach.status)
        reach.status(text);
}

juce::String AutoPlay::toggle()
{
    on = !on;
    autoPlayDeck = 0;
    // Auto mix is asked first because autoMixOff is its own switch; turning auto play off leaves
    // auto mix alone.
    if (on && reach.autoMixOn && reach.autoMixOn() && reach.autoMixOff)
        reach.autoMixOff();
    log(juce::String("autoplay: ") + (on ? "on" : "off"));
    return on ? "auto play on - when a record ends, the next one in the list starts" : "auto play off";
}

void AutoPlay::switchOff()
{
    on = false;
    autoPlayDeck = 0;
}

bool AutoPlay::autoPlayNext(int n)
{
    if (!on || n < 1 || n > 4)
        return false;
    for (int k = 1; k <= 4; ++k)
        if (k != n && deck(k).playbackState() == 1)
            return false;
    // Kept before the load is requested: until the new track lands the deck may still report the
    // ended one, and service would take that for the arrival and start it again.
    autoPlayPrevPath = deck(n).trackPath();
    const auto path = juce::String::fromUTF8(autoPlayPrevPath.c_str());
    // The step of one row counts from the record revealed here, so reveal, move and load must stay
    // in this order.
    if (reach.revealTrack)
        reach.revealTrack(path);
    if (reach.moveSelection)
        reach.moveSelection(1);
    if (reach.loadSelected)
        reach.loadSelected(n);
    autoPlayDeck = n;
    autoPlaySince = now();
    log("autoplay: deck " + juce::String(n) + " ran out of " + fileNameOf(path) + " - loading the next row");
    return true;
}

void AutoPlay::service()
{
    if (autoPlayDeck == 0)
        return;
    const auto& waiting = deck(autoPlayDeck);
    const auto path = waiting.trackPath();
    if (!path.empty() && path != autoPlayPrevPath && waiting.lengthSeconds() > 0.0)
    {
        reach.actions[(size_t)autoPlayDeck - 1]->play();
        const auto name = fileNameOf(juce::String::fromUTF8(path.c_str()));
        log("autoplay: deck " + juce::String(autoPlayDeck) + " started " + name);
        say(juce::String("auto play: deck ") + deckLetters[autoPlayDeck - 1] + " - " + withoutExtension(name));
        autoPlayDeck = 0;
        return;
    }
    // Unsigned subtraction survives the counter's wrap: a wait begun at 4294967290 and checked at
    // 10 has lasted 16 ms. Giving up ends this wait only; auto play stays on.
    if (now() - autoPlaySince > 10000)
    {
        log("autoplay: deck " + juce::String(autoPlayDeck) + " got nothing new in 10 s - end of the list");
        say("auto play: nothing after that in the list");
        autoPlayDeck = 0;
    }
}

void AutoPlay::notePlayedInOrder(const juce::String& path)
{
    if (!libraryOpen() || path.isEmpty())
        return;
    reach.library->assignSequence(path);
    const auto at = clock();
    // A gap of exactly 1800000 ms still makes a pair, one millisecond more does not. Either way
    // the record is noted below, so it can be the first half of the next pair.
    if (lastNotedAt > 0 && at - lastNotedAt <= setGapMs && lastNotedPath.isNotEmpty() && lastNotedPath != path)
        reach.library->recordTransition(lastNotedPath, path);
    else if (lastNotedPath.isNotEmpty())
        log("order: new set - " + juce::String((at - lastNotedAt) / 60000) +
            " minutes since the last record, so no pair learned");
    lastNotedPath = path;
    lastNotedAt = at;
}

// The lowest-numbered playing deck decides what counts as current; with none playing, the last
// noted record does. An empty result means there is nothing to propose.
juce::String AutoPlay::suggestNextTrack() const
{
    if (!libraryOpen())
        return {};
    juce::String current;
    for (int n = 1; n <= 4 && current.isEmpty(); ++n)
        if (deck(n).playbackState() == 1)
            current = juce::String::fromUTF8(deck(n).trackPath().c_str());
    if (current.isEmpty())
        current = lastNotedPath;
    if (current.isEmpty())
        return {};
    const auto follower = reach.library->followerOf(current);
    if (follower.isNotEmpty())
        return follower;
    const int sequence = reach.library->getSequence(current);
    return sequence > 0 ? reach.library->nextInSequence(sequence) : juce::String();
}

void AutoPlay::showNextSuggestion()
{
    const auto proposal = suggestNextTrack();
    if (proposal.isEmpty())
    {
        say("nothing to suggest yet - play a few records and it will learn the order");
        return;
    }
    const auto name = withoutExtension(fileNameOf(proposal));
    const bool shown = reach.revealTrack && reach.revealTrack(proposal);
    say("play next: " + name + (shown ? "" : "  (not in the crate on screen)"));
}
} // namespace zorvan
