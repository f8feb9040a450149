/*
 * Places the view's components and switches between its layouts, deck counts and colour modes. The
 * switching methods store their state in members and the settings, set what is visible, and end in
 * resized, which works out the bounds afresh from those members. There the top bar comes first,
 * then the sample dock takes its height, and one arrangement fills the rest: a controller skin,
 * the alternative layout, or the pro or easy one. The bar between library and decks works the same
 * way, by changing browserFraction or browserOnTop and calling resized.
 */
#include "app/view/PerformanceView.h"

#include "app/panels/PanelGeometry.h"
#include "app/theme/Theme.h"
#include "app/view/ControllerSkins.h"
#include "app/view/ViewLayout.h"
#include "engine/foundation/AppSettings.h"
#include "engine/mixer/MixerGraph.h"

namespace zorvan
{
namespace
{
constexpr float chromeFontHeight = 12.6f;
}

void PerformanceView::paint(juce::Graphics& g)
{
    g.fillAll(theme::background);
    g.setColour(theme::outline);
    g.fillRect(0, ViewLayout::topBarHeight, getWidth(), 1);
}

void PerformanceView::resized()
{
    // The comparison lets this run only when the height differs, so ordinary resizing does not
    // repaint these controls again and again.
    if (chromeLookAndFeel.fontHeight != chromeFontHeight)
    {
        chromeLookAndFeel.fontHeight = chromeFontHeight;
        for (auto* chrome : std::initializer_list<juce::Component*>{&recButton, &goLiveButton, &cratesButton,
                                                                    &layoutBox, &fourDecksButton})
            chrome->repaint();
    }
    if (statusLabel.getFont().getHeight() != chromeFontHeight)
        statusLabel.setFont(juce::Font(chromeFontHeight));

    const auto image = wordmark.getImage();
    // Width over height, so a 600 by 150 image gives 4.0. Without a usable image 5.0 stands in,
    // which also avoids dividing by zero.
    const double aspect =
        image.isValid() && image.getHeight() > 0 ? (double)image.getWidth() / (double)image.getHeight() : 5.0;
    const auto bar = zvLayout ? ViewLayout::zvTopBar(getWidth(), getHeight(), aspect)
                              : ViewLayout::topBar(getWidth(), getHeight(), aspect);
    statusLabel.setBounds(bar.statusLabel);
    dspLabel.setBounds(bar.dspLabel);
    beatBars.setBounds(bar.beatBars);
    wordmark.setBounds(bar.wordmark);
    // The label shares the image's rectangle, so either can fill the same place in the bar.
    wordmarkLabel.setBounds(bar.wordmark);
    recButton.setBounds(bar.recButton);
    goLiveButton.setBounds(bar.goLiveButton);
    cratesButton.setBounds(bar.cratesButton);
    layoutBox.setBounds(bar.layoutBox);
    fourDecksButton.setBounds(bar.fourDecksButton);
    masterMeter.setBounds(bar.masterMeter);
    micLabel.setBounds(bar.micLabel);
    micKnob.setBounds(bar.micKnob);
    micMeter.setBounds(bar.micMeter);
    gearButton.setBounds(bar.gearButton);
    helpButton.setBounds(bar.helpButton);
    learnBanner.setBounds(bar.learnBanner);
    for (size_t i = 0; i < navTabs.size(); ++i)
        navTabs[i].setBounds(bar.navTabs[i]);

    // The sample dock takes its height from the bottom of the content area.
    const int dockTaken = placeSampleDock();
    // The skin is asked first and wins over the other layouts: true means it has placed the
    // content, and nothing below may move it again.
    if (layOutSkin(dockTaken))
        return;
    if (zvLayout)
    {
        layOutZv(getHeight() - dockTaken);
        return;
    }
    // Both functions take the same arguments and give the same kind of result, so the choice comes
    // down to one pointer.
    const auto arrange = strippedLayout ? &ViewLayout::pro : &ViewLayout::easy;
    const auto content = arrange(getWidth(), getHeight() - dockTaken, fourDecks, libraryVisible, browserFraction);
    browserResizer.setVisible(content.libraryShown);
    // With the library hidden, its old bounds are left alone, since it is not on screen.
    if (content.libraryShown)
    {
        libraryPanel.setBounds(content.library);
        browserResizer.setBounds(content.browserResizer);
    }
    for (size_t i = 0; i < deckPanels.size(); ++i)
    {
        waveforms[i]->setBounds(content.waveforms[i]);
        deckPanels[i]->setBounds(content.deckPanels[i]);
        // The meters are built the first time the stripped layout is switched on, so until then
        // the slots are null.
        if (proMeters[i] != nullptr)
            proMeters[i]->setBounds(content.meters[i]);
    }
    if (!strippedLayout)
        mixerPanel.setBounds(content.mixer);
}

void PerformanceView::setFourDeckMode(bool on)
{
    fourDecks = on;
    // Set without notification, so that a change made from code does not come back as a click on
    // the button.
    fourDecksButton.setToggleState(on, juce::dontSendNotification);
    fourDecksButton.setButtonText(on ? "DECKS: 4" : "DECKS: 2");
    waveforms[2]->setVisible(on);
    waveforms[3]->setVisible(on);
    deckPanels[2]->setVisible(on);
    deckPanels[3]->setVisible(on);
    mixerPanel.setFourChannels(on);
    if (zvMixerPanel != nullptr)
        zvMixerPanel->setFourChannels(on);
    // n is the deck number, counted from 1, while the arrays count from 0: decks 3 and 4 are slots
    // 2 and 3.
    for (int n = 3; n <= 4; ++n)
    {
        if (fxPanels[(size_t)n - 1] != nullptr)
            deckPanels[(size_t)n - 1]->setFxWanted(on);
        // PRO shows a meter beside every deck on screen.
        if (proMeters[(size_t)n - 1] != nullptr)
            proMeters[(size_t)n - 1]->setVisible(on && strippedLayout);
    }

    appSettings().setValue("fourDecks", on);
    appSettings().saveIfNeeded();

    if (!on)
    {
        // Back to two decks: both controller sides play decks 1 and 2 again, and every
        // channel is on the mixer.
        sideDecks.reset();
        // The mixer numbers decks from 0, while setSideDeck below takes a side from 0 and a deck
        // number from 1.
        for (int deck = 0; deck < MixerGraph::numDecks; ++deck)
            mixer->setDeckOnMixer(deck, true);
        if (surface != nullptr)
        {
            surface->setSideDeck(0, 1);
            surface->setSideDeck(1, 2);
        }
    }
    // Last, because the arrangement depends on fourDecks and the sides set above.
    resized();
}

void PerformanceView::setLibraryVisible(bool visible)
{
    libraryVisible = visible;
    libraryPanel.setVisible(visible);
    cratesButton.setToggleState(visible, juce::dontSendNotification);
    appSettings().setValue("libraryVisible", visible);
    appSettings().saveIfNeeded();
    resized();
}

void PerformanceView::applyUiMode(theme::UiMode mode)
{
    const bool pro = mode == theme::UiMode::pro;
    // The theme switches before anything below reads its colours; reading them earlier would leave
    // controls in the old mode's palette.
    theme::applyMode(mode);
    appSettings().setValue("proMode", pro);
    appSettings().saveIfNeeded();

    // The look in use may be of another type, for example the library's default, and then has no
    // palette to refresh.
    if (auto* look = dynamic_cast<theme::ZorvanLookAndFeel*>(&getLookAndFeel()))
        look->applyPalette();
    chromeLookAndFeel.applyPalette();
    // The box names what is on screen: the alternative layout comes before a skin, and a skin
    // before pro or easy. No notification is sent, so selecting the entry does not start another
    // layout change.
    layoutBox.setSelectedId(zvLayout    ? 5
                            : skinShown ? skinMenuId(currentSkin)
                            : pro       ? 2
                                        : 1,
                            juce::dontSendNotification);

    wordmarkLabel.setColour(juce::Label::textColourId, theme::text);
    statusLabel.setColour(juce::Label::textColourId, theme::textDim);
    dspLabel.setColour(juce::Label::textColourId, theme::textDim);
    masterMeter.colour = theme::accent;
    micLabel.setColour(juce::Label::textColourId, theme::textDim);
    micMeter.colour = theme::good;
    micKnob.setColour(juce::Slider::rotarySliderFillColourId, theme::good);
    micKnob.setColour(juce::Slider::thumbColourId, theme::good);
    colourActionBar();
    gearButton.repaint();
    helpButton.repaint();
    for (auto& panel : deckPanels)
        panel->refreshForMode();
    mixerPanel.refreshColours();
    libraryPanel.refreshColours();

    // Runs after the recolouring and lays the view out itself. The second resized below follows
    // the look-and-feel change, which may alter what the components need.
    applyStrippedLayout(pro);
    sendLookAndFeelChange();
    resized();
    repaint();
}

void PerformanceView::applyStrippedLayout(bool on)
{
    strippedLayout = on;
    mixerPanel.setVisible(!on);
    // The alternative layout keeps its waveforms lying across its middle, and a
    // controller picture keeps them as the strips above it.
    const bool upright = on && !zvLayout && !skinShown;
    waveforms[1]->setOverviewMirrored(upright);
    waveforms[3]->setOverviewMirrored(upright);
    // Effects are wanted only outside the stripped layout, and for decks 3 and 4 only with four
    // decks on. With on false and two decks, decks 1 and 2 get true and decks 3 and 4 false.
    for (int n = 1; n <= 4; ++n)
        if (fxPanels[(size_t)n - 1] != nullptr)
            deckPanels[(size_t)n - 1]->setFxWanted(n <= 2 ? !on : !on && fourDecks);
    for (auto& panel : deckPanels)
        panel->setMinimalLayout(on);

    // Testing the first slot is enough, because buildProMeters fills all four together.
    if (on && proMeters[0] == nullptr)
        buildProMeters();
    // Has to follow the build, which makes all four meters visible, also those of decks that are
    // not on screen.
    for (int n = 1; n <= 4; ++n)
        if (auto* meter = proMeters[(size_t)n - 1].get())
            meter->setVisible(on && (n <= 2 || fourDecks));
    for (auto& display : waveforms)
        display->setVertical(upright);
    resized();
    repaint();
}

// Each meter shows what its channel's strip meter shows, decayed by the mixer panel's
// own timer, which runs while the panel is hidden.
void PerformanceView::buildProMeters()
{
    for (int n = 1; n <= 4; ++n)
    {
        auto meter = std::make_unique<LevelMeter>(0);
        meter->colour = panels::deckColour(n);
        // n is captured by value, so each meter keeps reading its own channel after the loop has
        // moved on.
        meter->getLevels = [this, n](float& left, float& right) { readMixerChannel(n, left, right); };
        addAndMakeVisible(*meter);
        proMeters[(size_t)n - 1] = std::move(meter);
    }
}

void PerformanceView::applyLyricsSetting()
{
    // Lyrics count as shown when the setting has never been stored.
    const bool show = appSettings().getBoolValue("lyricsOnWaveform", true);
    for (auto& display : waveforms)
        display->setShowLyrics(show);
    wordDetector.keepTranscripts.store(show);
    // Only switching off cancels requests still under way, since their results would no longer be
    // displayed.
    if (!show)
        lyricsProvider.cancelPending();
}

PerformanceView::BrowserResizer::BrowserResizer(PerformanceView& owner) : view(&owner)
{
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
}

void PerformanceView::BrowserResizer::paint(juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    // The grip is 15 percent of the width but at most 60: a bar 200 wide gets 30, one 800 wide
    // gets 60.
    const auto grip = juce::jmin(0.15f * w, 60.0f);
    const auto left = 0.5f * w - 0.5f * grip;
    g.setColour(theme::outline);
    g.fillRect(left, 0.5f * h - 1.5f, grip, 1.0f);
    g.fillRect(left, 0.5f * h + 1.0f, grip, 1.0f);
}

void PerformanceView::BrowserResizer::mouseDown(const juce::MouseEvent&)
{
    // Drag distances are measured from the press, so they must be added to the fraction held at
    // that moment. Adding them to the current one would count earlier movement again with each
    // event.
    startFraction = view->browserFraction;
}

void PerformanceView::BrowserResizer::mouseDrag(const juce::MouseEvent& event)
{
    const int height = view->getHeight();
    // Keeps the divisor below at 1 or more when the view is no taller than its top bar.
    if (height < ViewLayout::topBarHeight + 1)
        return;
    const int dy = event.getDistanceFromDragStartY();
    // Dragging towards the decks enlarges the library.
    const int towardsLibrary = view->browserOnTop ? dy : -dy;
    // With 800 below the top bar, a start of 0.40 and the library at the bottom, dragging up by 80
    // gives dy -80, then 80 towards the library, so 0.40 + 0.10 = 0.50. The limits keep both the
    // library and the decks from being squeezed away.
    const auto fraction =
        juce::jlimit(0.15, 0.85, startFraction + (double)towardsLibrary / (double)(height - ViewLayout::topBarHeight));
    view->browserFraction = fraction;
    appSettings().setValue("browserFraction", fraction);
    view->resized();
}

void PerformanceView::BrowserResizer::mouseDoubleClick(const juce::MouseEvent&)
{
    // Only the side changes; browserFraction stays, so the library keeps its share of the height.
    view->browserOnTop = !view->browserOnTop;
    appSettings().setValue("browserOnTop", view->browserOnTop);
    appSettings().saveIfNeeded();
    view->setStatusMessage(view->browserOnTop ? "browser moved above the decks" : "browser moved below the decks");
    view->resized();
}
} // namespace zorvan
