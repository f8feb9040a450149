#pragma once

#include <cstdint>

namespace zorvan
{
// The editable beat grid of a deck: tempo and the sample (at the track's own rate) of
// one beat. A plain value; the deck keeps its two fields as atomics.
struct BeatGrid
{
    float bpm = 120.0f;
    std::int64_t firstBeatSample = 0;
};
} // namespace zorvan
