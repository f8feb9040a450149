#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zorvan::soak
{
// Follows the program's resident memory through a run and tells whether it grew by
// itself. A long run loads samples into the sampler's slots as a user does (a 60 s
// stereo sample is 22 MB at 48 kHz, and the slots' row grows on request), and that
// audio is held because the user asked for it: the program logs how much its slots hold
// after every load, take and clear, and the check subtracts it from the growth.
//
// Threading: one owner thread. Times are the caller's clock, in milliseconds.
class MemoryWatch
{
public:
    // A line of the program's log arrived.
    void logLine(const juce::String& line);
    // The resident size read at this time of the run (since its first action).
    void sample(double runMs, juce::int64 residentBytes);

    struct Result
    {
        double referenceSeconds = 0.0; // 0: the run was too short for a reference
        juce::int64 residentAtReference = 0, residentAtEnd = 0;
        juce::int64 sampleAudioAtReference = 0, sampleAudioAtEnd = 0;
        double change = 0.0;       // of the resident size, as a fraction of the reference
        double changeBySelf = 0.0; // the same without the sampler's audio
        bool withinLimit = true;
    };
    // The first sample at or after referenceMs against the last one; the limit is on
    // the growth by itself. A run must go on for a minute past the reference.
    Result check(double referenceMs, double limit = 0.10) const;

    // The bytes the program last said its sampler slots hold; -1 before any such line.
    static juce::int64 sampleAudioBytesIn(const juce::String& line);

private:
    struct Sample
    {
        double atMs;
        juce::int64 resident, sampleAudio;
    };
    std::vector<Sample> samples;
    juce::int64 sampleAudio = 0;
};
} // namespace zorvan::soak
