#include "app/view/PerformanceView.h"

#include "app/theme/Theme.h"

namespace zorvan
{
PerformanceView::PerformanceView(DeckProcessor& deck1, DeckProcessor& deck2, DeckProcessor& deck3, DeckProcessor& deck4,
                                 MixerGraph& mixerGraph, TrackLibrary* trackLibrary, Recorder* masterRecorder)
    : decks{&deck1, &deck2, &deck3, &deck4}, mixer(&mixerGraph), recorder(masterRecorder), library(trackLibrary),
      mixerPanel(mixerGraph)
{
    setWantsKeyboardFocus(true);
    addAndMakeVisible(mixerPanel);
    statusLabel.setColour(juce::Label::textColourId, theme::textDim);
    statusLabel.setJustificationType(juce::Justification::centredLeft);
    addAndMakeVisible(statusLabel);
    setMasterDeck(1);
}

PerformanceView::~PerformanceView()
{
    stopTimer();
}

DeckProcessor& PerformanceView::deckFor(int n) const
{
    if (n >= 2 && n <= 4)
        return *decks[(size_t)n - 1];
    return *decks[0];
}

void PerformanceView::setMasterDeck(int n)
{
    masterDeck = n;
    if (masterDeckChanged)
        masterDeckChanged(n);
}

void PerformanceView::setFxUnits(FxUnit* fx1, FxUnit* fx2, FxUnit* fx3, FxUnit* fx4)
{
    fxUnits = {fx1, fx2, fx3, fx4};
}

void PerformanceView::setStatusMessage(const juce::String& text)
{
    lastStatus = text;
    if (text.isNotEmpty())
    {
        statusLabel.setText(text, juce::dontSendNotification);
        statusLabel.setColour(juce::Label::textColourId, theme::accent);
    }
    else
    {
        statusLabel.setColour(juce::Label::textColourId, theme::textDim);
    }
}

void PerformanceView::paint(juce::Graphics& g)
{
    g.fillAll(theme::background);
    g.setColour(theme::textFaint);
    g.setFont(juce::Font(14.0f * theme::fontScale));
    g.drawText("ZORVAN DECK", getLocalBounds().withTrimmedBottom(40), juce::Justification::centred);
}

void PerformanceView::resized()
{
    auto bounds = getLocalBounds();
    statusLabel.setBounds(bounds.removeFromBottom(28).reduced(8, 2));
    const auto mixerWidth = juce::jmin(320, bounds.getWidth() / 3);
    mixerPanel.setBounds(
        bounds.withSizeKeepingCentre(mixerWidth, juce::jmin(260, bounds.getHeight() / 2)).withY(bounds.getY() + 12));
}
} // namespace zorvan
