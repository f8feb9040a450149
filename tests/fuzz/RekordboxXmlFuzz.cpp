// A rekordbox XML export from any stick: not well formed, wrong roots, odd attributes,
// huge numbers, entity declarations.
#include "engine/library/import/ImportText.h"
#include "engine/library/import/RekordboxImporter.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstdlib>

namespace zorvan::fuzz
{
namespace
{
int run(const uint8_t* data, size_t size)
{
    const auto text = importText::fromUtf8Lossy(reinterpret_cast<const char*>(data), size);
    const auto result = RekordboxImporter::parseCollection(text, "collection.xml");
    // An error excludes any result: a failed parse must not hand back half of a collection. An
    // empty result without an error is accepted.
    if (result.error.isNotEmpty() && (!result.tracks.empty() || !result.playlists.empty()))
        std::abort();
    // A track without a path must be left out of the result, as with the third track of the first
    // seed, which has no Location.
    for (const auto& track : result.tracks)
        if (track.path.isEmpty())
            std::abort();
    return 0;
}

std::vector<std::string> seeds()
{
    // The first seed is a well-formed export with odd values inside: colours outside 0 to 255, a
    // tempo of 1e999 that overflows a double, a bad "%zz" escape, and playlist keys 9 and 77 that
    // match no track. The second declares an entity that refers to itself twice, so plain
    // expansion would never end. The others cover lower-case element names with ids that are not
    // numbers, a processing instruction and loose text in the collection, a wrong root, and a
    // document cut off before its closing tags.
    return {
        R"(<?xml version="1.0" encoding="UTF-8"?>
<DJ_PLAYLISTS Version="1.0.0">
  <PRODUCT Name="rekordbox" Version="6.8.5" Company="AlphaTheta"/>
  <COLLECTION Entries="3">
    <TRACK TrackID="1" Name="Song" Artist="Artist" Album="Album" Genre="House" Tonality="8A" AverageBpm="128.00"
           TotalTime="300" Location="file://localhost/Users/dj/Music/Caf%C3%A9%20Song.mp3">
      <TEMPO Inizio="0.025" Bpm="128.00" Metro="4/4" Battito="1"/>
      <POSITION_MARK Name="Drop" Type="0" Start="32.1" Num="2" Red="300" Green="-5" Blue="16"/>
      <POSITION_MARK Name="" Type="4" Start="40" End="48" Num="-1"/>
      <POSITION_MARK Type="4" Start="50" End="52" Num="3"/>
    </TRACK>
    <TRACK TrackID="2" Name="Win" AverageBpm="0" Location="file://localhost/C:/Music/a+b%zz.mp3"><TEMPO Bpm="1e999"/></TRACK>
    <TRACK TrackID="3" Name="No location"/>
  </COLLECTION>
  <PLAYLISTS>
    <NODE Type="0" Name="ROOT" Count="2">
      <NODE Type="0" Name="Sets" Count="1">
        <NODE Type="0" Name="2024" Count="1">
          <NODE Name="Friday" Type="1" KeyType="0" Entries="2"><TRACK Key="1"/><TRACK Key="2"/><TRACK Key="9"/></NODE>
        </NODE>
      </NODE>
      <NODE Name="Unknown only" Type="1"><TRACK Key="77"/></NODE>
    </NODE>
  </PLAYLISTS>
</DJ_PLAYLISTS>
)",
        "<!DOCTYPE d [<!ENTITY a \"&a;&a;\">]><DJ_PLAYLISTS><COLLECTION><TRACK Name=\"&a;\" "
        "Location=\"file:///a.mp3\"/></COLLECTION></DJ_PLAYLISTS>",
        "<dj_playlists><collection><track TrackID=\"x\" Location=\"file:///%E9%ff.mp3\" "
        "AverageBpm=\"-99999999999999\"/>"
        "</collection><playlists><node Type=\"1\" Name=\"p\"><track Key=\"x\"/></node></playlists></dj_playlists>",
        "<DJ_PLAYLISTS><COLLECTION><?pi?> text</COLLECTION></DJ_PLAYLISTS>",
        "<NOT_REKORDBOX/>",
        "<DJ_PLAYLISTS><COLLECTION>",
    };
}
} // namespace

const Target rekordboxXml{"rekordbox_xml", &run, &seeds};
} // namespace zorvan::fuzz
