#pragma once

#include <string>

namespace zorvan
{
class RoutingMatrix;

// The two rigs that can be applied in one step.
enum StockRig : int
{
    internalMixerRig = 0,
    externalMixerRig = 1,
};

// Message thread. "External mixer" for 1, "Internal mixer" for any other value.
std::string stockRigName(int rig);

// Message thread. Replaces every route with the rig on one device (timecode inputs on
// channels 0-1 and 2-3; master and headphones, or decks 1 and 2 for the external
// mixer, on channels 0-1 and 2-3) and saves it as the profile named after the rig.
// Neither publishes nor writes the profile file.
void applyStockRig(RoutingMatrix& matrix, int rig, int deviceId, const std::string& deviceName);
} // namespace zorvan
