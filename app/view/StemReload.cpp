/*
 * Records a deck's position, play state and pitch when a reload starts, and later turns them into
 * the sample to resume at.
 */
#include "app/view/StemReload.h"

#include "engine/deck/DeckProcessor.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{
StemReload StemReload::of(const DeckProcessor& deck, double nowMs)
{
    StemReload reload;
    reload.positionSeconds = deck.getPositionSeconds();
    reload.playing = deck.getPlaybackState() == 1;
    reload.pitchCents = deck.getPitch();
    reload.startedMs = nowMs;
    return reload;
}

std::int64_t StemReload::resumeSample(double sampleRate, double nowMs) const
{
    double seconds = positionSeconds;
    if (playing)
    {
        const double elapsed = std::max(0.0, nowMs - startedMs) / 1000.0;
        // At +1200 cents a load of 2 s moves the position on by 4 s.
        seconds += elapsed * std::pow(2.0, pitchCents / 1200.0);
    }
    const double sample = std::floor(std::max(0.0, seconds) * sampleRate);
    return std::isfinite(sample) ? (std::int64_t)sample : 0;
}
} // namespace zorvan
