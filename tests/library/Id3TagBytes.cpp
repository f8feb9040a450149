/*
 * Builds tag bytes from the inside out: a text function makes a body, frame puts a header before
 * it, and tag puts a header before the joined frames and adds padding. frame and tag pass on the
 * true size, while frameHeader and tagHeader take whatever size they are given, so a test can make
 * a tag that lies about its length. Nothing here checks its arguments.
 */
#include "tests/library/Id3TagBytes.h"

namespace zorvan::id3bytes
{
namespace
{
Bytes bigEndian(uint32_t value, int bytes)
{
    Bytes out;
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back((char)((value >> (8 * i)) & 0xff));
    return out;
}

Bytes units(const std::u16string& text, bool bigEndianOrder)
{
    Bytes out;
    for (char16_t unit : text)
    {
        const char high = (char)(unit >> 8), low = (char)(unit & 0xff);
        out += bigEndianOrder ? Bytes{high, low} : Bytes{low, high};
    }
    return out;
}

Bytes field(const std::string& text)
{
    // Cut first, then pad with zeros: the fields must be exactly 30 bytes, or the 3 + 90 + 4 + 30
    // + 1 bytes of v1Tag would not make 128.
    Bytes out = text.substr(0, 30);
    out.resize(30, '\0');
    return out;
}
} // namespace

Bytes encodedText(uint8_t encoding, const std::string& bytes)
{
    return Bytes(1, (char)encoding) + bytes;
}

Bytes latin1Text(const std::string& bytes)
{
    return encodedText(0, bytes);
}

Bytes utf16Text(const std::u16string& text, bool bigEndian)
{
    const Bytes mark = bigEndian ? Bytes{'\xfe', '\xff'} : Bytes{'\xff', '\xfe'};
    return encodedText(1, mark + units(text, bigEndian));
}

Bytes utf16BigEndianText(const std::u16string& text)
{
    return encodedText(2, units(text, true));
}

Bytes utf8Text(const std::string& bytes)
{
    return encodedText(3, bytes);
}

Bytes sevenBitSize(uint32_t size)
{
    Bytes out;
    for (int i = 3; i >= 0; --i)
        out.push_back((char)((size >> (7 * i)) & 0x7f));
    return out;
}

Bytes frameHeader(int majorVersion, const std::string& id, uint32_t claimedSize)
{
    if (majorVersion == 2)
        return id.substr(0, 3) + bigEndian(claimedSize, 3);
    // A size of 200 becomes 00 00 01 48 in version 4 (1 * 128 + 72) and 00 00 00 c8 in version 3.
    const Bytes size = majorVersion == 4 ? sevenBitSize(claimedSize) : bigEndian(claimedSize, 4);
    return id.substr(0, 4) + size + Bytes(2, '\0');
}

Bytes frame(int majorVersion, const std::string& id, const Bytes& body)
{
    return frameHeader(majorVersion, id, (uint32_t)body.size()) + body;
}

Bytes tagHeader(int majorVersion, uint32_t claimedSize)
{
    return Bytes("ID3") + (char)majorVersion + Bytes(2, '\0') + sevenBitSize(claimedSize);
}

Bytes tag(int majorVersion, const Bytes& frames, int paddingBytes)
{
    return tagHeader(majorVersion, (uint32_t)(frames.size() + (size_t)paddingBytes)) + frames +
           Bytes((size_t)paddingBytes, '\0');
}

Bytes v1Tag(const std::string& title, const std::string& artist, const std::string& album, uint8_t genre)
{
    Bytes out = "TAG" + field(title) + field(artist) + field(album);
    out += Bytes(4, '\0');  // year
    out += Bytes(30, '\0'); // comment
    out.push_back((char)genre);
    return out;
}

Bytes audio(size_t bytes)
{
    Bytes out(bytes, '\0');
    // The pattern depends on the index alone, so the same length gives the same bytes in each run.
    for (size_t i = 0; i < bytes; ++i)
        out[i] = (char)(0x55 ^ (i * 31));
    return out;
}
} // namespace zorvan::id3bytes
