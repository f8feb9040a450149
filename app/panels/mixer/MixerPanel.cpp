/*
 * Puts a four-strip mixer on screen and ties it to a MixerGraph in both directions. Moving a knob
 * or fader runs that slider's change handler, which calls a setter of the graph; named actions
 * move the same sliders synchronously and so end in the same handlers, while a cue action sets its
 * button silently and calls the graph itself. Coming back, a timer tick drains the peak pairs into
 * decayed readouts, reads the limiter and steps a running crossfader slide, and paint draws from
 * those readouts. The four-channel flag steers both layout and painting, so it changes before
 * either runs.
 */
#include "app/panels/mixer/MixerPanel.h"

#include "app/panels/PanelGeometry.h"
#include "app/panels/mixer/MeterScale.h"
#include "app/theme/Theme.h"
#include "engine/mixer/MixerGraph.h"

#include <cmath>

namespace zorvan
{
namespace
{
void decayTowards(MixerPanel::Readout& shown, PeakMeterPair& meter)
{
    float left = 0.0f;
    float right = 0.0f;
    meter.take(left, right);
    shown.left = meterScale::decayed(shown.left, MixerPanel::decayPerTick, left);
    shown.right = meterScale::decayed(shown.right, MixerPanel::decayPerTick, right);
}

// The floor of 11 applies after scaling, so a base of 9 stays at 11 until the font scale passes
// about 1.22; at 1.5 it gives 13.5.
float scaledHeight(float base)
{
    return juce::jmax(base * theme::fontScale, 11.0f);
}

// Leaves the range and the handler to the caller. Without a text box the whole component is the
// dial, so the layout can size it as a plain square.
void setupKnob(juce::Slider& knob, juce::Colour thumb)
{
    knob.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    knob.setColour(juce::Slider::thumbColourId, thumb);
}

// Text is set without a notification and clicks fall through to whatever lies beneath, so the
// label is decoration only.
void setupSmallLabel(juce::Label& label, const juce::String& text)
{
    label.setText(text, juce::dontSendNotification);
    label.setFont(juce::Font(scaledHeight(9.0f), juce::Font::bold));
    label.setColour(juce::Label::textColourId, theme::textDim);
    label.setJustificationType(juce::Justification::centred);
    label.setMinimumHorizontalScale(0.5f); // squeezed rather than cut in a narrow strip
    label.setInterceptsMouseClicks(false, false);
}

// A segmented meter bar: 22 segments from -48 dB up, green, amber from -9 dB, red from 0.
void drawMeter(juce::Graphics& g, juce::Rectangle<int> r, float level)
{
    g.setColour(juce::Colour(0xff08080a));
    g.fillRoundedRectangle(r.toFloat(), 2.0f);
    // Silence reads -1000 here, below the lowest threshold of -48, so the whole ladder is dimmed;
    // any positive finite peak reads at least -48 and lights segment 1.
    const float dB = meterScale::decibels(level);
    // The height of one segment with its gap, after a 1 px margin at the top and the bottom.
    const float f = (float)(r.getHeight() - 2) / 22.0f;
    for (int i = 1; i <= 22; ++i)
    {
        // Segments are 54 / 22, about 2.45 dB, apart. Segment 17 starts at about -8.7 dB and is
        // the first amber one, 21 at about 1.1 dB the first red one, and 22 at about 3.5 dB. A
        // peak of exactly full scale (0 dB) therefore lights 20 segments and no red.
        const float threshold = (float)(i - 1) / 22.0f * 54.0f - 48.0f;
        auto colour = threshold >= 0.0f ? theme::danger : (threshold >= -9.0f ? theme::accent : theme::good);
        if (dB < threshold)
            colour = colour.withAlpha(0.1f);
        g.setColour(colour);
        // Segments stack upwards from the bottom edge. Each is 1 px shorter than its slot and
        // shifted by half a pixel, which leaves the gap between neighbours.
        g.fillRect((float)r.getX() + 1.0f, (float)(r.getY() + r.getHeight()) - 1.0f - (float)i * f + 0.5f,
                   (float)r.getWidth() - 2.0f, f - 1.0f);
    }
}
} // namespace

using panels::cutBottom;
using panels::cutLeft;
using panels::cutRight;
using panels::cutTop;

// Strips and knobs come first because setting them up makes every child visible; setFourChannels
// then hides strips 3 and 4. The timer starts last, when all that a tick touches has been set up.
// Initial values go in without a notification, so building the panel does not write them back to
// the graph.
MixerPanel::MixerPanel(MixerGraph& graphToDrive) : graph(graphToDrive)
{
    for (int strip = 0; strip < 4; ++strip)
        setupStrip(strips[(size_t)strip], deckFor(strip));

    setupCentreKnob(masterKnob, masterLabel, "MASTER", "what the room hears", graph.getMasterLevel(),
                    [this](float v) { graph.setMasterLevel(v); });
    setupCentreKnob(boothKnob, boothLabel, "BOOTH", "the booth feed, independent of the master", graph.getBoothLevel(),
                    [this](float v) { graph.setBoothLevel(v); });
    setupCentreKnob(phonesKnob, phonesLabel, "PHONES",
                    "headphone volume - the cue output, wherever the routing sends it", graph.getHeadphonesLevel(),
                    [this](float v) { graph.setHeadphonesLevel(v); });
    setupCentreKnob(cueMixKnob, cueMixLabel, "CUE/MIX",
                    "left: only the cued channels. right: only the mix the room hears", graph.getCueMix(),
                    [this](float v) { graph.setCueMix(v); });

    crossfader.setSliderStyle(juce::Slider::LinearHorizontal);
    crossfader.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    crossfader.setRange(0.0, 1.0, 0.001);
    crossfader.setValue(graph.getCrossfaderValue(), juce::dontSendNotification);
    crossfader.setDoubleClickReturnValue(true, 0.5);
    crossfader.getProperties().set("faderDetent", 0.5);
    crossfader.setColour(juce::Slider::thumbColourId, theme::text);
    // Mouse drags, named actions and slide steps all reach the graph through this one handler.
    crossfader.onValueChange = [this] { graph.setCrossfaderValue((float)crossfader.getValue()); };
    addAndMakeVisible(crossfader);

    for (auto* side : {&sideALabel, &sideBLabel})
    {
        side->setFont(juce::Font(scaledHeight(12.0f), juce::Font::bold));
        side->setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*side);
    }
    sideALabel.setText("A", juce::dontSendNotification);
    sideALabel.setColour(juce::Label::textColourId, theme::deck1);
    sideALabel.setJustificationType(juce::Justification::centredLeft);
    sideBLabel.setText("B", juce::dontSendNotification);
    sideBLabel.setColour(juce::Label::textColourId, theme::deck2);
    sideBLabel.setJustificationType(juce::Justification::centredRight);

