#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace zorvan
{
// The few things the controller lights ask of the system's MIDI outputs: list them,
// open one by identifier, send a message at once. The real layer is JUCE's ALSA MIDI;
// tests give the lights a recording fake.
//
// Threading: message thread.
class MidiOutputs
{
public:
    // An open output; closed when deleted.
    class Port
    {
    public:
        virtual ~Port() = default;
        virtual juce::String getName() const = 0;
        virtual void sendNow(const juce::MidiMessage& message) = 0;
    };

    virtual ~MidiOutputs() = default;
    // Every output in the system's order; names are ALSA port names ("DDJ-SR2 MIDI 1").
    virtual juce::Array<juce::MidiDeviceInfo> list() = 0;
    // Null when the output is gone or refuses to open.
    virtual std::unique_ptr<Port> open(const juce::String& identifier) = 0;
    // Takes an output that must stay open until the process ends: it is neither closed
    // nor destroyed, and stays reachable so it is not reported as leaked.
    virtual void keepOpen(std::unique_ptr<Port> port) = 0;

    // JUCE's MIDI outputs.
    static std::unique_ptr<MidiOutputs> createSystem();
};
} // namespace zorvan
