#pragma once

#include <cmath>

namespace zorvan::meterScale
{
// The floor of every segmented meter on the screens.
constexpr float floorDb = -48.0f;

// Below every segment: what silence reads, so that not even the lowest segment lights.
constexpr float unlitDb = -1000.0f;

// A linear peak in dB for a meter, never below the floor, so the faintest signal lights
// the lowest segment. A peak that is not a positive finite number (silence, a damaged
// value, an infinity from a broken signal) reads unlitDb and lights nothing.
inline float decibels(float level)
{
    if (!std::isfinite(level) || level <= 0.0f)
        return unlitDb;
    const float dB = 20.0f * std::log10(level);
    return dB > floorDb ? dB : floorDb;
}

// What a meter keeps between screen ticks: the larger of the decayed value and the new
// peak, where a peak that is not a finite, non-negative number counts as silence.
inline float decayed(float shown, float decay, float peak)
{
    const float kept = shown * decay;
    return std::isfinite(peak) && peak > kept ? peak : kept;
}
} // namespace zorvan::meterScale
