/*
 * Turns the view's alternative layout on and off, places its parts and lights its buttons to match
 * the current state. Its own panels are built when first needed and afterwards only shown or
 * hidden, so going back and forth reuses them. The effect strips are shared with the ordinary
 * layout and change parent on a switch. Visibility is set both on switching and on laying out, so
 * a change to what belongs here has to be made in setZvLayout() and layOutZv() alike.
 */
#include "app/view/PerformanceView.h"

#include "app/view/ViewLayout.h"
#include "engine/broadcast/Recorder.h"

namespace zorvan
{
// The alternative layout's panels speak only in action ids, exactly like a controller:
// what they press goes through the router, what they show comes back from it.
void PerformanceView::buildZvPanels()
{
    const auto act = [this](const juce::String& action, float value) { handleMidiAction(action, value); };
    const auto read = [this](const juce::String& action) { return controlState(action); };
    for (int n = 1; n <= 4; ++n)
    {
        auto& pads = cueLoopPanels[(size_t)n - 1];
        // Skipping what already exists lets this run on each switch into the layout. All four
        // decks get panels even when two are in use, so a later change to four decks only has to
        // show them.
        if (pads == nullptr)
        {
            pads = std::make_unique<CueLoopPanel>(n, act, read);
            pads->padColourHook = [this](const juce::String& action) { return padColourFor(action); };
            // The deck panel is looked up when a label is asked for; n is captured by value
            // because the loop variable is gone by then.
            pads->padLabelHook = [this, n](int pad) { return deckPanelFor(n).padLabel(pad); };
            addChildComponent(*pads);
        }
        auto& deckPanel = zvDeckPanels[(size_t)n - 1];
        if (deckPanel == nullptr)
        {
            deckPanel = std::make_unique<ZvDeckPanel>(n, deckFor(n), act, read);
            // addChildComponent() does not make the new panel visible; setZvLayout() does that
            // after building.
            addChildComponent(*deckPanel);
        }
    }
    if (zvMixerPanel == nullptr)
    {
        zvMixerPanel = std::make_unique<ZvMixerPanel>(
            act, read, [this](int channel, float& left, float& right) { readMixerChannel(channel, left, right); });
        zvMixerPanel->setFourChannels(fourDecks);
        addChildComponent(*zvMixerPanel);
    }
}

void PerformanceView::setZvLayout(bool on)
{
    // The rest assumes a real change of layout: a repeated call returns before it moves strips or
    // resets visibility.
    if (zvLayout == on)
        return;
    zvLayout = on;

    // The effect strips stand upright in the side columns, as children of the view.
    for (int n = 1; n <= 4; ++n)
    {
        auto* fx = fxPanels[(size_t)n - 1].get();
        if (fx == nullptr)
            continue;
        auto& deckPanel = *deckPanels[(size_t)n - 1];
        if (on)
        {
            // The deck panel lets go before the view adopts the strip, and the way back runs in
            // reverse, so the two never claim it together. fxPanels holds the strip throughout.
            deckPanel.setFxPanel(nullptr);
            fx->setHorizontal(false);
            addChildComponent(*fx);
        }
        else
        {
            removeChildComponent(fx);
            fx->setHorizontal(true);
            deckPanel.setFxPanel(fx);
        }
    }
    for (auto& tab : navTabs)
        tab.setVisible(on);

    // Comes before the visibility steps below, which pass over panels that do not exist yet.
    if (on)
        buildZvPanels();
    if (zvMixerPanel != nullptr)
        zvMixerPanel->setVisible(on);
    // The summary keeps the routing hook as it is now: the shell fills it once, at its
    // engine start.
    if (on && zvRoutingPanel == nullptr)
    {
        zvRoutingPanel = std::make_unique<ZvRoutingPanel>(routingState, [this] { showRoutingPanel(); });
        addChildComponent(*zvRoutingPanel);
    }
    // Keys stay with the view whatever the DJ clicked in the new panels.
    if (on)
        refuseKeyboardFocus(*this);
    if (zvRoutingPanel != nullptr)
    {
        zvRoutingPanel->setVisible(on);
        if (on)
            zvRoutingPanel->refresh();
    }
    for (auto& button : actionButtons)
        button.setVisible(on);
    zvGoLiveButton.setVisible(on);
    for (int n = 1; n <= 4; ++n)
    {
        // Decks 3 and 4 show only in four-deck mode: with two decks, n = 3 stays hidden even when
        // the layout is on.
        const bool shown = on && (n <= 2 || fourDecks);
        if (auto* panel = zvDeckPanels[(size_t)n - 1].get())
            panel->setVisible(shown);
        if (auto* pads = cueLoopPanels[(size_t)n - 1].get())
            pads->setVisible(shown);
    }

    if (on)
    {
        // A picture and the alternative layout never show together.
        if (skinShown)
            setSr2Skin(false);
        // Set silently, so that showing the choice in the box is not taken for the user making it.
        layoutBox.setSelectedId(5, juce::dontSendNotification);
        // The band of waveforms lies across the middle, whatever PRO would stand upright.
        layWaveformsAcross();
    }
    else
    {
        // Brings back what layOutZv() hid. applyStrippedLayout() follows, so whatever it decides
        // is not overwritten by this blanket showing.
        for (auto* shown : std::initializer_list<juce::Component*>{&recButton, &goLiveButton, &cratesButton,
                                                                   &fourDecksButton, &dspLabel, &micKnob, &micMeter,
                                                                   &micLabel, &beatBars, &statusLabel})
            shown->setVisible(true);
        showDeckPanels();
        // layOutZv() forces the library visible without touching libraryVisible, so the earlier
        // setting is still there to return to.
        libraryPanel.setVisible(libraryVisible);
        applyStrippedLayout(strippedLayout);
        layoutBox.setSelectedId(theme::currentMode() == theme::UiMode::pro ? 2 : 1, juce::dontSendNotification);
    }
    // Runs last, once parents and visibility are settled, so the children are placed for the
    // layout now in force.
    resized();
    repaint();
}

// Asks ViewLayout::zv() for the rectangles and hands them out. The caller gives the height, while
// the width is the view's own. Deck panels and waveforms are used unchecked and must exist; the
// panels that may be absent are tested for null.
void PerformanceView::layOutZv(int height)
{
    const int width = getWidth();
    for (auto* hidden : std::initializer_list<juce::Component*>{&recButton, &goLiveButton, &cratesButton, &dspLabel,
                                                                &micKnob, &micMeter, &micLabel, &beatBars})
        hidden->setVisible(false);
    fourDecksButton.setVisible(true);
    for (auto& panel : deckPanels)
        panel->setVisible(false);
    for (auto& meter : proMeters)
        if (meter != nullptr)
            meter->setVisible(false);
    mixerPanel.setVisible(false);

    // Tells the layout which decks have an effect strip, for example {true, true, false, false}
    // when only the first two do.
    std::array<bool, 4> withFx{};
    for (size_t i = 0; i < fxPanels.size(); ++i)
        withFx[i] = fxPanels[i] != nullptr;
    const auto content = ViewLayout::zv(width, height, fourDecks, browserFraction, browserOnTop, withFx);

    browserResizer.setVisible(true);
    browserResizer.setBounds(content.browserResizer);
    for (size_t i = 0; i < 4; ++i)
    {
        const bool shown = i < 2 || fourDecks;
        if (auto* fx = fxPanels[i].get())
        {
            fx->setVisible(shown);
            fx->setBounds(content.fxPanels[i]);
        }
        if (auto* pads = cueLoopPanels[i].get())
        {
            pads->setVisible(shown);
            pads->setBounds(content.cueLoopPanels[i]);
        }
        if (auto* panel = zvDeckPanels[i].get())
        {
            panel->setVisible(shown);
            panel->setSelectable(fourDecks);
            panel->setBounds(content.deckPanels[i]);
        }
        // Only bounds are set here, and the waveforms of decks 3 and 4 get theirs in two-deck mode
        // too.
        waveforms[i]->setBounds(content.waveforms[i]);
    }
    if (zvMixerPanel != nullptr)
        zvMixerPanel->setBounds(content.mixer);

    statusLabel.setVisible(true);
    statusLabel.setBounds(content.statusLabel);
    // The bar reads AUTOMIX, KARAOKE, GO LIVE, REC, SAMPLER, SLICER, AUTOPLAY.
    const std::array<juce::Component*, 7> bar{&actionButtons[0], &actionButtons[1], &zvGoLiveButton,  &actionButtons[2],
                                              &actionButtons[3], &actionButtons[4], &actionButtons[5]};
    // Bounds go by place in the bar, not by button index: the go-live button in third place shifts
    // the rest, so bar[3] is actionButtons[2].
    for (size_t i = 0; i < bar.size(); ++i)
        bar[i]->setBounds(content.actionButtons[i]);
    if (zvRoutingPanel != nullptr)
        zvRoutingPanel->setBounds(content.routing);
    // The library always shows here, whatever the other arrangements keep.
    libraryPanel.setVisible(true);
    libraryPanel.setBounds(content.library);
}

// Channels 1 to 3 read strips 0 to 2. Any other number, 4 or 0 alike, reads strip 3, so the index
// stays within 0 to 3.
void PerformanceView::readMixerChannel(int channel, float& left, float& right) const
{
    const auto reading = mixerPanel.stripReadout(channel >= 1 && channel <= 3 ? channel - 1 : 3);
    left = reading.left;
    right = reading.right;
}

void PerformanceView::showDeckPanels()
{
    deckPanels[0]->setVisible(true);
    deckPanels[1]->setVisible(true);
    deckPanels[2]->setVisible(fourDecks);
    deckPanels[3]->setVisible(fourDecks);
}

void PerformanceView::layWaveformsAcross()
{
    for (auto& display : waveforms)
    {
        display->setVertical(false);
        display->setOverviewMirrored(false);
    }
}

// Pulls the state into the buttons, so it has to run again after a change; outside this layout it
// does nothing.
void PerformanceView::refreshZvButtons()
{
    if (!zvLayout)
        return;
    const auto light = [](juce::Button& button, bool lit)
    {
        // Without a notification, lighting a button does not count as pressing it.
        if (button.getToggleState() != lit)
            button.setToggleState(lit, juce::dontSendNotification);
    };
    light(actionButtons[0], isAutoMixOn());
    light(actionButtons[1], karaokeOn());
    // A missing recorder counts as not recording.
    light(actionButtons[2], recorder != nullptr && recorder->isRecording());
    light(actionButtons[3], false);
    light(actionButtons[4], slicerOn());
    light(actionButtons[5], isAutoPlayOn());
    // The two tabs exclude each other: a fraction of exactly 0.5 lights the first, 0.6 the second.
    light(navTabs[0], browserFraction <= 0.5);
    light(navTabs[1], browserFraction > 0.5);
}
} // namespace zorvan
