/*
 * Wires buttons and sliders to the atomics of one MicChannel and paints the meter and status lines
 * by hand. The constructor takes each control's starting value from the channel and attaches the
 * handler that writes user changes back. The other direction runs through timerCallback, which
 * reads the peak, the ducking state and the insert switches, then repaints; slider values and
 * destinations are not read again. The layout offsets are repeated in resized and paint, so moving
 * a row means changing both. The destructor still writes to the channel, which must therefore
 * outlive the panel.
 */
#include "app/panels/inputs/MicPanel.h"

#include "app/panels/PanelGeometry.h"
#include "app/panels/PanelWindow.h"
#include "app/panels/inputs/InsertEditor.h"
#include "app/panels/inputs/SourceControls.h"
#include "app/theme/Theme.h"
#include "engine/mixer/MicChannel.h"

#include <cmath>

namespace zorvan
{
namespace
{
// Holds a character outside ASCII, hence fromUTF8: the plain char constructor of juce::String
// expects ASCII only.
const juce::String separator = "   " + juce::String::fromUTF8("\xc2\xb7") + "   ";
} // namespace

MicPanel::MicPanel(MicChannel& micChannel, juce::String windowTitle)
    : channel(micChannel), title(std::move(windowTitle))
{
    onButton.setClickingTogglesState(true);
    onButton.setColour(juce::TextButton::buttonOnColourId, theme::good);
    onButton.setTooltip("open the microphone");
    // Set without a notification, so opening the panel neither writes to the channel nor calls
    // onEnabledChanged.
    onButton.setToggleState(channel.enabled.load(), juce::dontSendNotification);
    onButton.onClick = [this]
    {
        const bool on = onButton.getToggleState();
        channel.enabled.exchange(on);
        if (onEnabledChanged)
            onEnabledChanged(on);
    };
    addAndMakeVisible(onButton);

    // Momentary: pressing and releasing both change the button's state, a click would
    // only report the release.
    talkButton.setClickingTogglesState(false);
    talkButton.setColour(juce::TextButton::buttonOnColourId, theme::accent);
    talkButton.setTooltip("hold to duck the music without waiting for the detector");
    talkButton.onStateChange = [this]
    {
        // isDown is the physical press. The toggle state can't be used here, because timerCallback
        // sets it to light the button whenever the music is ducked.
        const bool held = talkButton.isDown();
        // The handler also runs when the mouse merely enters or leaves the button, so talk is
        // written only when the held state really differs.
        if (channel.talk.load() != held)
            channel.talk.exchange(held);
    };
    addAndMakeVisible(talkButton);

    // The slider handlers keep a reference to the channel itself, not to this local name.
    auto& c = channel;
    configure(gain, "Gain", " dB", -12.0, 24.0, c.gainDb.load(), [&c](double v) { c.gainDb.exchange((float)v); });
    configure(low, "Low", " dB", -26.0, 26.0, c.getEqDb(0), [&c](double v) { c.setEqDb(0, (float)v); });
    configure(mid, "Mid", " dB", -26.0, 26.0, c.getEqDb(1), [&c](double v) { c.setEqDb(1, (float)v); });
    configure(high, "High", " dB", -26.0, 26.0, c.getEqDb(2), [&c](double v) { c.setEqDb(2, (float)v); });
    // The clamp is wider than the slider's -40 to 0, so it changes nothing a user can set here; it
    // keeps the depth within -60 to 0 if the range is ever widened. The floors of 1 ms and 10 ms
    // on the two times below work the same way.
    configure(duckBy, "Duck by", " dB", -40.0, 0.0, c.duckDepthDb.load(),
              [&c](double v) { c.duckDepthDb.exchange(juce::jlimit(-60.0f, 0.0f, (float)v)); });
    configure(opensAt, "Opens at", " dB", -70.0, -10.0, c.thresholdDb.load(),
              [&c](double v) { c.thresholdDb.exchange((float)v); });
    configure(duckIn, "Duck in", " ms", 5.0, 300.0, c.attackMs.load(),
              [&c](double v) { c.attackMs.exchange(juce::jmax((float)v, 1.0f)); });
    configure(backOver, "Back over", " ms", 50.0, 2000.0, c.releaseMs.load(),
              [&c](double v) { c.releaseMs.exchange(juce::jmax((float)v, 10.0f)); });

    for (int slot = 0; slot < (int)insertRows.size(); ++slot)
    {
        auto& row = insertRows[(size_t)slot];
        const auto name = InsertRack::nameFor(InsertRack::typeFor(slot));
        row.onButton.setButtonText("ON");
        row.onButton.setClickingTogglesState(true);
        row.onButton.setColour(juce::TextButton::buttonOnColourId, theme::good);
        row.onButton.setTooltip("put the " + name + " in the way");
        row.onButton.setToggleState(channel.inserts.slot(slot).enabled.load(), juce::dontSendNotification);
        // The slot number is captured by value, since the loop variable is gone by the time of a
        // click. The repaint brings the insert count up to date at once instead of at the next
        // tick.
        row.onButton.onClick = [this, slot]
        {
            channel.inserts.slot(slot).enabled.exchange(insertRows[(size_t)slot].onButton.getToggleState());
            repaint();
        };
        row.editButton.setButtonText(name);
        row.editButton.setTooltip("open the " + name + " and set it up");
        row.editButton.onClick = [this, slot] { openInsertEditor(slot); };
        addAndMakeVisible(row.onButton);
        addAndMakeVisible(row.editButton);
    }

    // The order Master, Booth, Stream fixes the mask bits, so it must be the same here, in
    // applyDestinations and in resized.
    panels::setUpDestinationToggles(*this, {&masterButton, &boothButton, &streamButton}, channel.destinations.load(),
                                    [this] { applyDestinations(); });

    // setSize calls resized, which places the controls set up above; the timer starts last, when
    // all it reads is ready.
    setSize(560, 520);
    startTimerHz(20);
}

MicPanel::~MicPanel()
{
    // Stopped first, so no tick runs while the windows and handlers are taken down.
    stopTimer();
    for (auto& editor : editors)
    {
        // The editors work on this channel's inserts, so they go with the panel. A window that is
        // already gone has left its SafePointer null, and deleting null does nothing.
        delete editor.getComponent();
        editor = nullptr;
    }
    // A Talk button held while the window closes must not leave the music ducked.
    talkButton.onStateChange = nullptr;
    // Written after the handler is detached, so no later change of the button's state can set talk
    // again.
    channel.talk.exchange(false);
}

// Sets up one labelled slider; the order matters. The range comes before the value because
// setValue clamps to the current range: with JUCE's default of 0 to 10, a stored gain of -12 dB
// would show as 0. The handler comes last and the value is set silently, so a stored value outside
// the range is only shown clamped: a duck depth of -50 dB shows as -40 while the channel keeps -50
// until the slider is moved.
void MicPanel::configure(Labelled& control, const juce::String& label, const juce::String& unit, double min, double max,
                         double initial, std::function<void(double)> onChange)
{
    control.label = label;
    control.unit = unit;
    auto& slider = control.slider;
    addAndMakeVisible(slider);
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 62, 18);
    slider.setTextBoxIsEditable(true);
    // Times move in whole milliseconds, levels in tenths of a dB. The comparison includes the
    // leading space, so the unit must be passed as " ms" exactly.
    slider.setRange(min, max, unit == " ms" ? 1.0 : 0.1);
    slider.setTextValueSuffix(unit);
    slider.setValue(initial, juce::dontSendNotification);
    slider.setColour(juce::Slider::trackColourId, theme::accent);
    // The slider owns this handler, so the reference to it can't outlast it. The Labelled must
    // stay where it is, which holds for the panel's members.
    slider.onValueChange = [&slider, onChange = std::move(onChange)] { onChange(slider.getValue()); };
}

