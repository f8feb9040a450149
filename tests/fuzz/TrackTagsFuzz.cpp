// The tag reader takes whatever bytes an MP3 file begins and ends with.
#include "engine/library/tags/TrackTags.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/library/Id3TagBytes.h"

#include <cstdlib>

namespace zorvan::fuzz
{
namespace
{
// Reads tags from the input as if it were a whole audio file and aborts when the five text fields
// together are larger than the input could explain. The bound catches a reader that repeats text
// or takes it from outside the data, which need not crash by itself.
int run(const uint8_t* data, size_t size)
{
    // False means the stream reads the caller's bytes without copying them, so data must outlive
    // it.
    juce::MemoryInputStream stream(data, size, false);
    const auto tags = trackTags::read(stream);
    // A byte never becomes more than three bytes of text, plus one genre name.
    const auto all = tags.title + tags.artist + tags.album + tags.genre + tags.isrc;
    // The 64 extra bytes leave room for the genre name: an empty input may give 64 bytes, one of
    // 10 bytes 94.
    if (all.getNumBytesAsUTF8() > size * 3 + 64)
        std::abort();
    return 0;
}

std::vector<std::string> seeds()
{
    using namespace id3bytes;
    const auto v3 = [](const char* id, const Bytes& body) { return frame(3, id, body); };
    const auto v4 = [](const char* id, const Bytes& body) { return frame(4, id, body); };
    // The fifth seed declares a tag of 0x0fffffff bytes and a frame of 0x0ffffff0 but carries one
    // byte of body.
    return {
        tag(3,
            v3("TIT2", latin1Text("Caf\xe9")) + v3("TPE1", utf16Text(u"Zo\u00eb \U0001F3B5", false)) +
                v3("TALB", utf16Text(u"LP", true)) + v3("TCON", latin1Text("(17)")) +
                v3("TSRC", latin1Text("us-abc-12-34567")),
            16) +
            audio(64) + v1Tag("Title", "Artist", "Album", 17),
        tag(4,
            v4("TIT2", utf8Text("Ni\xc3\xb1o")) + v4("TPE1", utf16BigEndianText(u"A\u0000B")) +
                v4("TCON", utf8Text("Reggae")) + v4("APIC", audio(40)),
            8) +
            audio(32),
        tag(2, frame(2, "TT2", latin1Text("Old")) + frame(2, "TP1", utf16Text(u"Band", false)) +
                   frame(2, "TCO", latin1Text("(255)")) + frame(2, "TRC", latin1Text("GBXYZ2400017"))) +
            audio(16),
        audio(40) + v1Tag("Only V1", "Someone", "", 79),
        tagHeader(4, 0x0fffffff) + frameHeader(4, "TIT2", 0x0ffffff0) + "x",
        tag(3, frameHeader(3, "PRIV", 0x80000010u) + v3("TIT2", encodedText(9, "\xe9t\xe9"))),
    };
}
} // namespace

const Target trackTagStream{"track_tags", &run, &seeds};
} // namespace zorvan::fuzz
