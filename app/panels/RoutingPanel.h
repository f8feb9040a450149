#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <utility>
#include <vector>

namespace zorvan
{
enum RoutingSource : int;

// The routing grid: which device channels each routable source reaches. So far it holds
// the state records the shell builds for it and the callbacks it asks through; the grid
// itself is drawn by the routing screens.
// Message thread only.
class RoutingPanel : public juce::Component
{
public:
    struct Device
    {
        int id = 0;
        juce::String name;
        int outputs = 0;
        int inputs = 0;
        bool master = false; // the open main device
        bool open = false;   // the main device or an open second device
        bool bluetooth = false;
        juce::StringArray outputNames;
        juce::StringArray inputNames;
    };

    struct Row
    {
        int source = 0; // a RoutingSource value
        juce::String name;
        bool hasBus = false; // the engine feeds or reads this source
        bool routed = false;
        int device = 0;
        int channel = 0;                        // first channel of the stereo pair
        std::vector<std::pair<int, int>> extra; // (device, channel) of the master's extra destinations
    };

    struct State
    {
        juce::String rig;
        std::vector<Device> devices;
        std::vector<Row> rows;
    };

    // Callbacks in declaration order; each is asked only when set.
    std::function<State()> state;
    // A channel below 0 clears the route: it is the complement of the pair's first channel.
    std::function<juce::String(RoutingSource, int device, int channel)> route;
    std::function<juce::String(int rig)> applyPreset;

    // Pulls the state (when `state` is set) and repaints.
    void refresh();

    const State& shownState() const { return shown; }

private:
    State shown;
};
} // namespace zorvan
