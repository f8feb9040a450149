#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvan
{
// The 0-to-10 scale beside a channel fader: eleven ticks, the even ones (or all of them
// when they stand 9 px apart or more) longer and numbered. Ticks sit at the right edge,
// or at the left edge with `ticksOnLeft` (a scale to the right of its fader). Ignores the
// mouse. Message thread only.
class FaderScale : public juce::Component
{
public:
    FaderScale() { setInterceptsMouseClicks(false, false); }

    bool ticksOnLeft = false;

    void paint(juce::Graphics&) override;
};
} // namespace zorvan
