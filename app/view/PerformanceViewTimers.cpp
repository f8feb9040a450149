/*
 * Does the view's recurring work. timerCallback runs syncing, auto mix, auto play and the refresh
 * of labels and buttons, partly through viewTick, which reaches the view by way of viewTickReach.
 * serviceWaveforms redraws waveforms and beat bars at a rate that viewTick picks, and BeatBars
 * paints a row of four beat cells for each deck in use.
 */
#include "app/view/PerformanceView.h"

#include "app/panels/PanelGeometry.h"
#include "app/theme/Theme.h"
#include "engine/deck/DeckProcessor.h"

namespace zorvan
{
ViewTick::Reach PerformanceView::viewTickReach()
{
    ViewTick::Reach reach;
    reach.decks = decks;
    reach.recorder = recorder;
    reach.dspLabel = &dspLabel;
    reach.statusLabel = &statusLabel;
    reach.recButton = &recButton;
    reach.fourDecks = [this] { return fourDecks; };
    reach.masterDeck = [this] { return masterDeck; };
    // The source of the load figures is optional. Without it the result is false and load stays as
    // it was passed in.
    reach.audioLoad = [this](ViewTick::Load& load)
    {
        if (!audioLoad)
            return false;
        const auto now = audioLoad();
        load = {now.load, now.overruns};
        return true;
    };
    reach.markPlayed = [this](const juce::String& path) { libraryPanel.markPlayed(path); };
    reach.notePlayed = [this](const juce::String& path) { notePlayedInOrder(path); };
    reach.autoPlayNext = [this](int deck) { return autoPlayNext(deck); };
    reach.status = [this](const juce::String& text) { setStatusMessage(text); };
    reach.stemJobRunning = [this] { return stemSeparator.running.load(); };
    reach.repaintLibrary = [this] { libraryPanel.repaint(); };
    return reach;
}

// The tick's order matters: the hold runs before auto mix may sync a deck, and the end
// of a track is handled after auto play has had its step.
void PerformanceView::timerCallback()
{
    holdSyncedDecks();
    followMicGain();
    serviceAutoMix();
    serviceAutoPlay();
    refreshZvButtons();
    viewTick.notePlayedTracks();
    viewTick.stopDecksAtTheirEnd();
    viewTick.showAudioLoad();
    viewTick.showRecordingClock();
    refreshGoLiveButtons();
    viewTick.repaintStemProgress();
    // While a status text is set, the master tempo is not updated, but the waveforms are still
    // redrawn.
    if (lastStatus.isNotEmpty())
    {
        repaintWaveforms();
        return;
    }
    viewTick.showMasterTempo();
    repaintWaveforms();
}

void PerformanceView::serviceWaveforms()
{
    repaintWaveforms();
    beatBars.repaint();
    const int hz = viewTick.waveRate();
    // The timer is restarted only when the rate changes, because every restart begins its interval
    // again.
    if (hz == waveTimerHz)
        return;
    waveTimerHz = hz;
    waveTimer.startTimerHz(hz);
}

void PerformanceView::BeatBars::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const int rows = view->fourDecks ? 4 : 2;
    const float w = bounds.getWidth();
    const float h = bounds.getHeight();
    // A width of 80 gives slots of 20 with an inset of 2.4 on each side, so a cell is 15.2 wide.
    const float slot = juce::jmax(w, 0.0f) / 4.0f;
    const float inset = 0.12f * slot;
    const auto dark = theme::background.darker(0.3f);

    float y = bounds.getY();
    for (int n = 1; n <= rows; ++n)
    {
        // Two rows in a height of 40 get 20 each, and the box keeps 17 of that. The minimum stops
        // rounding from pushing the last row past the bottom edge.
        const float rowHeight = juce::jmin(bounds.getBottom() - y, h / (float)rows);
        const auto& deck = view->deckFor(n);
        // A value outside 0 to 3 matches no cell, so the whole row stays dark.
        const int lit = ViewTick::litBeatCell(deck);
        // The danger colour replaces the deck's own when its beat grid is not trusted.
        const auto colour = view->gridIsTrustworthy(n) ? panels::deckColour(n) : theme::danger;
        // The lit cell is at full strength in playback state 1 and half transparent in other
        // states.
        const float alpha = deck.getPlaybackState() == 1 ? 1.0f : 0.5f;

        float x = bounds.getX();
        for (int cell = 0; cell < 4; ++cell)
        {
            const float width = juce::jmin(slot, bounds.getRight() - x);
            const juce::Rectangle<float> box(x + inset, y + 1.5f, juce::jmax(width - 2.0f * inset, 0.0f),
                                             juce::jmax(rowHeight - 3.0f, 0.0f));
            g.setColour(cell == lit ? colour.withAlpha(alpha) : dark);
            g.fillRoundedRectangle(box, juce::jmax(0.45f * (rowHeight - 3.0f), 2.0f));
            x += width;
        }
        y += rowHeight;
    }
}
} // namespace zorvan
