#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Writes the chunk files of a Serato library for tests: a chunk is four tag bytes, a
// big-endian 32-bit payload length and the payload; text is UTF-16 big-endian.
namespace zorvan::seratoChunks
{
inline std::string chunk(const char* tag, const std::string& payload)
{
    std::string bytes(tag, 4);
    const auto length = (juce::uint32)payload.size();
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back((char)((length >> shift) & 0xff));
    return bytes + payload;
}

inline std::string utf16(const juce::String& text)
{
    std::string bytes;
    const auto units = text.toUTF16();
    for (auto p = units.getAddress(); *p != 0; ++p)
    {
        bytes.push_back((char)(*p >> 8));
        bytes.push_back((char)(*p & 0xff));
    }
    return bytes;
}

inline std::string text(const char* tag, const juce::String& value)
{
    return chunk(tag, utf16(value));
}

// Writes the bytes as the whole file (an empty file for no bytes).
inline bool write(const juce::File& file, const std::string& bytes)
{
    if (!file.getParentDirectory().createDirectory())
        return false;
    if (bytes.empty())
        return file.deleteFile() && file.create().wasOk();
    return file.replaceWithData(bytes.data(), bytes.size());
}
} // namespace zorvan::seratoChunks
