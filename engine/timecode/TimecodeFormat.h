#pragma once

#include <cstdint>

// The ZVTC1 control signal, shared by the generator that writes it and the decoder that
// reads it back. A 1000 Hz quadrature carrier (left cos, right sin) carries one bit per
// cycle as amplitude (full for 1, half for 0); bits form 40-bit frames, most significant
// first:
//
//   bit 39 ........ 24 | 23 ............. 4 | 3 .. 0
//       sync 0xAF3C    |  frame index (20)  | CRC-4 of the index
//
// Frame k covers k x 40 ms to (k + 1) x 40 ms of the signal, so a 20-bit index reaches
// 41943.04 s. Free functions and constants only; any thread.
namespace zorvan::TimecodeFormat
{
constexpr double carrierHz = 1000.0;
constexpr int frameBits = 40;
constexpr double frameSeconds = 0.04;
constexpr std::uint64_t syncWord = 0xAF3C;
constexpr std::uint32_t indexMask = 0xFFFFF;
constexpr std::uint32_t indexCount = 1u << 20;
constexpr double longestSignalSeconds = indexCount * frameSeconds;

// CRC-4 with generator x^4 + x + 1, initial value 0 and no final inversion, over the
// 20 index bits from bit 19 down. Returns 0..15.
std::uint32_t crc4(std::uint32_t index);

// The 40 bits of frame `index` (taken modulo 2^20), sync word in the top bits.
std::uint64_t frameWord(std::uint32_t index);
} // namespace zorvan::TimecodeFormat
