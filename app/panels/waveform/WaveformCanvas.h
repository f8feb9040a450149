#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvan
{
// Where a waveform display draws its content. The content has its time axis along x;
// an upright display shows it as it is, a vertical one turned a quarter, with the
// content's top edge along the component's right edge: content point (u, v) lies at
// component point (width - v, u), so content pixel (x, y) is component pixel
// (width - 1 - y, x).
//
// A quarter turn maps an axis-aligned rectangle onto an axis-aligned rectangle, so the
// fills, which are nearly all of the drawing, go straight to the screen at the cost of
// upright ones: a fill drawn through a rotation would become a path of its own. Text,
// rounded shapes and images are turned (images by a copy the caller keeps turned).
//
// Threading: message thread, inside a paint.
class WaveformCanvas
{
public:
    WaveformCanvas(juce::Graphics& graphics, bool turned, int componentWidth);

    bool isTurned() const { return turned; }

    void setColour(juce::Colour colour) { g.setColour(colour); }
    void setFont(const juce::Font& font) { g.setFont(font); }

    void fillRect(juce::Rectangle<float> area) const;
    // An outline of that thickness inside the area.
    void drawRect(juce::Rectangle<float> area, float thickness) const;
    void fillRoundedRectangle(juce::Rectangle<float> area, float cornerSize) const;
    void drawText(const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
                  bool useEllipses) const;
    // The image at content pixel (x, y); when turned, `turnedImage` is drawn in its place,
    // which must be `image` turned with `turn`.
    void drawImageAt(const juce::Image& image, const juce::Image& turnedImage, int x, int y) const;

    // A content rectangle as it lies on the component.
    juce::Rectangle<float> toComponent(juce::Rectangle<float> area) const;
    // The image turned a quarter the way the canvas turns its content.
    static juce::Image turn(const juce::Image& image);

private:
    juce::Graphics& g;
    const bool turned;
    const float width;
};
} // namespace zorvan
