#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// How an on-screen control that acts through action ids follows the state it reads back
// for the same id. The read-back is set without notification, so it never echoes back
// as an action; a control under the mouse is left to the hand that holds it, and small
// differences are ignored so that a value rounded on its way through the engine does not
// make the control creep. Message thread only.
namespace zorvan::panels
{
// Differences up to this are the engine's rounding, not a move.
constexpr double readbackTolerance = 0.0005;

// Moves the slider to a read-back value unless the mouse holds it, the value is no
// number or it lies within the tolerance. The slider clamps to its own range. True when
// the slider was set.
inline bool followReadback(juce::Slider& slider, double value)
{
    if (slider.isMouseButtonDown() || !std::isfinite(value))
        return false;
    if (std::abs(value - slider.getValue()) <= readbackTolerance)
        return false;
    slider.setValue(value, juce::dontSendNotification);
    return true;
}

// Whether a read-back lights a button: above one half; a value that is no number is off.
inline bool isLit(float value)
{
    return std::isfinite(value) && value > 0.5f;
}

inline void lightFromReadback(juce::Button& button, float value)
{
    button.setToggleState(isLit(value), juce::dontSendNotification);
}
} // namespace zorvan::panels
