/*
 * Walks the chunks of a RIFF/WAVE file in memory and reports the sizes its header claims, without
 * comparing them with the real length. Fields not reached keep their defaults, and parsed turns
 * true only at a data chunk.
 */
#include "tests/support/WavSizes.h"

#include <cstring>

namespace zorvan::fixtures
{
WavSizes readWavSizes(const juce::File& file)
{
    WavSizes sizes;
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes) || bytes.getSize() < 12)
        return sizes;
    const auto* data = static_cast<const unsigned char*>(bytes.getData());
    const auto u32 = [data](size_t at)
    {
        return (juce::int64)data[at] | (juce::int64)data[at + 1] << 8 | (juce::int64)data[at + 2] << 16 |
               (juce::int64)data[at + 3] << 24;
    };
    sizes.fileSize = (juce::int64)bytes.getSize();
    if (std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return sizes;
    sizes.riffSize = u32(4);
    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        const auto size = u32(at + 4);
        if (std::memcmp(data + at, "fmt ", 4) == 0 && at + 24 <= bytes.getSize())
        {
            sizes.sampleRate = (double)u32(at + 12);
            sizes.blockAlign = data[at + 20] | data[at + 21] << 8;
        }
        // The walk ends here, so a format chunk placed after the samples is not read.
        if (std::memcmp(data + at, "data", 4) == 0)
        {
            sizes.dataStart = (juce::int64)at + 8;
            sizes.dataSize = size;
            sizes.parsed = true;
            break;
        }
        // Chunks are padded to even length: one of 5 bytes at 12 puts the next at 12 + 8 + 5 + 1 =
        // 26.
        at += 8 + (size_t)size + (size_t)(size & 1);
    }
    return sizes;
}
} // namespace zorvan::fixtures
