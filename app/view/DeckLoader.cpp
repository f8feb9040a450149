/*
 * Turns a request to load a track into a call of the deck's own loadTrack, passing it through
 * successive stages. A browser request first gets a deck number, a text path then becomes a
 * juce::File, and the file is checked before startLoad hands it over. A request can end at any of
 * these stages, and a reason is given through say where there is one to tell. The last stage
 * depends on whyReplacingWouldBeHeard: an empty reason loads at once, any other reason becomes
 * part of a question whose answer may come later.
 */
#include "app/view/DeckLoader.h"

#include "app/view/DeckActions.h"
#include "app/view/DeckState.h"
#include "engine/foundation/StreamingUri.h"
#include "engine/services/streaming/ProviderRegistry.h"

namespace zorvan
{
DeckLoader::DeckLoader(Reach reachToUse) : reach(std::move(reachToUse)) {}

void DeckLoader::say(const juce::String& text) const
{
    if (reach.status)
        reach.status(text);
}

bool DeckLoader::refusedAsStreaming(const juce::String& text) const
{
    if (!isStreamingPath(text))
        return false;
    say(streamingServiceName(text) + " will not license audio to this application");
    return true;
}

int DeckLoader::deckForBrowserLoad() const
{
    const int candidates = reach.fourDecks && reach.fourDecks() ? 4 : 2;
    // Empty decks are searched first, over all candidates, so with deck 1 paused and deck 2 empty
    // the answer is 2 and the paused track stays.
    for (int n = 1; n <= candidates; ++n)
        if (reach.decks[(size_t)n - 1]->trackPath().empty())
            return n;
    // Anything but 1 counts as free here, so a paused deck can be chosen as well as a stopped one.
    for (int n = 1; n <= candidates; ++n)
        if (reach.decks[(size_t)n - 1]->playbackState() != 1)
            return n;
    return 0;
}

void DeckLoader::loadFromBrowser(const juce::String& path, int deck)
{
    // Only 0 leaves the choice open: 3 stays 3, while 1, 7 and -1 all end as deck 1.
    int target = 1;
    if (deck >= 2 && deck <= 4)
        target = deck;
    else if (deck == 0)
        target = deckForBrowserLoad();

    if (target == 0)
    {
        say("every deck is playing - nothing safe to load onto");
        return;
    }
    loadPathIntoDeck(target, path);
}

void DeckLoader::loadPathIntoDeck(int deck, const juce::String& path)
{
    if (refusedAsStreaming(path))
        return;
    // Only an absolute path names a file; anything else cannot be one we were given.
    if (!juce::File::isAbsolutePath(path))
    {
        // A text without a slash is shown whole, since fromLastOccurrenceOf then returns the
        // entire string.
        say("missing file: " + path.fromLastOccurrenceOf("/", false, false));
        return;
    }
    loadFileIntoDeck(deck, juce::File(path));
}

void DeckLoader::loadFileIntoDeck(int number, const juce::File& file)
{
    if (number < 1 || number > 4)
        return;
    // Repeated here because this method is public and can be called without passing through
    // loadPathIntoDeck.
    if (refusedAsStreaming(file.getFullPathName()))
        return;
    if (!file.existsAsFile())
    {
        say("missing file: " + file.getFileName());
        return;
    }

    const auto reason = whyReplacingWouldBeHeard(number);
    if (reason.isEmpty())
    {
        startLoad(number, file);
        return;
    }
    // With nobody to ask, the track in use wins over the new one.
    if (!reach.ask)
    {
        say("deck " + juce::String(number) + " left alone");
        return;
    }

    const auto name = file.getFileName();
    Question question{"Deck " + juce::String(number) + " is in use",
                      "Load " + name + " onto deck " + juce::String(number) + "?\n\n" + reason + "."};
    // The owner drops the answer once it is gone, so this loader is safe whenever the
    // answer arrives.
    reach.ask(question,
              [this, number, file](bool loadIt)
              {
                  if (loadIt)
                      startLoad(number, file);
                  else
                      say("deck " + juce::String(number) + " left alone");
              });
}

void DeckLoader::startLoad(int number, const juce::File& file)
{
    // Stays an empty function when the owner supplies no completion, and is passed on as such.
    std::function<void(bool)> done;
    if (reach.completion)
        done = reach.completion(number, file.getFileName());
    // toStdString is UTF-8, the deck's path encoding.
    reach.actions[(size_t)number - 1]->loadTrack(file.getFullPathName().toStdString(), std::move(done));
}

juce::String DeckLoader::whyReplacingWouldBeHeard(int n) const
{
    if (n < 1 || n > 4)
        return {};
    const auto& deck = *reach.decks[(size_t)n - 1];
    if (deck.trackPath().empty())
        return {};

    // anySyncLocked does not say which deck is locked, so while any is, the master deck counts as
    // followed.
    const bool masterWithFollowers =
        reach.masterDeck && reach.masterDeck() == n && reach.anySyncLocked && reach.anySyncLocked();
    const bool playing = deck.playbackState() == 1;
    if (!masterWithFollowers && !playing)
        return {};

    const auto levels = reach.mixerLevels ? reach.mixerLevels() : MixerLevels{};
    const auto crossfader = levels.crossfader;
    // Decks 1 and 2 sit on opposite ends: at 1.0 deck 1 is cut off, at 0.0 deck 2 is, and at 0.5
    // both pass. Decks 3 and 4 do not depend on the crossfader.
    const bool passesCrossfader = n == 1 ? crossfader < 0.999f : (n == 2 ? crossfader > 0.001f : true);
    if (playing && levels.deckLevels[(size_t)n - 1] > 0.001f && levels.masterLevel > 0.001f)
    {
        if (masterWithFollowers && passesCrossfader)
            return "it is on the master output and every locked deck is following its tempo";
        if (passesCrossfader)
            return "it is playing on the master output";
    }
    // Also reached by a master that is stopped or faded out: replacing its track still matters to
    // the decks that follow its tempo.
    if (masterWithFollowers)
        return "every locked deck is following its tempo";
    // Only a playing deck gets this far, for instance deck 2 with the crossfader at 0.0.
    return "it is playing, though not on the master";
}
} // namespace zorvan
