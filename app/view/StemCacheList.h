#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <unordered_set>

namespace zorvan
{
// The names of the files in the stem cache folder, as of the last scan. The library asks
// for the stem state of every row it paints and, sorted by STEMS, of every track it
// lists, so the folder is scanned at most once a second: a stem file shows as ready up
// to a second late, and one deleted keeps showing for up to a second.
//
// Threading: message thread only.
class StemCacheList
{
public:
    // Rescans unless the last scan is less than a second old.
    void refresh();
    // Whether the track's stem file was there at the last scan; touches no disk. Exact,
    // case-sensitive: the stem files are named by a hash of the track's path.
    bool holdsStemsFor(const juce::File& track) const;
    // Counts the scans that found other names than the scan before.
    juce::uint32 generation() const { return changes; }

    // Milliseconds; tests set it.
    std::function<juce::int64()> clock = [] { return juce::Time::currentTimeMillis(); };

private:
    std::unordered_set<juce::String> names;
    juce::uint32 changes = 0;
    juce::int64 lastScanMs = 0;
    bool scanned = false;
};
} // namespace zorvan
