#pragma once

#include "engine/controllers/MidiControlHub.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace juce
{
// The framework's own dispatch step on this platform (defined in juce_events).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace zorvan::controllertest
{
// Runs every call posted to this (message) thread so far.
inline void drainMessages()
{
    juce::MessageManager::getInstance();
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

inline MidiBinding binding(MidiBinding::Kind kind, int channel, int number, const juce::String& action)
{
    MidiBinding b;
    b.kind = kind;
    b.channel = channel;
    b.number = number;
    b.action = action;
    return b;
}

inline MidiBinding hidBinding(MidiBinding::Kind kind, const juce::String& device, int report, int byte,
                              const juce::String& action)
{
    MidiBinding b;
    b.kind = kind;
    b.hidDevice = device;
    b.hidReport = report;
    b.hidByte = byte;
    b.action = action;
    return b;
}

inline std::vector<std::uint8_t> bytes(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> out;
    for (const int v : values)
        out.push_back((std::uint8_t)v);
    return out;
}

using Delivered = std::vector<std::pair<juce::String, float>>;

// A MIDI hub on a clock the test moves, with every onAction call recorded.
struct HubRig
{
    HubRig()
    {
        drainMessages();
        hub.setClock([this] { return clockMs.load(); });
        hub.onAction = [this](const juce::String& action, float value) { actions.emplace_back(action, value); };
    }

    void feed(const juce::MidiMessage& message) { hub.handleIncomingMidiMessage(nullptr, message); }
    void advance(juce::uint32 ms) { clockMs += ms; }

    void setBindings(std::initializer_list<MidiBinding> list)
    {
        MidiMap map;
        map.bindings.assign(list.begin(), list.end());
        hub.setMap(std::move(map));
    }

    // Runs the posted calls and hands back what reached onAction since the last take.
    Delivered take()
    {
        drainMessages();
        auto out = std::move(actions);
        actions.clear();
        return out;
    }

    std::atomic<juce::uint32> clockMs{1000};
    MidiControlHub hub;
    Delivered actions;
};
} // namespace zorvan::controllertest
