#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace zorvan
{
class MicChannel;

// The editor of one microphone channel: on and off, talk-over, input gain, three-band
// EQ, the ducking detector (how far the music goes down, the level that opens the
// microphone, how fast the music goes down and comes back), its four inserts and the
// buses it is sent to. Every control writes straight into the channel's atomics; a
// 20 Hz timer follows the meter, the ducking state and the insert switches. Only the on
// state outlives the panel, through onEnabledChanged. Each insert opens its editor in a
// side window of its own, at most one per slot; the panel closes them when it goes.
//
// Message thread only.
class MicPanel : public juce::Component, private juce::Timer
{
public:
    struct Labelled
    {
        juce::Slider slider;
        juce::String label; // drawn above the slider
        juce::String unit;  // the slider's value suffix
    };

    struct InsertRow
    {
        juce::TextButton onButton;
        juce::TextButton editButton;
    };

    // The new on state, after the user switched the microphone.
    std::function<void(bool)> onEnabledChanged;

    MicPanel(MicChannel& channel, juce::String title);
    ~MicPanel() override;

    void configure(Labelled& control, const juce::String& label, const juce::String& unit, double min, double max,
                   double initial, std::function<void(double)> onChange);
    // Opens the editor of insert slot 0..3, or brings its open window forward.
    void openInsertEditor(int slot);
    // The ON buttons follow slots switched elsewhere.
    void refreshInsertRows();
    // Master, Booth and Stream as the channel's destination mask.
    void applyDestinations();

    // "2 on   ·   delay 125 ms", "none in the way", ...
    juce::String insertStatus() const;
    // The line under the meter: "silent", or the level and where the music is ducked to.
    juce::String levelText() const;
    juce::DialogWindow* getEditorWindow(int slot) const;

    void timerCallback() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    MicChannel& channel;
    const juce::String title;
    juce::TextButton onButton{"Mic on"};
    juce::TextButton talkButton{"Talk"};
    Labelled gain, low, mid, high, duckBy, opensAt, duckIn, backOver;
    std::array<InsertRow, 4> insertRows;
    std::array<juce::Component::SafePointer<juce::DialogWindow>, 4> editors;
    juce::TextButton masterButton{"Master"};
    juce::TextButton boothButton{"Booth"};
    juce::TextButton streamButton{"Stream"};
    float shownLevel = 0.0f;
    bool shownDucking = false;

private:
    double shownDecibels() const;
    void paintMeter(juce::Graphics& g, juce::Rectangle<int> area) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MicPanel)
};
} // namespace zorvan
