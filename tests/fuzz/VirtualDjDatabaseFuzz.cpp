// A VirtualDJ database.xml from any drive.
#include "engine/library/import/ImportText.h"
#include "engine/library/import/VirtualDjImporter.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cmath>
#include <cstdlib>

namespace zorvan::fuzz
{
namespace
{
// Decodes the input as text, parses it as a track database and aborts when a cue has a negative
// start, an end that is not finite, or a loop that does not end after it starts. Bytes that are
// not valid UTF-8 still reach the parser, because the decoding is lossy instead of refusing them.
int run(const uint8_t* data, size_t size)
{
    const auto text = importText::fromUtf8Lossy(reinterpret_cast<const char*>(data), size);
    const auto result =
        VirtualDjImporter::parseDatabase(text, juce::File("/nonexistent-zorvan-drive/VirtualDJ/database.xml"));
    // The loop test is written as !(end > start) so that a NaN on either side fails it as well;
    // end <= start would let NaN through. Point cues need a finite end too.
    for (const auto& track : result.tracks)
        for (const auto& cue : track.cues)
            if (cue.start < 0.0 || (cue.isLoop && !(cue.end > cue.start)) || !std::isfinite(cue.end))
                std::abort();
    return 0;
}

std::vector<std::string> seeds()
{
    // The position 1e999 is beyond the range of a double, one Num is the smallest 32-bit int, and
    // the entity e refers to itself.
    return {
        R"(<?xml version="1.0" encoding="UTF-8"?>
<VirtualDJ_Database Version="2023">
 <Song FilePath="D:\Music\House\track.mp3" FileSize="1000">
  <Tags Author="Artist" Title="Title" Genre="House" Album="Album" Bpm="0.46875" Key="Am" />
  <Infos SongLength="300.5" />
  <Scan Version="801" Bpm="0.5" Key="" />
  <Poi Pos="0.1" Type="beatgrid" />
  <Poi Name="Drop" Pos="32" Num="1" Color="#FF0000" Type="hotcue" />
  <Poi Pos="10" Seconds="0" Size="4" Type="Loop" Num="2" Color="-1" />
  <Poi Pos="20" End="22" Type="saved_loop" Color="4278190335" />
  <Poi Pos="-1" Type="cue" />
 </Song>
 <Song FilePath="/Music/b.flac"><Poi Type="loop" Pos="1e999" Seconds="1e308"/></Song>
 <Song FilePath="" />
</VirtualDJ_Database>
)",
        "<virtualdj_database><song FilePath=\"C:\\..\\..\\etc\\passwd\"><poi Type=\"HOTCUE\" Pos=\"1\" "
        "Num=\"-2147483648\" Color=\"#FFFFFFFFFFFFFFFFFFFF\"/></song></virtualdj_database>",
        "<!DOCTYPE x [<!ENTITY e \"&e;\">]><VirtualDJ_Database><Song FilePath=\"&e;\"/></VirtualDJ_Database>",
        "<Other/>",
    };
}
} // namespace

const Target virtualDjDatabase{"virtualdj_database", &run, &seeds};
} // namespace zorvan::fuzz
