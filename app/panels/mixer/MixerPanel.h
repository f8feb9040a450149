#pragma once

#include "app/panels/mixer/FaderScale.h"
#include "app/panels/mixer/PeakMeterPair.h"
#include "app/theme/NoLockSlider.h"

#include <array>
#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvan
{
class MixerGraph;

// The on-screen mixer: one channel strip per deck (trim, three-band EQ, channel fader
// with its scale, headphone cue and a stereo meter), a centre column with the master,
// headphone, cue/mix and booth knobs, and the crossfader with the master limiter's
// readout above it. Two layouts: channels 1 and 2, or all four. Every control writes
// straight into the mixer graph's setters.
//
// Controller, keyboard and on-screen-controller actions (the mixer vocabulary without
// "mixer.") reach the same sliders: a value 0..1 goes through the slider's own
// proportion mapping, so an EQ knob's 0.5 is 0 dB; their state reads back the same way.
//
// A 24 Hz timer decays the meters (0.82 a tick), eases the limiter readout back and
// steps a timed crossfader slide (auto mix).
//
// Threading: the render callback raises the pending peak pairs on the audio thread
// (`stripMeter`, `masterMeter`); everything else on the message thread, where the timer
// takes the pairs with an exchange.
class MixerPanel : public juce::Component, private juce::Timer
{
public:
    // A decayed left and right peak, as the meters show it.
    struct Readout
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    struct ChannelStrip
    {
        theme::NoLockSlider trimKnob, highKnob, midKnob, lowKnob, fader;
        juce::Label nameLabel, trimLabel, highLabel, midLabel, lowLabel, volumeLabel;
        FaderScale scale;
        juce::TextButton cueButton{"CUE"};
        PeakMeterPair pending; // raised by the render callback
        Readout level;         // what the strip meter (and the owner's deck meters) show
        juce::Rectangle<int> meterBounds;
    };

    static constexpr float decayPerTick = 0.82f;
    static constexpr int timerHz = 24;
    static constexpr float nudgeStep = 0.08f;         // of the crossfader's range, per step
    static constexpr double slideActionSeconds = 0.9; // "crossfader.slide"

    // The mixer must outlive the panel. Message thread.
    explicit MixerPanel(MixerGraph& graph);
    ~MixerPanel() override;

    // Audio thread (raise) and message thread (take): strip 0 to 3 for decks 1 to 4.
    PeakMeterPair& stripMeter(int strip) { return strips[(size_t)juce::jlimit(0, 3, strip)].pending; }
    PeakMeterPair& masterMeter() { return masterPending; }

    // Message thread: the shown, decayed values.
    Readout stripReadout(int strip) const { return strips[(size_t)juce::jlimit(0, 3, strip)].level; }
    Readout masterReadout() const { return masterLevel; }

    // The mixer vocabulary without "mixer.": "crossfader", "crossfader.nudge",
    // "crossfader.slide", "master", "headphones", "headphones.mix", "booth", and "deck"
    // N "." followed by "volume", "trim", "eq.high", "eq.mid", "eq.low", "cue" or
    // "cue.set". False for anything else (the owner reports it).
    bool applyAction(const juce::String& name, float value);
    // 0..1: a slider's proportion of its travel, 1 while a CUE button is on; 0 for any
    // other name. (Not const: JUCE asks a slider for its proportion through a
    // non-const call.)
    float controlState(const juce::String& name);

    // Moves the crossfader to target (0..1) over the given time, one step a tick; a
    // nudge stops it. Used by auto mix.
    void slideCrossfaderTo(double target, double seconds);
    bool isSliding() const { return slideTarget >= 0.0; }
    // One step of a running slide (the tick's third step).
    void advanceCrossfadeSlide();

    // Shows strips 3 and 4 (true) or only 1 and 2; the hidden strips keep working.
    void setFourChannels(bool four);
    bool hasFourChannels() const { return fourChannels; }

    // Puts the palette's current colours on the controls after a UI mode change.
    void refreshColours();

    // The deck (0 to 3) a strip (0 to 3) stands for.
    static int deckFor(int strip) { return juce::jlimit(0, 3, strip); }

    // The 24 Hz tick: meters, limiter readout, slide, repaint.
    void timerCallback() override;

    float getLimitReadoutDb() const { return limitReadoutDb; }
    const juce::Label& getLimitLabel() const { return limitLabel; }
    juce::Slider& getCrossfader() { return crossfader; }
    juce::Slider& getStripFader(int strip) { return strips[(size_t)juce::jlimit(0, 3, strip)].fader; }
    const ChannelStrip& getStrip(int strip) const { return strips[(size_t)juce::jlimit(0, 3, strip)]; }

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    void setupStrip(ChannelStrip& strip, int deck);
    void setupCentreKnob(juce::Slider& knob, juce::Label& label, const juce::String& text, const juce::String& tooltip,
                         float initial, std::function<void(float)> write);
    void layoutStrip(ChannelStrip& strip, int stripIndex, juce::Rectangle<int> area);
    void layoutCentre(juce::Rectangle<int> column);
    static int stripIndexFor(const juce::String& name);
    // The strip's slider that a control name moves; null for any other name.
    static theme::NoLockSlider ChannelStrip::*sliderFor(const juce::String& control);
    // The centre knob or crossfader that a global name moves; null for any other name.
    juce::Slider* globalSliderFor(const juce::String& name);
    void showStrip(ChannelStrip& strip, bool shown);
    static std::array<juce::Component*, 13> childrenOf(ChannelStrip& strip);
    void updateLimitReadout();

    double slideTarget = -1.0;
    double slideStep = 0.0;
    MixerGraph& graph;
    std::array<ChannelStrip, 4> strips;
    bool fourChannels = false;
    theme::NoLockSlider masterKnob, crossfader, boothKnob;
    juce::Label boothLabel;
    theme::NoLockSlider phonesKnob, cueMixKnob;
    juce::Label phonesLabel, cueMixLabel, masterLabel;
    juce::Label limitLabel;
    juce::Label sideALabel, sideBLabel;
    PeakMeterPair masterPending;
    Readout masterLevel;
    float limitReadoutDb = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MixerPanel)
};
} // namespace zorvan
