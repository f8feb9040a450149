#pragma once

#include "app/theme/FiniteSlider.h"

namespace zorvan::theme
{
// A slider that never hides or locks the pointer while it is dragged: JUCE turns on
// unbounded mouse movement for rotary and fine drags, which leaves a DJ's pointer
// invisible over a knob. Its value is always a number (see FiniteSlider). Message
// thread only.
class NoLockSlider : public FiniteSlider
{
public:
    using FiniteSlider::FiniteSlider;

    void mouseDown(const juce::MouseEvent& event) override
    {
        juce::Slider::mouseDown(event);
        event.source.enableUnboundedMouseMovement(false, false);
    }
};
} // namespace zorvan::theme