// A slot outside the array is ignored. The reference into editors lets the new window be noted in
// the same place that is checked for an open one, which is what keeps it to one window per slot.
void MicPanel::openInsertEditor(int slot)
{
    if (slot < 0 || slot >= (int)editors.size())
        return;
    auto& window = editors[(size_t)slot];
    if (bringForward(window))
        return;
    const auto name = InsertRack::nameFor(InsertRack::typeFor(slot));
    window = new PanelWindow(title + " - " + name, new InsertEditor(channel.inserts, slot), *this, false);
}

// Null for a slot out of range as well as for one whose window isn't open.
juce::DialogWindow* MicPanel::getEditorWindow(int slot) const
{
    return slot >= 0 && slot < (int)editors.size() ? editors[(size_t)slot].getComponent() : nullptr;
}

// Compares first and sets without a notification, so following a slot switched elsewhere never
// runs onClick and never writes the value back to the rack.
void MicPanel::refreshInsertRows()
{
    for (int slot = 0; slot < (int)insertRows.size(); ++slot)
    {
        auto& button = insertRows[(size_t)slot].onButton;
        const bool enabled = channel.inserts.slot(slot).enabled.load();
        if (button.getToggleState() != enabled)
            button.setToggleState(enabled, juce::dontSendNotification);
    }
}

