/*
 * Builds and drives one deck's panel: transport buttons, pad modes and pads, loop and grid rows,
 * tempo fader, jog wheel and drop target. A click goes straight to the DeckProcessor or out
 * through an on... callback that may be empty, and most deck actions end in refreshFromDeck(),
 * which reads the deck back into the widgets. The same read runs on a timer, so changes made
 * elsewhere show up too. It writes labels and toggles without notification, so showing a state
 * does not trigger the action behind it. resized() cuts strips off one shrinking rectangle and
 * hands the rest to the full or the minimal layout, so the order of the cuts decides where things
 * land.
 */
#include "app/panels/deck/DeckPanel.h"

#include "app/panels/DragPaths.h"
#include "app/panels/PanelGeometry.h"
#include "app/theme/Theme.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/foundation/AppSettings.h"

#include <cmath>

namespace zorvan
{
using panels::cutBottom;
using panels::cutLeft;
using panels::cutRight;
using panels::cutTop;
using panels::dragPath;
using panels::playableFile;

// The order matters: loop button i is built from entry i, and refreshLoopButtons() compares the
// deck's loop with the same index. The loop row in layoutFull() counts on five entries plus three
// more buttons.
const double DeckPanel::kLoopBeats[5] = {1.0, 2.0, 4.0, 8.0, 16.0};

namespace
{
// Text follows the theme's scale but does not drop below 11 px: a base of 8 at scale 1 comes out
// as 11, a base of 14 at scale 1.5 as 21.
float scaledHeight(float base)
{
    return juce::jmax(base * theme::fontScale, 11.0f);
}

void styleLabel(juce::Label& label, juce::Colour colour, juce::Justification justification, float height)
{
    label.setFont(juce::Font(height));
    label.setColour(juce::Label::textColourId, colour);
    label.setJustificationType(justification);
}

// A w x h rectangle centred in the slice.
juce::Rectangle<int> boxIn(juce::Rectangle<int> slice, int w, int h)
{
    // A box larger than its slice overhangs it evenly on both sides, and a negative size becomes
    // an empty box, so the layouts may pass sizes computed from very little room.
    return {slice.getX() + (slice.getWidth() - w) / 2, slice.getY() + (slice.getHeight() - h) / 2, juce::jmax(w, 0),
            juce::jmax(h, 0)};
}

} // namespace

// Draws the largest circle that fits with 1 px to spare on each side, then one of three faces: the
// back glyph, the play or pause glyph, or the label. The toggle state picks the colours, while lit
// alone picks between play and pause, so the two have to be set separately.
void DeckPanel::RoundButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    // The inner clamps keep the diameter at zero or more when the button has been laid out with no
    // room, as the short layouts can do.
    const auto diameter =
        juce::jmin(juce::jmax(bounds.getWidth() - 2.0f, 0.0f), juce::jmax(bounds.getHeight() - 2.0f, 0.0f));
    const auto circle = juce::Rectangle<float>(diameter, diameter).withCentre(bounds.getCentre());
    const bool on = getToggleState();

    auto fill = on ? colour : theme::panelRaised;
    if (down)
        fill = fill.darker(0.25f);
    else if (highlighted)
        fill = fill.brighter(0.15f);
    g.setColour(fill);
    g.fillEllipse(circle);
    g.setColour(on ? colour.brighter(0.4f) : theme::outline);
    g.drawEllipse(circle, 1.2f);

    g.setColour(on ? theme::background : theme::text);
    const auto centre = circle.getCentre();
    if (backGlyph)
    {
        // The glyph is a bar and two left-pointing triangles, sized from the diameter. At 50 px
        // the glyph is 15 high, each triangle 9.3 wide, the gap about 1.5 and the bar about 2, so
        // the total is about 22 and x starts 11 left of the centre.
        const auto glyph = 0.3f * diameter;
        const auto triangle = 0.62f * glyph;
        const auto gap = 0.16f * triangle;
        const auto bar = juce::jmax(0.22f * triangle, 1.5f);
        const auto total = bar + 2.0f * triangle + gap;
        auto x = centre.x - total / 2.0f;
        const auto top = centre.y - glyph / 2.0f;
        g.fillRect(x, top, bar, glyph);
        x += bar;
        for (int i = 0; i < 2; ++i)
        {
            juce::Path arrow;
            arrow.addTriangle(x, centre.y, x + triangle, top, x + triangle, top + glyph);
            g.fillPath(arrow);
            // The step after the second triangle is not drawn with, which is why the total above
            // counts one gap.
            x += triangle + gap;
        }
    }
    else if (playGlyph)
    {
        const auto size = 0.36f * diameter;
        if (lit)
        {
            const auto barWidth = 0.3f * size;
            const auto gap = 0.24f * size;
            const auto left = centre.x - (2.0f * barWidth + gap) / 2.0f;
            g.fillRect(left, centre.y - size / 2.0f, barWidth, size);
            g.fillRect(left + barWidth + gap, centre.y - size / 2.0f, barWidth, size);
        }
        else
        {
            const auto width = 0.86f * size;
            // A triangle has its weight near its left edge, so it is moved right by 12% of its
            // width to look centred in the circle.
            const auto left = centre.x - width / 2.0f + 0.12f * width;
            juce::Path triangle;
            triangle.addTriangle(left, centre.y - size / 2.0f, left, centre.y + size / 2.0f, left + width, centre.y);
            g.fillPath(triangle);
        }
    }
    else
    {
        // The size follows the circle between 7 and 12 px before scaling, then is held at 11 or
        // more: a 30 px button gives 8.4, raised to 11 at scale 1. fontToFit() then deals with a
        // label too wide for that.
        const auto height = juce::jmax(juce::jlimit(7.0f, 12.0f, 0.28f * diameter) * theme::fontScale, 11.0f);
        const auto box = circle.reduced(0.16f * diameter).toNearestInt();
        // A small button shrinks its label before it squeezes or shortens it.
        g.setFont(theme::fontToFit(juce::Font(height, juce::Font::bold), label, (float)box.getWidth()));
        g.drawFittedText(label, box, juce::Justification::centred, 1, 0.7f);
    }
}

