#pragma once

#include "app/panels/mixer/RoutingPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace zorvan
{
// The routing read-out of the four-deck "ZV" layout: under a title naming the active
// rig, one line per routable source saying where it goes ("1 & 2 on <card>", "not
// routed", "no bus yet"), and a button that opens the full routing grid.
//
// It only reads: once a second it pulls a routing snapshot (a value copy, shared with
// nothing) and repaints when anything shown has changed.
//
// Threading: message thread only.
class ZvRoutingPanel : public juce::Component, public juce::Timer
{
public:
    struct Line
    {
        juce::String name;
        juce::String text;
        bool live = false; // the source has a bus and is routed

        bool operator==(const Line& other) const
        {
            return name == other.name && text == other.text && live == other.live;
        }
        bool operator!=(const Line& other) const { return !(*this == other); }
    };

    static constexpr int timerHz = 1;
    static constexpr int rowHeight = 22;

    // Either callback may be empty.
    ZvRoutingPanel(std::function<RoutingPanel::State()> getState, std::function<void()> openMatrix);
    ~ZvRoutingPanel() override;

    // Pulls a snapshot and repaints when the lines or the rig name differ from those shown.
    void refresh();

    // Where one row goes, in words.
    static juce::String describe(const RoutingPanel::State& state, const RoutingPanel::Row& row);

    const std::vector<Line>& shownLines() const { return lines; }
    const juce::String& shownRig() const { return rig; }
    juce::String title() const;
    juce::TextButton& matrixButton() { return openButton; }

    void timerCallback() override { refresh(); }
    void paint(juce::Graphics&) override;
    void resized() override;

private:
    const std::function<RoutingPanel::State()> stateCallback;
    juce::TextButton openButton{"OPEN ROUTING MATRIX"};
    std::vector<Line> lines;
    juce::String rig;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZvRoutingPanel)
};
} // namespace zorvan
