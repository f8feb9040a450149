#pragma once

#include "app/theme/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zorvan
{
// A small stereo peak meter: two ladders of 24 segments from -48 dB up to +6 dB, green,
// amber from -9 dB and red from 0 dB. It knows nothing of the engine: at every paint
// (30 a second) it asks its owner for the two linear levels through `getLevels`; any
// ballistics belong to whoever fills the hook. Orientation 0 stands the ladders side
// by side, any other value lays them one above the other.
//
// Threading: message thread only; the hook is called from paint.
class LevelMeter : public juce::Component, private juce::Timer
{
public:
    static constexpr int timerHz = 30;
    static constexpr int segments = 24;

    explicit LevelMeter(int orientationToUse) : orientation(orientationToUse)
    {
        setInterceptsMouseClicks(false, false);
        startTimerHz(timerHz);
    }
    ~LevelMeter() override { stopTimer(); }

    // Fills the left and right levels (0 silence, 1 full scale); may stay empty.
    std::function<void(float& left, float& right)> getLevels;
    int orientation = 0;
    juce::Colour colour = theme::accent; // the outline

    void paint(juce::Graphics&) override;

    // How many segments a level lights (the ladder's rule, for tests and owners).
    static int litSegments(float level);

private:
    void timerCallback() override { repaint(); }
    void paintLadder(juce::Graphics&, juce::Rectangle<float> rect, float level) const;
};
} // namespace zorvan