    limitLabel.setFont(juce::Font(scaledHeight(9.0f), juce::Font::bold));
    limitLabel.setJustificationType(juce::Justification::centred);
    limitLabel.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(limitLabel);
    updateLimitReadout();

    setFourChannels(false);
    startTimerHz(timerHz);
}

MixerPanel::~MixerPanel()
{
    // The Timer base is destroyed after this class's members, so the ticks are stopped here, while
    // the strips and labels they use still exist.
    stopTimer();
}

// The knob runs 0 to 1 in steps of 0.001 and hands each change to `write`. The initial value is
// set before the handler is attached and without a notification, so `write` does not run during
// setup.
void MixerPanel::setupCentreKnob(juce::Slider& knob, juce::Label& label, const juce::String& text,
                                 const juce::String& tooltip, float initial, std::function<void(float)> write)
{
    setupKnob(knob, theme::accent);
    knob.setColour(juce::Slider::rotarySliderFillColourId, theme::accent);
    knob.setRange(0.0, 1.0, 0.001);
    knob.setValue(initial, juce::dontSendNotification);
    knob.setTooltip(tooltip);
    // The handler refers to the knob that owns it, so the reference lasts as long as the handler;
    // the setter is moved in because the parameter ends with this call.
    knob.onValueChange = [&knob, write = std::move(write)] { write((float)knob.getValue()); };
    addAndMakeVisible(knob);
    setupSmallLabel(label, text);
    addAndMakeVisible(label);
}