// Replaces the whole mask rather than one bit: Master and Stream lit gives 1 + 4 = 5, and none lit
// gives 0.
void MicPanel::applyDestinations()
{
    channel.destinations.exchange(panels::destinationMaskOf({&masterButton, &boothButton, &streamButton}));
}

// One tick, every 50 ms. The Talk button lights for ducking of either cause, the detector or the
// button itself, and is touched only when that state changes. The repaint is unconditional because
// the meter keeps falling between peaks.
void MicPanel::timerCallback()
{
    const float peak = channel.peak.load();
    shownLevel = panels::followPeak(shownLevel, peak);
    refreshInsertRows();
    const bool ducking = channel.duckingActive.load();
    if (ducking != shownDucking)
    {
        shownDucking = ducking;
        talkButton.setToggleState(ducking, juce::dontSendNotification);
    }
    repaint();
}

// Takes the louder of the current peak and the falling shown level, so a peak that arrives between
// two ticks appears in whichever repaint comes next.
double MicPanel::shownDecibels() const
{
    return panels::levelDecibels(juce::jmax(channel.peak.load(), shownLevel));
}

juce::String MicPanel::levelText() const
{
    const double dB = shownDecibels();
    // Silence is reported as -100, so the limit sits just above it. With no further sound, a
    // full-scale peak shrinking to 0.8 of itself per tick gets here after 52 ticks, about 2.6
    // seconds.
    if (dB <= -99.0)
        return "silent";
    // The lower bound keeps log10 away from zero. A duck gain of 0.25 reads as "music at -12.0
    // dB", a gain of 1 as 0.0 dB.
    const double music = 20.0 * std::log10((double)juce::jmax(channel.duckGain.load(), 0.000001f));
    return juce::String(dB, 1) + " dB" + separator + "music at " + juce::String(music, 1) + " dB";
}

// Counts the enabled slots and adds a delay time for each enabled delay. With two slots on, one of
// them a delay of 0.125 s, the text is "2 on" followed by "delay 125 ms"; a time of zero or less
// reads as a delay without a tempo.
juce::String MicPanel::insertStatus() const
{
    int on = 0;
    juce::String delays;
    for (int slot = 0; slot < InsertRack::numSlots; ++slot)
    {
        if (!channel.inserts.slot(slot).enabled.load())
            continue;
        ++on;
        if (InsertRack::typeFor(slot) != InsertRack::Delay)
            continue;
        const double seconds = channel.inserts.delaySecondsFor(slot);
        delays << separator
               << (seconds > 0.0 ? "delay " + juce::String(juce::roundToInt(seconds * 1000.0)) + " ms"
                                 : juce::String("delay has no tempo yet"));
    }
    return (on > 0 ? juce::String(on) + " on" : juce::String("none in the way")) + delays;
}

