#pragma once

#include "app/panels/PeakMeterPair.h"
#include "app/theme/NoLockSlider.h"

#include <array>
#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvan
{
class MixerGraph;

// The mixer screen. So far it holds, per deck, a channel strip (trim, three-band EQ,
// channel fader, headphone cue, stereo meter) and the crossfader, all writing straight
// into the mixer graph's setters; the level meters that the render callback feeds and
// the rest of the screens read: one peak pair per channel strip and one for the
// master, taken by the panel's 24 Hz timer and shown with a decay of 0.82 per tick.
// The centre column (master, booth, headphone and cue/mix knobs) and the limiter
// readout are not there yet.
//
// Controller actions reach the same sliders: a value 0..1 goes through the slider's own
// proportion mapping, so an EQ knob's 0.5 is 0 dB.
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

    // The mixer vocabulary without "mixer.": "crossfader", and "deck" N "." followed by
    // "volume", "trim", "eq.high", "eq.mid", "eq.low", "cue" or "cue.set". False for
    // anything else (the owner reports it).
    bool applyAction(const juce::String& name, float value);
    // 0..1: a slider's proportion of its travel, 1 while a CUE button is on; 0 for any
    // other name. (Not const: JUCE asks a slider for its proportion through a
    // non-const call.)
    float controlState(const juce::String& name);

    // Shows strips 3 and 4 (true) or only 1 and 2; the hidden strips keep working.
    void setFourChannels(bool four);
    bool hasFourChannels() const { return fourChannels; }

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    struct ChannelStrip
    {
        theme::NoLockSlider trimKnob, highKnob, midKnob, lowKnob, fader;
        juce::Label nameLabel, trimLabel, highLabel, midLabel, lowLabel, volumeLabel;
        juce::TextButton cueButton{"CUE"};
        juce::Rectangle<int> meterBounds;
    };

    void timerCallback() override { updateMeters(); }
    void setupStrip(ChannelStrip& strip, int deck);
    void layoutStrip(ChannelStrip& strip, int stripIndex, juce::Rectangle<int> area);
    static int stripIndexFor(const juce::String& name);
    // The strip's slider that a control name moves; null for any other name.
    static theme::NoLockSlider ChannelStrip::*sliderFor(const juce::String& control);
    void showStrip(ChannelStrip& strip, bool shown);
    static std::array<juce::Component*, 12> childrenOf(ChannelStrip& strip);

    MixerGraph& mixer;
    std::array<ChannelStrip, 4> strips;
    bool fourChannels = false;
    theme::NoLockSlider crossfader;
    juce::Label sideALabel, sideBLabel;
    std::array<PeakMeterPair, 4> stripMeters;
    PeakMeterPair masterPeaks;
    std::array<Readout, 4> stripReadouts;
    Readout masterShown;
};
} // namespace zorvan
