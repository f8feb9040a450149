#pragma once

#include <cstdint>
#include <string>

// Hand-built ID3 tags, byte by byte, for the tag reader's tests and fuzz seeds: written
// from the layout of the tags, not by the reader's own code.
namespace zorvan::id3bytes
{
using Bytes = std::string;

// Text frame bodies: the encoding byte, then the text as given.
Bytes latin1Text(const std::string& bytes);                  // encoding 0
Bytes utf16Text(const std::u16string& text, bool bigEndian); // encoding 1, with its byte-order mark
Bytes utf16BigEndianText(const std::u16string& text);        // encoding 2, no mark
Bytes utf8Text(const std::string& bytes);                    // encoding 3
Bytes encodedText(uint8_t encoding, const std::string& bytes);

// Four bytes of seven bits each, most significant first.
Bytes sevenBitSize(uint32_t size);

// One frame with the header of that major version: four-character id and plain
// big-endian size (3), seven-bit size (4), or three-character id and 24-bit size (2).
Bytes frame(int majorVersion, const std::string& id, const Bytes& body);
// A frame header whose size field says `claimedSize`, whatever follows it.
Bytes frameHeader(int majorVersion, const std::string& id, uint32_t claimedSize);

// "ID3", the version, flags 0 and the size of frames plus padding (zero bytes).
Bytes tag(int majorVersion, const Bytes& frames, int paddingBytes = 0);
// A tag header that claims `claimedSize`.
Bytes tagHeader(int majorVersion, uint32_t claimedSize);

// The 128-byte ID3v1 tag; fields longer than 30 bytes are cut.
Bytes v1Tag(const std::string& title, const std::string& artist, const std::string& album, uint8_t genre);

// Bytes standing in for audio between the tags.
Bytes audio(size_t bytes);
} // namespace zorvan::id3bytes
