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
    names.clearQuick();
    const auto folder = StemCache::directory();
    if (!folder.isDirectory())
        return;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*.wav", juce::File::findFiles))
        names.add(entry.getFile().getFileName());
}
} // namespace zorvan
