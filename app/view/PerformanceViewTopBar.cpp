/*
 * Builds and paints the tools of the top bar: microphone label, knob and meter, the gear and the
 * question mark. The knob works in linear gain from 0 to 1 while the channel stores decibels, and
 * micKnobValueFor and micGainFor convert between the two. Turning the knob writes to the first
 * microphone, and followMicGain brings changes made elsewhere back to the knob.
 */
#include "app/theme/Theme.h"
#include "app/view/PerformanceView.h"
#include "engine/mixer/MicChannel.h"

#include <cmath>

namespace zorvan
{
namespace
{
// The gear and the question mark fill the largest square that fits 2 pixels inside the
// button.
juce::Rectangle<float> iconSquare(const juce::Rectangle<int>& bounds)
{
    // A button of 40 by 24 leaves 36 by 20, so the square is 20 wide and starts at x 10 and y 2,
    // centred along the longer side.
    const int a = juce::jmax(bounds.getWidth() - 4, 0);
    const int b = juce::jmax(bounds.getHeight() - 4, 0);
    const int s = juce::jmin(a, b);
    return juce::Rectangle<int>(bounds.getX() + 2 + (a - s) / 2, bounds.getY() + 2 + (b - s) / 2, s, s).toFloat();
}

juce::Colour iconColour(bool highlighted, bool down)
{
    // Pressed wins over highlighted.
    if (down)
        return theme::accent;
    return highlighted ? theme::text : theme::textDim;
}
} // namespace

void PerformanceView::GearButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto square = iconSquare(getLocalBounds());
    const float s = square.getWidth();
    const float r = s / 2.0f;
    const auto m = square.getCentre();

    // Teeth and body are filled one by one: overlapping sub-paths of opposite winding
    // would cancel where they meet.
    g.setColour(iconColour(highlighted, down));
    for (int k = 0; k < 8; ++k)
    {
        // Each tooth is made at the top, from the rim to half the radius, and then turned about
        // the centre in steps of 45 degrees.
        juce::Path tooth;
        tooth.addRectangle(m.x - 0.16f * r, m.y - r, 0.32f * r, 0.5f * r);
        tooth.applyTransform(
            juce::AffineTransform::rotation((float)k * juce::MathConstants<float>::pi / 4.0f, m.x, m.y));
        g.fillPath(tooth);
    }
    // The body has a radius of 0.72 r, so the teeth stick out by 0.28 r and their inner ends
    // disappear beneath it.
    g.fillEllipse(square.reduced(0.28f * r));

    // The hole is painted in the background colour, not cut out. With a square of 20, r is 10 and
    // the hole is 6.8 wide, starting 6.6 in from the edge.
    const float hole = juce::jmax(s - 1.32f * r, 0.0f);
    g.setColour(theme::background);
    g.fillEllipse(square.getX() + 0.66f * r, square.getY() + 0.66f * r, hole, hole);
}

void PerformanceView::HelpButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto square = iconSquare(getLocalBounds());
    const float s = square.getWidth();
    g.setColour(iconColour(highlighted, down));
    const float diameter = juce::jmax(s - 2.0f, 0.0f);
    g.drawEllipse(square.getX() + 1.0f, square.getY() + 1.0f, diameter, diameter, juce::jmax(0.09f * s, 1.5f));
    // The font follows the size of the square but does not go below 11, so the mark stays legible
    // on a small button.
    g.setFont(juce::Font(juce::jmax(0.62f * s * theme::fontScale, 11.0f), juce::Font::bold));
    g.drawText("?", square.translated(0.0f, -0.5f), juce::Justification::centred, false);
}

double PerformanceView::micKnobValueFor(float gainDb)
{
    // Written as a negation so that a gain that is not a number also gives 0. Above the limit, 0
    // dB gives 1 and -20 dB gives 0.1.
    if (!(gainDb > -100.0f))
        return 0.0;
    return std::pow(10.0, 0.05 * (double)gainDb);
}

float PerformanceView::micGainFor(double knobValue)
{
    // The lower bound on the knob value avoids the logarithm of zero: a knob at 0 gives -80 dB.
    return (float)juce::jmax(20.0 * std::log10(juce::jmax(knobValue, 0.0001)), -100.0);
}

// The microphone group, the gear and the question mark of the top bar.
void PerformanceView::buildTopBarTools()
{
    micLabel.setText("MIC", juce::dontSendNotification);
    micLabel.setFont(juce::Font(theme::textHeight(9.0f), juce::Font::bold));
    micLabel.setColour(juce::Label::textColourId, theme::textDim);
    micLabel.setJustificationType(juce::Justification::centredRight);
    micLabel.setBorderSize({});
    micLabel.setInterceptsMouseClicks(true, false);
    micLabel.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    micLabel.setTooltip("microphone settings");
    // Clicks on the label reach the view as its mouse listener, since the label has no click
    // callback of its own; the meter below is set up the same way.
    micLabel.addMouseListener(this, false);
    addAndMakeVisible(micLabel);

    micKnob.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    micKnob.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    micKnob.setRange(0.0, 1.0, 0.001);
    micKnob.setColour(juce::Slider::rotarySliderFillColourId, theme::good);
    micKnob.setColour(juce::Slider::thumbColourId, theme::good);
    micKnob.setTooltip("microphone level");
    micKnob.onValueChange = [this]
    {
        // The channel is looked up at each turn of the knob, and without one the turn has no
        // effect on any gain.
        if (auto* mic = micChannels[0])
            mic->gainDb.store(micGainFor(micKnob.getValue()));
    };
    addAndMakeVisible(micKnob);

    micMeter.colour = theme::good;
    micMeter.setInterceptsMouseClicks(true, false);
    micMeter.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    micMeter.addMouseListener(this, false);
    // Both sides show the loudest peak among the microphones present, or 0 when there are none.
    micMeter.getLevels = [this](float& left, float& right)
    {
        float level = 0.0f;
        for (auto* mic : micChannels)
            if (mic != nullptr)
                level = juce::jmax(level, mic->peak.load());
        left = right = level;
    };
    addAndMakeVisible(micMeter);

    gearButton.setTooltip("settings");
    gearButton.onClick = [this] { showSettingsPanel(); };
    addAndMakeVisible(gearButton);
    helpButton.setTooltip("help");
    helpButton.onClick = [this] { showHelpMenu(); };
    addAndMakeVisible(helpButton);
}

// The knob follows microphone 1's gain, unless the DJ is turning it.
void PerformanceView::followMicGain()
{
    auto* mic = micChannels[0];
    if (mic == nullptr || micKnob.isMouseButtonDown())
        return;
    const double value = micKnobValueFor(mic->gainDb.load());
    // The tolerance equals one knob step, so rounding does not keep moving the knob. A gain of +6
    // dB gives about 2 and shows as 1; without a notification, that clamped value is not written
    // back over the channel's real gain.
    if (std::abs(value - micKnob.getValue()) > 0.001)
        micKnob.setValue(juce::jmin(value, 1.0), juce::dontSendNotification);
}
} // namespace zorvan