// The handlers keep a reference to the strip, which holds because the strips live in a fixed array
// inside the panel and do not move. `deck` counts from 0, as the graph's setters expect here,
// while the colour lookup and the "CH" caption count from 1.
void MixerPanel::setupStrip(ChannelStrip& strip, int deck)
{
    const auto colour = panels::deckColour(deck + 1);

    setupKnob(strip.trimKnob, colour);
    // Trim reaches twice its neutral value of 1, which is where a double click returns it.
    strip.trimKnob.setRange(0.0, 2.0, 0.01);
    strip.trimKnob.setValue(graph.getDeckTrim(deck), juce::dontSendNotification);
    strip.trimKnob.setDoubleClickReturnValue(true, 1.0);
    strip.trimKnob.onValueChange = [this, &strip, deck] { graph.setDeckTrim(deck, (float)strip.trimKnob.getValue()); };

    // Band 2 high, 1 mid, 0 low; 0 dB sits at the centre of each knob's travel.
    const std::pair<juce::Slider*, int> bands[] = {{&strip.highKnob, 2}, {&strip.midKnob, 1}, {&strip.lowKnob, 0}};
    for (const auto& [knob, band] : bands)
    {
        setupKnob(*knob, colour);
        knob->setRange(-24.0, 6.0, 0.01);
        // The skew is worked out from the range, so the range must be set first. It puts 0 dB at
        // half travel although 24 dB lie below it and only 6 above: proportion 0.5 is 0 dB and
        // proportion 0.25 is about -4.8 dB.
        knob->setSkewFactorFromMidPoint(0.0);
        knob->setValue(0.0, juce::dontSendNotification);
        knob->setDoubleClickReturnValue(true, 0.0);
        // Before C++20 a lambda cannot capture a structured binding by name, hence the copies made
        // in the capture list.
        knob->onValueChange = [this, knob = knob, band = band, deck]
        { graph.setDeckEQ(deck, band, (float)knob->getValue()); };
    }

    strip.fader.setSliderStyle(juce::Slider::LinearVertical);
    strip.fader.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    strip.fader.setRange(0.0, 1.0, 0.001);
    strip.fader.setValue(graph.getDeckLevel(deck), juce::dontSendNotification);
    strip.fader.setColour(juce::Slider::thumbColourId, colour);
    strip.fader.onValueChange = [this, &strip, deck] { graph.setDeckLevel(deck, (float)strip.fader.getValue()); };

    strip.nameLabel.setText("CH " + juce::String(deck + 1), juce::dontSendNotification);
    strip.nameLabel.setFont(juce::Font(scaledHeight(10.0f), juce::Font::bold));
    strip.nameLabel.setColour(juce::Label::textColourId, colour);
    strip.nameLabel.setJustificationType(juce::Justification::centred);
    setupSmallLabel(strip.trimLabel, "TRIM");
    setupSmallLabel(strip.highLabel, "HI");
    setupSmallLabel(strip.midLabel, "MID");
    setupSmallLabel(strip.lowLabel, "LOW");
    setupSmallLabel(strip.volumeLabel, "VOLUME");

    // The button flips its own state before onClick runs, so the handler below reads the new state
    // and passes it on.
    strip.cueButton.setClickingTogglesState(true);
    strip.cueButton.setToggleState(graph.getDeckPFL(deck), juce::dontSendNotification);
    strip.cueButton.setColour(juce::TextButton::buttonOnColourId, theme::accent);
    strip.cueButton.setTooltip("headphone cue, pre-fader (needs a 4-output interface)");
    strip.cueButton.onClick = [this, &strip, deck] { graph.setDeckPFL(deck, strip.cueButton.getToggleState()); };

    for (auto* child : childrenOf(strip))
        addAndMakeVisible(child);
}

// The one list of a strip's components, used both to add them and to show or hide them, so a new
// control must be entered here and the array size raised with it. A size larger than the list
// would leave null pointers that the callers dereference. The meter is absent because paint draws
// it directly.
std::array<juce::Component*, 13> MixerPanel::childrenOf(ChannelStrip& strip)
{
    return {&strip.trimKnob,    &strip.highKnob,  &strip.midKnob,   &strip.lowKnob,  &strip.fader,
            &strip.nameLabel,   &strip.trimLabel, &strip.highLabel, &strip.midLabel, &strip.lowLabel,
            &strip.volumeLabel, &strip.cueButton, &strip.scale};
}

