#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace zorvan
{
// One scanned device. Ids are given by the scan, counted across all driver types, and
// are valid until the next scan. After a plain scan a channel count of -1 means "has
// some, not yet read" and 0 "has none"; after the device was opened it is the number of
// active channels.
struct AudioDevice
{
    int32_t id = 0;
    juce::String name;
    int32_t numInputs = 0;
    int32_t numOutputs = 0;
    juce::String typeName;
    double sampleRate = 0.0;              // 0 when not known
    int32_t bufferSize = 0;               // 0 when not known
    float latencyMs = 0.0f;               // one block, in milliseconds
    juce::StringArray outputChannelNames; // probing scan only
    juce::StringArray inputChannelNames;  // probing scan only
};
} // namespace zorvan
