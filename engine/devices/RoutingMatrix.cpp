/*
 * Keeps one route per source, plus a list of mirrors that repeat the master on further channels,
 * and answers which channels are taken. Edits change only these plain containers; publish() then
 * packs the routes into atomic words, and published() and publishedMirror() unpack them, so an
 * edit stays invisible there until the next publish(). Mirrors exist only beside a mapped MASTER,
 * and the editing methods keep it so. Profiles are named copies of the whole route list, which
 * loadProfile() rebuilds through the same mapping step.
 */
#include "engine/devices/RoutingMatrix.h"

#include <algorithm>

namespace zorvan
{
namespace
{
// A name's position is the numeric value of its source. A new source needs its name at the
// matching place: too few entries would leave null pointers at the end, which sourceFromString()
// would compare against.
constexpr std::array<const char*, numRoutingSources> sourceNames{
    "MASTER",    "HEADPHONES", "BOOTH",      "DECK_1",     "DECK_2",     "DECK_3",     "DECK_4",
    "SAMPLER",   "PRELISTEN",  "MIC_1",      "MIC_2",      "LINE_IN_1",  "LINE_IN_2",  "LINE_IN_3",
    "LINE_IN_4", "TIMECODE_1", "TIMECODE_2", "TIMECODE_3", "TIMECODE_4", "RECORD_BUS", "BROADCAST_BUS"};

// Tells a stored route whose fields are all 0 from an empty slot, which is stored as plain 0.
constexpr uint64_t routedBit = uint64_t{1} << 48;

bool runsOverlap(int startA, int countA, int startB, int countB)
{
    // Runs that merely touch do not overlap: channels 0-1 and 2-3 give 2 < 2, which is false,
    // while starts 0 and 1 with two channels each do overlap.
    return startA < startB + countB && startB < startA + countA;
}

uint64_t packRoute(const RoutingAssignment& route)
{
    const auto low16 = [](int32_t value) { return static_cast<uint64_t>(static_cast<uint32_t>(value) & 0xffffu); };
    // One word holds the whole route, so a reader cannot see the channel of one route with the
    // device of another. Device 3, start channel 2 and count 2 give 0x0001000300020002. Each field
    // has 16 bits, so only values from 0 to 65535 come back unchanged.
    return low16(route.count) | (low16(route.startChannel) << 16) | (low16(route.device) << 32) | routedBit;
}

RoutingMatrix::PublishedRoute unpackRoute(uint64_t word)
{
    RoutingMatrix::PublishedRoute route;
    if ((word & routedBit) == 0)
        return route;
    route.valid = true;
    route.count = static_cast<int32_t>(word & 0xffffu);
    route.startChannel = static_cast<int32_t>((word >> 16) & 0xffffu);
    route.device = static_cast<int32_t>((word >> 32) & 0xffffu);
    return route;
}
} // namespace

void RoutingMatrix::mapSource(RoutingSource source, int device, int startChannel, int count,
                              const std::string& deviceName)
{
    assignments[source] = RoutingAssignment{source, device, startChannel, count, deviceName};
}

void RoutingMatrix::unmap(RoutingSource source)
{
    assignments.erase(source);
    // Mirrors cannot outlive the main route: addMasterMirror() and applyRoute() take a missing
    // MASTER to mean that the next destination becomes the main one.
    if (source == MASTER)
        masterMirrors.clear();
}

bool RoutingMatrix::addMasterMirror(int device, int startChannel, int count, const std::string& deviceName)
{
    // A destination is identified by device and first channel alone, so the same start with
    // another channel count is still refused as a duplicate.
    if (isMasterDestination(device, startChannel) || static_cast<int>(masterMirrors.size()) >= maxMasterMirrors)
        return false;
    if (!isSourceMapped(MASTER))
    {
        mapSource(MASTER, device, startChannel, count, deviceName);
        return true;
    }
    masterMirrors.push_back(RoutingAssignment{MASTER, device, startChannel, count, deviceName});
    return true;
}

void RoutingMatrix::removeMasterDestination(int device, int startChannel)
{
    const auto startsThere = [&](const RoutingAssignment& route)
    { return route.device == device && route.startChannel == startChannel; };

    const auto mirror = std::find_if(masterMirrors.begin(), masterMirrors.end(), startsThere);
    if (mirror != masterMirrors.end())
    {
        masterMirrors.erase(mirror);
        return;
    }

    const auto* master = getRouting(MASTER);
    if (master == nullptr || !startsThere(*master))
        return;
    if (masterMirrors.empty())
    {
        unmap(MASTER);
        return;
    }
    // The oldest mirror takes over, so the master keeps playing elsewhere. With the main route on
    // device 1 and mirrors on 2 and 3, removing device 1 makes 2 the main route and leaves 3 as
    // the mirror.
    assignments[MASTER] = masterMirrors.front();
    assignments[MASTER].source = MASTER;
    masterMirrors.erase(masterMirrors.begin());
}

int RoutingMatrix::remapDevicesByName(const std::function<int(const std::string&)>& lookup)
{
    if (!lookup)
        return 0;
    int replaced = 0;
    const auto follow = [&](RoutingAssignment& route)
    {
        if (route.deviceName.empty())
            return;
        const int found = lookup(route.deviceName);
        // A negative result means the card was not found; the route then keeps its old id and
        // name, so a later scan can still match it. The return value counts routes, not cards: two
        // routes on a card that moves from id 1 to 4 count as 2.
        if (found >= 0 && found != route.device)
        {
            route.device = found;
            ++replaced;
        }
    };
    for (auto& entry : assignments)
        follow(entry.second);
    for (auto& mirror : masterMirrors)
        follow(mirror);
    return replaced;
}

const RoutingAssignment* RoutingMatrix::getRouting(RoutingSource source) const
{
    const auto found = assignments.find(source);
    // The pointer leads into the route map itself, so use it before the routes are changed again.
    return found != assignments.end() ? &found->second : nullptr;
}

bool RoutingMatrix::isSourceMapped(RoutingSource source) const
{
    return assignments.count(source) > 0;
}

std::vector<RoutingAssignment> RoutingMatrix::getAllRoutings() const
{
    std::vector<RoutingAssignment> all;
    all.reserve(assignments.size() + masterMirrors.size());
    for (const auto& entry : assignments)
        all.push_back(entry.second);
    // Mirrors go after the main routes because loadProfile() replays this order: the first MASTER
    // entry becomes the main route and later ones become mirrors.
    all.insert(all.end(), masterMirrors.begin(), masterMirrors.end());
    return all;
}

bool RoutingMatrix::overlapsAnyMirror(int device, int startChannel, int count) const
{
    return std::any_of(masterMirrors.begin(), masterMirrors.end(),
                       [&](const RoutingAssignment& mirror) {
                           return mirror.device == device &&
                                  runsOverlap(mirror.startChannel, mirror.count, startChannel, count);
                       });
}

bool RoutingMatrix::channelConflict(int device, int startChannel, int count, RoutingSource source) const
{
    // The asking source is skipped so that it can be moved within its own channels, and MASTER
    // likewise ignores its mirrors. isChannelAvailable() makes no such exception.
    for (const auto& [other, route] : assignments)
        if (other != source && route.device == device &&
            runsOverlap(route.startChannel, route.count, startChannel, count))
            return true;
    return source != MASTER && overlapsAnyMirror(device, startChannel, count);
}

bool RoutingMatrix::isChannelAvailable(int device, int startChannel, int count) const
{
    for (const auto& entry : assignments)
        if (entry.second.device == device &&
            runsOverlap(entry.second.startChannel, entry.second.count, startChannel, count))
            return false;
    return !overlapsAnyMirror(device, startChannel, count);
}

bool RoutingMatrix::isMasterDestination(int device, int startChannel) const
{
    const auto startsThere = [&](const RoutingAssignment& route)
    { return route.device == device && route.startChannel == startChannel; };
    const auto* master = getRouting(MASTER);
    return (master != nullptr && startsThere(*master)) ||
           std::any_of(masterMirrors.begin(), masterMirrors.end(), startsThere);
}

std::string RoutingMatrix::sourceToString(RoutingSource source)
{
    const auto index = static_cast<int>(source);
    return index >= 0 && index < numRoutingSources ? sourceNames[static_cast<size_t>(index)] : "UNKNOWN";
}

bool RoutingMatrix::sourceFromString(const std::string& text, RoutingSource& source)
{
    // The match is exact, including case; on failure the caller's source is left as it was.
    for (int index = 0; index < numRoutingSources; ++index)
    {
        if (text == sourceNames[static_cast<size_t>(index)])
        {
            source = static_cast<RoutingSource>(index);
            return true;
        }
    }
    return false;
}

void RoutingMatrix::saveProfile(const std::string& name)
{
    // Saving under an existing name replaces that profile. The routes are copied, so later edits
    // do not reach it until it is saved again.
    profiles[name] = RoutingProfile{name, getAllRoutings()};
    activeProfile = name;
}

void RoutingMatrix::clearAllRoutes()
{
    assignments.clear();
    masterMirrors.clear();
}

void RoutingMatrix::applyRoute(const RoutingAssignment& route)
{
    if (route.source == MASTER && isSourceMapped(MASTER))
    {
        // Mirrors beyond the limit are dropped silently while the rest of the profile still loads.
        if (static_cast<int>(masterMirrors.size()) < maxMasterMirrors)
            masterMirrors.push_back(route);
        return;
    }
    mapSource(route.source, route.device, route.startChannel, route.count, route.deviceName);
}

bool RoutingMatrix::loadProfile(const std::string& name)
{
    const auto found = profiles.find(name);
    // Checked before anything is cleared, so an unknown name leaves the current routes in place.
    if (found == profiles.end())
        return false;
    // Copied first: the profile map is not touched here, but the routes must not alias
    // the maps being rebuilt.
    const auto routes = found->second.routes;
    clearAllRoutes();
    for (const auto& route : routes)
        applyRoute(route);
    activeProfile = name;
    return true;
}

void RoutingMatrix::deleteProfile(const std::string& name)
{
    profiles.erase(name);
}

std::vector<std::string> RoutingMatrix::getProfileNames() const
{
    std::vector<std::string> names;
    names.reserve(profiles.size());
    for (const auto& entry : profiles)
        names.push_back(entry.first);
    return names;
}

void RoutingMatrix::publish()
{
    // Unmapped sources are written too, as 0, or a removed route would stay visible. The words are
    // stored one after another, so a reader running meanwhile may see some new routes beside old
    // ones.
    for (int index = 0; index < numRoutingSources; ++index)
    {
        const auto* route = getRouting(static_cast<RoutingSource>(index));
        publishedRoutes[static_cast<size_t>(index)].store(route != nullptr ? packRoute(*route) : 0,
                                                          std::memory_order_release);
    }
    for (int slot = 0; slot < maxMasterMirrors; ++slot)
    {
        // Mirrors fill the slots from 0 without gaps, so removing one moves the later ones down; a
        // slot number does not identify a destination across publishes.
        const bool present = slot < static_cast<int>(masterMirrors.size());
        publishedMirrors[static_cast<size_t>(slot)].store(
            present ? packRoute(masterMirrors[static_cast<size_t>(slot)]) : 0, std::memory_order_release);
    }
}

RoutingMatrix::PublishedRoute RoutingMatrix::published(RoutingSource source) const
{
    // As unsigned, a negative value becomes a huge one, so the single comparison below rejects
    // both ends of the range.
    const auto index = static_cast<unsigned>(source);
    if (index >= static_cast<unsigned>(numRoutingSources))
        return {};
    return unpackRoute(publishedRoutes[index].load(std::memory_order_acquire));
}

RoutingMatrix::PublishedRoute RoutingMatrix::publishedMirror(int index) const
{
    const auto slot = static_cast<unsigned>(index);
    if (slot >= static_cast<unsigned>(maxMasterMirrors))
        return {};
    return unpackRoute(publishedMirrors[slot].load(std::memory_order_acquire));
}
} // namespace zorvan