// Ignores the button's height, so the word keeps its size however the layout stretches the button.
juce::Font DeckPanel::WordLookAndFeel::getTextButtonFont(juce::TextButton&, int)
{
    return juce::Font(scaledHeight(11.0f), juce::Font::bold);
}

// Sets up every child once; bounds come later from resized(). Values are put in before or without
// notifications, so building the panel does not send a level or a master change. The mode buttons
// and pads are made before setPadMode() is called near the end, and the timer starts after a first
// refresh.
DeckPanel::DeckPanel(DeckProcessor& deckToShow, int number)
    : deck(deckToShow), deckNumber(number), deckColour(panels::deckColour(number)), jogWheel(deckToShow, number),
      overview(deckToShow, number)
{
    addAndMakeVisible(jogWheel);

    loadButton.onClick = [this]
    {
        if (onLoad)
            onLoad();
    };
    addAndMakeVisible(loadButton);
    ejectButton.setTooltip("take the track off this deck");
    ejectButton.onClick = [this] { ejectClicked(); };
    addAndMakeVisible(ejectButton);

    playButton.playGlyph = true;
    playButton.colour = theme::good;
    playButton.onClick = [this]
    {
        // The choice follows the deck's own state, not the button's toggle, so a deck started or
        // stopped elsewhere still gets the right action. The refresh shows the result at once
        // instead of at the next tick.
        if (isPlaying())
            deck.pause();
        else
            deck.play();
        refreshFromDeck();
    };
    addAndMakeVisible(playButton);

    brakeButton.setTooltip("brake: run the record down to a stop, like a turntable's stop button. Play while it "
                           "slows lets it go again. The time is in Settings.");
    brakeButton.setColour(juce::TextButton::buttonOnColourId, theme::danger);
    brakeButton.onClick = [this] { applyBrake(); };
    addAndMakeVisible(brakeButton);

    cueButton.backGlyph = true;
    cueButton.colour = theme::accent;
    cueButton.setTooltip("back to the start of the track. playing, it keeps playing; stopped, it stays stopped");
    cueButton.onClick = [this] { returnToStart(); };
    addAndMakeVisible(cueButton);

    syncButton.colour = deckColour;
    syncButton.onClick = [this]
    {
        if (onSync)
            onSync();
    };
    addAndMakeVisible(syncButton);

    samplerLevel.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    samplerLevel.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    samplerLevel.setRange(0.0, 1.0, 0.001);
    samplerLevel.setValue(1.0, juce::dontSendNotification);
    samplerLevel.setTooltip("how loud the sampler pads are when fired from this deck");
    samplerLevel.setColour(juce::Slider::rotarySliderFillColourId, deckColour);
    samplerLevel.onValueChange = [this]
    {
        if (onSamplerLevel)
            onSamplerLevel((float)samplerLevel.getValue());
    };
    addAndMakeVisible(samplerLevel);
    samplerLabel.setText("SMPL", juce::dontSendNotification);
    samplerLabel.setFont(juce::Font(scaledHeight(8.0f), juce::Font::bold));
    samplerLabel.setColour(juce::Label::textColourId, theme::textDim);
    samplerLabel.setJustificationType(juce::Justification::centred);
    samplerLabel.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(samplerLabel);

    // A click flips the toggle by itself before onMaster runs; setIsMaster() is what brings it
    // back in line with the real master.
    masterButton.setClickingTogglesState(true);
    masterButton.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    masterButton.setColour(juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    masterButton.setColour(juce::TextButton::textColourOnId, theme::gold);
    masterButton.setColour(juce::TextButton::textColourOffId, theme::textFaint);
    // The button keeps only a pointer to this member, so the destructor has to clear it before the
    // member goes.
    masterButton.setLookAndFeel(&wordLookAndFeel);
    masterButton.onClick = [this]
    {
        if (onMaster)
            onMaster();
    };
    addAndMakeVisible(masterButton);

    const char* modeNames[] = {"HOT CUE", "LOOP", "STEMS", "LOOP ROLL", "SLICER", "SAMPLER"};
    for (int i = 0; i < 6; ++i)
    {
        // The position in modeNames is cast to PadMode on a click, and modeButtons is indexed with
        // PadMode values such as sampler, so the names have to stay in the enum's order.
        auto* button = modeButtons.add(new PopupButton(modeNames[i]));
        button->setClickingTogglesState(true);
        button->setColour(juce::TextButton::buttonOnColourId, deckColour);
        button->onClick = [this, i] { setPadMode((PadMode)i); };
        addAndMakeVisible(button);
    }
    static_cast<PopupButton*>(modeButtons[sampler])->onPopup = [this]
    {
        if (onShowSampleBank)
            onShowSampleBank();
    };
    modeButtons[sampler]->setTooltip("the sampler pads - right-click or double-click for the whole sample bank");
    // Registers the panel as a listener so that a double-click on this button reaches
    // mouseDoubleClick(). The destructor undoes it.
    modeButtons[sampler]->addMouseListener(this, false);

    titleLabel.setText("no track loaded", juce::dontSendNotification);
    styleLabel(titleLabel, theme::text, juce::Justification::centredLeft, scaledHeight(14.0f));
    titleLabel.setMinimumHorizontalScale(0.8f);
    addAndMakeVisible(titleLabel);
    styleLabel(bpmLabel, deckColour, juce::Justification::centredRight, scaledHeight(22.0f));
    addAndMakeVisible(bpmLabel);
    overview.setOverviewOnly(true);
    addAndMakeVisible(overview);
    styleLabel(keyLabel, theme::textDim, juce::Justification::centredRight, scaledHeight(11.0f));
    addAndMakeVisible(keyLabel);

    buildPads();

    for (auto beats : kLoopBeats)
    {
        auto* button = loopButtons.add(new juce::TextButton(juce::String((int)beats)));
        button->onClick = [this, beats]
        {
            // A refused loop changes nothing here but the log; the refresh below then shows
            // whatever loop the deck really has.
            if (!deck.setBeatLoop(beats))
                juce::Logger::writeToLog("deck " + juce::String(deckNumber) +
                                         ": beat loop needs an analysed beat grid");
            refreshFromDeck();
        };
        addAndMakeVisible(button);
    }

    censorButton.setTooltip("hold to censor - right-click for silence or reverse");
    censorButton.setColour(juce::TextButton::buttonOnColourId, theme::danger);
    // State changes are used rather than onClick because holding needs both the press and the
    // release. They also arrive when the mouse merely enters or leaves, so the handler cannot take
    // each call for a press.
    censorButton.onStateChange = [this] { censorStateChanged(); };
    censorButton.onPopup = [this] { showCensorMenu(&censorButton); };
    addAndMakeVisible(censorButton);

    // Wraps a grid operation so that a refresh follows it. The operation is copied into the
    // button's handler, which is needed because this helper and its arguments are gone once the
    // constructor returns.
    const auto gridButton = [this](juce::TextButton& button, const char* tooltip, std::function<void()> operation)
    {
        addAndMakeVisible(button);
        button.setTooltip(tooltip);
        button.onClick = [this, operation]
        {
            operation();
            refreshFromDeck();
        };
    };
    gridButton(gridBackButton, "nudge the beat grid earlier", [this] { deck.nudgeBeatGrid(-gridNudgeSeconds()); });
    gridButton(gridForwardButton, "nudge the beat grid later", [this] { deck.nudgeBeatGrid(gridNudgeSeconds()); });
    gridButton(gridSetButton, "put the downbeat on the playhead", [this] { deck.setDownbeatToPlayhead(); });
    gridButton(gridHalveButton, "halve the grid tempo", [this] { deck.scaleBeatGridTempo(0.5); });
    gridButton(gridDoubleButton, "double the grid tempo", [this] { deck.scaleBeatGridTempo(2.0); });
    gridLabel.setText("GRID", juce::dontSendNotification);
    styleLabel(gridLabel, theme::textDim, juce::Justification::centred, scaledHeight(9.0f));
    gridLabel.setBorderSize({1, 1, 1, 1});
    gridLabel.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(gridLabel);

    loopHalveButton.onClick = [this]
    {
        deck.halveLoop();
        refreshFromDeck();
    };
    loopDoubleButton.onClick = [this]
    {
        deck.doubleLoop();
        refreshFromDeck();
    };
    loopExitButton.onClick = [this]
    {
        deck.clearLoop();
        refreshFromDeck();
    };
    for (auto* b : {&loopHalveButton, &loopDoubleButton, &loopExitButton})
        addAndMakeVisible(b);

    pitchSlider.setSliderStyle(juce::Slider::LinearVertical);
    pitchSlider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    // The fader works in the negative of the tempo change: a vertical slider has its maximum at
    // the top, so pushing it up slows the deck and pulling it down speeds it up. pitchPercent()
    // and setPitchPercent() turn the sign for callers.
    pitchSlider.setRange(-tempoRange, tempoRange, 0.01);
    pitchSlider.setValue(0.0, juce::dontSendNotification);
    pitchSlider.setDoubleClickReturnValue(true, 0.0);
    pitchSlider.getProperties().set("faderDetent", 0.5);
    pitchSlider.setColour(juce::Slider::thumbColourId, deckColour);
    pitchSlider.onValueChange = [this] { pitchMoved(); };
    addAndMakeVisible(pitchSlider);
    styleLabel(pitchLabel, theme::textDim, juce::Justification::centred, scaledHeight(11.0f));
    addAndMakeVisible(pitchLabel);

    keyLockButton.setClickingTogglesState(true);
    keyLockButton.onClick = [this] { deck.setKeylock(keyLockButton.getToggleState()); };
    addAndMakeVisible(keyLockButton);

    setPadMode(hotCue);
    refreshFromDeck();
    startTimerHz(timerHz);
    refreshFromDeck();
}

DeckPanel::~DeckPanel()
{
    // The timer stops first so that no tick reads the panel while it is being taken apart. The
    // effects panel is detached but not deleted, as this class does not own it, and it may already
    // be gone, hence the null check.
    stopTimer();
    masterButton.setLookAndFeel(nullptr);
    modeButtons[sampler]->removeMouseListener(this);
    if (fxPanel != nullptr)
        removeChildComponent(fxPanel.get());
}

// Only state 1 counts as playing; any other state lets a track be ejected and makes the play
// button start the deck.
bool DeckPanel::isPlaying() const
{
    return deck.getPlaybackState() == 1;
}

double DeckPanel::trackRate() const
{
    return deck.sourceSampleRate.load();
}

double DeckPanel::positionSeconds() const
{
    return deck.getPositionSeconds();
}

double DeckPanel::lengthSeconds() const
{
    return deck.getTrackLengthSeconds();
}

void DeckPanel::seekSeconds(double seconds)
{
    // Turns seconds into a sample index at the track's own rate, dropping the fraction: 2.5 s at
    // 44100 Hz is sample 110250. The result is not limited to the track's length here.
    deck.setPosition((std::int64_t)(seconds * trackRate()));
}

void DeckPanel::status(const juce::String& text) const
{
    if (onStatus)
        onStatus(text);
}

void DeckPanel::ejectClicked()
{
    const auto n = juce::String(deckNumber);
    // Eject is refused while the deck plays, so a slip of the mouse cannot cut the sound; the deck
    // and the display are then left as they were.
    if (isPlaying())
    {
        status("deck " + n + " is playing - stop it before ejecting");
        return;
    }
    deck.unloadTrack();
    refreshFromDeck();
    status("deck " + n + " ejected");
}

void DeckPanel::returnToStart()
{
    deck.setPosition(0);
    refreshFromDeck();
}

// One nudge is a sixteenth of a beat, so it feels alike at any tempo: at 120 BPM that is 60 / 120
// * 0.0625 = 0.03125 s. Without a tempo it is a fixed 5 ms, which also avoids dividing by zero.
double DeckPanel::gridNudgeSeconds() const
{
    const auto bpm = deck.getBeatGrid().bpm;
    return bpm > 0.0f ? 60.0 / bpm * 0.0625 : 0.005;
}

void DeckPanel::setSyncActive(bool active)
{
    // Sent without notification: this reports a state decided elsewhere and must not look like a
    // click.
    syncButton.setToggleState(active, juce::dontSendNotification);
    syncButton.repaint();
}

// Keeps the flag and the button in step. No notification goes out, so being told who is master
// does not ask for master again.
void DeckPanel::setIsMaster(bool master)
{
    isMaster = master;
    masterButton.setToggleState(master, juce::dontSendNotification);
}

double DeckPanel::pitchPercent() const
{
    return -pitchSlider.getValue();
}

void DeckPanel::setPitchPercent(double percent)
{
    // NaN and infinities are dropped here, since the limit below would not turn a NaN into a
    // usable fader value.
    if (!std::isfinite(percent))
        return;
    // Notifies synchronously, so pitchMoved() has told the deck before this returns. A request
    // beyond the range is held at its end: +20 with a range of 8 sets the fader to -8, which reads
    // back as +8%. Setting the value it already has sends nothing.
    pitchSlider.setValue(juce::jlimit(-tempoRange, tempoRange, -percent), juce::sendNotificationSync);
}

// Converts the fader to cents for the deck. The speed ratio is 1 - value / 100, so a fader at -8
// (+8%) gives 1200 * log2(1.08), about 133 cents. With the widest range that cycleTempoRange()
// picks, 50, the ratio stays between 0.5 and 1.5, so the logarithm is finite.
void DeckPanel::pitchMoved()
{
    const auto value = pitchSlider.getValue();
    deck.setPitch((float)(1200.0 * std::log2(1.0 - value / 100.0)));
    refreshFromDeck();
}

// Steps the range from 8 to 16 to 50 and back to 8. Going from 50 to 8 with the fader at -30
// leaves it at -8, and the deck is told; a fader at 5 keeps its value through each step and
// nothing is sent.
void DeckPanel::cycleTempoRange()
{
    // Read before setRange(), which may already clamp the slider's value; afterwards the
    // comparison with kept could no longer tell that a clamp had happened.
    const auto value = pitchSlider.getValue();
    tempoRange = tempoRange < 12.0 ? 16.0 : tempoRange < 30.0 ? 50.0 : 8.0;
    // The range changes without a notification (the value may be clamped on the way);
    // the value then goes out once, so the deck follows a clamp at once.
    pitchSlider.setRange(-tempoRange, tempoRange, 0.01);
    const auto kept = juce::jlimit(-tempoRange, tempoRange, value);
    pitchSlider.setValue(kept, juce::dontSendNotification);
    if (kept != value)
        pitchMoved();
    status("deck " + juce::String(deckNumber) + ": tempo range +/-" + juce::String((int)tempoRange) + "%");
}

// Runs the deck down over the time in the settings and returns whether the deck accepted. Only an
// accepted brake needs a refresh.
bool DeckPanel::applyBrake()
{
    auto seconds = appSettings().getValue("brakeSeconds", "0.8").getDoubleValue();
    // Text that is no number reads as 0 and falls back to 0.8 s, as do negative values. Writing
    // the test as "not greater than" also catches NaN.
    if (!(seconds > 0.0) || !std::isfinite(seconds))
        seconds = 0.8;
    const bool started = deck.brake(seconds);
    if (started)
        refreshFromDeck();
    return started;
}

void DeckPanel::setMinimalLayout(bool minimal)
{
    if (minimal == minimalLayout)
        return;
    // Has to be set before resized() below, which picks the layout by it. That call is made by
    // hand because the panel's own size has not changed.
    minimalLayout = minimal;
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &loadButton, &ejectButton, &masterButton, &overview, &gridLabel, &gridBackButton, &gridForwardButton,
             &gridSetButton, &gridHalveButton, &gridDoubleButton, &loopHalveButton, &loopDoubleButton, &loopExitButton,
             &samplerLevel, &samplerLabel})
        c->setVisible(!minimal);
    for (auto* b : loopButtons)
        b->setVisible(!minimal);
    resized();
    repaint();
}

