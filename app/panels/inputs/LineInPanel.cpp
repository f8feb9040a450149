/*
 * Runs a line input and compares its tempo with a deck's. The on switch, gain and destination
 * toggles act on the LineInput directly, while capturing, the deck count and the deck's tempo go
 * through callbacks that may be empty, so each is tested before it is called. A 20 Hz timer
 * follows the level, refreshes the capture buttons and repaints. updateCaptureButtons settles
 * which buttons show, resized places them, and paint draws the texts and meter at fixed positions
 * around them.
 */
#include "app/panels/inputs/LineInPanel.h"

#include "app/panels/PanelGeometry.h"
#include "app/panels/inputs/SourceControls.h"
#include "app/theme/Theme.h"
#include "engine/mixer/LineInput.h"

#include <cmath>

namespace zorvan
{
namespace
{
// Used only in the wording of statusText; changing it does not alter how the tempo is measured.
constexpr int tempoWindowSeconds = 12;

juce::String deckLetter(int deck)
{
    return juce::String::charToString((juce::juce_wchar)('A' + deck - 1));
}

juce::String signedFixed(double value)
{
    return (value >= 0.0 ? "+" : "") + juce::String(value, 2);
}
} // namespace

LineInPanel::LineInPanel(LineInput& lineInput, juce::String windowTitle)
    : input(lineInput), title(std::move(windowTitle))
{
    onButton.setClickingTogglesState(true);
    onButton.setColour(juce::TextButton::buttonOnColourId, theme::good);
    onButton.setTooltip("open the line input");
    onButton.setToggleState(input.isEnabled(), juce::dontSendNotification);
    onButton.onClick = [this]
    {
        const bool on = onButton.getToggleState();
        input.setEnabled(on);
        if (onEnabledChanged)
            onEnabledChanged(on);
    };
    addAndMakeVisible(onButton);

    gain.setSliderStyle(juce::Slider::LinearHorizontal);
    gain.setTextBoxStyle(juce::Slider::TextBoxRight, false, 62, 18);
    gain.setTextBoxIsEditable(true);
    gain.setRange(-24.0, 12.0, 0.1);
    gain.setTextValueSuffix(" dB");
    gain.setColour(juce::Slider::trackColourId, theme::accent);
    gain.setValue(input.gainDb.load(), juce::dontSendNotification);
    gain.onValueChange = [this] { input.gainDb.exchange((float)gain.getValue()); };
    addAndMakeVisible(gain);

    // All four are made once, whatever the deck count, and start hidden; updateCaptureButtons
    // shows those in use.
    for (int deck = 1; deck <= 4; ++deck)
    {
        auto* button = captureButtons.add(new juce::TextButton("Capture to " + deckLetter(deck)));
        button->setTooltip("record what is arriving, then load it onto deck " + deckLetter(deck));
        button->setClickingTogglesState(false);
        button->setColour(juce::TextButton::buttonOnColourId, theme::danger);
        button->onClick = [this, deck]
        {
            if (!captureToDeck)
                return;
            // A button marked Stop makes this same call, so starting or stopping is left to the
            // callback. The text it returns shows while no capture runs.
            captureStatus = captureToDeck(deck);
            updateCaptureButtons();
            repaint();
        };
        addChildComponent(button);
    }

    panels::setUpDestinationToggles(*this, {&masterButton, &boothButton, &streamButton}, input.destinations.load(),
                                    [this] { applyDestinations(); });

    updateCaptureButtons();
    setSize(460, 306);
    startTimerHz(20);
}

LineInPanel::~LineInPanel()
{
    stopTimer();
}

// Asks the callbacks afresh on each call, so a capture begun or ended elsewhere, or a changed deck
// count, shows at the next timer tick.
void LineInPanel::updateCaptureButtons()
{
    int capturing = 0;
    if (isCapturing && isCapturing() && captureDeck)
        capturing = captureDeck();
    if (capturing < 1 || capturing > 4)
        capturing = 0; // no deck of ours: nothing to light
    const int decks = deckCount ? juce::jlimit(2, 4, deckCount()) : 2;
    // The capturing deck's button shows even beyond the deck count, so its Stop can be reached: 2
    // decks and a capture to deck 4 give four buttons.
    const int shown = juce::jmax(capturing, decks);

    for (int i = 0; i < captureButtons.size(); ++i)
    {
        auto& button = *captureButtons[i];
        // With no capture this compares with -1 and matches no button.
        const bool stops = i == capturing - 1;
        button.setVisible(i < shown);
        button.setToggleState(stops, juce::dontSendNotification);
        button.setButtonText((stops ? "Stop -> " : "Capture to ") + deckLetter(i + 1));
    }
    // The timer comes here 20 times a second, so the layout is redone only when the count changes.
    // The count is stored first because resized divides the width by it.
    if (shown != shownCaptureButtons)
    {
        shownCaptureButtons = shown;
        resized();
    }
}

void LineInPanel::applyDestinations()
{
    input.destinations.exchange(panels::destinationMaskOf({&masterButton, &boothButton, &streamButton}));
}

juce::String LineInPanel::capturingText(double seconds)
{
    // The cap keeps the conversion to int in range, and a negative or NaN time gives 0:00. 75.9
    // seconds reads 1:15.
    const int whole = seconds > 0.0 ? (int)std::floor(juce::jmin(seconds, 1.0e9)) : 0;
    return "capturing  " + juce::String(whole / 60) + ":" + juce::String(whole % 60).paddedLeft('0', 2);
}

juce::String LineInPanel::statusText() const
{
    // A running capture hides the last message, which comes back once the capture ends.
    if (isCapturing && isCapturing())
        return capturingText(captureSeconds ? captureSeconds() : 0.0);
    if (captureStatus.isNotEmpty())
        return captureStatus;
    return "tempo is read over the last " + juce::String(tempoWindowSeconds) + " seconds";
}

juce::String LineInPanel::differenceText(float incoming, float deck)
{
    return signedFixed((double)incoming - (double)deck);
}

juce::String LineInPanel::percentText(float incoming, float deck)
{
    // The deck's tempo must not be 0 here or in differenceColour; paintTempo calls both only when
    // the two tempos are above 0. 126 against 120 gives +5.00 %.
    return signedFixed(((double)incoming - (double)deck) * 100.0 / (double)deck) + " %";
}

juce::Colour LineInPanel::differenceColour(float incoming, float deck)
{
    const double percent = std::abs(((double)incoming - (double)deck) * 100.0 / (double)deck);
    // Faster and slower count alike. Against 120, 120.1 is 0.08 % off and good, 126 is 5 % and
    // plain, 130 is 8.3 % and danger.
    return percent > 8.0 ? theme::danger : percent < 0.1 ? theme::good : theme::text;
}

void LineInPanel::timerCallback()
{
    const float peak = input.peak.load();
    shownLevel = panels::followPeak(shownLevel, peak);
    updateCaptureButtons();
    repaint();
}

void LineInPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int contentWidth = juce::jmax(w - 20, 0);

