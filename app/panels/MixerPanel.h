#pragma once

#include "app/panels/PeakMeterPair.h"

#include <array>
#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvan
{
class MixerGraph;

// The mixer screen. So far it holds the level meters that the render callback feeds and
// the rest of the screens read: one peak pair per channel strip and one for the master,
// taken by the panel's 24 Hz timer and shown with a decay of 0.82 per tick.
//
// Threading: the meters' `raise` on the audio thread; everything else on the message
// thread.
class MixerPanel : public juce::Component, private juce::Timer
{
public:
    struct Readout
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    static constexpr float decayPerTick = 0.82f;
    static constexpr int timerHz = 24;

    // The mixer must outlive the panel. Message thread.
    explicit MixerPanel(MixerGraph& mixer);
    ~MixerPanel() override;

    // Audio thread (raise) and message thread (take): strip 0 to 3 for decks 1 to 4.
    PeakMeterPair& stripMeter(int strip) { return stripMeters[(size_t)juce::jlimit(0, 3, strip)]; }
    PeakMeterPair& masterMeter() { return masterPeaks; }

    // Message thread: the shown, decayed values.
    Readout stripReadout(int strip) const { return stripReadouts[(size_t)juce::jlimit(0, 3, strip)]; }
    Readout masterReadout() const { return masterShown; }

    // Message thread: one tick of the meters; the timer calls it 24 times a second.
    void updateMeters();

    void paint(juce::Graphics&) override;

private:
    void timerCallback() override { updateMeters(); }

    MixerGraph& mixer;
    std::array<PeakMeterPair, 4> stripMeters;
    PeakMeterPair masterPeaks;
    std::array<Readout, 4> stripReadouts;
    Readout masterShown;
};
} // namespace zorvan
