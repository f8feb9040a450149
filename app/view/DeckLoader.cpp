#include "app/view/DeckLoader.h"

#include "engine/deck/DeckProcessor.h"
#include "engine/mixer/MixerGraph.h"
#include "engine/services/ProviderRegistry.h"
#include "engine/services/StreamingUri.h"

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

int DeckLoader::deckNumberOf(const DeckProcessor& deck) const
{
    for (size_t i = 0; i < reach.decks.size(); ++i)
        if (reach.decks[i] == &deck)
            return (int)i + 1;
    return 0;
}

DeckProcessor* DeckLoader::deckForBrowserLoad() const
{
    const int candidates = reach.fourDecks && reach.fourDecks() ? 4 : 2;
    for (int i = 0; i < candidates; ++i)
        if (reach.decks[(size_t)i]->getCurrentTrackPath().empty())
            return reach.decks[(size_t)i];
    for (int i = 0; i < candidates; ++i)
        if (reach.decks[(size_t)i]->getPlaybackState() != 1)
            return reach.decks[(size_t)i];
    return nullptr;
}

void DeckLoader::loadFromBrowser(const juce::String& path, int deck)
{
    DeckProcessor* target = nullptr;
    if (deck >= 2 && deck <= 4)
        target = reach.decks[(size_t)deck - 1];
    else if (deck == 0)
        target = deckForBrowserLoad();
    else
        target = reach.decks[0];

    if (target == nullptr)
    {
        say("every deck is playing - nothing safe to load onto");
        return;
    }
    loadPathIntoDeck(*target, path);
}

void DeckLoader::loadPathIntoDeck(DeckProcessor& deck, const juce::String& path)
{
    if (refusedAsStreaming(path))
        return;
    // Only an absolute path names a file; anything else cannot be one we were given.
    if (!juce::File::isAbsolutePath(path))
    {
        say("missing file: " + path.fromLastOccurrenceOf("/", false, false));
        return;
    }
    loadFileIntoDeck(deck, juce::File(path));
}

void DeckLoader::loadFileIntoDeck(DeckProcessor& deck, const juce::File& file)
{
    if (refusedAsStreaming(file.getFullPathName()))
        return;
    if (!file.existsAsFile())
    {
        say("missing file: " + file.getFileName());
        return;
    }

    const int number = deckNumberOf(deck);
    const auto reason = whyReplacingWouldBeHeard(number);
    if (reason.isEmpty())
    {
        startLoad(deck, number, file);
        return;
    }
    if (!reach.ask)
    {
        say("deck " + juce::String(number) + " left alone");
        return;
    }

    const auto name = file.getFileName();
    Question question{"Deck " + juce::String(number) + " is in use",
                      "Load " + name + " onto deck " + juce::String(number) + "?\n\n" + reason + "."};
    // The deck outlives the loader's owner, and the owner drops the answer once it is
    // gone, so the deck pointer and this loader are safe whenever the answer arrives.
    reach.ask(question,
              [this, deckToLoad = &deck, number, file](bool loadIt)
              {
                  if (loadIt)
                      startLoad(*deckToLoad, number, file);
                  else
                      say("deck " + juce::String(number) + " left alone");
              });
}

void DeckLoader::startLoad(DeckProcessor& deck, int number, const juce::File& file)
{
    std::function<void(bool)> done;
    if (reach.completion)
        done = reach.completion(number, file.getFileName());
    // toStdString is UTF-8, the deck's path encoding.
    deck.loadTrackAsync(file.getFullPathName().toStdString(), std::move(done));
}

juce::String DeckLoader::whyReplacingWouldBeHeard(int n) const
{
    if (n < 1 || n > 4)
        return {};
    const auto& deck = *reach.decks[(size_t)n - 1];
    if (deck.getCurrentTrackPath().empty())
        return {};

    const bool masterWithFollowers =
        reach.masterDeck && reach.masterDeck() == n && reach.anySyncLocked && reach.anySyncLocked();
    const bool playing = deck.getPlaybackState() == 1;
    if (!masterWithFollowers && !playing)
        return {};

    const auto& mixer = *reach.mixer;
    const auto crossfader = mixer.getCrossfaderValue();
    const bool passesCrossfader = n == 1 ? crossfader < 0.999f : (n == 2 ? crossfader > 0.001f : true);
    if (playing && mixer.getDeckLevel(n - 1) > 0.001f && mixer.getMasterLevel() > 0.001f)
    {
        if (masterWithFollowers && passesCrossfader)
            return "it is on the master output and every locked deck is following its tempo";
        if (passesCrossfader)
            return "it is playing on the master output";
    }
    if (masterWithFollowers)
        return "every locked deck is following its tempo";
    return "it is playing, though not on the master";
}
} // namespace zorvan
