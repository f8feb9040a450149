#pragma once

#include "engine/controllers/MidiBinding.h"

#include <vector>

// What every factory profile builder shares: how a factory binding is made, when two
// controls count as the same one, and the line a finished load logs.
namespace zorvan::factoryBindings
{
// A binding with the defaults of a new one and these fields set.
inline MidiBinding make(const juce::String& action, MidiBinding::Kind kind, int channel, int number,
                        MidiBinding::RelativeMode mode = MidiBinding::offset64, float min = 0.0f, float max = 1.0f)
{
    MidiBinding b;
    b.action = action;
    b.kind = kind;
    b.channel = channel;
    b.number = number;
    b.relativeMode = mode;
    b.min = min;
    b.max = max;
    return b;
}

// Factory profiles tell controls apart by message type only: a note is one control, and
// a controller read as a position or as steps is the same controller either way.
inline bool sameControl(const MidiBinding& b, MidiBinding::Kind kind, int channel, int number)
{
    return (b.kind == MidiBinding::note) == (kind == MidiBinding::note) && b.channel == channel && b.number == number;
}

// The first binding on that control, or null.
inline const MidiBinding* findControl(const std::vector<MidiBinding>& bindings, MidiBinding::Kind kind, int channel,
                                      int number)
{
    for (const auto& b : bindings)
        if (sameControl(b, kind, channel, number))
            return &b;
    return nullptr;
}

// "midi: loaded <name> factory profile, <count> bindings"
inline void logLoaded(const juce::String& name, size_t count)
{
    juce::Logger::writeToLog("midi: loaded " + name + " factory profile, " + juce::String((int)count) + " bindings");
}
} // namespace zorvan::factoryBindings