// Buttons and labels hold copies of the theme's colours and font sizes, so a change of theme mode
// does not reach them until they are set again here. The layout runs again too, since its column
// widths depend on the mode.
void DeckPanel::refreshForMode()
{
    playButton.colour = theme::good;
    syncButton.colour = deckColour;
    cueButton.colour = theme::accent;
    styleLabel(titleLabel, theme::text, juce::Justification::centredLeft, scaledHeight(14.0f));
    styleLabel(keyLabel, theme::textDim, juce::Justification::centredRight, scaledHeight(11.0f));
    styleLabel(pitchLabel, theme::textDim, juce::Justification::centred, scaledHeight(11.0f));
    resized();
    repaint();
}

// Swaps the guest panel without taking ownership; null just removes the present one.
void DeckPanel::setFxPanel(juce::Component* panel)
{
    if (panel == fxPanel.get())
        return;
    if (fxPanel != nullptr)
        removeChildComponent(fxPanel.get());
    fxPanel = panel;
    // Added hidden on purpose: layoutFull() decides whether there is room and shows it then.
    if (panel != nullptr)
        addChildComponent(panel);
    resized();
}

// Records a wish only. layoutFull() shows the strip when it is wanted and the height allows, so a
// later resize can bring it up without another call.
void DeckPanel::setFxWanted(bool wanted)
{
    if (wanted == fxWanted)
        return;
    fxWanted = wanted;
    resized();
}

