#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// What the microphone and line-in panels share: the Master / Booth / Stream toggles of
// a source's destination mask and the level meter's scale. Message thread only.
namespace zorvan::panels
{
using DestinationToggles = std::array<juce::TextButton*, 3>; // Master, Booth, Stream

// Toggles in the accent colour with their tooltips, switched on from the mask's bits 1,
// 2 and 4, added to the owner; a click calls onChange.
void setUpDestinationToggles(juce::Component& owner, const DestinationToggles& toggles, int mask,
                             std::function<void()> onChange);

// The mask the toggles stand for: 1 master, 2 booth, 4 broadcast.
int destinationMaskOf(const DestinationToggles& toggles);

// 86 x 26 each, 8 apart, from x 10 along the bottom 30 pixels of the owner.
void placeDestinationToggles(const DestinationToggles& toggles, int ownerWidth, int ownerHeight);

// A meter that rises at once and falls smoothly, as a panel's timer shows a peak.
float followPeak(float shown, float peak);

// 20 log10 of a linear level, -100 at or below 0.000001.
double levelDecibels(float level);

// Where a level in dB sits on the meter's -60 to 0 dB scale, 0 to 1.
float meterFraction(double dB);
} // namespace zorvan::panels
