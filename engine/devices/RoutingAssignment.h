#pragma once

#include "engine/devices/RoutingSource.h"

#include <cstdint>
#include <string>

namespace zorvan
{
// One route: a source and the run of channels it uses on a device. The device name is
// kept so the route can find its card again after a rescan renumbers the devices.
struct RoutingAssignment
{
    RoutingSource source = MASTER;
    int32_t device = 0;       // device id of the current scan
    int32_t startChannel = 0; // 0-based first channel
    int32_t count = 2;
    std::string deviceName;

    bool operator==(const RoutingAssignment& other) const
    {
        return source == other.source && device == other.device && startChannel == other.startChannel &&
               count == other.count && deviceName == other.deviceName;
    }
    bool operator!=(const RoutingAssignment& other) const { return !(*this == other); }
};
} // namespace zorvan
