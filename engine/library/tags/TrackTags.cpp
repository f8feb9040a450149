#include "engine/library/tags/TrackTags.h"

#include <cstring>
#include <vector>

namespace zorvan::trackTags
{
namespace
{
// The published ID3v1 genre list, numbers 0 to 79.
// clang-format off
constexpr const char* kV1Genres[80] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco",
    "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B",
    "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack",
    "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk",
    "Fusion", "Trance", "Classical", "Instrumental", "Acid",
    "House", "Game", "Sound Clip", "Gospel", "Noise",
    "Alt. Rock", "Bass", "Soul", "Punk", "Space",
    "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance",
    "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta",
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American",
    "Cabaret", "New Wave", "Psychedelic", "Rave", "Showtunes",
    "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz",
    "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
};
// clang-format on
constexpr int v1GenreCount = (int)(sizeof(kV1Genres) / sizeof(kV1Genres[0]));
static_assert(v1GenreCount == 80);

constexpr int tagHeaderBytes = 10;
constexpr int v1TagBytes = 128;

enum class Field
{
    none,
    title,
    artist,
    album,
    genre,
    isrc
};

// Version 2 tags name their frames with three characters, later versions with four.
Field fieldOf(const juce::uint8* id, bool threeCharacterIds)
{
    struct Name
    {
        const char* id;
        Field field;
    };
    static constexpr Name fourCharacterNames[] = {{"TIT2", Field::title},
                                                  {"TPE1", Field::artist},
                                                  {"TALB", Field::album},
                                                  {"TCON", Field::genre},
                                                  {"TSRC", Field::isrc}};
    static constexpr Name threeCharacterNames[] = {{"TT2", Field::title},
                                                   {"TP1", Field::artist},
                                                   {"TAL", Field::album},
                                                   {"TCO", Field::genre},
                                                   {"TRC", Field::isrc}};
    const size_t length = threeCharacterIds ? 3 : 4;
    for (const auto& name : threeCharacterIds ? threeCharacterNames : fourCharacterNames)
        if (std::memcmp(id, name.id, length) == 0)
            return name.field;
    return Field::none;
}

juce::uint32 bigEndian(const juce::uint8* bytes, int count)
{
    juce::uint32 value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// Four bytes of seven bits each, most significant first; bit 7 of each byte is ignored.
juce::uint32 sevenBitsPerByte(const juce::uint8* bytes)
{
    juce::uint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 7) | (bytes[i] & 0x7fu);
    return value;
}

//==============================================================================
// Text. Every decoder stops at the first NUL: a frame holding several values separated
// by NUL gives the first.

juce::String fromCodePoints(std::vector<juce::juce_wchar>& codePoints)
{
    codePoints.push_back(0);
    return juce::String(juce::CharPointer_UTF32(codePoints.data()));
}

size_t lengthBeforeNul(const juce::uint8* bytes, size_t count)
{
    const auto* nul = static_cast<const juce::uint8*>(std::memchr(bytes, 0, count));
    return nul != nullptr ? (size_t)(nul - bytes) : count;
}

// ISO-8859-1: each byte is the character of that number.
juce::String latin1(const juce::uint8* bytes, size_t count)
{
    count = lengthBeforeNul(bytes, count);
    std::vector<juce::juce_wchar> codePoints(bytes, bytes + count);
    return fromCodePoints(codePoints);
}

// UTF-8 when the bytes are valid UTF-8, otherwise ISO-8859-1. The validity check comes
// first because building a string from a cut or malformed sequence reads past it.
juce::String utf8OrLatin1(const juce::uint8* bytes, size_t count)
{
    count = lengthBeforeNul(bytes, count);
    const auto* text = reinterpret_cast<const char*>(bytes);
    if (juce::CharPointer_UTF8::isValidString(text, (int)count))
        return juce::String::fromUTF8(text, (int)count);
    return latin1(bytes, count);
}

// UTF-16 in either byte order, decoded here rather than by the framework, which reads
// only the machine's order and looks past a final high surrogate. A surrogate without
// its partner becomes U+FFFD; an odd final byte is ignored.
juce::String utf16(const juce::uint8* bytes, size_t count, bool bigEndianOrder)
{
    const auto unitAt = [&](size_t i) -> juce::uint32
    {
        return bigEndianOrder ? (juce::uint32)((bytes[i] << 8) | bytes[i + 1])
                              : (juce::uint32)(bytes[i] | (bytes[i + 1] << 8));
    };
    constexpr juce::juce_wchar replacement = 0xfffd;

    std::vector<juce::juce_wchar> codePoints;
    codePoints.reserve(count / 2);
    for (size_t i = 0; i + 1 < count; i += 2)
    {
        const auto unit = unitAt(i);
        if (unit == 0)
            break;
        const bool high = unit >= 0xd800 && unit <= 0xdbff;
        const bool low = unit >= 0xdc00 && unit <= 0xdfff;
        if (high && i + 3 < count)
        {
            const auto next = unitAt(i + 2);
            if (next >= 0xdc00 && next <= 0xdfff)
            {
                codePoints.push_back((juce::juce_wchar)(0x10000 + ((unit - 0xd800) << 10) + (next - 0xdc00)));
                i += 2;
                continue;
            }
        }
        codePoints.push_back(high || low ? replacement : (juce::juce_wchar)unit);
    }
    return fromCodePoints(codePoints);
}

// A text frame's body: its first byte names the encoding, the text follows.
juce::String frameText(const std::vector<juce::uint8>& body)
{
    if (body.size() < 2)
        return {};
    const juce::uint8 encoding = body[0];
    const juce::uint8* text = body.data() + 1;
    const size_t length = body.size() - 1;

    juce::String decoded;
    switch (encoding)
    {
    case 0:
        decoded = utf8OrLatin1(text, length);
        break;
    case 1: // a byte-order mark first; only FE FF means big-endian
        if (length >= 4)
            decoded = utf16(text + 2, length - 2, text[0] == 0xfe && text[1] == 0xff);
        break;
    case 2:
        decoded = utf16(text, length, true);
        break;
    default: // 3 is UTF-8; unknown encodings are read the same way
        decoded = utf8OrLatin1(text, length);
        break;
    }
    return decoded.trim();
}

//==============================================================================
// Field values.

bool isAsciiLetter(juce::juce_wchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAsciiDigit(juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

// "(17)", "(17)Rock" and "17" name ID3v1 genre 17; a number above 79 names none. Any
// other text is the genre's own name.
juce::String resolveGenre(const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return {};

    auto part = trimmed;
    if (trimmed.startsWithChar('(') && trimmed.containsChar(')'))
        part = trimmed.fromFirstOccurrenceOf("(", false, false).upToFirstOccurrenceOf(")", false, false);

    if (part.isNotEmpty() && part.containsOnly("0123456789"))
    {
        int number = 0;
        for (auto c : part)
        {
            number = number * 10 + (int)(c - '0');
            if (number >= v1GenreCount)
                return {};
        }
        return kV1Genres[number];
    }
    return trimmed;
}

// Two letters, three letters or digits, seven digits; dashes and spaces are dropped and
// the letters upper-cased. Anything else gives empty text.
juce::String normaliseIsrc(const juce::String& text)
{
    const auto code = text.removeCharacters("- ").trim().toUpperCase();
    if (code.length() != 12)
        return {};
    for (int i = 0; i < 12; ++i)
    {
        const auto c = code[i];
        const bool fits = i < 2 ? isAsciiLetter(c) : i < 5 ? (isAsciiLetter(c) || isAsciiDigit(c)) : isAsciiDigit(c);
        if (!fits)
            return {};
    }
    return code;
}

void store(Tags& tags, Field field, const juce::String& text)
{
    switch (field)
    {
    case Field::title:
        tags.title = text;
        break;
    case Field::artist:
        tags.artist = text;
        break;
    case Field::album:
        tags.album = text;
        break;
    case Field::genre:
        tags.genre = resolveGenre(text);
        break;
    case Field::isrc:
        tags.isrc = normaliseIsrc(text);
        break;
    case Field::none:
        break;
    }
}

//==============================================================================
// Tags.

void readVersion2Tag(juce::InputStream& stream, juce::int64 totalLength, Tags& tags)
{
    juce::uint8 header[tagHeaderBytes];
    if (stream.read(header, tagHeaderBytes) != tagHeaderBytes)
        return;
    if (std::memcmp(header, "ID3", 3) != 0)
        return;
    const int majorVersion = header[3];
    if (majorVersion < 2 || majorVersion > 4)
        return;

    // Frames are read while the position (from the start of the file) is below the
    // tag size as written, without the 10 header bytes.
    const juce::int64 tagSize = sevenBitsPerByte(header + 6);
    const bool version2 = majorVersion == 2;
    const int frameHeaderBytes = version2 ? 6 : 10;

    while (stream.getPosition() < tagSize)
    {
        juce::uint8 frameHeader[10];
        if (stream.read(frameHeader, frameHeaderBytes) != frameHeaderBytes)
            return;
        if (frameHeader[0] == 0) // padding
            return;

        const juce::uint32 size = version2            ? bigEndian(frameHeader + 3, 3)
                                  : majorVersion == 3 ? bigEndian(frameHeader + 4, 4)
                                                      : sevenBitsPerByte(frameHeader + 4);
        if (size == 0 || (size & 0x80000000u) != 0)
            continue;
        if ((juce::int64)size > tagSize)
            return; // skipping it would leave the tag

        const auto field = fieldOf(frameHeader, version2);
        if (field == Field::none)
        {
            stream.setPosition(stream.getPosition() + size);
            continue;
        }

        // Only what the file still holds is ever allocated.
        if ((juce::int64)size > totalLength - stream.getPosition())
            return;
        std::vector<juce::uint8> body(size);
        if (stream.read(body.data(), (int)size) != (int)size)
            return;
        const auto text = frameText(body);
        if (text.isNotEmpty())
            store(tags, field, text);
    }
}

// An ID3v1 field: 30 bytes up to the first zero. The format says ISO-8859-1, but many
// writers (ffmpeg among them) put UTF-8 there; valid UTF-8 is read as such, including a
// field whose last character was cut at the 30th byte.
juce::String v1Field(const juce::uint8* bytes)
{
    const size_t length = lengthBeforeNul(bytes, 30);
    const auto* text = reinterpret_cast<const char*>(bytes);
    if (juce::CharPointer_UTF8::isValidString(text, (int)length))
        return juce::String::fromUTF8(text, (int)length).trim();

    // A multi-byte sequence cut short at the end of a full field: drop it and try again.
    if (length == 30)
        for (size_t cut = 1; cut <= 3; ++cut)
        {
            const auto byte = bytes[length - cut];
            if ((byte & 0xc0) == 0x80) // a continuation byte: look further back
                continue;
            const size_t kept = length - cut;
            if ((byte & 0xc0) == 0xc0 && juce::CharPointer_UTF8::isValidString(text, (int)kept))
                return juce::String::fromUTF8(text, (int)kept).trim();
            break;
        }
    return latin1(bytes, length).trim();
}

void readVersion1Tag(juce::InputStream& stream, juce::int64 totalLength, Tags& tags)
{
    if (totalLength < v1TagBytes || !stream.setPosition(totalLength - v1TagBytes))
        return;
    juce::uint8 tag[v1TagBytes];
    if (stream.read(tag, v1TagBytes) != v1TagBytes || std::memcmp(tag, "TAG", 3) != 0)
        return;

    const auto fillFrom = [&](juce::String& field, int offset)
    {
        if (field.isEmpty())
            field = v1Field(tag + offset);
    };
    fillFrom(tags.title, 3);
    fillFrom(tags.artist, 33);
    fillFrom(tags.album, 63);
    if (tags.genre.isEmpty() && tag[127] < v1GenreCount)
        tags.genre = kV1Genres[tag[127]];
}
} // namespace

Tags read(juce::InputStream& stream)
{
    Tags tags;
    const auto totalLength = stream.getTotalLength();
    if (totalLength <= 0 || !stream.setPosition(0))
        return tags;
    readVersion2Tag(stream, totalLength, tags);
    readVersion1Tag(stream, totalLength, tags);
    return tags;
}

Tags read(const juce::File& file)
{
    if (!file.existsAsFile() || !file.hasFileExtension("mp3"))
        return {};
    juce::FileInputStream stream(file);
    if (!stream.openedOk())
        return {};
    return read(stream);
}
} // namespace zorvan::trackTags
