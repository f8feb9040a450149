#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvan::theme
{
// A slider that never hides or locks the pointer while it is dragged: JUCE turns on
// unbounded mouse movement for rotary and fine drags, which leaves a DJ's pointer
// invisible over a knob. Message thread only.
class NoLockSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    void mouseDown(const juce::MouseEvent& event) override
    {
        juce::Slider::mouseDown(event);
        event.source.enableUnboundedMouseMovement(false, false);
    }
};
} // namespace zorvan::theme
