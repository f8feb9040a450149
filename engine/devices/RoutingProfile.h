#pragma once

#include "engine/devices/RoutingAssignment.h"

#include <string>
#include <vector>

namespace zorvan
{
// A named, saved routing (a rig): every route in source order, then the master mirrors.
struct RoutingProfile
{
    std::string name;
    std::vector<RoutingAssignment> routes;

    bool operator==(const RoutingProfile& other) const { return name == other.name && routes == other.routes; }
    bool operator!=(const RoutingProfile& other) const { return !(*this == other); }
};
} // namespace zorvan