void MixerPanel::showStrip(ChannelStrip& strip, bool shown)
{
    for (auto* child : childrenOf(strip))
        child->setVisible(shown);
}

// The flag is stored first because resized reads it for the strip width and for which strips to
// place. Hidden strips keep their values and their bounds until they are laid out again.
void MixerPanel::setFourChannels(bool four)
{
    fourChannels = four;
    showStrip(strips[2], four);
    showStrip(strips[3], four);
    resized();
    repaint();
}

// All four strips are drained even when two are hidden, so old peaks do not pile up and jump out
// when the strips appear. Only the repaint depends on the panel showing; the readouts, the limiter
// text and a running slide go on behind another screen.
void MixerPanel::timerCallback()
{
    for (auto& strip : strips)
        decayTowards(strip.level, strip.pending);
    decayTowards(masterLevel, masterPending);
    updateLimitReadout();
    advanceCrossfadeSlide();
    if (isShowing())
        repaint();
}

// Gain reduction is a negative number of dB, so the smaller value is the deeper one: a deeper
// reduction shows at once and a shallower one is approached by a fifth per tick. After a single -6
// dB the readout goes -4.8, -3.84 and so on, and passes -0.1 after 19 ticks, about 0.8 seconds. A
// reading that is not finite counts as 0.
void MixerPanel::updateLimitReadout()
{
    const float reduction = graph.getMasterLimiter().readMaxGainReductionDb(Limiter::GainReader::screen);
    limitReadoutDb = juce::jmin(std::isfinite(reduction) ? reduction : 0.0f, limitReadoutDb * 0.8f);
    if (limitReadoutDb < -0.1f)
    {
        limitLabel.setText("LIMIT " + juce::String(limitReadoutDb, 1), juce::dontSendNotification);
        limitLabel.setColour(juce::Label::textColourId, theme::danger);
    }
    else
    {
        limitLabel.setText("LIMIT", juce::dontSendNotification);
        limitLabel.setColour(juce::Label::textColourId, theme::textFaint);
    }
}

void MixerPanel::slideCrossfaderTo(double target, double seconds)
{
    const auto range = crossfader.getRange();
    const double clamped = juce::jlimit(0.0, 1.0, std::isfinite(target) ? target : 0.0);
    const double t = range.clipValue(range.getStart() + clamped * range.getLength());
    // The floor of 0.05 seconds keeps the division below away from zero; a time that is not finite
    // counts as 0 and gets the floor too.
    const double duration = juce::jmax(std::isfinite(seconds) ? seconds : 0.0, 0.05);
    const double step = range.getLength() / (duration * timerHz);
    slideTarget = t;
    // The sign carries the direction, which the end test of each step relies on. If the crossfader
    // already stands on the target the step is positive and the first tick finishes the slide.
    slideStep = t < crossfader.getValue() ? -step : step;
}

// A negative target means that no slide is running; real targets lie between 0 and 1.
void MixerPanel::advanceCrossfadeSlide()
{
    if (slideTarget < 0.0)
        return;
    const double v = crossfader.getValue() + slideStep;
    // Reaching or passing the target ends the slide, compared in the direction of travel. The
    // crossfader is then put on the target itself, so the last step cannot overshoot: from 0.966
    // with a step of 0.046 it lands on 1.
    if ((slideStep > 0.0 && v >= slideTarget) || (slideStep <= 0.0 && v <= slideTarget))
    {
        crossfader.setValue(slideTarget, juce::sendNotificationSync);
        slideTarget = -1.0;
        return;
    }
    crossfader.setValue(v, juce::sendNotificationSync);
}

// The controls keep copies of the colours they were given at setup, so a change of palette reaches
// them only when the colours are set again.
void MixerPanel::refreshColours()
{
    for (auto* knob : {&masterKnob, &boothKnob, &phonesKnob, &cueMixKnob})
    {
        knob->setColour(juce::Slider::thumbColourId, theme::accent);
        knob->setColour(juce::Slider::rotarySliderFillColourId, theme::accent);
    }
    masterLabel.setColour(juce::Label::textColourId, theme::text);
    crossfader.setColour(juce::Slider::thumbColourId, theme::text);
    for (auto& strip : strips)
    {
        for (auto* label : {&strip.trimLabel, &strip.highLabel, &strip.midLabel, &strip.lowLabel, &strip.volumeLabel})
            label->setColour(juce::Label::textColourId, theme::textDim);
        strip.cueButton.setColour(juce::TextButton::buttonOnColourId, theme::accent);
    }
    resized();
    repaint();
}

