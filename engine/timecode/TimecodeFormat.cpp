/*
 * Packs a frame index, wrapped before its CRC is taken, into the 40-bit word; index 1 has CRC 3
 * and gives 0xAF3C000013.
 */
#include "engine/timecode/TimecodeFormat.h"

namespace zorvan::TimecodeFormat
{
std::uint32_t crc4(std::uint32_t index)
{
    std::uint32_t crc = 0;
    for (int bit = 19; bit >= 0; --bit)
    {
        const auto input = (index >> bit) & 1u;
        const auto feedback = ((crc >> 3) & 1u) ^ input;
        // 0x3 is x + 1; the mask drops x^4.
        crc = ((crc << 1) & 0xFu) ^ (feedback != 0 ? 0x3u : 0x0u);
    }
    return crc;
}

std::uint64_t frameWord(std::uint32_t index)
{
    const auto wrapped = index & indexMask;
    return (syncWord << 24) | (static_cast<std::uint64_t>(wrapped) << 4) | crc4(wrapped);
}
} // namespace zorvan::TimecodeFormat