    auto top = juce::Rectangle<int>(10, 5, contentWidth, 22);
    onButton.setBounds(panels::cutRight(top, 100));
    // Tied to paint, which writes "Gain" from 72 to 86 and the tempos from 124 to 170, above the
    // capture row at 178.
    gain.setBounds(10, 86, contentWidth, 26);

    // At least 1, so the division below is defined before a count is known. At 460 wide, two
    // buttons would get 215 each and are held to 130; four get (440 - 30) / 4 = 102.
    const int shown = juce::jmax(shownCaptureButtons, 1);
    const int each = juce::jmax(0, juce::jmin((contentWidth - 10 * (shown - 1)) / shown, 130));
    int x = 10;
    for (auto* button : captureButtons)
    {
        if (!button->isVisible())
            continue;
        button->setBounds(x, 178, each, 26);
        x += each + 10;
    }

    panels::placeDestinationToggles({&masterButton, &boothButton, &streamButton}, w, h);
}

void LineInPanel::paintTempo(juce::Graphics& g, juce::Rectangle<int> area) const
{
    // Each tempo is loaded once, so the figures, the difference and its colour agree within one
    // paint.
    const float incoming = input.detectedBpm.load();
    const float deck = masterBpm ? masterBpm() : 0.0f;

    // r is a copy, so cutting the label band off it leaves the caller's area alone. A tempo of 0
    // or less shows as "--".
    const auto box = [&g](juce::Rectangle<int> r, const char* label, float bpm, juce::Colour colour)
    {
        g.setColour(theme::textDim);
        g.setFont(juce::Font(theme::textHeight(10.0f)));
        g.drawText(label, panels::cutTop(r, 13), juce::Justification::centredLeft, true);
        g.setFont(juce::Font(theme::textHeight(20.0f), juce::Font::bold));
        g.setColour(bpm > 0.0f ? colour : theme::textFaint);
        g.drawText(bpm > 0.0f ? juce::String(bpm, 2) : juce::String("--"), r, juce::Justification::centredLeft, true);
    };
    const int third = area.getWidth() / 3;
    box(panels::cutLeft(area, third), "incoming", incoming, theme::accent);
    // Half of what the first box left, so a width of 440 splits into 146, 147 and 147 for the
    // difference.
    box(panels::cutLeft(area, area.getWidth() / 2), "on the deck", deck, theme::deck1);

    // This return also keeps a zero deck tempo out of the divisions below. With both tempos
    // missing, the listening text wins.
    if (incoming <= 0.0f || deck <= 0.0f)
    {
        g.setColour(theme::textFaint);
        g.setFont(juce::Font(theme::textHeight(10.0f)));
        g.drawText(incoming > 0.0f ? "no tempo on the deck yet" : "listening for a tempo...", area,
                   juce::Justification::centredLeft, true);
        return;
    }
    g.setColour(theme::textDim);
    g.setFont(juce::Font(theme::textHeight(10.0f)));
    g.drawText("difference", panels::cutTop(area, 13), juce::Justification::centredLeft, true);
    g.setColour(differenceColour(incoming, deck));
    g.setFont(juce::Font(theme::textHeight(20.0f), juce::Font::bold));
    g.drawText(differenceText(incoming, deck), panels::cutTop(area, 24), juce::Justification::centredLeft, true);
    g.setColour(theme::textDim);
    g.setFont(juce::Font(theme::textHeight(10.0f)));
    g.drawText(percentText(incoming, deck), area, juce::Justification::centredLeft, true);
}