// "deck4" strip 4, "deck3" strip 3, "deck2" strip 2, any other "deck" name strip 1.
int MixerPanel::stripIndexFor(const juce::String& name)
{
    // Compares prefixes, since the name still carries its control, as in "deck3.eq.mid". Both
    // callers have checked for "deck" beforehand, so the fallback to strip 1 does not catch
    // unrelated names.
    if (name.startsWith("deck4"))
        return 3;
    if (name.startsWith("deck3"))
        return 2;
    if (name.startsWith("deck2"))
        return 1;
    return 0;
}

// Returns a pointer to a member rather than a slider, so one table serves all strips; the caller
// applies it with `strip.*slider`. The cue is a button and is handled separately.
theme::NoLockSlider MixerPanel::ChannelStrip::*MixerPanel::sliderFor(const juce::String& control)
{
    if (control == "volume")
        return &ChannelStrip::fader;
    if (control == "trim")
        return &ChannelStrip::trimKnob;
    if (control == "eq.high")
        return &ChannelStrip::highKnob;
    if (control == "eq.mid")
        return &ChannelStrip::midKnob;
    if (control == "eq.low")
        return &ChannelStrip::lowKnob;
    return nullptr;
}

namespace
{
// The slider's own mapping of 0..1 onto its range (its skew included), with the change
// handler run at once so the engine follows before the call returns.
void moveToProportion(juce::Slider& slider, float value)
{
    // A value that is not finite leaves the slider where it stands; other values outside 0 to 1
    // are clamped below.
    if (!std::isfinite(value))
        return;
    slider.setValue(slider.proportionOfLengthToValue(juce::jlimit(0.0, 1.0, (double)value)),
                    juce::sendNotificationSync);
}

// The inverse: where the slider stands, 0..1 along its travel.
float proportionOf(juce::Slider& slider)
{
    return (float)slider.valueToProportionOfLength(slider.getValue());
}
} // namespace

// Matches whole names, so "crossfader.nudge" and "crossfader.slide" fall through to their own
// branches in applyAction.
juce::Slider* MixerPanel::globalSliderFor(const juce::String& name)
{
    if (name == "crossfader")
        return &crossfader;
    if (name == "master")
        return &masterKnob;
    if (name == "headphones")
        return &phonesKnob;
    if (name == "headphones.mix")
        return &cueMixKnob;
    if (name == "booth")
        return &boothKnob;
    return nullptr;
}

// Tries the global sliders, then the two crossfader gestures, then the deck controls. True means
// that the name was recognised, even if a value that is not finite left the control alone.
bool MixerPanel::applyAction(const juce::String& name, float value)
{
    if (auto* slider = globalSliderFor(name))
    {
        moveToProportion(*slider, value);
        return true;
    }
    if (name == "crossfader.nudge")
    {
        // The slide is cancelled before the move, otherwise the next tick would carry the
        // crossfader on towards the old target.
        slideTarget = -1.0;
        // The value counts steps and its sign gives the direction: -2 from 0.5 moves by -0.16 to
        // 0.34. The slider itself stops at the ends of its range.
        if (std::isfinite(value))
            crossfader.setValue(crossfader.getValue() + (double)value * nudgeStep * crossfader.getRange().getLength(),
                                juce::sendNotificationSync);
        return true;
    }
    if (name == "crossfader.slide")
    {
        slideCrossfaderTo(juce::jlimit(0.0, 1.0, std::isfinite(value) ? (double)value : 0.0), slideActionSeconds);
        return true;
    }
    if (!name.startsWith("deck"))
        return false;

    const int deck = stripIndexFor(name);
    auto& strip = strips[(size_t)deck];
    // Everything after the first dot, so "deck3.eq.mid" gives "eq.mid" with its inner dot kept. A
    // name without a dot gives an empty control, which matches nothing and returns false.
    const auto control = name.fromFirstOccurrenceOf(".", false, false);
    if (const auto slider = sliderFor(control))
    {
        moveToProportion(strip.*slider, value);
        return true;
    }
    if (control == "cue.set")
    {
        // Setting the button silently does not run onClick, so the graph has to be told
        // separately; the same holds for the toggle below.
        strip.cueButton.setToggleState(value > 0.5f, juce::dontSendNotification);
        graph.setDeckPFL(deck, value > 0.5f);
        return true;
    }
    // Flips the button on each call whatever the value, unlike "cue.set", which follows it.
    if (control == "cue")
    {
        strip.cueButton.setToggleState(!strip.cueButton.getToggleState(), juce::dontSendNotification);
        graph.setDeckPFL(deck, strip.cueButton.getToggleState());
        return true;
    }
    return false;
}

