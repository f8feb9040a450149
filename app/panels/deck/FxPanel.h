#pragma once

#include "app/theme/FiniteSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace zorvan
{
class FxUnit;

// The control strip of one deck's effect unit: FX in or out, echo or filter, the amount
// knob and four echo lengths (1/4, 1/2, 1 and 2 beats; the actions also reach 1/8 and
// 4), with a title and a line saying the echo time or what the filter does. Laid out as
// a wide horizontal strip (docked in a deck panel) or a narrow vertical one.
//
// The panel keeps no effect state: the unit's atomic fields are the truth, every control
// writes them at once, and a 10 Hz timer shows them on the buttons. It also runs the
// deck's "fx." actions and answers their state for controller lights.
//
// Threading: message thread only; the unit's fields are atomics the audio thread reads.
class FxPanel : public juce::Component, private juce::Timer
{
public:
    static constexpr int timerHz = 10;

    // The unit must outlive the panel; deckNumber is 1 to 4 (others take deck 1's colour).
    FxPanel(FxUnit& unit, int deckNumber);
    FxUnit& getUnit() const { return unit; }
    ~FxPanel() override;

    // The deck's current tempo in BPM; may stay empty (then no tempo).
    std::function<double()> getBpm;

    void setHorizontal(bool shouldBeHorizontal);
    bool isHorizontal() const { return horizontal; }

    // "fx.on", "fx.echo", "fx.filter", "fx.amount", "fx.beats"; false for any other name.
    // A value that is not a finite number changes nothing (the name still counts as known).
    bool applyAction(const juce::String& name, float value);
    // 0..1 for lights: on, echo on, the filter's amount (0.5 in echo mode), the amount,
    // the division over 5; 0 for any other name.
    float controlState(const juce::String& name) const;

    // Echo of the given division (0..5 = 1/8 .. 4 beats).
    void applyDivision(int division);
    // The filter rule of "fx.filter": away from the centre it switches the filter on at
    // that position; at the centre (within 0.05) it switches a running filter off.
    void applyFilterPosition(float position);

    // The line under the title, as painted.
    juce::String informationText() const;

    // Mirrors the unit onto the buttons (the 10 Hz tick).
    void refreshFromUnit();

    void paint(juce::Graphics&) override;
    void resized() override;

    juce::TextButton& getFxButton() { return fxButton; }
    juce::TextButton& getModeButton() { return modeButton; }
    juce::Slider& getAmountKnob() { return amountKnob; }
    juce::TextButton& getDivisionButton(int index) { return divisionButtons[(size_t)juce::jlimit(0, 3, index)]; }

private:
    void timerCallback() override { refreshFromUnit(); }
    void setAmount(float value);
    void layoutHorizontal();
    void layoutVertical();

    bool horizontal = false;
    FxUnit& unit;
    const int deckNumber;
    const juce::Colour deckColour;
    juce::TextButton fxButton{"FX"};
    juce::TextButton modeButton{"FILTER"};
    theme::FiniteSlider amountKnob;
    std::array<juce::TextButton, 4> divisionButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FxPanel)
};
} // namespace zorvan
