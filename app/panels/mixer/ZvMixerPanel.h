#pragma once

#include "app/theme/NoLockSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace zorvan
{
// The mixer of the four-deck "ZV" layout: two or four channel strips (trim, high, mid,
// low and filter knobs, a CUE button, a channel fader and a level meter) around a master
// column (master, phones, cue/mix and booth knobs), with the crossfader along the
// bottom. With four channels the strips read, from left to right, 3, 1, master, 2, 4.
//
// Like the layout's decks it acts only through action ids (`Act`) and follows what
// `Read` gives back for the same ids, so it stays in step with the main mixer, the
// controllers and the keyboard; the meters come from `Levels`. The knob labels, the
// meters and the crossfader's "A" and "B" are painted by the panel itself.
//
// Threading: message thread only. A 20 Hz timer reads the controls back and repaints a
// channel's meter only when its level has moved by more than `meterStep`.
class ZvMixerPanel : public juce::Component, public juce::Timer
{
public:
    using Act = std::function<void(const juce::String& id, float value)>;
    using Read = std::function<float(const juce::String& id)>;
    // Deck 1 to 4; left and right arrive preset to 0.
    using Levels = std::function<void(int deck, float& left, float& right)>;

    static constexpr int timerHz = 20;
    static constexpr float meterStep = 0.06f;
    static constexpr int knobsPerChannel = 5; // trim, high, mid, low, filter
    static constexpr int masterKnobCount = 4; // master, phones, cue/mix, booth
    static constexpr int meterSegments = 15;

    // Any callback may be empty.
    ZvMixerPanel(Act act, Read read, Levels levels);
    ~ZvMixerPanel() override;

    // Shows channels 3 and 4 (true) or only 1 and 2, and lays the panel out again.
    void setFourChannels(bool four);
    bool hasFourChannels() const { return fourChannels; }

    // Channel 1 to 4 (others are clamped); knob index in the order trim, high, mid, low,
    // filter; master knob index in the order master, phones, cue/mix, booth.
    juce::Slider& knob(int channel, int index);
    juce::Slider& fader(int channel);
    juce::TextButton& cueButton(int channel);
    juce::Slider& masterKnob(int index);
    juce::Slider& crossfader() { return crossfaderSlider; }
    juce::String knobId(int channel, int index) const;

    // As laid out (empty until then, and for a hidden channel's meter).
    juce::Rectangle<int> meterArea(int channel) const;
    juce::Rectangle<int> knobLabelArea(int channel, int index) const;
    juce::Rectangle<int> masterLabelArea(int index) const;
    float shownLevel(int channel) const;

    // Whether a meter segment (1 to 15) is lit at a shown level.
    static bool isSegmentLit(float level, int segment);

    void paint(juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    void addKnob(juce::Slider& knob, const juce::String& id, float defaultValue, juce::Colour colour,
                 const juce::String& tooltip);
    void send(const juce::String& id, float value) const;
    int shownChannels() const { return fourChannels ? 4 : 2; }
    void readBack();
    void followLevels();
    void paintMeter(juce::Graphics&, juce::Rectangle<int> area, float level) const;

    // Per channel 1 to 4 (index 0 to 3).
    std::array<std::array<theme::NoLockSlider, knobsPerChannel>, 4> channelKnobs;
    std::array<theme::NoLockSlider, 4> faders;
    std::array<juce::TextButton, 4> cueButtons;
    std::array<theme::NoLockSlider, masterKnobCount> masterKnobs;
    theme::NoLockSlider crossfaderSlider;

    std::array<juce::String, 4 * knobsPerChannel> channelIds;
    std::array<juce::String, masterKnobCount> masterIds;

    std::array<juce::Rectangle<int>, 4 * knobsPerChannel> channelLabels;
    std::array<juce::Rectangle<int>, masterKnobCount> masterLabels;
    std::array<juce::Rectangle<int>, 4> meters;

    const Act actCallback;
    const Read readCallback;
    const Levels levelsCallback;

    std::array<float, 4> shownLevels{};
    bool fourChannels = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZvMixerPanel)
};
} // namespace zorvan
