#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvan::theme
{
// The application's look-and-feel: the palette mapped onto JUCE's colour ids, and
// linear faders and rotary knobs drawn in the application's own style. A slider's
// "faderDetent" property (0..1) marks a detent the fader shows, such as the centre of
// the crossfader. Message thread only.
class ZorvanLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ZorvanLookAndFeel();
    ~ZorvanLookAndFeel() override;

    // Re-reads the palette into JUCE's colour ids; call again after the palette changes.
    void applyPalette();

    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                          juce::Slider&) override;

    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};
} // namespace zorvan::theme
