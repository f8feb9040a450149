#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstring>

// Fixed-width numbers laid into and read out of the binary files the exporters write
// (the device database is little-endian, the track analysis files big-endian).
//
// A double only reaches an integer field through roundHalfEven or roundHalfAway: a
// non-finite value, or one no 64-bit integer holds, becomes 0 first (converting such a
// double to an integer is undefined), and the caller then keeps the field's low bits.
namespace zorvan::byteFields
{
inline bool fitsInt64(double value)
{
    return std::isfinite(value) && value > -9.2e18 && value < 9.2e18;
}

// Nearest integer, ties to the even neighbour (125.125 x 100 -> 12512).
inline juce::int64 roundHalfEven(double value)
{
    if (!fitsInt64(value))
        return 0;
    const double lower = std::floor(value);
    const double fraction = value - lower;
    auto result = (juce::int64)lower;
    if (fraction > 0.5 || (fraction == 0.5 && (result & 1) != 0))
        ++result;
    return result;
}

// Nearest integer, ties away from zero (12.3455 s -> 12346 ms is the caller's x 1000).
inline juce::int64 roundHalfAway(double value)
{
    return fitsInt64(value) ? (juce::int64)std::round(value) : 0;
}

//==============================================================================
// Appending to a growing block. A MemoryOutputStream grows its block by half again
// when full, where MemoryBlock::append reallocates on every call (a beat grid of
// 250,000 beats is 750,000 appends).

inline void appendBytes(juce::MemoryOutputStream& out, const uint8_t* bytes, size_t count)
{
    out.write(bytes, count);
}

inline void appendU8(juce::MemoryOutputStream& out, juce::int64 value)
{
    const auto byte = (uint8_t)(value & 0xff);
    appendBytes(out, &byte, 1);
}

inline void appendU16LE(juce::MemoryOutputStream& out, juce::int64 value)
{
    const uint8_t bytes[] = {(uint8_t)(value & 0xff), (uint8_t)((value >> 8) & 0xff)};
    appendBytes(out, bytes, sizeof(bytes));
}

inline void appendU32LE(juce::MemoryOutputStream& out, juce::int64 value)
{
    const uint8_t bytes[] = {(uint8_t)(value & 0xff), (uint8_t)((value >> 8) & 0xff), (uint8_t)((value >> 16) & 0xff),
                             (uint8_t)((value >> 24) & 0xff)};
    appendBytes(out, bytes, sizeof(bytes));
}

inline void appendU16BE(juce::MemoryOutputStream& out, juce::int64 value)
{
    const uint8_t bytes[] = {(uint8_t)((value >> 8) & 0xff), (uint8_t)(value & 0xff)};
    appendBytes(out, bytes, sizeof(bytes));
}

inline void appendU32BE(juce::MemoryOutputStream& out, juce::int64 value)
{
    const uint8_t bytes[] = {(uint8_t)((value >> 24) & 0xff), (uint8_t)((value >> 16) & 0xff),
                             (uint8_t)((value >> 8) & 0xff), (uint8_t)(value & 0xff)};
    appendBytes(out, bytes, sizeof(bytes));
}

inline void appendText(juce::MemoryOutputStream& out, const char* text)
{
    out.write(text, std::strlen(text));
}

inline void appendBlock(juce::MemoryOutputStream& out, const juce::MemoryBlock& block)
{
    out.write(block.getData(), block.getSize());
}

//==============================================================================
// Writing at a place in a block that already has its size.

inline void putU16LE(uint8_t* at, juce::int64 value)
{
    at[0] = (uint8_t)(value & 0xff);
    at[1] = (uint8_t)((value >> 8) & 0xff);
}

inline void putU32LE(uint8_t* at, juce::int64 value)
{
    putU16LE(at, value);
    putU16LE(at + 2, value >> 16);
}

//==============================================================================
// Reading; the caller has checked that the bytes lie inside its buffer.

inline uint32_t readU16LE(const uint8_t* at)
{
    return (uint32_t)at[0] | ((uint32_t)at[1] << 8);
}

inline uint32_t readU32LE(const uint8_t* at)
{
    return readU16LE(at) | (readU16LE(at + 2) << 16);
}

inline uint32_t readU16BE(const uint8_t* at)
{
    return ((uint32_t)at[0] << 8) | (uint32_t)at[1];
}

inline uint32_t readU32BE(const uint8_t* at)
{
    return (readU16BE(at) << 16) | readU16BE(at + 2);
}

//==============================================================================
// Text.

// The UTF-16 code units of a text, characters above U+FFFF as surrogate pairs; a
// surrogate code point standing alone in the text becomes U+FFFD.
inline juce::Array<uint16_t> utf16Units(const juce::String& text)
{
    juce::Array<uint16_t> units;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = (uint32_t)p.getAndAdvance();
        if (c >= 0x10000 && c <= 0x10ffff)
        {
            units.add((uint16_t)(0xd800 + ((c - 0x10000) >> 10)));
            units.add((uint16_t)(0xdc00 + ((c - 0x10000) & 0x3ff)));
        }
        else
        {
            units.add((uint16_t)(c <= 0xffff && (c < 0xd800 || c > 0xdfff) ? c : 0xfffd));
        }
    }
    return units;
}

// Text from UTF-16 code units; a surrogate without its partner becomes U+FFFD.
inline juce::String textFromUtf16(const juce::Array<uint16_t>& units)
{
    juce::String text;
    text.preallocateBytes((size_t)units.size() * 3 + 1);
    for (int i = 0; i < units.size(); ++i)
    {
        const uint32_t unit = units.getUnchecked(i);
        if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < units.size() && units.getUnchecked(i + 1) >= 0xdc00 &&
            units.getUnchecked(i + 1) <= 0xdfff)
        {
            text += (juce::juce_wchar)(0x10000 + ((unit - 0xd800) << 10) + (units.getUnchecked(i + 1) - 0xdc00u));
            ++i;
        }
        else if (unit >= 0xd800 && unit <= 0xdfff)
        {
            text += (juce::juce_wchar)0xfffd;
        }
        else
        {
            text += (juce::juce_wchar)unit;
        }
    }
    return text;
}

// Text from bytes meant to be UTF-8; bytes that are not valid UTF-8 are read one by
// one, each non-ASCII byte becoming U+FFFD, so a damaged file never reaches
// juce::String as invalid UTF-8. Stops at a zero byte.
inline juce::String textFromUtf8(const uint8_t* bytes, size_t count)
{
    size_t length = 0;
    while (length < count && length < (size_t)std::numeric_limits<int>::max() && bytes[length] != 0)
        ++length;

    const auto* chars = reinterpret_cast<const char*>(bytes);
    if (juce::CharPointer_UTF8::isValidString(chars, (int)length))
        return juce::String::fromUTF8(chars, (int)length);

    juce::String text;
    for (size_t i = 0; i < length; ++i)
        text += (juce::juce_wchar)(bytes[i] < 0x80 ? bytes[i] : 0xfffd);
    return text;
}
} // namespace zorvan::byteFields
