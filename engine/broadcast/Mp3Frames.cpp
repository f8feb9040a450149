/*
 * Recognises MP3 frame headers by their bit fields and searches for one that is confirmed by
 * another header exactly one frame length later.
 */
#include "engine/broadcast/Mp3Frames.h"

namespace zorvan::mp3Frames
{
size_t frameLengthAt(const uint8_t* bytes, size_t available)
{
    // The mask ignores the lowest bit, so frames with and without a CRC both match.
    if (available < 4 || bytes[0] != 0xff || (bytes[1] & 0xfe) != 0xfa)
        return 0; // 11 sync bits, MPEG-1, Layer III

    static constexpr int kbpsForIndex[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr int rateForIndex[4] = {44100, 48000, 32000, 0};
    const int kbps = kbpsForIndex[bytes[2] >> 4];
    const int rate = rateForIndex[(bytes[2] >> 2) & 3];
    if (kbps == 0 || rate == 0)
        return 0;
    const int padding = (bytes[2] >> 1) & 1;
    // At 192 kbps and 44100 Hz this is 27648000 / 44100 = 626 bytes, or 627 with padding.
    return (size_t)(144000 * kbps / rate + padding);
}

std::optional<size_t> firstFrameStart(const uint8_t* bytes, size_t count)
{
    for (size_t offset = 0; offset + 4 <= count; ++offset)
    {
        const auto length = frameLengthAt(bytes + offset, count - offset);
        if (length == 0)
            continue;
        const auto next = offset + length;
        if (next + 4 > count || frameLengthAt(bytes + next, count - next) != 0)
            return offset;
    }
    return std::nullopt;
}
} // namespace zorvan::mp3Frames
