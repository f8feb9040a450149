/*
 * Keeps a snapshot of the .wav names in the stem folder, so lookups between scans are answered
 * from memory.
 */
#include "app/view/StemCacheList.h"

#include "engine/formats/StemCache.h"

namespace zorvan
{
void StemCacheList::refresh()
{
    const auto now = clock ? clock() : juce::Time::currentTimeMillis();
    if (scanned && now - lastScanMs < 1000)
        return;
    scanned = true;
    lastScanMs = now;
    // A folder that does not exist leaves this empty, so losing the folder counts as a change like
    // any other.
    std::unordered_set<juce::String> found;
    const auto folder = StemCache::directory();
    if (folder.isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*.wav", juce::File::findFiles))
            found.insert(entry.getFile().getFileName());
    if (found != names)
    {
        names = std::move(found);
        ++changes;
    }
}

bool StemCacheList::holdsStemsFor(const juce::File& track) const
{
    return names.count(StemCache::fileNameFor(track)) != 0;
}
} // namespace zorvan
