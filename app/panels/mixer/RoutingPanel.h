#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <utility>
#include <vector>

namespace zorvan
{
enum RoutingSource : int;

// The routing grid: the routable signals as rows, the stereo pairs of every sound device
// as columns. A click on a cell routes that signal to that pair, or clears the route
// when the cell is already routed for the row. The outputs view shows where each bus
// leaves; the inputs view where the microphones, line inputs and timecode arrive. Two
// preset buttons put a stock rig in place.
//
// The panel owns no routing: it shows the snapshot its `state` callback returns and
// sends every change back through `route`, whose status line it shows. It has no timer:
// it changes only when refreshed or clicked.
//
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

    // One stereo pair shown as a column.
    struct Column
    {
        int deviceIndex = 0; // into State::devices
        int device = 0;      // the device's id
        int channel = 0;     // first channel of the pair
        bool open = false;
    };

    RoutingPanel();

    // Callbacks in declaration order; each is asked only when set.
    std::function<State()> state;
    // A channel below 0 clears the route: it is the complement of the pair's first channel.
    std::function<juce::String(RoutingSource, int device, int channel)> route;
    std::function<juce::String(int rig)> applyPreset;

    // Pulls the state (when `state` is set) and repaints.
    void refresh();

    const State& shownState() const { return shown; }

    // Outputs (false) or inputs (true); clears the hover cell.
    void setShowingInputs(bool inputs);
    bool isShowingInputs() const { return showingInputs; }

    // Indices into the snapshot's rows of the rows in the current view, in order.
    std::vector<int> getVisibleRows() const;
    // Every full stereo pair of every device in the current view, device by device.
    std::vector<Column> getColumns() const;

    juce::Rectangle<int> gridBounds() const;
    int columnWidth() const;
    juce::Point<float> cellCentre(int visibleRow, int column) const;
    // Both -1 unless the point lies on a cell of the grid.
    void hitTestCell(juce::Point<float> point, int& visibleRow, int& column) const;

    // The name channels `first` and `first + 1` share once their side is taken off
    // ("Speaker L" and "Speaker R" give "Speaker"), or empty.
    static juce::String pairName(const juce::StringArray& names, int first);

    // The footer's text; empty while the hint shows.
    const juce::String& getStatus() const { return status; }
    int getHoverRow() const { return hoverRow; }
    int getHoverColumn() const { return hoverColumn; }

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::TextButton internalButton{"Internal mixer"};
    juce::TextButton externalButton{"External mixer"};
    juce::TextButton outputsButton{"Outputs"};
    juce::TextButton inputsButton{"Inputs"};

private:
    void presetChosen(int rig);
    static juce::Rectangle<int> cellBounds(int visibleRow, int column, int columnWidth);
    void setHover(int row, int column);
    bool isRoutedCell(const Row& row, const Column& column) const;
    void paintHeadings(juce::Graphics& g, const std::vector<Column>& columns) const;
    void paintRows(juce::Graphics& g, const std::vector<Column>& columns, int width) const;

    State shown;
    juce::String status;
    int hoverRow = -1, hoverColumn = -1;
    bool showingInputs = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RoutingPanel)
};
} // namespace zorvan
