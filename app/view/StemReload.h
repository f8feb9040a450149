#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace zorvan
{
class DeckProcessor;

// Where a deck goes on when it reloads its track from the stem cache. The position is
// taken when the reload starts; the load runs on its own thread while the deck plays on,
// so a playing deck resumes at that position plus the time the load took, at the speed
// it plays (its pitch); a paused deck resumes where it was.
//
// Threading: message thread (it reads the deck's message-thread getters).
struct StemReload
{
    double positionSeconds = 0.0;
    bool playing = false;
    double pitchCents = 0.0;
    double startedMs = 0.0; // juce::Time::getMillisecondCounterHiRes at the start

    static StemReload of(const DeckProcessor& deck, double nowMs);

    // The sample to resume at once the load has finished at `nowMs`, for a track of that
    // sample rate: the position in seconds times the rate, truncated.
    std::int64_t resumeSample(double sampleRate, double nowMs) const;
};
} // namespace zorvan
