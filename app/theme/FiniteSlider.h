#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvan::theme
{
// A slider whose value is always a number. JUCE's slider takes a value that is no number
// (NaN) as it comes, and such a value is never equal to itself: every change the slider
// announces through its value object sets the value again, which announces again, an
// endless stream of posted messages that keeps the message loop from ever coming back to
// the window system's events or a quit signal. This slider's value object refuses a value
// that is no number and keeps the last one that was; a press, a drag, a typed text or a
// caller's setValue all pass through it. Infinities are clamped to the range's ends by
// the slider itself, as any value outside the range. Message thread only.
class FiniteSlider : public juce::Slider
{
public:
    FiniteSlider();
    FiniteSlider(SliderStyle style, TextEntryBoxPosition textBoxPosition);
    explicit FiniteSlider(const juce::String& componentName);

private:
    void keepValuesFinite();
};
} // namespace zorvan::theme
