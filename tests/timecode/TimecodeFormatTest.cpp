/*
 * Pins the check values and the layout of a 40-bit frame word with known numbers and bit flips.
 */
#include "engine/timecode/TimecodeFormat.h"

#include <gtest/gtest.h>

using namespace zorvan;

TEST(TimecodeFormat, Crc4CheckValues)
{
    // Index 1 gives x^4 mod (x^4 + x + 1) = x + 1, which is 3.
    const struct
    {
        std::uint32_t index;
        std::uint32_t crc;
    } cases[] = {{0, 0}, {1, 3}, {2, 6}, {3, 5}, {0x12345, 8}, {0xFFFFF, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(TimecodeFormat::crc4(c.index), c.crc) << std::hex << c.index;
}

TEST(TimecodeFormat, Crc4DetectsEverySingleBitError)
{
    // x^4 + x + 1 is primitive, so any one flipped index bit changes the check.
    for (std::uint32_t index : {0u, 1u, 0x12345u, 0xABCDEu, 0xFFFFFu})
        for (int bit = 0; bit < 20; ++bit)
            EXPECT_NE(TimecodeFormat::crc4(index), TimecodeFormat::crc4(index ^ (1u << bit))) << index << " " << bit;
}

TEST(TimecodeFormat, FrameWordCarriesSyncIndexAndCheck)
{
    EXPECT_EQ(TimecodeFormat::frameWord(0), 0xAF3C000000ull);
    // Sync 0xAF3C takes 16 bits, index 00001 the next 20 and check 3 the last 4.
    EXPECT_EQ(TimecodeFormat::frameWord(1), 0xAF3C000013ull);
    EXPECT_EQ(TimecodeFormat::frameWord(0x12345), 0xAF3C123458ull);
    // The index wraps at 20 bits.
    EXPECT_EQ(TimecodeFormat::frameWord(0x100000), TimecodeFormat::frameWord(0));
}
