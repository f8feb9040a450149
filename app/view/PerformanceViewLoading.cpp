/*
 * Connects the view to deckLoader, which decides about loads, and supplies the file chooser and
 * the question box. loaderReach hands the loader pointers to the deck states and hooks into the
 * view, and the load requests here then pass through the loader. Deck numbers count from 1 on that
 * path, with 0 for no deck, and are turned into array positions or processors at the edge. Answers
 * that arrive later hold the view weakly, except the chooser's, which the view owns.
 */
#include "app/view/PerformanceView.h"

#include "engine/mixer/MixerGraph.h"

namespace zorvan
{
// The result points into deckStates and its hooks capture the view, so it must not be used after
// the view is gone.
DeckLoader::Reach PerformanceView::loaderReach()
{
    DeckLoader::Reach reach;
    for (size_t i = 0; i < deckStates.size(); ++i)
    {
        // The same object serves twice, once as the deck's state and once as the actions on it.
        reach.decks[i] = &deckStates[i];
        reach.actions[i] = &deckStates[i];
    }
    // Levels are read when the loader asks, not when the reach is built, so its judgement rests on
    // the mixer as it stands then.
    reach.mixerLevels = [this]
    {
        DeckLoader::MixerLevels levels;
        levels.crossfader = mixer->getCrossfaderValue();
        for (int i = 0; i < 4; ++i)
            levels.deckLevels[(size_t)i] = mixer->getDeckLevel(i);
        levels.masterLevel = mixer->getMasterLevel();
        return levels;
    };
    reach.fourDecks = [this] { return fourDecks; };
    reach.masterDeck = [this] { return masterDeck; };
    reach.anySyncLocked = [this]
    {
        const auto& locks = tempoSync.lockFlags();
        // One locked deck is enough for true.
        return std::find(locks.begin(), locks.end(), true) != locks.end();
    };
    reach.status = [this](const juce::String& text) { setStatusMessage(text); };
    reach.ask = [this](const DeckLoader::Question& question, std::function<void(bool)> answer)
    { askAboutReplacing(question, std::move(answer)); };
    // A load that fails in the deck (a file it cannot read) would otherwise only reach
    // the log; the answer comes later, so it holds the view weakly.
    reach.completion = [this](int deck, const juce::String& fileName) -> std::function<void(bool)>
    {
        return [view = juce::Component::SafePointer<PerformanceView>(this), deck, fileName](bool loaded)
        {
            if (view != nullptr && !loaded)
                view->setStatusMessage("deck " + juce::String(deck) + ": could not load " + fileName);
        };
    };
    return reach;
}

// The box lives on the desktop, not in the view; its answer holds the view weakly and
// is dropped once the view is gone.
void PerformanceView::askAboutReplacing(const DeckLoader::Question& question, std::function<void(bool)> answer)
{
    juce::AlertWindow::showOkCancelBox(
        juce::MessageBoxIconType::WarningIcon, question.title, question.message, "Load it", "Leave it", this,
        juce::ModalCallbackFunction::create(
            [view = juce::Component::SafePointer<PerformanceView>(this), answer = std::move(answer)](int result)
            {
                // "Load it" gives a result other than 0, while "Leave it" gives 0. With the view
                // gone the answer is not called at all, not even with false.
                if (view != nullptr)
                    answer(result != 0);
            }));
}

void PerformanceView::loadFromBrowser(const juce::String& path, int deck)
{
    deckLoader.loadFromBrowser(path, deck);
}

DeckProcessor* PerformanceView::deckForBrowserLoad() const
{
    const int n = deckLoader.deckForBrowserLoad();
    // The loader's 0 becomes null, which callers have to expect; 3 becomes decks[2].
    return n == 0 ? nullptr : decks[(size_t)n - 1];
}

void PerformanceView::loadFileIntoDeck(DeckProcessor& deck, const juce::File& file)
{
    // The loader works with numbers, so the processor is looked up first; one that is not among
    // the view's decks goes in as 0.
    deckLoader.loadFileIntoDeck(deckNumberOf(deck), file);
}

juce::String PerformanceView::whyReplacingWouldBeHeard(int deck) const
{
    return deckLoader.whyReplacingWouldBeHeard(deck);
}

int PerformanceView::deckNumberOf(const DeckProcessor& deck) const
{
    // Compares addresses, not contents, so only the very objects held in decks are found.
    for (size_t i = 0; i < decks.size(); ++i)
        if (decks[i] == &deck)
            return (int)i + 1;
    return 0;
}

void PerformanceView::loadIntoDeck(DeckProcessor& deck)
{
    auto folder =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory().getChildFile("tracks");
    // Without a "tracks" folder beside the program, the chooser starts in the user's music folder.
    if (!folder.isDirectory())
        folder = juce::File::getSpecialLocation(juce::File::userMusicDirectory);

    // The old chooser goes before the new one is made; assignment alone would build the second
    // while the first still existed.
    fileChooser.reset();
    fileChooser = std::make_unique<juce::FileChooser>("Load a track", folder,
                                                      "*.wav;*.flac;*.mp3;*.ogg;*.aiff;*.aif;*.wma", true, false);
    // The chooser is the view's own, so its answer never outlives the view.
    fileChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             [this, target = &deck](const juce::FileChooser& chooser)
                             {
                                 const auto chosen = chooser.getResult();
                                 // A cancelled chooser gives an empty file, and the deck is left
                                 // as it was.
                                 if (chosen != juce::File())
                                     loadFileIntoDeck(*target, chosen);
                             });
}
} // namespace zorvan
