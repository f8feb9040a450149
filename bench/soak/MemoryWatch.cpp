/*
 * Pairs each resident-size reading with the sample-audio figure last parsed from the log, then
 * compares the last pair with the first one at or after a reference time. A log line must be
 * handed over before the reading it should count for. Readings must come in rising time order,
 * because check() scans from the front and takes the back as the end.
 */
#include "bench/soak/MemoryWatch.h"

#include <cmath>

namespace zorvan::soak
{
juce::int64 MemoryWatch::sampleAudioBytesIn(const juce::String& line)
{
    // "sampler: slot 12 loaded from a.wav (60.0 s); the slots hold 92.3 MB of sample audio"
    static const juce::String marker("the slots hold ");
    if (!line.startsWith("sampler: ") || !line.contains(marker) || !line.endsWith(" MB of sample audio"))
        return -1;
    const auto number = line.fromLastOccurrenceOf(marker, false, false).upToFirstOccurrenceOf(" ", false, false);
    if (!number.containsOnly("0123456789."))
        return -1;
    // MB here means 1024 * 1024 bytes, so "hold 1.5 MB" gives 1572864.
    return (juce::int64)std::llround(number.getDoubleValue() * 1024.0 * 1024.0);
}

void MemoryWatch::logLine(const juce::String& line)
{
    if (const auto bytes = sampleAudioBytesIn(line); bytes >= 0)
        sampleAudio = bytes;
}

void MemoryWatch::sample(double runMs, juce::int64 residentBytes)
{
    if (residentBytes > 0)
        samples.push_back({runMs, residentBytes, sampleAudio});
}

MemoryWatch::Result MemoryWatch::check(double referenceMs, double limit) const
{
    Result result;
    if (samples.empty())
        return result;
    const auto& end = samples.back();
    result.residentAtEnd = end.resident;
    result.sampleAudioAtEnd = end.sampleAudio;
    // Past this return the loop is sure to find a reference, since the last sample itself lies
    // after referenceMs, and base is above 0 because sample() drops other sizes.
    if (end.atMs < referenceMs + 60000.0)
        return result;
    for (const auto& reference : samples)
        if (reference.atMs >= referenceMs)
        {
            result.referenceSeconds = reference.atMs / 1000.0;
            result.residentAtReference = reference.resident;
            result.sampleAudioAtReference = reference.sampleAudio;
            break;
        }
    const auto base = (double)result.residentAtReference;
    result.change = (double)(end.resident - result.residentAtReference) / base;
    // With 200 MB at the reference, 250 MB at the end and 40 MB more in the slots, change is 0.25
    // and changeBySelf 0.05.
    const auto heldMeanwhile = end.sampleAudio - result.sampleAudioAtReference;
    result.changeBySelf = (double)(end.resident - result.residentAtReference - heldMeanwhile) / base;
    // The absolute value makes shrinking past the limit fail as well.
    result.withinLimit = std::abs(result.changeBySelf) <= limit;
    return result;
}
} // namespace zorvan::soak