// The refresh comes last, so the display shows the deck as the two calls before it leave it. The
// overview is repainted only while visible, as the minimal layout hides it.
void DeckPanel::timerCallback()
{
    collectCapturedCensor();
    releaseIdle();
    if (overview.isVisible())
        overview.repaint();
    refreshFromDeck();
}

// Shows the key as it sounds, shift included, with the shift written after it. A negative key
// means none was detected and empties the label.
void DeckPanel::refreshKeyLabel()
{
    const int key = deck.detectedKey.load();
    if (key < 0)
    {
        keyLabel.setText({}, juce::dontSendNotification);
        return;
    }
    const int shift = deck.keyShiftSemitones.load();
    KeyDetector::Result shown;
    // C++ keeps the sign in %, so 12 is added before the second %: key 1 shifted by -3 gives -2,
    // then 10. Shifting does not change major or minor.
    shown.key = ((key + shift) % 12 + 12) % 12;
    shown.minor = deck.detectedMinor.load();
    auto text = shown.describe();
    // A positive shift needs its plus written out; a negative one brings its own sign.
    if (shift > 0)
        text << "  +" << shift;
    else if (shift < 0)
        text << "  " << shift;
    keyLabel.setText(text, juce::dontSendNotification);
}

void DeckPanel::refreshLoopButtons()
{
    const auto loopState = deck.getLoop();
    for (int i = 0; i < loopButtons.size(); ++i)
    {
        // The lengths are compared with a small tolerance because they are floating point. The
        // entries lie at least one beat apart, so at most one button lights, and a loop halved to
        // half a beat lights none.
        const bool lit = loopState.active && std::abs(loopState.lengthBeats - kLoopBeats[i]) < 0.01;
        auto* b = loopButtons[i];
        // These buttons do not toggle, so the lit look is made by changing their normal, off-state
        // colours.
        b->setColour(juce::TextButton::buttonColourId, lit ? theme::accent : theme::panelRaised);
        b->setColour(juce::TextButton::textColourOffId, lit ? juce::Colours::black : theme::text);
    }
}

