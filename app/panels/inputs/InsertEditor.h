#pragma once

#include "engine/mixer/InsertRack.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace zorvan
{
// The settings of one insert slot of a microphone's rack: one labelled slider per
// parameter and, for the Delay, SYNC (time the delay in beats of the master deck) with
// four beat lengths. Every change goes straight into the slot's atomics, which the audio
// thread reads on its next block; switching the slot on and off is the microphone
// panel's. A Delay editor repaints at 12 Hz, so its status follows the master's tempo.
//
// Message thread only.
class InsertEditor : public juce::Component, private juce::Timer
{
public:
    struct Row
    {
        juce::Slider slider;
        juce::String label;
    };

    InsertEditor(InsertRack& rack, int slot);
    ~InsertEditor() override;

    void addRow(const juce::String& label, const juce::String& unit, double min, double max, double step,
                double initial, std::function<void(double)> onChange);
    void buildFilter();
    void buildFlanger();
    void buildDelay();
    void buildReverb();

    // Lights the beat button of the stored length and greys what beat mode does not use.
    void refreshDelayButtons();
    // A beat length: stores it and switches SYNC on.
    void applyDelayBeats(float beats);

    // The header's right-hand text: the Filter's direction, the Delay's time as heard.
    juce::String statusText() const;

    void timerCallback() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    InsertRack& rack;
    InsertRack::Slot& slotSettings;
    const int slotIndex;
    const InsertRack::Type effectType;
    std::vector<std::unique_ptr<Row>> rows;
    juce::TextButton syncButton{"SYNC"};
    std::array<juce::TextButton, 4> beatButtons;

    static constexpr float beatLengths[4] = {0.125f, 0.25f, 0.5f, 1.0f};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(InsertEditor)
};
} // namespace zorvan
