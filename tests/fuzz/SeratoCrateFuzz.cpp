// A "*.crate" file from any drive.
#include "engine/library/import/SeratoImporter.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/library/SeratoChunks.h"

#include <cstdlib>

namespace zorvan::fuzz
{
namespace
{
// Parses the input as a crate under the root /music and aborts when a returned path does not begin
// with a slash, so a relative path counts as a failure alongside any crash in the parser.
int run(const uint8_t* data, size_t size)
{
    const auto crate = SeratoImporter::parseCrate("crate", data, size, juce::File("/music"));
    for (const auto& path : crate.paths)
        if (!path.startsWithChar('/'))
            std::abort();
    return 0;
}

std::vector<std::string> seeds()
{
    using namespace seratoChunks;
    // The lengths given to std::string keep embedded zero bytes that a plain literal would end at.
    return {text("vrsn", "1.0/Serato ScratchLive Crate") + chunk("osrt", text("tvcn", "song")) +
                chunk("otrk", text("ptrk", "Users/dj/Music/a.mp3")) + chunk("otrk", text("ptrk", "/abs/b.mp3")),
            chunk("otrk", chunk("ptrk", std::string("\x00\x61\xd8\x00\x00", 5))),
            std::string("otrk\x00\x00\x00\x09", 8) + text("ptrk", "a"), ""};
}
} // namespace

const Target seratoCrate{"serato_crate", &run, &seeds};
} // namespace zorvan::fuzz