// The one place where the deck's state enters the widgets; the timer and the click handlers both
// come here, so it must stay cheap and must not change the deck.
void DeckPanel::refreshFromDeck()
{
    const bool playing = isPlaying();
    // The state is kept twice: lit picks the button's glyph, playingShown picks the panel's frame
    // in paint().
    if (playing != playButton.lit)
    {
        playButton.lit = playing;
        playButton.repaint();
    }
    if (playing != playingShown)
    {
        playingShown = playing;
        repaint();
    }
    playButton.setToggleState(playing, juce::dontSendNotification);

    // The path arrives as UTF-8 bytes and is decoded as such, or accented names would break. A
    // name loses only its last extension: "music/a.b.mp3" shows as "a.b". If nothing is left, as
    // for ".mp3", the whole path is shown.
    const auto path = juce::String::fromUTF8(deck.getCurrentTrackPath().c_str());
    // The last path component, without making a File: a streaming key is no path.
    const auto name = path.fromLastOccurrenceOf("/", false, false).upToLastOccurrenceOf(".", false, false);
    titleLabel.setText(path.isEmpty() ? juce::String("no track loaded") : (name.isEmpty() ? path : name),
                       juce::dontSendNotification);

    // Three cases meet here: no analysis yet (null), an analysis without a tempo (0), and a usable
    // one. Only the last shows tempo and key.
    const auto analysis = deck.getBeatDetection();
    if (analysis != nullptr && analysis->bpm > 0.0f)
    {
        // The tempo the deck plays at: the grid's (which "/2", "x2", taps and DETECTED
        // change) times the pitch, the same figure the jog wheel and sync use.
        bpmLabel.setText(juce::String(deck.getCurrentBPM(), 1), juce::dontSendNotification);
        // The star marks a grid that has been corrected. layoutFull() already sizes the label's
        // font for the longer text, so no new layout is needed.
        const bool edited = deck.gridCorrected.load();
        gridLabel.setText(edited ? "GRID *" : "GRID", juce::dontSendNotification);
        gridLabel.setColour(juce::Label::textColourId, edited ? theme::accent : theme::textDim);
        refreshKeyLabel();
    }
    else
    {
        // "..." while the analysis runs; an analysis that found no tempo (a tone, speech)
        // reads like no track, not like one still being analysed.
        const bool pending = path.isNotEmpty() && analysis == nullptr;
        bpmLabel.setText(pending ? "..." : "--.-", juce::dontSendNotification);
        keyLabel.setText({}, juce::dontSendNotification);
    }

    refreshPadColours();
    refreshLoopButtons();

    // Adding 0 turns a negative zero into a plain one.
    pitchLabel.setText(juce::String(pitchPercent() + 0.0, 2) + " %", juce::dontSendNotification);
    // Read back from the deck rather than trusted from the last click, so a key lock changed
    // elsewhere shows too.
    keyLockButton.setToggleState(deck.isKeylockEnabled(), juce::dontSendNotification);
    // The button shows whether the deck is censoring, not whether the mouse is down. Setting it
    // without notification keeps this from running censorStateChanged() as if it had been pressed.
    const bool censorSounds = deck.censorOn.load();
    if (censorButton.getToggleState() != censorSounds)
        censorButton.setToggleState(censorSounds, juce::dontSendNotification);
    repaint();
}

//==============================================================================
void DeckPanel::paint(juce::Graphics& g)
{
    g.fillAll(theme::panel);
    g.setColour(deckColour);
    g.fillRect(0, 0, getWidth(), 3);

    g.setColour(theme::textFaint);
    g.setFont(juce::Font(scaledHeight(10.0f), juce::Font::bold));
    const auto caption =
        (theme::currentMode() == theme::UiMode::pro ? "DECK Pro " : "DECK ") + juce::String(deckNumber);
    // Ends at y 18, within the 20 px that resized() keeps free at the top (8 of margin and 12 of
    // caption), so no child covers it.
    g.drawText(caption, 8, 6, 90, 12, juce::Justification::centredLeft, true);

    // Drawn last so that the frame lies over the coloured strip at the top edge. The flag was set
    // by refreshFromDeck(), so painting does not ask the deck.
    if (playingShown)
    {
        g.setColour(theme::gold);
        g.drawRect(getLocalBounds(), 2);
    }
    else
    {
        g.setColour(theme::silver);
        g.drawRect(getLocalBounds(), 1);
    }
}

// The tint for a hovering drag goes over the children, as they would hide most of it if paint()
// drew it.
void DeckPanel::paintOverChildren(juce::Graphics& g)
{
    if (!dragHover)
        return;
    g.setColour(deckColour.withAlpha(0.18f));
    g.fillAll();
    g.setColour(deckColour);
    g.drawRect(getLocalBounds(), 2);
}

namespace
{
constexpr int topRowHeight = 36;

// Gives 10 px below a height of 120, then a twelfth up to 16: 150 gives 12, and 192 or more gives
// 16. layoutFull() and isShortPanel() both use it, so the test and the real layout agree.
int overviewHeightFor(int heightBelowTopRow)
{
    return heightBelowTopRow < 120 ? 10 : juce::jmin(heightBelowTopRow / 12, 16);
}

// Too short for the side column's LOAD and EJECT above the pitch fader and for the
// transport column's buttons one under the other (four decks stacked).
bool isShortPanel(int heightBelowTopRow)
{
    // Works out the slot left for the fader: 9 px are the gaps under the overview, 46 are LOAD and
    // EJECT with their gaps, 33 are key lock and pitch label. A height of 199 leaves 95 and is
    // short; 200 leaves 96 and is not. Change the cuts in layoutFull() and these numbers together.
    return heightBelowTopRow - overviewHeightFor(heightBelowTopRow) - 9 - 46 - 33 < 96;
}
} // namespace

