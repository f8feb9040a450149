#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace zorvan
{
// The names of the files in the stem cache folder, as of the last scan. The library asks
// for the stem state of every row it paints, so the folder is scanned at most once a
// second: a stem file shows as ready up to a second late, and one deleted keeps showing
// for up to a second.
//
// Threading: message thread only.
class StemCacheList
{
public:
    // Rescans unless the last scan is less than a second old.
    void refresh();
    // Exact, case-sensitive: the stem files are named by a hash of the track's path.
    bool contains(const juce::String& fileName) const { return names.contains(fileName); }

    // Milliseconds; tests set it.
    std::function<juce::int64()> clock = [] { return juce::Time::currentTimeMillis(); };

private:
    juce::StringArray names;
    juce::int64 lastScanMs = 0;
    bool scanned = false;
};
} // namespace zorvan