// At the default 560 x 520 the content is 540 wide. The two buttons fill the rightmost 140 pixels
// (66 + 8 + 66) from x 410, beside the meter that paint ends at x 400.
void MicPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int contentWidth = juce::jmax(w - 20, 0);

    auto buttons = juce::Rectangle<int>(10, 26, contentWidth, 24);
    buttons = panels::cutRight(buttons, 140);
    onButton.setBounds(panels::cutLeft(buttons, 66));
    panels::cutLeft(buttons, 8);
    talkButton.setBounds(panels::cutLeft(buttons, 66));

    // Two columns of four sliders, 54 pixels apart; the gap above each slider leaves room for the
    // label that paint draws 15 pixels higher.
    const int half = contentWidth / 2;
    const std::array<Labelled*, 4> left{&gain, &low, &mid, &high};
    const std::array<Labelled*, 4> right{&duckBy, &opensAt, &duckIn, &backOver};
    for (size_t i = 0; i < 4; ++i)
    {
        const int y = 82 + (int)i * 54;
        left[i]->slider.setBounds(10, y, juce::jmax(half - 10, 0), 24);
        right[i]->slider.setBounds(10 + half, y, contentWidth - half, 24);
    }

    for (size_t slot = 0; slot < insertRows.size(); ++slot)
    {
        // Measured from the bottom edge, like the heading in paint: at height 520 the rows start
        // at 366, 396, 426 and 456, and the last ends at 482, above the destination toggles at
        // 490.
        const int y = h - 154 + (int)slot * 30;
        insertRows[slot].onButton.setBounds(10, y, juce::jmin(46, contentWidth), 26);
        insertRows[slot].editButton.setBounds(64, y, juce::jmax(contentWidth - 54, 0), 26);
    }

    panels::placeDestinationToggles({&masterButton, &boothButton, &streamButton}, w, h);
}

void MicPanel::paintMeter(juce::Graphics& g, juce::Rectangle<int> area) const
{
    const double dB = shownDecibels();
    g.setColour(theme::panel);
    g.fillRect(area);
    const auto level = area.toFloat().withWidth((float)area.getWidth() * panels::meterFraction(dB));
    // Nearly full scale wins over ducking. Ducking is taken from the last tick or the live flag,
    // so the colour changes even if a repaint comes before the timer has noticed.
    g.setColour(dB > -1.0                                        ? theme::danger
                : (shownDucking || channel.duckingActive.load()) ? theme::accent
                                                                 : theme::good);
    g.fillRect(level);

    // The mark uses the meter's own scale, so the bar passes it when the level passes the
    // threshold: -40 dB lies a third of the way along.
    const float markX = (float)area.getX() + (float)area.getWidth() * panels::meterFraction(channel.thresholdDb.load());
    g.setColour(theme::text);
    g.drawLine(markX, (float)area.getY(), markX, (float)area.getBottom(), 1.0f);
}

void MicPanel::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int contentWidth = juce::jmax(w - 20, 0);
    g.fillAll(theme::background);

    g.setColour(theme::text);
    g.setFont(juce::Font(theme::textHeight(13.0f), juce::Font::bold));
    g.drawText(title, 10, 8, contentWidth, 16, juce::Justification::centredLeft, true);

    paintMeter(g, {10, 28, juce::jmax(contentWidth - 150, 0), 18});
    g.setColour(theme::textDim);
    g.setFont(juce::Font(theme::textHeight(10.0f)));
    g.drawText(levelText(), 10, 46, contentWidth, 12, juce::Justification::centredLeft, true);

    g.setFont(juce::Font(theme::textHeight(11.0f)));
    // Label positions come from the sliders' bounds, so they follow whatever resized has set.
    for (const auto* control : {&gain, &low, &mid, &high, &duckBy, &opensAt, &duckIn, &backOver})
        g.drawText(control->label, control->slider.getX(), control->slider.getY() - 15, 140, 14,
                   juce::Justification::centredLeft, true);

    g.setColour(theme::outline);
    g.drawHorizontalLine(h - 172, 10.0f, (float)(10 + contentWidth));
    g.setColour(theme::textDim);
    g.drawText("Inserts", 10, h - 168, contentWidth, 14, juce::Justification::centredLeft, true);
    // Shares its rectangle with the heading, one aligned left and the other right.
    g.drawText(insertStatus(), 10, h - 168, contentWidth, 14, juce::Justification::centredRight, true);
}
} // namespace zorvan
