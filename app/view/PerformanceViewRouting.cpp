/*
 * Joins the view to the router that carries out actions given by name. routerReach gathers the
 * pointers and callbacks through which the router works on the view. The other methods pass
 * actions, state queries and pad colours to the router, or ask sideDecks how an action maps to a
 * controller side.
 */
#include "app/view/PerformanceView.h"

namespace zorvan
{
// Pointers to the panels stay valid only as long as the view keeps those objects. State that can
// change while running, such as fourDecks and libraryVisible, goes through a callback so that each
// use sees the current value.
ActionRouter::Reach PerformanceView::routerReach()
{
    ActionRouter::Reach reach;
    for (size_t i = 0; i < deckPanels.size(); ++i)
        reach.deckPanels[i] = deckPanels[i].get();
    reach.decks = decks;
    reach.mixerPanel = &mixerPanel;
    reach.libraryPanel = &libraryPanel;
    reach.mixer = mixer;
    reach.sides = &sideDecks;
    reach.reportedUnhandled = &reportedUnhandled;
    // Read at every use: the engine start hands the view its sampler later.
    reach.sampler = [this] { return sampler; };
    reach.fxPanel = [this](int deck) { return fxPanelFor(deck); };
    reach.fourDecks = [this] { return fourDecks; };
    reach.setFourDecks = [this](bool on) { setFourDeckMode(on); };
    reach.libraryVisible = [this] { return libraryVisible; };
    reach.setLibraryVisible = [this](bool visible) { setLibraryVisible(visible); };
    reach.status = [this](const juce::String& text) { setStatusMessage(text); };
    reach.repaintWaveforms = [this] { repaintWaveforms(); };
    // There is no picture to update until a skin has been built.
    reach.sideSwitched = [this](int side, int deck)
    {
        if (surface != nullptr)
            surface->setSideDeck(side, deck);
    };
    reach.keySync = [this](int deck) { keySync(deck); };
    reach.releaseSync = [this](int deck) { releaseSync(deck, "released"); };
    reach.instantDouble = [this](int deck) { instantDouble(deck); };
    return reach;
}

void PerformanceView::handleMidiAction(const juce::String& action, float value)
{
    actionRouter.handle(action, value);
}

float PerformanceView::controlState(const juce::String& action) const
{
    return actionRouter.stateOf(action);
}

juce::uint32 PerformanceView::padColourFor(const juce::String& action) const
{
    return actionRouter.padColourFor(action);
}

juce::String PerformanceView::routeToControllerSide(const juce::String& action) const
{
    return sideDecks.route(action);
}

void PerformanceView::reportIfUnhandled(const juce::String& action, bool handled)
{
    actionRouter.reportIfUnhandled(action, handled);
}

void PerformanceView::repaintWaveforms()
{
    waveforms[0]->repaint();
    waveforms[1]->repaint();
    // Waveforms 2 and 3 are redrawn in four-deck mode alone, which saves painting in two-deck
    // mode.
    if (fourDecks)
    {
        waveforms[2]->repaint();
        waveforms[3]->repaint();
    }
}

juce::StringArray PerformanceView::runActionTestForTesting(const juce::String& tag)
{
    return actionRouter.runActionTest(tag);
}
} // namespace zorvan
