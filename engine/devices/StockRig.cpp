/*
 * Builds a stock rig by clearing the whole matrix, mapping stereo pairs on one device and saving
 * the result under the rig's name.
 */
#include "engine/devices/StockRig.h"

#include "engine/devices/RoutingMatrix.h"

namespace zorvan
{
std::string stockRigName(int rig)
{
    return rig == externalMixerRig ? "External mixer" : "Internal mixer";
}

void applyStockRig(RoutingMatrix& matrix, int rig, int deviceId, const std::string& deviceName)
{
    // Unmapping first matters when rigs change: going from external to internal would otherwise
    // leave both decks mapped beside the master.
    for (int source = 0; source < numRoutingSources; ++source)
        matrix.unmap(static_cast<RoutingSource>(source));

    matrix.mapSource(TIMECODE_1, deviceId, 0, 2, deviceName);
    matrix.mapSource(TIMECODE_2, deviceId, 2, 2, deviceName);
    if (rig == externalMixerRig)
    {
        matrix.mapSource(DECK_1, deviceId, 0, 2, deviceName);
        matrix.mapSource(DECK_2, deviceId, 2, 2, deviceName);
    }
    else
    {
        matrix.mapSource(MASTER, deviceId, 0, 2, deviceName);
        matrix.mapSource(HEADPHONES, deviceId, 2, 2, deviceName);
    }
    matrix.saveProfile(stockRigName(rig));
}
} // namespace zorvan
