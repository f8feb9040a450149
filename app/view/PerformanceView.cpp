/*
 * Assembles the main screen around four decks and a mixer that it does not own, and takes it apart
 * again. The constructor creates a panel and a waveform for each deck, connects their callbacks to
 * the view's operations, applies the saved settings and starts the two timers last. After that,
 * control arrives through those callbacks, and results come back to the user through
 * setStatusMessage. The destructor undoes the connections that would otherwise reach a view that
 * is going away. The deck number runs from 1 to 4 throughout, and the arrays are indexed with that
 * number minus one.
 */
#include "app/view/PerformanceView.h"

#include "app/controllers/MidiFeedback.h"
#include "app/resources/Artwork.h"
#include "app/theme/Theme.h"
#include "app/view/ControllerSkins.h"
#include "engine/broadcast/Recorder.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/foundation/AppSettings.h"
#include "engine/mixer/MixerGraph.h"

#include <cmath>

namespace zorvan
{
namespace
{
// Small text stops shrinking at 11: a base of 16 at a scale of 0.5 would be 8 and becomes 11.
float scaledHeight(float base)
{
    return juce::jmax(base * theme::fontScale, 11.0f);
}

// A numeric setting, limited to [lowest, highest]; a text that is no number reads as 0
// (and is then limited), a missing key gives the default.
double limitedSetting(const juce::String& key, double fallback, double lowest, double highest)
{
    auto value = appSettings().getDoubleValue(key, fallback);
    // jlimit works by comparisons, which are all false for NaN, so NaN would pass through the
    // limits unless it is replaced first.
    if (std::isnan(value))
        value = 0.0;
    return juce::jlimit(lowest, highest, value);
}
} // namespace

// Members are initialised in the order the header declares them, not in the order of this list.
// The reaches are made before the body runs, and they depend on decks and deckStates being
// declared ahead of the collaborators. Moving a declaration can therefore break construction
// without any change here.
PerformanceView::PerformanceView(DeckProcessor& deck1, DeckProcessor& deck2, DeckProcessor& deck3, DeckProcessor& deck4,
                                 MixerGraph& mixerGraph, TrackLibrary* trackLibrary, Recorder* masterRecorder)
    : decks{&deck1, &deck2, &deck3, &deck4}, mixer(&mixerGraph), recorder(masterRecorder), library(trackLibrary),
      libraryPanel(trackLibrary), deckPanels{std::make_unique<DeckPanel>(deck1, 1),
                                             std::make_unique<DeckPanel>(deck2, 2),
                                             std::make_unique<DeckPanel>(deck3, 3),
                                             std::make_unique<DeckPanel>(deck4, 4)},
      waveforms{std::make_unique<WaveformDisplay>(deck1, 1), std::make_unique<WaveformDisplay>(deck2, 2),
                std::make_unique<WaveformDisplay>(deck3, 3), std::make_unique<WaveformDisplay>(deck4, 4)},
      mixerPanel(mixerGraph), actionRouter(routerReach()), deckLoader(loaderReach()), tempoSync(tempoSyncReach()),
      deckAssists(deckAssistsReach()), autoMix(autoMixReach()), autoPlay(autoPlayReach()), viewTick(viewTickReach())
{
    addAndMakeVisible(libraryPanel);
    addAndMakeVisible(browserResizer);
    setWantsKeyboardFocus(true);

    libraryPanel.loadTrack = [this](const juce::String& path, int deck) { loadFromBrowser(path, deck); };
    libraryPanel.showStatus = [this](const juce::String& text) { setStatusMessage(text); };
    // The workers have their library before the first job (the words test may queue one).
    wireLibraryJobs();
    wireWorkers();
    libraryPanel.onToggleAutoMix = [this] { return toggleAutoMix(); };
    libraryPanel.isAutoMixOn = [this] { return isAutoMixOn(); };
    wirePanelWindows();

    wireControllers();
    buildChrome();
    buildDeckPanels();
    setMasterDeck(1);
    buildLayoutBox();
    keyboardMap.load();
    openShortcuts = [this] { showShortcutsPanel(); };
    readLayoutSettings();
    showWordmark();
    buildMasterMeter();
    buildTopBarTools();
    buildGoLiveButtons();
    buildNavTabs();
    buildActionBar();

    // These controls keep a pointer to a member of the view, which the destructor has to take
    // back.
    for (auto* chrome : chromeControls())
        chrome->setLookAndFeel(&chromeLookAndFeel);
    wireDeckServices();
    applyCensorSettings();

    statusLabel.setFont(juce::Font(scaledHeight(11.0f)));
    statusLabel.setColour(juce::Label::textColourId, theme::textDim);
    statusLabel.setJustificationType(juce::Justification::centredRight);
    addAndMakeVisible(statusLabel);

    dspLabel.setText("DSP 0%", juce::dontSendNotification);
    dspLabel.setFont(juce::Font(scaledHeight(11.0f)));
    dspLabel.setColour(juce::Label::textColourId, theme::textDim);
    // Without a border and with text that may be squeezed to half its width, the reading fits a
    // narrow space before it is cut.
    dspLabel.setBorderSize({});
    dspLabel.setMinimumHorizontalScale(0.5f);
    dspLabel.setTooltip("how much of each audio block's time the engine needs; '!' counts blocks that came late");
    addAndMakeVisible(dspLabel);
    // The bars only display, so clicks go through to whatever lies beneath them.
    beatBars.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(beatBars);
    // The first call also takes the palette from the shared look's stock colours to the
    // modes' one set (its accent turns from amber to blue).
    applyUiMode(appSettings().getBoolValue("proMode", false) ? theme::UiMode::pro : theme::UiMode::easy);
    // A saved choice shows its picture at start, a controller or none.
    applySr2SkinForDevices();
    // readLayoutSettings already laid the view out once, before the meter, the tools, the tabs and
    // the labels were added; this pass includes them.
    resized();

    // waveTimerHz has to state the rate the timer really runs at, because later rate changes are
    // judged against it.
    waveTimerHz = 12;
    waveTimer.startTimerHz(waveTimerHz);
    startTimerHz(12);
}

// The top bar's REC, CRATES and "4 DECKS" buttons, and the broadcast level, which is a
// setting of the broadcast side the view applies at start.
void PerformanceView::buildChrome()
{
    recButton.setTooltip("record the master output to a WAV file");
    recButton.setColour(juce::TextButton::buttonOnColourId, theme::danger);
    recButton.onClick = [this] { toggleRecording(); };
    addAndMakeVisible(recButton);

    // The limits allow only attenuation: a stored 6 becomes 0 dB and a stored -40 becomes -24 dB.
    mixer->broadcastLevelDb.exchange((float)limitedSetting("broadcastLevelDb", 0.0, -24.0, 0.0));

    cratesButton.setTooltip("show or hide the crates and the track list");
    cratesButton.onClick = [this] { setLibraryVisible(!libraryVisible); };
    addAndMakeVisible(cratesButton);
}

void PerformanceView::buildDeckPanels()
{
    addAndMakeVisible(*waveforms[0]);
    addAndMakeVisible(*waveforms[1]);
    // addChildComponent leaves visibility alone, so decks 3 and 4 are children from the start but
    // stay hidden until four decks are wanted.
    addChildComponent(*waveforms[2]);
    addChildComponent(*waveforms[3]);
    addAndMakeVisible(*deckPanels[0]);
    addAndMakeVisible(*deckPanels[1]);
    addChildComponent(*deckPanels[2]);
    addChildComponent(*deckPanels[3]);

    // The button flips its own state before onClick runs, so the handler reads the new state and
    // not the old one.
    fourDecksButton.setClickingTogglesState(true);
    fourDecksButton.setColour(juce::TextButton::buttonOnColourId, theme::accent);
    fourDecksButton.setTooltip("show decks C and D. Never gated on hardware - a deck is software here");
    fourDecksButton.onClick = [this] { setFourDeckMode(fourDecksButton.getToggleState()); };
    addAndMakeVisible(fourDecksButton);

    addAndMakeVisible(mixerPanel);
    // The callbacks capture n by value, so each panel keeps its own number after the loop has
    // moved on.
    for (int n = 1; n <= 4; ++n)
    {
        auto& panel = *deckPanels[(size_t)n - 1];
        // Decks C and D load like A and B: a deck is software here.
        panel.onLoad = [this, n] { loadIntoDeck(deckFor(n)); };
        panel.onStatus = [this](const juce::String& text) { setStatusMessage(text); };
        panel.onMaster = [this, n] { setMasterDeck(n); };
        panel.onLoadPath = [this, n](const juce::String& path) { loadFromBrowser(path, n); };
        panel.onSync = [this, n] { syncDeck(n); };

        // The display hands over the path of the track it shows.
        auto& display = *waveforms[(size_t)n - 1];
        // Without a library the display still gets an answer, a default MixPoints.
        display.getMixPoints = [this](const juce::String& path)
        { return library != nullptr ? library->loadMixPoints(juce::File(path)) : TrackLibrary::MixPoints{}; };
        display.onMixPointsChanged = [this](const juce::String& path, TrackLibrary::MixPoints points)
        {
            if (library == nullptr)
                return;
            library->saveMixPoints(juce::File(path), points);
            const auto name = juce::File(path).getFileName();
            // A negative time means the point is not set, so a point at exactly 0.0 seconds counts
            // as set. One point is enough for "saved"; with in and out both at -1 the message says
            // "cleared".
            const bool set = points.inSeconds >= 0.0 || points.outSeconds >= 0.0;
            setStatusMessage((set ? "mix points saved for " : "mix points cleared for ") + name);
        };
    }
}

// The picture is preferred; if the embedded data does not decode to a valid image, the name is
// shown as text instead. Only one of the two becomes a child of the view.
void PerformanceView::showWordmark()
{
    const auto image = juce::ImageFileFormat::loadFrom(zorvandeck_wordmark_png, (size_t)zorvandeck_wordmark_pngSize);
    if (image.isValid())
    {
        wordmark.setImage(image, juce::RectanglePlacement::xMid | juce::RectanglePlacement::yMid |
                                     juce::RectanglePlacement::onlyReduceInSize);
        wordmark.setInterceptsMouseClicks(false, false);
        addAndMakeVisible(wordmark);
        return;
    }
    wordmarkLabel.setText("ZORVAN DECK", juce::dontSendNotification);
    wordmarkLabel.setFont(juce::Font(scaledHeight(16.0f), juce::Font::bold));
    wordmarkLabel.setColour(juce::Label::textColourId, theme::text);
    wordmarkLabel.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(wordmarkLabel);
}

void PerformanceView::readLayoutSettings()
{
    auto& settings = appSettings();
    setFourDeckMode(settings.getBoolValue("fourDecks", false));
    setLibraryVisible(settings.getBoolValue("libraryVisible", true));
    browserOnTop = settings.getBoolValue("browserOnTop", false);
    browserFraction = limitedSetting("browserFraction", 0.38, 0.15, 0.85);
    applyLyricsSetting();
    resized();
}

// The layout box holds EASY, PRO, ZV and the controller skins; picking one is
// layoutChosen.
void PerformanceView::buildLayoutBox()
{
    layoutBox.setTooltip("EASY: large mouse-first controls, every fader on screen. PRO: a dense layout stripped to "
                         "the decks - no on-screen mixer, upright waveforms between the decks, a meter for each. "
                         "ZV: four compact decks with their pads and effects, tabs and an action bar.");
    // layoutChosen receives these ids, so they have to agree with what it expects, and the ids
    // added by the two skin functions must not collide with 1, 2 and 5. The order of the calls is
    // the order in the list.
    layoutBox.addItem("EASY", 1);
    layoutBox.addItem("PRO", 2);
    addPictureSkinItems(layoutBox);
    layoutBox.addItem("ZV", 5);
    addFactorySkinItems(layoutBox);
    // Has to be read before the constructor calls applySr2SkinForDevices, which decides by this
    // choice.
    chosenSkin = appSettings().getValue("skinDevice");
    layoutBox.onChange = [this] { layoutChosen(layoutBox.getSelectedId()); };
    addAndMakeVisible(layoutBox);
}

void PerformanceView::buildMasterMeter()
{
    masterMeter.colour = theme::accent;
    masterMeter.getLevels = [this](float& left, float& right)
    {
        const auto reading = mixerPanel.masterReadout();
        left = reading.left;
        right = reading.right;
    };
    addAndMakeVisible(masterMeter);
}

// The constructor and the destructor both walk this list, so a control added here gets the look
// and loses it again in time. A further entry also needs the array size raised in the header.
std::array<juce::Component*, 5> PerformanceView::chromeControls()
{
    return {&recButton, &goLiveButton, &cratesButton, &layoutBox, &fourDecksButton};
}

// The windows and the dock go first: their panels call back into the view. The
// look-and-feel goes before anything that uses it; the router and the loader go before
// the members they reach (they are declared last).
PerformanceView::~PerformanceView()
{
    closePanelWindows();
    // Both timers call back into the view, so they stop before anything they use is taken down.
    stopTimer();
    waveTimer.stopTimer();
    // JUCE requires that no component still uses a look-and-feel when it is destroyed.
    for (auto* chrome : chromeControls())
        chrome->setLookAndFeel(nullptr);
    closeControllers();
    // The decks outlive the view.
    for (auto* deck : decks)
        deck->onGridCorrected = nullptr;
    releaseWorkers();
}

DeckProcessor& PerformanceView::deckFor(int n) const
{
    if (n >= 2 && n <= 4)
        return *decks[(size_t)n - 1];
    return *decks[0];
}

DeckPanel& PerformanceView::deckPanelFor(int n) const
{
    if (n >= 2 && n <= 4)
        return *deckPanels[(size_t)n - 1];
    return *deckPanels[0];
}

WaveformDisplay& PerformanceView::waveformFor(int n) const
{
    if (n >= 2 && n <= 4)
        return *waveforms[(size_t)n - 1];
    return *waveforms[0];
}

// The number is stored before the hook is called, so getMasterDeck already gives the new deck
// inside masterDeckChanged. A number outside 1 to 4 leaves no panel marked, while deckFor turns
// the same number into deck 1.
void PerformanceView::setMasterDeck(int n)
{
    masterDeck = n;
    for (int k = 1; k <= 4; ++k)
        deckPanels[(size_t)k - 1]->setIsMaster(k == n);
    if (masterDeckChanged)
        masterDeckChanged(n);
}

void PerformanceView::setStatusMessage(const juce::String& text)
{
    // Stored even when empty: after an empty text getLastStatus returns nothing, although the
    // label still shows the previous line, dimmed.
    lastStatus = text;
    if (text.isNotEmpty())
    {
        statusLabel.setText(text, juce::dontSendNotification);
        // The line is narrow: a message longer than it shows whole under the mouse.
        statusLabel.setTooltip(text);
        statusLabel.setColour(juce::Label::textColourId, theme::accent);
        if (onStatusShown)
            onStatusShown(text);
    }
    else
    {
        statusLabel.setColour(juce::Label::textColourId, theme::textDim);
    }
}

void PerformanceView::mouseDown(const juce::MouseEvent& event)
{
    // JUCE expects a component to be on screen when it grabs the focus, hence the test here and in
    // parentHierarchyChanged.
    if (isShowing())
        grabKeyboardFocus();
    // originalComponent is where the click began, which differs from the view when the event was
    // passed on from a child.
    if (event.originalComponent == &micLabel || event.originalComponent == &micMeter)
        showMicSettings();
}

void PerformanceView::parentHierarchyChanged()
{
    // Also called when the view is taken out of its parent; there is no focus to arrange then.
    if (getParentComponent() == nullptr)
        return;
    refuseKeyboardFocus(*this);
    if (isShowing())
        grabKeyboardFocus();
}

// Walks the whole tree below the component, but not the component itself. Only buttons and sliders
// are changed, so a text editor keeps its focus and can still be typed in. Controls added after
// this walk are not covered by it.
void PerformanceView::refuseKeyboardFocus(juce::Component& component)
{
    for (auto* child : component.getChildren())
    {
        if (dynamic_cast<juce::Button*>(child) != nullptr || dynamic_cast<juce::Slider*>(child) != nullptr)
            child->setWantsKeyboardFocus(false);
        refuseKeyboardFocus(*child);
    }
}

void PerformanceView::toggleRecording()
{
    if (recorder == nullptr)
    {
        setStatusMessage("recording is unavailable");
        return;
    }
    if (recorder->isRecording())
    {
        // The file, the length and the dropout flag are read before stop, so the message does not
        // depend on what the recorder keeps afterwards.
        const auto file = recorder->getFile();
        const auto seconds = recorder->getRecordedSeconds();
        const bool dropouts = recorder->hadDropouts();
        recorder->stop();
        setStatusMessage("recorded " + juce::String(seconds, 1) + " s to " + file.getFileName() +
                         (dropouts ? " - WITH DROPOUTS" : ""));
    }
    else if (recorder->start(Recorder::makeTimestampedFile()))
        setStatusMessage("recording to " + recorder->getFile().getFileName());
    else
        setStatusMessage("could not start recording");
    // The button shows what the recorder reports and not what was clicked, so a failed start
    // leaves it unlit. Without a notification, setting the state does not act as another click.
    recButton.setToggleState(recorder->isRecording(), juce::dontSendNotification);
}
} // namespace zorvan