// Takes the caption, then the side column of a short panel, then the title row with BPM and key,
// and passes on what remains. It also runs without a change of size, whenever the layout, the
// theme mode or the effects strip changes.
void DeckPanel::resized()
{
    const bool pro = theme::currentMode() == theme::UiMode::pro;
    auto area = getLocalBounds().reduced(8);
    cutTop(area, 12); // the painted caption

    // A short panel gives the pitch fader the whole height under the caption, beside the
    // title row too: otherwise it would have a few pixels of travel.
    juce::Rectangle<int> side;
    // Cut before the title row, or the column could not reach up beside it. Otherwise side stays
    // empty, which layoutFull() takes as the sign of a panel that is not short.
    if (!minimalLayout && isShortPanel(area.getHeight() - topRowHeight))
    {
        const int sideWidth = juce::jmin(area.getWidth(), pro ? 48 : 56);
        // A left deck has its fader column on the left edge and its transport on the right; the
        // others are its mirror image.
        side = isLeftDeck() ? cutLeft(area, sideWidth) : cutRight(area, sideWidth);
    }

    auto top = cutTop(area, topRowHeight);
    auto tempo = cutRight(top, 86);
    const int bpmHeight = tempo.getHeight() * 3 / 5;
    bpmLabel.setBounds(cutTop(tempo, bpmHeight));
    keyLabel.setBounds(tempo);

    if (minimalLayout)
        layoutMinimal(area, top);
    else
        layoutFull(area, top, side, pro);
}

// CENSOR and BRAKE take the top and bottom 22 px, and the three round buttons share the middle. In
// a 100 x 90 block the middle is 46 high and each cell 33 wide, so the circles are 31 across.
void DeckPanel::layoutShortTransport(juce::Rectangle<int> transport)
{
    censorButton.setBounds(cutTop(transport, 22).reduced(0, 1));
    brakeButton.setBounds(cutBottom(transport, 22).reduced(0, 1));
    const int cell = transport.getWidth() / 3;
    const int round = juce::jmax(0, juce::jmin(cell - 2, transport.getHeight() - 4));
    syncButton.setBounds(boxIn(cutLeft(transport, cell), round, round));
    cueButton.setBounds(boxIn(cutLeft(transport, cell), round, round));
    playButton.setBounds(boxIn(transport, round, round));
}

// Only visible mode buttons share the width, so hiding some leaves no holes: six in 240 px get 40
// each. With none visible it returns early, which also avoids dividing by zero.
void DeckPanel::layoutModeRow(juce::Rectangle<int> row)
{
    int visible = 0;
    for (auto* b : modeButtons)
        visible += b->isVisible() ? 1 : 0;
    if (visible == 0)
        return;
    const int cell = row.getWidth() / visible;
    for (auto* b : modeButtons)
        if (b->isVisible())
            b->setBounds(cutLeft(row, cell).reduced(1));
}