void LineInPanel::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int contentWidth = juce::jmax(w - 20, 0);
    g.fillAll(theme::background);

    g.setColour(theme::text);
    g.setFont(juce::Font(theme::textHeight(13.0f), juce::Font::bold));
    g.drawText(title, 10, 8, juce::jmax(contentWidth - 100, 0), 16, juce::Justification::centredLeft, true);

    // The larger of the live peak and the followed level, so a peak newer than the last tick shows
    // in full.
    const double dB = panels::levelDecibels(juce::jmax(input.peak.load(), shownLevel));
    const juce::Rectangle<int> meter(10, 30, juce::jmax(contentWidth - 120, 0), 18);
    g.setColour(theme::panel);
    g.fillRect(meter);
    g.setColour(dB > -1.0 ? theme::danger : theme::good);
    // The bar spans -60 to 0 dB: -30 dB fills half, and levels outside are held to empty or full.
    g.fillRect(meter.toFloat().withWidth((float)meter.getWidth() * (float)juce::jlimit(0.0, 1.0, (dB + 60.0) / 60.0)));
    g.setColour(theme::textDim);
    g.setFont(juce::Font(theme::textHeight(10.0f)));
    g.drawText(dB <= -99.0 ? juce::String("silent") : juce::String(dB, 1) + " dB", 10, 48, contentWidth, 14,
               juce::Justification::centredLeft, true);

    g.setFont(juce::Font(theme::textHeight(11.0f)));
    g.drawText("Gain", 10, 72, contentWidth, 14, juce::Justification::centredLeft, true);

    paintTempo(g, {10, 124, contentWidth, 46});

    const bool capturing = isCapturing && isCapturing();
    g.setColour(capturing ? theme::danger : theme::textDim);
    g.setFont(juce::Font(theme::textHeight(10.0f)));
    g.drawText(statusText(), 10, h - 52, contentWidth, 18, juce::Justification::centredLeft, true);
}
} // namespace zorvan
