#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zorvan
{
// Tells its owner when the system's MIDI ports change: once a second it compares the
// identifiers of the MIDI inputs and outputs with the last ones it saw and calls
// `onChange` only when they differ. Stops with `stop` or its destruction.
// Message thread only.
class MidiDeviceWatcher : private juce::Timer
{
public:
    // The identifiers of every MIDI input and output; tests replace it.
    using Listing = std::function<juce::StringArray()>;
    static juce::StringArray systemPorts();

    explicit MidiDeviceWatcher(Listing listing = systemPorts);
    ~MidiDeviceWatcher() override;

    // Takes the ports of the moment as the known ones and starts watching.
    void start(std::function<void()> handler);
    void stop();
    bool isWatching() const { return isTimerRunning(); }

    // One comparison, as the timer makes it.
    void check();

private:
    void timerCallback() override { check(); }

    Listing listPorts;
    juce::StringArray known;
    std::function<void()> onChange;
};
} // namespace zorvan