// Works from the outside in: title row, overview, effects strip, side column, transport, then from
// the bottom up the grid and loop rows, and last the wheel, mode row and pads in what is left.
// Each cut shrinks the rectangle the next one sees.
void DeckPanel::layoutFull(juce::Rectangle<int> area, juce::Rectangle<int> top, juce::Rectangle<int> shortSide,
                           bool pro)
{
    masterButton.setBounds(cutRight(top, 58).reduced(1, 2));
    cutRight(top, 4);

    const int sideWidth = juce::jmin(area.getWidth(), pro ? 48 : 56);
    const bool left = isLeftDeck();

    // A short panel (four decks stacked) has its side column already, the whole height
    // beside the title row; LOAD and EJECT stand in the title row, beside MASTER, and
    // the side column holds the fader alone.
    const int overviewHeight = overviewHeightFor(area.getHeight());
    const bool shortPanel = !shortSide.isEmpty();
    if (shortPanel)
    {
        auto buttons = cutRight(top, sideWidth);
        loadButton.setBounds(cutTop(buttons, 18).reduced(2, 1));
        cutTop(buttons, 2);
        ejectButton.setBounds(cutTop(buttons, 16).reduced(2, 1));
        cutRight(top, 4);
    }
    titleLabel.setBounds(top);

    overview.setBounds(cutTop(area, overviewHeight));
    // These two gaps are the 9 px that isShortPanel() takes off.
    cutTop(area, 3);
    cutTop(area, 6);

    if (auto* fx = fxPanel.get())
    {
        // A short panel (four decks stacked) shows the strip only while its pads keep
        // 40 px under it, beside the grid, loop and mode rows: squeezed below that they
        // could no longer be read or hit.
        const int roomForStrip = shortPanel ? 34 + 18 + 4 + 17 + 4 + 40 : 61;
        // The strip and its gap cost 34 px. A short panel needs 117 px in all before it is shown,
        // a taller one 61.
        if (fxWanted && area.getHeight() >= roomForStrip)
        {
            fx->setVisible(true);
            fx->setBounds(cutTop(area, 30));
            cutTop(area, 4);
        }
        else
            fx->setVisible(false);
    }

    auto side = shortPanel ? shortSide : left ? cutLeft(area, sideWidth) : cutRight(area, sideWidth);
    if (!shortPanel)
    {
        // These four cuts add up to the 46 px in isShortPanel(); key lock and pitch label below
        // are its 33. On a short panel LOAD and EJECT were already placed in the title row.
        loadButton.setBounds(cutTop(side, 22).reduced(2, 1));
        cutTop(side, 2);
        ejectButton.setBounds(cutTop(side, 18).reduced(2, 1));
        cutTop(side, 4);
    }
    keyLockButton.setBounds(cutBottom(side, 20).reduced(2));
    pitchLabel.setBounds(cutBottom(side, 13));
    pitchSlider.setBounds(side.reduced(6, 2));

    const int narrow = juce::jmin(area.getWidth() / 3, pro ? 64 : 72);
    // The sampler knob gets the lowest 46 px of the transport, but only when more than 150 px are
    // there; h is the height left for the buttons.
    const bool knob = area.getHeight() > 150;
    const int h = knob ? area.getHeight() - 46 : area.getHeight();
    // d is the size of CUE and PLAY, e that of SYNC, at four fifths but no less than 24.
    const int d = juce::jlimit(28, 60, juce::jmin((h - 46) / 3, narrow - 8));
    const int e = juce::jmax(4 * d / 5, 24);
    // Adds up the stack of five buttons. With h 300 and narrow 72, d is 60 and e 48: 232 px, which
    // fits. With h 200, d is 51 and e 40: 206 px, so the buttons go side by side.
    const bool column = 22 + e + 8 + 2 * (d + 6) + 22 <= h;
    // Too short for the column (four decks stacked): a wider block, with SYNC, CUE and
    // PLAY side by side between CENSOR and BRAKE.
    const int a = column ? narrow : juce::jmax(narrow, juce::jmin(area.getWidth() / 4, pro ? 100 : 112));
    auto transport = left ? cutRight(area, a) : cutLeft(area, a);
    if (left)
        cutRight(area, 6);
    else
        cutLeft(area, 6);

    // Decided again at each layout, so it overrides the plain showing done by setMinimalLayout().
    samplerLevel.setVisible(knob);
    samplerLabel.setVisible(knob);
    if (knob)
    {
        samplerLabel.setBounds(transport.getX(), transport.getBottom() - 10, transport.getWidth(), 10);
        const int k = juce::jmin(a, 36);
        // The knob's centre is 28 px above the bottom and it is at most 36 px wide, so it reaches
        // from 46 to 10 px above the bottom and meets the label without overlap. The height is cut
        // to h afterwards because both positions are measured from the full block.
        samplerLevel.setBounds(transport.getCentreX() - k / 2, transport.getBottom() - 28 - k / 2, k, k);
        transport.setHeight(h);
    }
    if (column)
    {
        const int wideWidth = juce::jmin(d + 8, a);
        censorButton.setBounds(boxIn(cutTop(transport, 22), wideWidth, 20));
        syncButton.setBounds(boxIn(cutTop(transport, e + 8), e, e));
        cueButton.setBounds(boxIn(cutTop(transport, d + 6), d, d));
        playButton.setBounds(boxIn(cutTop(transport, d + 6), d, d));
        brakeButton.setBounds(boxIn(cutTop(transport, 22), wideWidth, 20));
    }
    else
        layoutShortTransport(transport);

    auto content = area.reduced(6, 0);
    // A short panel wide enough for it puts the loop row and the grid row side by side,
    // so the pads keep more of the little height there is.
    const bool oneRow = shortPanel && content.getWidth() >= 14 * 22;
    auto gridRow = cutBottom(content, 18);
    juce::Rectangle<int> loopRow;
    if (oneRow)
    {
        // Eight loop cells and six grid cells share the row in that proportion: 308 px gives the
        // loops 172 and, after a gap of 6, the grid 130, about 21 px a cell.
        loopRow = cutLeft(gridRow, (gridRow.getWidth() - 6) * 8 / 14);
        cutLeft(gridRow, 6);
    }
    {
        const int cell = gridRow.getWidth() / 6;
        juce::Component* cells[] = {&gridLabel,     &gridBackButton,  &gridForwardButton,
                                    &gridSetButton, &gridHalveButton, &gridDoubleButton};
        for (int i = 0; i < 6; ++i)
        {
            // The last cell takes the pixels lost in the division, so the row ends flush.
            auto r = i == 5 ? gridRow : cutLeft(gridRow, cell);
            cells[i]->setBounds(i == 0 ? r : r.reduced(2, 1));
        }
        // A narrow cell writes GRID smaller rather than cutting it.
        const auto border = gridLabel.getBorderSize().getLeftAndRight();
        // Fitted to the longer "GRID *" even when no star shows, so the text does not change size
        // when the grid is edited.
        gridLabel.setFont(
            theme::fontToFit(juce::Font(scaledHeight(9.0f)), "GRID *", (float)(gridLabel.getWidth() - border)));
    }
    if (!oneRow)
    {
        cutBottom(content, 2);
        loopRow = cutBottom(content, 18);
    }
    {
        // The divisor has to match the cells pushed below, five lengths and three actions; the
        // last one takes the remainder.
        const int cell = loopRow.getWidth() / 8;
        std::vector<juce::Component*> cells(loopButtons.begin(), loopButtons.end());
        cells.push_back(&loopHalveButton);
        cells.push_back(&loopDoubleButton);
        cells.push_back(&loopExitButton);
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i]->setBounds((i + 1 == cells.size() ? loopRow : cutLeft(loopRow, cell)).reduced(2));
    }
    cutBottom(content, 4);

    // The jog wheel is at least 60 px tall, except in a panel too short for it and the
    // pads (four decks stacked): there the pads keep their 44 px and the wheel takes
    // what is left, hidden when that is too small to touch.
    const int hLeft = content.getHeight();
    // The 71 px are what must stay under the wheel: a gap of 6, the mode row of 17, a gap of 4 and
    // 44 for the pads. With 300 px left and 200 wide the wheel is 200 high; with 120 left it gets
    // 49; with 90 left it would get 19 and is hidden.
    int jogHeight = juce::jmin(hLeft, juce::jmax(60, juce::jmin(hLeft - 71, content.getWidth())));
    if (hLeft - 71 < 60)
        jogHeight = juce::jmax(0, hLeft - 71);
    // A wheel too small to touch is hidden and leaves its height to the pads; so is the
    // wheel of a short panel, whose pads need every pixel.
    if (jogHeight < 24 || shortPanel)
        jogHeight = 0;
    jogWheel.setVisible(jogHeight > 0);
    jogWheel.setBounds(cutTop(content, jogHeight));
    if (jogHeight > 0)
        cutTop(content, 6);
    layoutModeRow(cutTop(content, 17));
    cutTop(content, 4);
    // Pads run left to right in two rows of four: pad 5 lands in column 1 of the lower row.
    const int cw = content.getWidth() / 4, ch = content.getHeight() / 2;
    for (int i = 0; i < padCount; ++i)
        pads[i]->setBounds(
            juce::Rectangle<int>(content.getX() + (i % 4) * cw, content.getY() + (i / 4) * ch, cw, ch).reduced(2));
}

