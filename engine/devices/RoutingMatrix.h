#pragma once

#include "engine/devices/RoutingAssignment.h"
#include "engine/devices/RoutingProfile.h"
#include "engine/devices/RoutingSource.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zorvan
{
// Where each routable signal goes: a device and a run of channels on it. Outputs are
// written to those channels, inputs read from them; the master may go to up to four
// further places (mirrors). Whole routings are kept as named profiles (rigs) in
// "rig-profiles.xml".
//
// The audio thread never sees the maps. publish() packs each route into one 64-bit
// word (bits 0-15 count, 16-31 first channel, 32-47 device id, bit 48 "routed") that
// the render reads with a single atomic load, so a block sees either the old or the
// new route of a source, never a mix of both.
//
// Threading contract: every editing, query and profile operation on the message thread
// only (the matrix has no lock); published() and publishedMirror() on any thread.
class RoutingMatrix
{
public:
    struct PublishedRoute
    {
        bool valid = false;
        int32_t device = 0;
        int32_t startChannel = 0;
        int32_t count = 0;
    };

    static constexpr int maxMasterMirrors = 4;

    RoutingMatrix() = default;

    // Editing (message thread).
    void mapSource(RoutingSource source, int device, int startChannel, int count, const std::string& deviceName);
    void unmap(RoutingSource source);
    bool addMasterMirror(int device, int startChannel, int count, const std::string& deviceName);
    void removeMasterDestination(int device, int startChannel);
    int remapDevicesByName(const std::function<int(const std::string&)>& lookup);

    // Queries (message thread).
    const RoutingAssignment* getRouting(RoutingSource source) const;
    bool isSourceMapped(RoutingSource source) const;
    std::vector<RoutingAssignment> getAllRoutings() const;
    const std::vector<RoutingAssignment>& getMasterMirrors() const { return masterMirrors; }
    bool channelConflict(int device, int startChannel, int count, RoutingSource source) const;
    bool isChannelAvailable(int device, int startChannel, int count) const;
    bool isMasterDestination(int device, int startChannel) const;
    static std::string sourceToString(RoutingSource source);
    static bool sourceFromString(const std::string& text, RoutingSource& source);

    // Profiles (message thread).
    void saveProfile(const std::string& name);
    bool loadProfile(const std::string& name);
    void deleteProfile(const std::string& name);
    std::vector<std::string> getProfileNames() const;
    const std::string& getActiveProfile() const { return activeProfile; }
    static juce::File getDefaultFile();
    bool save(const juce::File& file) const;
    bool load(const juce::File& file);

    // Publishing: publish() on the message thread after every change; the readers on any
    // thread (the render callback reads them once per block).
    void publish();
    PublishedRoute published(RoutingSource source) const;
    PublishedRoute publishedMirror(int index) const;

private:
    void clearAllRoutes();
    void applyRoute(const RoutingAssignment& route);
    bool overlapsAnyMirror(int device, int startChannel, int count) const;

    std::map<RoutingSource, RoutingAssignment> assignments;
    std::vector<RoutingAssignment> masterMirrors;
    std::map<std::string, RoutingProfile> profiles;
    std::string activeProfile;
    std::array<std::atomic<uint64_t>, numRoutingSources> publishedRoutes{};
    std::array<std::atomic<uint64_t>, maxMasterMirrors> publishedMirrors{};

    static_assert(std::atomic<uint64_t>::is_always_lock_free);
};
} // namespace zorvan
