/*
 * Connects the view to its tempo sync, deck assists, auto mix and auto play. Each of them is given
 * a Reach, a bundle of pointers and callbacks into the decks, panels, library and the other
 * assists. The second half forwards the view's own calls to the assist that does the work;
 * syncDeck serves both directions, since auto mix calls back into it. The callbacks capture the
 * plain view pointer, so they must not run once the view is gone, while the delayed calls hold it
 * weakly.
 */
#include "app/view/PerformanceView.h"

#include "engine/deck/DeckProcessor.h"

namespace zorvan
{
namespace
{
// Points both tables of a reach at the same four deck objects. The pointers lead into the caller's
// array, so that array has to stay in place for as long as the reach is used.
template <typename Reach> void reachDecks(Reach& reach, std::array<ProcessorDeck, 4>& deckStates)
{
    for (size_t i = 0; i < deckStates.size(); ++i)
    {
        reach.decks[i] = &deckStates[i];
        reach.actions[i] = &deckStates[i];
    }
}
} // namespace

// ---- Reaches: what each assist may touch ---------------------------------------------

TempoSync::Reach PerformanceView::tempoSyncReach()
{
    TempoSync::Reach reach;
    reachDecks(reach, deckStates);
    // The panel is looked up by deck number on every call, so these follow whatever deckPanelFor
    // returns at that moment.
    reach.faderRange = [this](int n) { return deckPanelFor(n).getTempoRange(); };
    reach.faderPercent = [this](int n) { return deckPanelFor(n).pitchPercent(); };
    reach.moveFader = [this](int n, double percent) { deckPanelFor(n).setPitchPercent(percent); };
    reach.showSync = [this](int n, bool on) { deckPanelFor(n).setSyncActive(on); };
    // Read through the view at each call; a copy taken here would go stale at the next change of
    // master.
    reach.masterDeck = [this] { return masterDeck; };
    reach.setMasterDeck = [this](int n) { setMasterDeck(n); };
    reach.fourDecks = [this] { return fourDecks; };
    reach.status = [this](const juce::String& text) { setStatusMessage(text); };
    reach.scheduleCatchEnd = [this](int milliseconds, int deck, int generation)
    {
        // A delayed call cannot be withdrawn and may fire after the view is gone, in which case
        // the weak pointer makes it do nothing. Deck and generation are copied now and reach
        // endPhaseCatch with the values they had when the call was scheduled.
        juce::Timer::callAfterDelay(milliseconds,
                                    [view = juce::Component::SafePointer<PerformanceView>(this), deck, generation]
                                    {
                                        if (view != nullptr)
                                            view->tempoSync.endPhaseCatch(deck, generation);
                                    });
    };
    return reach;
}

DeckAssists::Reach PerformanceView::deckAssistsReach()
{
    DeckAssists::Reach reach;
    reach.decks = decks;
    // Raw pointers taken once: ownership stays with deckPanels, and a panel replaced later would
    // not be picked up here.
    for (size_t i = 0; i < deckPanels.size(); ++i)
        reach.panels[i] = deckPanels[i].get();
    reach.masterDeck = [this] { return masterDeck; };
    reach.status = [this](const juce::String& text) { setStatusMessage(text); };
    reach.load = [this](int deck, const juce::String& path) { deckLoader.loadPathIntoDeck(deck, path); };
    // The checks hold the view weakly: a chain that outlives the view stops there.
    reach.later = [this](int milliseconds, std::function<void()> call)
    {
        juce::Timer::callAfterDelay(milliseconds,
                                    [view = juce::Component::SafePointer<PerformanceView>(this), call = std::move(call)]
                                    {
                                        if (view != nullptr)
                                            call();
                                    });
    };
    return reach;
}

AutoMix::Reach PerformanceView::autoMixReach()
{
    AutoMix::Reach reach;
    reachDecks(reach, deckStates);
    reach.library = library;
    reach.fourDecks = [this] { return fourDecks; };
    reach.setMasterDeck = [this](int n) { setMasterDeck(n); };
    reach.syncDeck = [this](int n) { syncDeck(n); };
    // Lock state and phase error come from the same tempoSync that syncDeck drives, so auto mix
    // can follow the sync it asked for.
    reach.isLocked = [this](int n) { return tempoSync.isLocked(n); };
    reach.phaseError = [this](int n, double& error) { return tempoSync.phaseErrorSeconds(n, error); };
    reach.moveSelection = [this](int delta) { libraryPanel.moveSelection(delta); };
    reach.loadSelected = [this](int deck) { libraryPanel.loadSelected(deck); };
    reach.refreshButton = [this] { libraryPanel.refreshAutoMix(); };
    reach.slideCrossfader = [this](double target, double seconds) { mixerPanel.slideCrossfaderTo(target, seconds); };
    reach.status = [this](const juce::String& text) { setStatusMessage(text); };
    reach.autoPlayOff = [this] { autoPlay.switchOff(); };
    return reach;
}

AutoPlay::Reach PerformanceView::autoPlayReach()
{
    AutoPlay::Reach reach;
    reachDecks(reach, deckStates);
    reach.library = library;
    reach.revealTrack = [this](const juce::String& path) { return libraryPanel.revealTrack(path); };
    reach.moveSelection = [this](int delta) { libraryPanel.moveSelection(delta); };
    reach.loadSelected = [this](int deck) { libraryPanel.loadSelected(deck); };
    reach.status = [this](const juce::String& text) { setStatusMessage(text); };
    reach.autoMixOn = [this] { return autoMix.isOn(); };
    // This is a toggle, not a plain off: the caller has to ask autoMixOn first, or it could start
    // auto mix instead. The text that toggle returns is dropped here.
    reach.autoMixOff = [this] { autoMix.toggle(); };
    return reach;
}

// ---- Entry points ----------------------------------------------------------------------

void PerformanceView::syncDeck(int deck)
{
    tempoSync.syncDeck(deck);
}

void PerformanceView::releaseSync(int deck, const juce::String& reason)
{
    tempoSync.releaseSync(deck, reason);
}

void PerformanceView::holdSyncedDecks()
{
    tempoSync.holdSyncedDecks();
}

bool PerformanceView::gridIsTrustworthy(int deck) const
{
    return tempoSync.gridIsTrustworthy(deck);
}

void PerformanceView::keySync(int deck)
{
    deckAssists.keySync(deck);
}

void PerformanceView::instantDouble(int deck)
{
    deckAssists.instantDouble(deck);
}

// The returned text is not shown here: the action bar and the audio menu pass it to
// setStatusMessage themselves.
juce::String PerformanceView::toggleAutoMix()
{
    return autoMix.toggle();
}

void PerformanceView::serviceAutoMix()
{
    autoMix.service();
}

juce::String PerformanceView::toggleAutoPlay()
{
    return autoPlay.toggle();
}

bool PerformanceView::autoPlayNext(int deck)
{
    return autoPlay.autoPlayNext(deck);
}

void PerformanceView::serviceAutoPlay()
{
    autoPlay.service();
}

void PerformanceView::notePlayedInOrder(const juce::String& path)
{
    autoPlay.notePlayedInOrder(path);
}

void PerformanceView::showNextSuggestion()
{
    autoPlay.showNextSuggestion();
}
} // namespace zorvan
