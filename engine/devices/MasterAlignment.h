#pragma once

#include <array>
#include <juce_core/juce_core.h>

namespace zorvan
{
// How late one destination of the master mix plays, in samples at the main rate.
struct AlignmentSlot
{
    bool valid = false;
    int latency = 0;
    juce::String name;
};

// The hold-back delays that make every master destination (the master route and its
// four mirrors) sound at the moment of the latest one. The headphones may take part in
// finding the latest moment, but are never delayed themselves.
//
// Threading contract: a plain calculation, any thread.
struct MasterAlignment
{
    static constexpr int numDestinations = 5;

    enum class Outcome
    {
        single,  // one destination, or nothing plays late: no delay
        aligned, // delays apply (possibly all 0: "already level")
    };

    Outcome outcome = Outcome::single;
    std::array<int, numDestinations> delays{};
    int largestLatency = 0;
    juce::String stateText; // "single", or the held-back list, or "already level"
    bool levelWithHeadphones = false;

    static MasterAlignment plan(const std::array<AlignmentSlot, numDestinations>& master,
                                const AlignmentSlot& headphones, double sampleRate, int maxDelay);
};
} // namespace zorvan
