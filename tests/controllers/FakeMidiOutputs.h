#pragma once

#include "app/controllers/MidiOutputs.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace zorvan::controllertest
{
// MIDI outputs the test controls: what is plugged in, which outputs refuse to open, and
// every message each output was sent. The lights own the layer; the test keeps the
// shared state. Message thread.
struct FakeMidiSystem
{
    void plug(const juce::String& name, const juce::String& identifier)
    {
        devices.add(juce::MidiDeviceInfo(name, identifier));
    }

    void unplug(const juce::String& identifier)
    {
        devices.removeIf([&](const juce::MidiDeviceInfo& d) { return d.identifier == identifier; });
    }

    // The messages sent to an output since the last take, in order.
    std::vector<juce::MidiMessage> take(const juce::String& identifier)
    {
        auto out = std::move(sent[identifier]);
        sent[identifier].clear();
        return out;
    }

    juce::Array<juce::MidiDeviceInfo> devices;
    std::set<juce::String> refused;
    std::map<juce::String, std::vector<juce::MidiMessage>> sent;
    std::map<juce::String, int> opens;
    int listings = 0;
    int openPorts = 0;
    int keptPorts = 0;
};

class FakeMidiOutputs : public MidiOutputs
{
public:
    explicit FakeMidiOutputs(std::shared_ptr<FakeMidiSystem> sharedSystem) : system(std::move(sharedSystem)) {}

    juce::Array<juce::MidiDeviceInfo> list() override
    {
        ++system->listings;
        return system->devices;
    }

    std::unique_ptr<Port> open(const juce::String& identifier) override
    {
        if (system->refused.count(identifier) != 0)
            return nullptr;
        for (const auto& d : system->devices)
            if (d.identifier == identifier)
            {
                ++system->opens[identifier];
                return std::make_unique<FakePort>(system, d);
            }
        return nullptr;
    }

    void keepOpen(std::unique_ptr<Port> port) override
    {
        ++system->keptPorts;
        kept.push_back(std::move(port));
    }

private:
    class FakePort : public Port
    {
    public:
        FakePort(std::shared_ptr<FakeMidiSystem> sharedSystem, juce::MidiDeviceInfo info)
            : system(std::move(sharedSystem)), device(std::move(info))
        {
            ++system->openPorts;
        }
        ~FakePort() override { --system->openPorts; }

        juce::String getName() const override { return device.name; }
        void sendNow(const juce::MidiMessage& message) override { system->sent[device.identifier].push_back(message); }

    private:
        std::shared_ptr<FakeMidiSystem> system;
        juce::MidiDeviceInfo device;
    };

    std::shared_ptr<FakeMidiSystem> system;
    std::vector<std::unique_ptr<Port>> kept;
};

// The raw bytes of a message, for exact comparisons.
inline std::vector<int> bytesOf(const juce::MidiMessage& message)
{
    const auto* raw = message.getRawData();
    return std::vector<int>(raw, raw + message.getRawDataSize());
}
} // namespace zorvan::controllertest