// Uses the same lookups as applyAction, so a slider's reading can be sent back as an action value:
// an EQ knob at 0 dB reads 0.5. The momentary names (nudge, slide, cue.set) have no state and read
// 0.
float MixerPanel::controlState(const juce::String& name)
{
    if (auto* slider = globalSliderFor(name))
        return proportionOf(*slider);
    if (!name.startsWith("deck"))
        return 0.0f;
    auto& strip = strips[(size_t)stripIndexFor(name)];
    const auto control = name.fromFirstOccurrenceOf(".", false, false);
    if (const auto slider = sliderFor(control))
        return proportionOf(strip.*slider);
    if (control == "cue")
        return strip.cueButton.getToggleState() ? 1.0f : 0.0f;
    return 0.0f;
}

// Draws only the background and the meters; the controls are child components that paint
// themselves on top.
void MixerPanel::paint(juce::Graphics& g)
{
    g.fillAll(theme::panel);
    g.setColour(theme::outline);
    g.drawRect(getLocalBounds(), 1);

    for (int strip = 0; strip < (fourChannels ? 4 : 2); ++strip)
    {
        auto bounds = strips[(size_t)strip].meterBounds;
        if (bounds.isEmpty())
            continue;
        const auto readout = strips[(size_t)strip].level;
        // Two bars with a 3 px gap: a width of 18 gives bars of 7. The minimum of 4 keeps them
        // visible in a squeezed strip.
        const int bar = juce::jmax((bounds.getWidth() - 3) / 2, 4);
        drawMeter(g, cutLeft(bounds, bar), readout.left);
        cutLeft(bounds, 3);
        drawMeter(g, cutLeft(bounds, bar), readout.right);
    }
}

// Each cut takes a slice off the rectangle it is given, so the order of the cuts is the layout.
// The bottom block of 56 px goes first: 12 for the limiter text, 14 for the side letters, and the
// 30 left between them for the crossfader.
void MixerPanel::resized()
{
    auto area = getLocalBounds().reduced(8);
    const int width = area.getWidth();

    auto block = cutBottom(area, 56);
    cutBottom(area, 4);
    limitLabel.setBounds(cutTop(block, 12));
    auto sides = cutBottom(block, 14);
    const int faderWidth = juce::jmax(3 * width / 5, 120);
    crossfader.setBounds(block.withSizeKeepingCentre(faderWidth, juce::jmax(0, block.getHeight())));
    sideALabel.setBounds(sides.withWidth(juce::jmin(18, sides.getWidth())));
    sideBLabel.setBounds(sides.withTrimmedLeft(juce::jmax(0, sides.getWidth() - 18)));

    const int count = fourChannels ? 4 : 2;
    // Keeps 68 px for the centre column: a panel 400 wide has 384 inside its margins, giving
    // strips of 158 with two channels or 79 with four.
    const int stripWidth = juce::jmax((width - 68) / count, 36);
    // Outer strips are cut before inner ones, so four channels read 1, 3, centre, 4, 2 from left
    // to right.
    layoutStrip(strips[0], 0, cutLeft(area, stripWidth));
    if (fourChannels)
        layoutStrip(strips[2], 2, cutLeft(area, stripWidth));
    layoutStrip(strips[1], 1, cutRight(area, stripWidth));
    if (fourChannels)
        layoutStrip(strips[3], 3, cutRight(area, stripWidth));
    layoutCentre(area.reduced(2, 0));
}

