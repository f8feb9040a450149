// A "database V2" from any drive: chunk lengths that lie, odd-length text, lone
// surrogates.
#include "engine/library/import/SeratoImporter.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/library/SeratoChunks.h"

#include <cstdlib>

namespace zorvan::fuzz
{
namespace
{
// Parses the input as a track database under the root /music into a result the caller owns, and
// aborts if one of the tracks has an empty path; the seeds give the search whole and damaged
// chunks to start from.
int run(const uint8_t* data, size_t size)
{
    SeratoImporter::Result result;
    SeratoImporter::parseDatabase(data, size, juce::File("/music"), result);
    for (const auto& track : result.tracks)
        if (track.path.isEmpty())
            std::abort();
    return 0;
}

std::vector<std::string> seeds()
{
    using namespace seratoChunks;
    const auto track =
        chunk("otrk", text("pfil", juce::String::fromUTF8("Users/dj/Music/Caf\xc3\xa9 - Song.mp3")) +
                          text("tsng", "Song") + text("tart", "Artist") + text("talb", "Album") +
                          text("tgen", "House") + text("tkey", "Am") + text("tbpm", "128.00") + chunk("bmis", "\x01"));
    // A valid pair (D83D DE00), a high half alone (D800), the letter A, a low half alone (DC00)
    // and one odd byte: 11 bytes in all.
    const std::string surrogates("\xd8\x3d\xde\x00\xd8\x00\x00\x41\xdc\x00\x00", 11);
    // The first seed repeats one track, so duplicates are parsed too.
    return {text("vrsn", "2.0/Serato Scratch LIVE Database") + track + track,
            chunk("otrk", chunk("pfil", surrogates) + chunk("tbpm", std::string("\x00\x31\x00", 3))),
            chunk("otrk", text("pfil", "../../etc/a.mp3") + chunk("tsng", std::string(7, '\x41'))),
            std::string("otrk\xff\xff\xff\xff", 8) + track, ""};
}
} // namespace

const Target seratoDatabase{"serato_database", &run, &seeds};
} // namespace zorvan::fuzz
