/*
 * Polls the MIDI port list once a second; start stores the list that check compares with, and a
 * difference replaces it and calls the handler.
 */
#include "app/view/MidiDeviceWatcher.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace zorvan
{
juce::StringArray MidiDeviceWatcher::systemPorts()
{
    juce::StringArray ports;
    // The prefixes keep an input and an output with the same identifier apart.
    for (const auto& input : juce::MidiInput::getAvailableDevices())
        ports.add("in:" + input.identifier);
    for (const auto& output : juce::MidiOutput::getAvailableDevices())
        ports.add("out:" + output.identifier);
    return ports;
}

MidiDeviceWatcher::MidiDeviceWatcher(Listing listing) : listPorts(std::move(listing)) {}

MidiDeviceWatcher::~MidiDeviceWatcher()
{
    stopTimer();
}

void MidiDeviceWatcher::start(std::function<void()> handler)
{
    onChange = std::move(handler);
    known = listPorts();
    startTimer(1000);
}

void MidiDeviceWatcher::stop()
{
    stopTimer();
    onChange = nullptr;
}

void MidiDeviceWatcher::check()
{
    auto now = listPorts();
    if (now == known)
        return;
    // Stored before the call, so a check made from inside the handler does not report the same
    // change again.
    known = std::move(now);
    if (onChange)
        onChange();
}
} // namespace zorvan
