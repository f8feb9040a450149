#pragma once

#include "app/panels/PanelFileChooser.h"
#include "app/panels/sampler/SampleSource.h"
#include "app/theme/FiniteSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace zorvan
{
class Sampler;

// The eight-pad sampler screen over slots 0 to 7: play and stop pads, record a source
// onto a pad (REC, then a pad), save a fresh take, put a file on a pad, stop every pad,
// and set the sampler's level and the feeds it goes to. The panel holds no audio: each
// action is a call on the sampler or a store into one of its atomics, and a 20 Hz timer
// mirrors the sampler's state. Destroying the panel stops neither playback nor a take.
//
// Message thread only.
class SamplerPanel : public juce::Component, private juce::Timer
{
public:
    // A popup-menu click on the panel or a pad (the view opens the sample list).
    std::function<void()> onRightClick;
    // The source a recording listens to, after the user changes it.
    std::function<void(SampleSource)> onSourceChanged;

    explicit SamplerPanel(Sampler& sampler);
    ~SamplerPanel() override;

    // Pad 0..7: records onto it when armed, asks for a sound when empty, stops it when
    // it loops, else plays it from the start.
    void hit(int pad);
    // REC: arm, cancel, or stop the running take and offer to save it.
    void toggleRecording();
    // Offers to save the pad's take as a WAV file.
    void saveRecording(int pad);
    // Asks for a sound file for the pad.
    void chooseFor(int pad);
    // The first of pads 1 to 7 without a sample, else pad 8.
    int nextEmptySlot() const;
    // Stores the Master / Booth / Stream toggles into the sampler's destinations.
    void applyDestinations();

    bool isArmed() const { return armed; }
    const juce::String& statusText() const { return status; }

    // The source of a combo item id; ids outside 1..7 are clamped.
    static SampleSource sourceForComboId(int id);

    PanelFileChooser chooser;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;

private:
    void timerCallback() override;
    void padStateChanged(int pad);
    void setStatus(const juce::String& text);

    Sampler& sampler;
    std::array<juce::TextButton, 8> pads;
    std::array<bool, 8> padWasDown{};
    bool armed = false;
    juce::TextButton recButton{"REC"};
    juce::ComboBox sourceBox;
    juce::TextButton loadButton{"LOAD"};
    juce::TextButton loopButton{"LOOP"};
    juce::TextButton stopButton{"STOP"};
    theme::FiniteSlider level;
    juce::TextButton masterToggle{"Master"};
    juce::TextButton boothToggle{"Booth"};
    juce::TextButton streamToggle{"Stream"};
    juce::String status;

    juce::Rectangle<int> titleBand, statusBand;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SamplerPanel)
};
} // namespace zorvan
