/*
 * Finds the largest latency among the valid destinations, headphones included, and gives each
 * valid master slot the difference to it as its delay, limited to maxDelay. The same pass builds
 * the text that names the slots held back.
 */
#include "engine/devices/MasterAlignment.h"

namespace zorvan
{
namespace
{
juce::String milliseconds(int samples, double sampleRate)
{
    return juce::String(samples * 1000.0 / sampleRate, 1);
}
} // namespace

MasterAlignment MasterAlignment::plan(const std::array<AlignmentSlot, numDestinations>& master,
                                      const AlignmentSlot& headphones, double sampleRate, int maxDelay)
{
    MasterAlignment result;
    int validCount = 0;
    int largest = 0;
    for (const auto& slot : master)
        if (slot.valid)
        {
            ++validCount;
            largest = juce::jmax(largest, slot.latency);
        }
    if (headphones.valid)
        largest = juce::jmax(largest, headphones.latency);
    result.largestLatency = largest;

    if (largest == 0 || (validCount < 2 && !headphones.valid))
    {
        result.stateText = "single";
        return result;
    }

    result.outcome = Outcome::aligned;
    juce::StringArray held;
    for (size_t index = 0; index < master.size(); ++index)
    {
        const auto& slot = master[index];
        if (!slot.valid)
            continue;
        // With latencies of 480 and 1440 samples at 48000 Hz the first slot waits 960 samples,
        // shown as "+20.0 ms"; a maxDelay of 480 cuts that to "+10.0 ms (capped)".
        const auto wanted = largest - slot.latency;
        const auto delay = juce::jlimit(0, juce::jmax(0, maxDelay), wanted);
        result.delays[index] = delay;
        if (delay > 0)
            held.add(slot.name + " +" + milliseconds(delay, sampleRate) + " ms" + (delay < wanted ? " (capped)" : ""));
    }
    result.stateText = held.isEmpty() ? juce::String("already level") : held.joinIntoString(", ");
    // Headphones that play earlier than the latest master slot cannot be level, as they get no
    // delay.
    result.levelWithHeadphones = headphones.valid && headphones.latency >= largest;
    return result;
}
} // namespace zorvan
