#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvan::theme
{
// The application's look-and-feel: the palette mapped onto JUCE's colour ids, and
// linear faders and rotary knobs drawn in the application's own style. A slider's
// "faderDetent" property (0..1) marks a detent the fader shows, such as the centre of
// the crossfader. Button text that is too wide for its button is drawn smaller, down to
// a readable minimum, before it is shortened; a file list's size and date columns are in
// the secondary text colour; a message box draws its icon whole, in the column its
// layout keeps free left of the text. Message thread only.
class ZorvanLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ZorvanLookAndFeel();
    ~ZorvanLookAndFeel() override;

    // Re-reads the palette into JUCE's colour ids; call again after the palette changes.
    void applyPalette();

    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

    // JUCE insets a linear slider's track by the thumb's radius at each end; on a fader
    // shorter than two thumbs (the pitch fader of a compact deck) that leaves a track of
    // no length, so a press anywhere throws the value to an end, and one at the track's
    // start makes it no number at all. The radius stays within a quarter of the length,
    // so every fader keeps half of it to travel.
    int getSliderThumbRadius(juce::Slider&) override;

    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;

    void drawFileBrowserRow(juce::Graphics&, int width, int height, const juce::File&, const juce::String& filename,
                            juce::Image* icon, const juce::String& fileSizeDescription,
                            const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                            int itemIndex, juce::DirectoryContentsDisplayComponent&) override;

    // JUCE's own box draws its icon oversized from outside the top-left corner, so the
    // box clips it and the title sits over it.
    void drawAlertBox(juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                      juce::TextLayout&) override;
};
} // namespace zorvan::theme