// Keeps only what is needed to play: title, fader, transport, modes, pads and wheel. The loop,
// grid and sampler controls get no bounds here because setMinimalLayout() has hidden them. The
// sides mirror as in the full layout.
void DeckPanel::layoutMinimal(juce::Rectangle<int> area, juce::Rectangle<int> top)
{
    titleLabel.setBounds(top);
    cutTop(area, 8);
    const bool left = isLeftDeck();

    auto side = left ? cutLeft(area, 44) : cutRight(area, 44);
    if (left)
        cutLeft(area, 4);
    else
        cutRight(area, 4);
    keyLockButton.setBounds(cutBottom(side, 18).reduced(2, 1));
    pitchLabel.setBounds(cutBottom(side, 12));
    cutBottom(side, 4);
    pitchSlider.setBounds(side.reduced(4, 2));

    auto transport = left ? cutRight(area, 56) : cutLeft(area, 56);
    if (left)
        cutRight(area, 4);
    else
        cutLeft(area, 4);
    const int h = transport.getHeight();
    // The column of CENSOR, SYNC, CUE, PLAY and BRAKE fits its height: a short panel
    // (four decks stacked) takes smaller CUE and PLAY buttons (SYNC keeps the size its
    // word needs), and below that puts them side by side, rather than push BRAKE out of
    // the panel.
    const int v0 = juce::jmin(h < 108 ? 26 : h / 4, 48);
    const int e = juce::jmax(4 * v0 / 5, 22);
    const int wideWidth = juce::jmin(v0 + 8, 56);
    // The rows that do not shrink: CENSOR 20, SYNC with its gap, BRAKE 22.
    const int fixedRows = 20 + e + 8 + 22;
    int v = v0;
    // Shrinks CUE and PLAY one pixel at a time, down to 20 at the least. At h 160 they start at 40
    // with 82 px of fixed rows and stop at 33, where 82 + 2 * 39 is exactly 160.
    while (v > 20 && fixedRows + 2 * (v + 6) > h)
        --v;
    const bool sideBySide = fixedRows + 2 * (v + 6) > h;
    // One row now replaces two, so the buttons may grow again. At h 100 the fixed rows take 72,
    // and even 20 px buttons need 124, so the two go side by side at 100 - 72 - 6 = 22.
    if (sideBySide)
        v = juce::jlimit(16, 26, h - fixedRows - 6);
    censorButton.setBounds(boxIn(cutTop(transport, 20), wideWidth, 18));
    syncButton.setBounds(boxIn(cutTop(transport, e + 8), e, e));
    if (sideBySide)
    {
        auto row = cutTop(transport, v + 6);
        cueButton.setBounds(boxIn(cutLeft(row, row.getWidth() / 2), v, v));
        playButton.setBounds(boxIn(row, v, v));
    }
    else
    {
        cueButton.setBounds(boxIn(cutTop(transport, v + 6), v, v));
        playButton.setBounds(boxIn(cutTop(transport, v + 6), v, v));
    }
    brakeButton.setBounds(boxIn(cutTop(transport, 22), wideWidth, 18));

    auto content = area;
    // Built from the bottom up: mode row, lower pads, upper pads. The wheel then gets what is
    // left, so it is the part that shrinks when height is short.
    layoutModeRow(cutBottom(content, 17));
    cutBottom(content, 4);
    // A pad row is 26 px high up to a height of 156, then a sixth of it, up to 40 from 240 on.
    const int r = content.getHeight() < 156 ? 26 : juce::jmin(content.getHeight() / 6, 40);
    auto lower = cutBottom(content, r);
    cutBottom(content, 4);
    auto upper = cutBottom(content, r);
    const int cw = content.getWidth() / 4;
    for (int i = 0; i < padCount; ++i)
    {
        const auto& row = i < 4 ? upper : lower;
        pads[i]->setBounds(juce::Rectangle<int>(row.getX() + (i % 4) * cw, row.getY(), cw, row.getHeight()).reduced(2));
    }
    cutBottom(content, 6);
    const int s = juce::jmax(0, juce::jmin(content.getWidth(), content.getHeight()));
    // Shown again by hand, since the full layout may have hidden the wheel on a short panel.
    jogWheel.setVisible(true);
    jogWheel.setBounds(content.withSizeKeepingCentre(s, s));
}

//==============================================================================
// Pop-up clicks on the pads, CENSOR and SAMPLER reach their own buttons (PopupButton).
void DeckPanel::mouseDown(const juce::MouseEvent&) {}

// Double-clicks on the panel itself arrive here as well as those from the SAMPLER button, so the
// source is checked first.
void DeckPanel::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (e.eventComponent == modeButtons[sampler] && onShowSampleBank)
        onShowSampleBank();
}

bool DeckPanel::isInterestedInDragSource(const SourceDetails& details)
{
    return playableFile(dragPath(details.description));
}

void DeckPanel::itemDragEnter(const SourceDetails&)
{
    dragHover = true;
    repaint();
}

void DeckPanel::itemDragExit(const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void DeckPanel::itemDropped(const SourceDetails& details)
{
    // Cleared here as well, because a drop need not be followed by itemDragExit(), and the tint
    // would otherwise stay on.
    dragHover = false;
    repaint();
    const auto path = dragPath(details.description);
    if (path.isNotEmpty() && onLoadPath)
        onLoadPath(path);
}

// One playable file in the group is enough to accept the drag; filesDropped() picks it out again
// by the same test.
bool DeckPanel::isInterestedInFileDrag(const juce::StringArray& files)
{
    for (const auto& f : files)
        if (playableFile(f))
            return true;
    return false;
}

void DeckPanel::fileDragEnter(const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void DeckPanel::fileDragExit(const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void DeckPanel::filesDropped(const juce::StringArray& files, int, int)
{
    dragHover = false;
    repaint();
    // A deck holds one track, so the first playable file is loaded and the rest are ignored: if
    // the second and third files are playable, the second is taken.
    for (const auto& f : files)
        if (playableFile(f))
        {
            if (onLoadPath)
                onLoadPath(f);
            return;
        }
}
} // namespace zorvan