// Four rows share the height left by three gaps of 3 px, hence the 9. A column 209 high gives rows
// of 50: 11 for the label and a knob 39 across if the width allows.
void MixerPanel::layoutCentre(juce::Rectangle<int> column)
{
    const int row = juce::jmax((column.getHeight() - 9) / 4, 26);
    const std::pair<juce::Slider*, juce::Label*> rows[] = {{&masterKnob, &masterLabel},
                                                           {&phonesKnob, &phonesLabel},
                                                           {&cueMixKnob, &cueMixLabel},
                                                           {&boothKnob, &boothLabel}};
    bool first = true;
    for (const auto& [knob, label] : rows)
    {
        if (!first)
            cutTop(column, 3);
        first = false;
        auto cell = cutTop(column, row);
        label->setBounds(cutBottom(cell, juce::jmin(cell.getHeight() / 3, 11)));
        const int side = juce::jmax(0, juce::jmin(cell.getWidth(), cell.getHeight()));
        knob->setBounds(cell.withSizeKeepingCentre(side, side));
    }
}

// Mirrors its contents about the centre of the mixer. Name and cue come off the top, then the
// volume column off the side facing the centre, and the four knobs share what is left.
void MixerPanel::layoutStrip(ChannelStrip& strip, int stripIndex, juce::Rectangle<int> area)
{
    strip.nameLabel.setBounds(cutTop(area, 14));
    // 18 px tall: a button's text is 0.6 of its height, so CUE reads at about 11 px.
    strip.cueButton.setBounds(cutTop(area, 20).reduced(2, 1));
    cutTop(area, 2);

    // The fader faces the centre: right edge of strips 1 and 3, left edge of 2 and 4.
    const bool faderOnRight = stripIndex == 0 || stripIndex == 2;
    // The 57 px are the meter (18), a gap (3), the fader (20) and 16 for the scale. In a narrow
    // strip the column stops at half the width, and as the scale is placed last it gives way
    // first.
    const int columnWidth = juce::jmin(area.getWidth() / 2, 57);
    auto column = faderOnRight ? cutRight(area, columnWidth) : cutLeft(area, columnWidth);
    if (faderOnRight)
        cutRight(area, 4);
    else
        cutLeft(area, 4);

    strip.volumeLabel.setBounds(cutBottom(column, 11));
    cutBottom(column, 2);
    strip.meterBounds = faderOnRight ? cutRight(column, 18) : cutLeft(column, 18);
    if (faderOnRight)
        cutRight(column, 3);
    else
        cutLeft(column, 3);
    strip.fader.setBounds(faderOnRight ? cutRight(column, 20) : cutLeft(column, 20));
    // The scale stands on the outer side of the fader, its ticks towards it.
    strip.scale.ticksOnLeft = !faderOnRight;
    strip.scale.setBounds(column);
    // Strips 3 and 4 show their scale only in the four-channel layout, so laying out cannot bring
    // back a scale that showStrip has hidden.
    strip.scale.setVisible(stripIndex < 2 || fourChannels);

    const int cell = area.getHeight() / 4;
    // Leaves 12 px of each cell for the label and its gap and stops at 44. An area 240 high gives
    // cells of 60 and knobs of 44, in a block of 56 centred in the cell.
    const int knob = juce::jmax(0, juce::jmin(juce::jmin(cell - 12, area.getWidth() - 4), 44));
    const std::pair<juce::Slider*, juce::Label*> rows[] = {{&strip.trimKnob, &strip.trimLabel},
                                                           {&strip.highKnob, &strip.highLabel},
                                                           {&strip.midKnob, &strip.midLabel},
                                                           {&strip.lowKnob, &strip.lowLabel}};
    for (const auto& [slider, label] : rows)
    {
        auto cellArea = cutTop(area, cell);
        auto blockArea =
            cellArea.withSizeKeepingCentre(cellArea.getWidth(), juce::jmin(cellArea.getHeight(), knob + 12));
        label->setBounds(cutBottom(blockArea, 10));
        slider->setBounds(
            blockArea.withSizeKeepingCentre(juce::jmin(blockArea.getWidth(), knob), blockArea.getHeight()));
    }
}
} // namespace zorvan
