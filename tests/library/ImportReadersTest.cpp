/*
 * Feeds hand-built library data to the Serato, rekordbox and VirtualDJ importers and checks the
 * tracks, crates, playlists, counts and error texts that come back. Parsing tests hand bytes or
 * XML text straight to the parse functions, while folder tests write real files and go through
 * importFrom or the find functions. Many cases sit in tables walked by a loop, where the label or
 * the input itself is printed on failure. Tests that create files in the user's home folders call
 * expectPrivateHome first and delete those files at the end, because the find functions search the
 * same folders and would pick up leftovers from another test.
 */
#include "engine/library/import/ImportText.h"
#include "engine/library/import/RekordboxImporter.h"
#include "engine/library/import/SeratoImporter.h"
#include "engine/library/import/VirtualDjImporter.h"
#include "tests/library/ImportFixtures.h"

#include <gtest/gtest.h>

#include <map>

namespace zorvan
{
namespace
{
using namespace seratoChunks;
using importtest::bytesOf;
using importtest::FakeDrive;

// Decodes the literal as UTF-8, so expected texts can be written as escaped bytes whatever the
// encoding of the source file.
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

// Lets one EXPECT_EQ cover several fields and show them all on failure. Empty fields keep their
// place, so {"a", "", "b"} gives "a||b" and a value that lands in the wrong field still shows.
juce::String joined(std::initializer_list<juce::String> parts)
{
    juce::StringArray array;
    for (const auto& part : parts)
        array.add(part);
    return array.joinIntoString("|");
}

//==============================================================================
// Serato

TEST(SeratoReader, DecodesUtf16BigEndianText)
{
    struct Case
    {
        const char* what;
        // A std::string carries its own length, which matters because nearly all UTF-16 test data
        // holds zero bytes.
        std::string bytes;
        juce::String expected;
    };
    // A hex escape swallows all hex digits after it, so "\x00A" would be one escape; splitting the
    // literal after \x00 keeps the A a character of its own. The pair D83D DE00 stands for 0x10000
    // + (0x3D << 10) + 0x200 = U+1F600. Zero units are dropped before pairing, which is why a zero
    // between the two halves still gives the same character. A half without its partner becomes
    // U+FFFD and the text after it is kept.
    const Case cases[] = {
        {"plain",
         bytesOf("\x00"
                 "A\x00"
                 "b"),
         "Ab"},
        {"odd last byte ignored",
         bytesOf("\x00"
                 "A\x00"),
         "A"},
        {"zero unit in the middle skipped",
         bytesOf("\x00"
                 "A\x00\x00\x00"
                 "B"),
         "AB"},
        {"surrogate pair", bytesOf("\xd8\x3d\xde\x00"), utf8("\xf0\x9f\x98\x80")},
        {"zero unit inside a pair", bytesOf("\xd8\x3d\x00\x00\xde\x00"), utf8("\xf0\x9f\x98\x80")},
        {"lone high surrogate",
         bytesOf("\xd8\x00\x00"
                 "A"),
         utf8("\xef\xbf\xbd"
              "A")},
        {"lone low surrogate",
         bytesOf("\xdc\x00\x00"
                 "A"),
         utf8("\xef\xbf\xbd"
              "A")},
        {"high surrogate last",
         bytesOf("\x00"
                 "A\xdb\xff"),
         utf8("A\xef\xbf\xbd")},
        {"empty", "", ""},
    };
    // Pointer and length are passed separately, so the reader has to stop at the given size and
    // not at a zero byte.
    for (const auto& c : cases)
        EXPECT_EQ(SeratoImporter::readUtf16BE(c.bytes.data(), c.bytes.size()), c.expected) << c.what;
}

// The table checks how many tracks survive and which version is reported; the second part then
// looks at the fields of six tracks. Damaged data is expected to shorten the result without
// setting an error.
TEST(SeratoReader, DatabaseEdgeCases)
{
    // A track with all the fields the test looks at. The bmis chunk holds a single byte 1, which
    // is read as the missing flag.
    const auto full = chunk("otrk", text("pfil", "Music/a.mp3") + text("tsng", "Song") + text("tart", "Artist") +
                                        text("talb", "Album") + text("tgen", "House") + text("tkey", "Am") +
                                        text("tbpm", "128.00") + chunk("bmis", bytesOf("\x01")));
    const auto pathOnly = chunk("otrk", text("pfil", "Music/b.mp3"));
    // Wraps a tempo text in an otherwise valid track, so only the number parsing differs between
    // its uses.
    const auto withBpm = [](const char* bpm) { return chunk("otrk", text("pfil", "c.mp3") + text("tbpm", bpm)); };

    struct Case
    {
        const char* what;
        std::string bytes;
        size_t tracks;
        juce::String version;
    };
    // A chunk is a four-byte tag, a four-byte length and its content. Cutting the last byte off
    // pathOnly leaves a length that reaches one byte past the data, so the walk stops there and
    // only the track from full counts. A track needs a pfil with text in it to be kept, while tags
    // the reader doesn't know are stepped over by their length.
    const Case cases[] = {
        {"fewer than 8 bytes", "vrsn\x00\x00", 0, ""},
        {"version and tracks", text("vrsn", "2.0/Serato") + full + pathOnly, 2, "2.0/Serato"},
        {"a later version replaces", text("vrsn", "1") + text("vrsn", "2"), 0, "2"},
        {"chunk one byte too long ends the walk", full + pathOnly.substr(0, pathOnly.size() - 1), 1, ""},
        {"track without pfil dropped", chunk("otrk", text("tsng", "no file")) + pathOnly, 1, ""},
        {"empty pfil dropped", chunk("otrk", text("pfil", "")), 0, ""},
        {"unknown chunks skipped", chunk("osrt", "xyz") + pathOnly, 1, ""},
    };
    for (const auto& c : cases)
    {
        // A fresh result for each case, since parseDatabase fills the object passed in and counts
        // from an earlier case must not mix in.
        SeratoImporter::Result result;
        SeratoImporter::parseDatabase(c.bytes.data(), c.bytes.size(), juce::File("/music"), result);
        EXPECT_EQ(result.tracks.size(), c.tracks) << c.what;
        EXPECT_EQ(result.version, c.version) << c.what;
        EXPECT_TRUE(result.error.isEmpty()) << c.what;
    }

    SeratoImporter::Result result;
    // The order fixes the indexes used below: 0 full, 1 path only, 2 and 3 the bad tempos, 4 the
    // empty bmis, 5 the track whose tart claims nine bytes but has two.
    const auto bytes =
        full + pathOnly + withBpm("no number") + withBpm("1e999") +
        chunk("otrk", text("pfil", "d.mp3") + chunk("bmis", "")) +
        chunk("otrk", text("pfil", "e.mp3") + text("tsng", "kept") + std::string("tart\x00\x00\x00\x09", 8) + "ab");
    SeratoImporter::parseDatabase(bytes.data(), bytes.size(), juce::File("/music"), result);
    // Has to be an ASSERT: the lines below index up to 5 and would read past the end of a shorter
    // list.
    ASSERT_EQ(result.tracks.size(), 6u);
    const auto& a = result.tracks[0];
    // pfil is relative to the folder given to parseDatabase, so "Music/a.mp3" under /music gives
    // /music/Music/a.mp3.
    EXPECT_EQ(a.path, "/music/Music/a.mp3");
    EXPECT_EQ(joined({a.title, a.artist, a.album, a.genre, a.key}), "Song|Artist|Album|House|Am");
    EXPECT_DOUBLE_EQ(a.bpm, 128.0);
    EXPECT_TRUE(a.missing);
    const auto& b = result.tracks[1];
    // Absent fields come back as empty texts and a tempo of 0.
    EXPECT_TRUE(b.title.isEmpty() && b.artist.isEmpty() && b.key.isEmpty());
    EXPECT_EQ(b.bpm, 0.0);
    EXPECT_FALSE(b.missing);
    EXPECT_EQ(result.tracks[2].bpm, 0.0);
    // 1e999 is beyond the range of a double and would otherwise parse as infinity.
    EXPECT_EQ(result.tracks[3].bpm, 0.0) << "a number that is not finite reads as 0";
    EXPECT_FALSE(result.tracks[4].missing) << "empty bmis";
    EXPECT_EQ(result.tracks[5].title, "kept") << "a field running past its track keeps what came before";
    EXPECT_TRUE(result.tracks[5].artist.isEmpty());
}

// Reads a whole library from disk: the paths of the database, then the crates with their names,
// order and contents.
TEST(SeratoReader, ReadsFolderWithCrates)
{
    testkit::TempFolder folder;
    // Paths in the library are resolved against the parent of _Serato_, here the Music folder.
    const auto serato = folder.file("Music/_Serato_");
    // Three kinds of path: a relative one joined to Music, an absolute one taken as it is, and one
    // with "..", which is reduced to Music/c.mp3 although no folder Sub exists.
    ASSERT_TRUE(write(serato.getChildFile("database V2"), text("vrsn", "2.0") + chunk("otrk", text("pfil", "a.mp3")) +
                                                              chunk("otrk", text("pfil", "/abs/b.mp3")) +
                                                              chunk("otrk", text("pfil", "Sub/../c.mp3"))));
    // Builds a crate file. Tracks use the same otrk chunk as in the database, but their path is in
    // ptrk instead of pfil.
    const auto crate = [](std::initializer_list<const char*> paths)
    {
        std::string bytes = text("vrsn", "1.0/Serato ScratchLive Crate");
        for (const char* path : paths)
            bytes += chunk("otrk", text("ptrk", path));
        return bytes;
    };
    // The empty path in the middle must vanish without disturbing the order of the other two.
    ASSERT_TRUE(write(serato.getChildFile("Subcrates/beta.crate"), crate({"c.mp3", "", "a.mp3"})));
    // The capital extension must be accepted too, and "%%" is expected to stay in the crate name
    // unchanged.
    ASSERT_TRUE(write(serato.getChildFile("Subcrates/Alpha%%Sub.CRATE"), crate({"/abs/b.mp3"})));
    // A crate file of zero bytes still yields a crate, just without paths.
    ASSERT_TRUE(write(serato.getChildFile("Subcrates/empty.crate"), ""));
    // This file and the next hold valid crate data, so only their extension or their folder can
    // keep them out.
    ASSERT_TRUE(write(serato.getChildFile("Subcrates/notes.txt"), crate({"a.mp3"})));
    ASSERT_TRUE(write(serato.getChildFile("Subcrates/deeper/hidden.crate"), crate({"a.mp3"})));

    const auto result = SeratoImporter::importFrom(serato);
    ASSERT_TRUE(result.error.isEmpty()) << result.error;
    const auto music = folder.file("Music").getFullPathName();
    ASSERT_EQ(result.tracks.size(), 3u);
    EXPECT_EQ(result.tracks[0].path, music + "/a.mp3");
    EXPECT_EQ(result.tracks[1].path, "/abs/b.mp3");
    EXPECT_EQ(result.tracks[2].path, music + "/c.mp3");

    ASSERT_EQ(result.crates.size(), 3u); // sorted ignoring case; only *.crate directly in Subcrates
    EXPECT_EQ(result.crates[0].name, "Alpha%%Sub");
    EXPECT_EQ(result.crates[0].paths, juce::StringArray("/abs/b.mp3"));
    EXPECT_EQ(result.crates[1].name, "beta");
    // Crate paths keep the order of the file, c before a, and are resolved like those of the
    // database so that the two can be matched.
    EXPECT_EQ(result.crates[1].paths, juce::StringArray(music + "/c.mp3", music + "/a.mp3"));
    EXPECT_EQ(result.crates[2].name, "empty");
    EXPECT_TRUE(result.crates[2].paths.isEmpty());

    // A Subcrates folder without crate files gives no crates.
    const auto other = folder.file("Other/_Serato_");
    // A database of zero bytes counts as a library without tracks and not as an error.
    ASSERT_TRUE(write(other.getChildFile("database V2"), ""));
    ASSERT_TRUE(other.getChildFile("Subcrates").createDirectory());
    const auto empty = SeratoImporter::importFrom(other);
    EXPECT_TRUE(empty.error.isEmpty());
    EXPECT_TRUE(empty.tracks.empty() && empty.crates.empty());
}

// The two errors are told apart: a folder that doesn't exist, and one that exists but has no
// database file in it.
TEST(SeratoReader, FolderErrors)
{
    testkit::TempFolder folder;
    const auto missing = folder.file("nowhere/_Serato_");
    EXPECT_EQ(SeratoImporter::importFrom(missing).error, "not a folder: " + missing.getFullPathName());
    const auto bare = folder.file("bare/_Serato_");
    ASSERT_TRUE(bare.createDirectory());
    EXPECT_EQ(SeratoImporter::importFrom(bare).error, "no 'database V2' in " + bare.getFullPathName());
}

// Fixes the search order: the library in the music folder first, then those at the root of a
// drive.
TEST(SeratoReader, FindsMusicFolderThenDrives)
{
    testkit::expectPrivateHome();
    const auto music = juce::File::getSpecialLocation(juce::File::userMusicDirectory).getChildFile("_Serato_");
    ASSERT_TRUE(music.createDirectory());
    FakeDrive drive;
    // The fake drive has no _Serato_ folder yet, so only the music folder may be reported.
    EXPECT_EQ(SeratoImporter::findLibraries(), juce::Array<juce::File>({music})) << "a drive without one adds nothing";

    ASSERT_TRUE(drive.root.getChildFile("_Serato_").createDirectory());
    EXPECT_EQ(SeratoImporter::findLibraries(), juce::Array<juce::File>({music, drive.root.getChildFile("_Serato_")}));
    // The folder lies in the user's music directory and not in a TempFolder, so it has to be
    // removed by hand.
    ASSERT_TRUE(music.deleteRecursively());
}

//==============================================================================
// rekordbox

TEST(RekordboxReader, PathFromLocation)
{
    // A host of localhost, in upper or lower case, is dropped, while another host becomes the
    // first folder. The slash before a drive letter goes, and a relative path gains one. Only
    // complete %XX escapes are decoded: "%zz", "%4." and a final "%" stay as written, and "+" is
    // not a space. Decoded bytes that aren't valid UTF-8 become U+FFFD: %E9 alone gives one, and
    // %ED%A0%80, an encoded surrogate, gives three, one per byte. A decoded zero byte becomes
    // U+FFFD as well.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"file://localhost/Users/a.mp3", "/Users/a.mp3"},
        {"file:///Users/a.mp3", "/Users/a.mp3"},
        {"FILE://LOCALHOST/Users/a.mp3", "/Users/a.mp3"},
        {"file://server/a.mp3", "/server/a.mp3"},
        {"file://localhost/C:/Music/a.mp3", "C:/Music/a.mp3"},
        {"/plain/path%20x.mp3", "/plain/path x.mp3"},
        {"relative.mp3", "/relative.mp3"},
        {"file:///Music/Caf%C3%A9%20%2B.mp3", "/Music/Caf\xc3\xa9 +.mp3"},
        {"file:///a+b.mp3", "/a+b.mp3"},
        {"file:///bad%zz%4.mp3%", "/bad%zz%4.mp3%"},
        {"file:///latin%E9.mp3", "/latin\xef\xbf\xbd.mp3"},
        {"file:///nul%00.mp3", "/nul\xef\xbf\xbd.mp3"},
        {"file:///%ED%A0%80.mp3", "/\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.mp3"},
    };
    for (const auto& [location, path] : cases)
        EXPECT_EQ(RekordboxImporter::pathFromLocation(utf8(location)), utf8(path)) << location;
}

// Shared sample with edge cases built in. TrackID 1 occurs twice, track 4 has no Location, and
// track 2 uses lower-case element names. Playlist keys 9 and 77 match no track. Changing an
// element here shifts the counts and indexes checked in ReadsCollection.
const char* const collection = R"(<?xml version="1.0" encoding="UTF-8"?>
<DJ_PLAYLISTS Version="1.0.0">
  <PRODUCT Name="rekordbox" Version="6.8.5" Company="AlphaTheta"/>
  <COLLECTION Entries="5">
    <TRACK TrackID="1" Name="Song" Artist="Artist" Album="Album" Genre="House" Tonality="8A" AverageBpm="126.5"
           TotalTime="300" Location="file://localhost/Users/dj/a.mp3">
      <TEMPO Inizio="0.025" Bpm="126.5"/>
      <TEMPO Inizio="9" Bpm="99"/>
      <POSITION_MARK Name="Drop" Type="0" Start="32.1" Num="2" Red="300" Green="-5" Blue="16"/>
      <POSITION_MARK Type="4" Start="40" End="40" Num="3"/>
      <POSITION_MARK Type="4" Start="50" End="52"/>
      <POSITION_MARK Type="1" Start="1" Num="1"/>
      <POSITION_MARK Type="2" Start="1" Num="1"/>
      <POSITION_MARK Type="3" Start="1" Num="1"/>
    </TRACK>
    <track TrackID="2" Name="Tempo only" AverageBpm="0" Location="file://localhost/C:/Music/b.mp3">
      <tempo Inizio="0.5" Bpm="128"/>
    </track>
    <TRACK TrackID="3" Name="No grid" Location="file:///c.mp3" AverageBpm="1e999"/>
    <TRACK TrackID="4" Name="No location"/>
    <TRACK TrackID="1" Name="Same id later" Location="file:///d.mp3"/>
  </COLLECTION>
  <PLAYLISTS>
    <NODE Type="0" Name="ROOT">
      <NODE Type="0" Name="Sets">
        <NODE Type="0" Name="2024">
          <NODE Name="Friday" Type="1"><TRACK Key="1"/><TRACK Key="9"/><TRACK Key="2"/><TRACK Key="4"/></NODE>
        </NODE>
      </NODE>
      <NODE Name="Unknown only" Type="1"><TRACK Key="77"/></NODE>
      <NODE Name="Top" Type="1"><TRACK Key="3"/></NODE>
    </NODE>
  </PLAYLISTS>
</DJ_PLAYLISTS>
)";

TEST(RekordboxReader, ReadsCollection)
{
    const auto result = RekordboxImporter::parseCollection(collection, "rekordbox.xml");
    ASSERT_TRUE(result.error.isEmpty()) << result.error;
    EXPECT_EQ(result.product, "rekordbox 6.8.5");
    EXPECT_EQ(result.version, "1.0.0");
    // Of the five tracks only number 4 lacks a Location, so one is unreadable and four remain.
    EXPECT_EQ(result.unreadable, 1);
    // Both tracks with TrackID 1 stay in this list; the repeated id matters only when playlist
    // keys are looked up.
    ASSERT_EQ(result.tracks.size(), 4u);

    const auto& a = result.tracks[0];
    EXPECT_EQ(a.path, "/Users/dj/a.mp3");
    EXPECT_EQ(joined({a.trackId, a.title, a.artist, a.album, a.genre, a.key}), "1|Song|Artist|Album|House|8A");
    EXPECT_DOUBLE_EQ(a.bpm, 126.5);
    EXPECT_DOUBLE_EQ(a.duration, 300.0);
    EXPECT_DOUBLE_EQ(a.firstBeat, 0.025) << "the first TEMPO only";
    EXPECT_TRUE(a.hasGrid);
    ASSERT_EQ(a.markers.size(), 3u) << "types 1, 2 and 3 are dropped";
    EXPECT_EQ(a.markers[0].num, 2);
    // Colour parts are clamped to 0..255 and made opaque: Red 300 becomes ff, Green -5 becomes 00
    // and Blue 16 is 10, giving ffff0010.
    EXPECT_EQ((juce::uint32)a.markers[0].colour, 0xffff0010u);
    EXPECT_EQ(a.markers[0].name, "Drop");
    EXPECT_FALSE(a.markers[1].isLoop) << "a loop whose end equals its start";
    // Without colour attributes the value is 0, which can't be mistaken for an opaque black.
    EXPECT_EQ(a.markers[1].colour, 0);
    EXPECT_TRUE(a.markers[2].isLoop);
    // -1 marks a marker that has no Num.
    EXPECT_EQ(a.markers[2].num, -1);

    EXPECT_EQ(result.tracks[1].path, "C:/Music/b.mp3");
    EXPECT_DOUBLE_EQ(result.tracks[1].bpm, 128.0) << "from TEMPO when AverageBpm is 0";
    EXPECT_TRUE(result.tracks[1].hasGrid);
    // The AverageBpm of 1e999 overflows, and there is no TEMPO to fall back on.
    EXPECT_EQ(result.tracks[2].bpm, 0.0);
    EXPECT_FALSE(result.tracks[2].hasGrid);

    // Three playlists are in the file, but "Unknown only" has no key that leads to a track and is
    // left out.
    ASSERT_EQ(result.playlists.size(), 2u);
    // Folder names are joined in front of the playlist name; the outermost ROOT node is not part
    // of it.
    EXPECT_EQ(result.playlists[0].name, "Sets / 2024 / Friday");
    // Keys 1, 9, 2 and 4 are looked up in turn. Key 1 now means the later track d.mp3, 9 is
    // unknown and 4 has no path, so two paths remain in playlist order.
    EXPECT_EQ(result.playlists[0].paths, juce::StringArray("/d.mp3", "C:/Music/b.mp3")) << "a later id replaces";
    EXPECT_EQ(result.playlists[1].name, "Top");
}

// Separates three outcomes: text refused as XML, XML of another kind, and a collection without a
// usable track.
TEST(RekordboxReader, Errors)
{
    // A document type or entity declaration is refused in upper or lower case, before or after the
    // root element, so self-referencing entities and external files are not resolved. The name
    // passed in appears in each message.
    const std::pair<const char*, const char*> cases[] = {
        {"<DJ_PLAYLISTS><COLLECTION>", "could not parse x.xml as XML"},
        {"", "could not parse x.xml as XML"},
        {"<!DOCTYPE d [<!ENTITY a \"&a;&a;\">]><DJ_PLAYLISTS><COLLECTION><TRACK Name=\"&a;\" Location=\"/a.mp3\"/>"
         "</COLLECTION></DJ_PLAYLISTS>",
         "could not parse x.xml as XML"},
        {"<!doctype d SYSTEM \"/etc/passwd\"><DJ_PLAYLISTS/>", "could not parse x.xml as XML"},
        {"<DJ_PLAYLISTS><COLLECTION><TRACK Location=\"/a.mp3\"/></COLLECTION></DJ_PLAYLISTS><!entity x>",
         "could not parse x.xml as XML"},
        {"<?xml version=\"1.0\"?><DJ_PLAYLISTS><COLLECTION><?pi x?>text</COLLECTION></DJ_PLAYLISTS>",
         "could not parse x.xml as XML"},
        {"<PLAYLISTS/>", "x.xml is not a rekordbox collection"},
        {"<DJ_PLAYLISTS><COLLECTION><TRACK Name=\"a\"/><TRACK Location=\"\"/></COLLECTION></DJ_PLAYLISTS>",
         "no tracks found in x.xml"},
    };
    for (const auto& [text, error] : cases)
    {
        const auto result = RekordboxImporter::parseCollection(text, "x.xml");
        EXPECT_EQ(result.error, error) << text;
        // On an error nothing half-read may be left in the result.
        EXPECT_TRUE(result.tracks.empty() && result.playlists.empty()) << text;
    }
    // The count of unreadable tracks is filled in even when no track is left and an error is
    // reported.
    EXPECT_EQ(RekordboxImporter::parseCollection(
                  "<DJ_PLAYLISTS><COLLECTION><TRACK/><TRACK/></COLLECTION></DJ_PLAYLISTS>", "x.xml")
                  .unreadable,
              2);

    // Nesting deeper than any library file is refused before the parser recurses.
    juce::String deep;
    for (int i = 0; i < 5000; ++i)
        deep << "<NODE Type=\"0\">";
    EXPECT_EQ(RekordboxImporter::parseCollection("<DJ_PLAYLISTS><PLAYLISTS>" + deep, "x.xml").error,
              "could not parse x.xml as XML");

    // importFrom names the full path, while the parse errors above use just the name handed to
    // parseCollection.
    testkit::TempFolder folder;
    EXPECT_EQ(RekordboxImporter::importFrom(folder.file("gone.xml")).error,
              "no such file: " + folder.file("gone.xml").getFullPathName());
}

// Checks which files are offered and in which order: Documents, Music, Desktop.
TEST(RekordboxReader, FindsLikelyCollections)
{
    testkit::expectPrivateHome();
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const auto documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    // Names containing "rekordbox" or "collection" match in either case. The others each miss for
    // one reason: other.xml by its name, the file in sub because subfolders aren't searched, and
    // the .bak by its extension and by lying directly in the home folder.
    for (const char* name : {"Documents/My Rekordbox.XML", "Documents/other.xml", "Documents/sub/collection.xml",
                             "Music/Collection 2024.xml", "rekordbox.xml.bak", "Desktop/rekordbox.xml"})
        ASSERT_TRUE(write(home.getChildFile(name), "<x/>"));
    const juce::Array<juce::File> expected = {documents.getChildFile("My Rekordbox.XML"),
                                              home.getChildFile("Music/Collection 2024.xml"),
                                              home.getChildFile("Desktop/rekordbox.xml")};
    EXPECT_EQ(RekordboxImporter::findLikelyCollections(), expected);
    // Removes the folders with their contents, so later searches in this home start empty.
    for (const char* name : {"Documents", "Music", "Desktop", "rekordbox.xml.bak"})
        home.getChildFile(name).deleteRecursively();
}

//==============================================================================
// VirtualDJ

TEST(VirtualDjReader, BpmFromSongLength)
{
    // Values below 10 are seconds per beat and are turned into beats per minute: 60 / 0.5 = 120.
    // From 10 upwards the value already is a tempo, so 9.99 gives about 6.006 but 10.0 stays 10.
    // Zero and negative values give 0, which also avoids dividing by zero.
    const std::pair<double, double> cases[] = {{0.5, 120.0},   {9.99, 60.0 / 9.99}, {10.0, 10.0},
                                               {128.0, 128.0}, {-1.0, 0.0},         {0.0, 0.0}};
    for (const auto& [value, bpm] : cases)
        EXPECT_DOUBLE_EQ(VirtualDjImporter::bpmFromSongLength(value), bpm) << value;
}

// A path with a drive letter is looked for below the given root and replaced only when the file
// exists there; otherwise the text comes back unchanged.
TEST(VirtualDjReader, RelocatesDriveLetterPaths)
{
    testkit::TempFolder folder;
    const auto drive = folder.file("drive");
    ASSERT_TRUE(write(drive.getChildFile("Music/House/a.mp3"), "a"));
    // Lies beside the drive folder, so "D:\..\outside.mp3" would find a real file if the path were
    // allowed to climb out of the root.
    ASSERT_TRUE(write(folder.file("outside.mp3"), "o"));
    const auto found = drive.getChildFile("Music/House/a.mp3").getFullPathName();

    // The letter itself plays no part: D: and E: lead to the same file. Both kinds of slash,
    // repeated slashes and a missing first slash are accepted. Paths without a drive letter are
    // left alone even when the rest would match.
    const std::pair<const char*, juce::String> cases[] = {
        {"D:\\Music\\House\\a.mp3", found},
        {"E:/Music/House/a.mp3", found},
        {"D:\\\\/Music\\House\\a.mp3", found},
        {"D:Music\\House\\a.mp3", found},
        {"D:\\Music\\missing.mp3", "D:\\Music\\missing.mp3"},
        {"D:\\..\\outside.mp3", "D:\\..\\outside.mp3"},
        {"D:~/x", "D:~/x"},
        {"D:", "D:"},
        {"/Music/House/a.mp3", "/Music/House/a.mp3"},
        {"Music/House/a.mp3", "Music/House/a.mp3"},
    };
    // The counter is passed by reference and runs on through all cases, so it must rise by one for
    // each of the first four and then stay at 4.
    int relocated = 0;
    int expectedCount = 0;
    for (const auto& [path, expected] : cases)
    {
        EXPECT_EQ(relocateToDriveRoot(path, drive, relocated), expected) << path;
        if (expected == found)
            ++expectedCount;
        EXPECT_EQ(relocated, expectedCount) << path;
    }
}

// Follows one full entry through tags, scan data and Poi elements, then checks entries with little
// or no data and the error texts.
TEST(VirtualDjReader, ReadsDatabase)
{
    testkit::TempFolder folder;
    const auto drive = folder.file("drive");
    ASSERT_TRUE(write(drive.getChildFile("Music/here.mp3"), "a"));
    // This file is never written; parseDatabase gets the text directly. The path serves to find
    // the drive root, the folder above VirtualDJ, and to name the file in errors.
    const auto database = drive.getChildFile("VirtualDJ/database.xml");
    const auto result = VirtualDjImporter::parseDatabase(R"(<?xml version="1.0" encoding="UTF-8"?>
<VirtualDJ_Database Version="2023">
 <Song FilePath="D:\Music\here.mp3">
  <Tags Author="Artist" Title="Title" Genre="House" Album="Album" Bpm="0.5" Key="Am" />
  <Infos SongLength="300.5" />
  <Scan Bpm="0.46875" Key="" />
  <Poi Pos="0.1" Type="beatgrid" />
  <Poi Name="Drop" Pos="32" Num="1" Color="#FF0000" Type="hotcue" />
  <Poi Pos="33" Type="cue" Color="0" />
  <Poi Pos="10" Seconds="0" Size="4" Type="Loop" Num="2" />
  <Poi Pos="20" End="22" Type="SAVED_LOOP" Color="255" />
  <Poi Pos="30" Type="loop" />
  <Poi Pos="-1" Type="cue" />
  <Poi Type="cue" />
  <Poi Pos="5" Type="remix" />
 </Song>
 <song FilePath="E:\Gone\x.mp3"><scan Bpm="128" Key="Cm"/></song>
 <Song FilePath="/Music/tagless.flac" />
 <Song FilePath="" />
 <Song />
</VirtualDJ_Database>
)",
                                                         database);
    ASSERT_TRUE(result.error.isEmpty()) << result.error;
    EXPECT_EQ(result.version, "2023");
    // An empty FilePath and a missing one both count, and neither entry becomes a track.
    EXPECT_EQ(result.noPath, 2);
    // Only here.mp3 is found below the drive. E:\Gone\x.mp3 doesn't exist there and so isn't
    // counted.
    EXPECT_EQ(result.relocated, 1);
    ASSERT_EQ(result.tracks.size(), 3u);

    const auto& a = result.tracks[0];
    EXPECT_EQ(a.path, drive.getChildFile("Music/here.mp3").getFullPathName());
    EXPECT_EQ(joined({a.title, a.artist, a.album, a.genre, a.key}), "Title|Artist|Album|House|Am")
        << "an empty Scan key keeps the tag key";
    // The Scan value 0.46875 is seconds per beat: 60 / 0.46875 = 128. The tag value 0.5 would have
    // given 120.
    EXPECT_DOUBLE_EQ(a.bpm, 128.0) << "the Scan tempo overrides the tag tempo";
    EXPECT_DOUBLE_EQ(a.duration, 300.5);
    // The beatgrid Poi sets the first beat and isn't listed among the cues.
    EXPECT_DOUBLE_EQ(a.firstBeat, 0.1);
    EXPECT_TRUE(a.hasGrid);
    // Four of the Poi elements are cues or loops with usable positions. Left out are the loop with
    // neither Size nor End, the cue at -1, the cue without Pos and the type "remix". Types match
    // in either case.
    ASSERT_EQ(a.cues.size(), 4u);
    // Num counts from 1 in the file and from 0 in the result, so 1 becomes 0 and the 2 further
    // down becomes 1; without a Num it is -1.
    EXPECT_EQ(a.cues[0].num, 0);
    EXPECT_EQ((juce::uint32)a.cues[0].colour, 0xffff0000u);
    EXPECT_FALSE(a.cues[0].isLoop);
    EXPECT_EQ(a.cues[1].num, -1);
    EXPECT_EQ(a.cues[1].colour, 0);
    EXPECT_TRUE(a.cues[2].isLoop);
    EXPECT_DOUBLE_EQ(a.cues[2].start, 10.0);
    // Size is added to Pos: 10 + 4 = 14. The saved loop below gives its End directly instead.
    EXPECT_DOUBLE_EQ(a.cues[2].end, 14.0);
    EXPECT_EQ(a.cues[2].num, 1);
    EXPECT_DOUBLE_EQ(a.cues[3].end, 22.0);
    // A colour may also be a decimal number: 255 is 0000ff, blue, with full alpha added. A "0"
    // stays 0, as the second cue shows.
    EXPECT_EQ((juce::uint32)a.cues[3].colour, 0xff0000ffu);

    EXPECT_EQ(result.tracks[1].path, "E:\\Gone\\x.mp3") << "found nowhere: unchanged";
    EXPECT_DOUBLE_EQ(result.tracks[1].bpm, 128.0);
    EXPECT_EQ(result.tracks[1].key, "Cm");
    // A path starting with a slash but no drive letter is placed below the drive of the database,
    // even though the file doesn't exist, and doesn't raise the relocated count.
    EXPECT_EQ(result.tracks[2].path, drive.getChildFile("Music/tagless.flac").getFullPathName());
    // With no tags the title is taken from the file name without its extension.
    EXPECT_EQ(result.tracks[2].title, "tagless");

    const std::pair<const char*, const char*> errors[] = {
        {"<VirtualDJ_Database>", "could not parse database.xml as XML"},
        {"<!DOCTYPE x [<!ENTITY e \"&e;\">]><VirtualDJ_Database/>", "could not parse database.xml as XML"},
        {"<Other/>", "database.xml is not a VirtualDJ database"},
    };
    for (const auto& [text, error] : errors)
        EXPECT_EQ(VirtualDjImporter::parseDatabase(text, database).error, error) << text;
}

// Runs importFrom on a whole folder: .m3u files and .vdjfolder files next to the database both
// become playlists, with drive-letter paths moved to the fake drive.
TEST(VirtualDjReader, ReadsPlaylistsBesideTheDatabase)
{
    testkit::expectPrivateHome();
    FakeDrive drive;
    const auto vdj = drive.root.getChildFile("VirtualDJ");
    ASSERT_TRUE(write(drive.root.getChildFile("Music/Set/a.mp3"), "a"));
    // On disk in Set but not in the database, which shows later where the tracks of that playlist
    // come from.
    ASSERT_TRUE(write(drive.root.getChildFile("Music/Set/b.MP3"), "b"));
    ASSERT_TRUE(write(drive.root.getChildFile("Loose/c.flac"), "c"));
    ASSERT_TRUE(write(drive.root.getChildFile("Loose/deeper/d.AIFF"), "d"));
    ASSERT_TRUE(write(drive.root.getChildFile("Loose/notes.txt"), "n"));
    // Setlist begins with the same letters as Set, so a plain text comparison of paths would
    // wrongly put x.mp3 into the Set playlist.
    ASSERT_TRUE(write(vdj.getChildFile("database.xml"),
                      "<VirtualDJ_Database Version=\"8\"><Song FilePath=\"D:\\Music\\Set\\a.mp3\"/>"
                      "<Song FilePath=\"D:\\Music\\Setlist\\x.mp3\"/></VirtualDJ_Database>"));
    // Comment lines and blank lines are skipped, and spaces and line ends around a path are
    // trimmed.
    ASSERT_TRUE(write(vdj.getChildFile("Playlists/Warm up.m3u"),
                      "#EXTM3U\r\n#EXTINF:1,a\r\n  D:\\Music\\Set\\a.mp3  \r\n\r\n/elsewhere/y.mp3\r\n"));
    // The byte E9 followed by a dot isn't valid UTF-8, so the file has to be read as Latin-1.
    ASSERT_TRUE(write(vdj.getChildFile("Playlists/Old/Warm up.M3U"), bytesOf("D:\\Caf\xe9.mp3\n\x00")));
    ASSERT_TRUE(write(vdj.getChildFile("Playlists/Empty.m3u"), "#EXTM3U\n"));
    ASSERT_TRUE(write(vdj.getChildFile("Folders/Set.vdjfolder"), "<VirtualFolder path=\"D:\\Music\\Set\"/>"));
    ASSERT_TRUE(
        write(vdj.getChildFile("Folders/Sub/Loose.VDJFOLDER"),
              "<VirtualFolder path=\"" + drive.root.getChildFile("Loose").getFullPathName().toStdString() + "\"/>"));
    ASSERT_TRUE(write(vdj.getChildFile("Folders/Away.vdjfolder"), "<VirtualFolder path=\"D:\\Away\"/>"));
    ASSERT_TRUE(write(vdj.getChildFile("Folders/Broken.vdjfolder"), "<VirtualFolder path="));

    const auto result = VirtualDjImporter::importFrom(vdj.getChildFile("database.xml"));
    ASSERT_TRUE(result.error.isEmpty()) << result.error;
    // Grouped by name because two playlists share one, and because the test doesn't depend on the
    // order in which files are found.
    std::map<juce::String, std::vector<juce::StringArray>> playlists;
    for (const auto& playlist : result.playlists)
        playlists[playlist.name].push_back(playlist.paths);
    const auto on = [&](const char* path) { return drive.root.getChildFile(path).getFullPathName(); };

    ASSERT_EQ(playlists["Warm up"].size(), 2u) << "two .m3u files of one name give two playlists";
    // The two lists can come in either order; they are told apart by length, as only the newer one
    // has two entries.
    juce::StringArray warmUp = playlists["Warm up"][0], old = playlists["Warm up"][1];
    if (warmUp.size() != 2)
        std::swap(warmUp, old);
    EXPECT_EQ(warmUp, juce::StringArray(on("Music/Set/a.mp3"), "/elsewhere/y.mp3"));
    EXPECT_EQ(old, juce::StringArray(utf8("D:\\Caf\xc3\xa9.mp3"))) << "Latin-1 text, a NUL dropped";
    EXPECT_EQ(playlists.count("Empty"), 0u);
    ASSERT_EQ(playlists["Set"].size(), 1u);
    // b.MP3 is missing here: when the database has tracks below a folder, those are used and the
    // disk isn't listed.
    EXPECT_EQ(playlists["Set"][0], juce::StringArray(on("Music/Set/a.mp3"))) << "tracks of the database under it";
    ASSERT_EQ(playlists["Loose"].size(), 1u);
    auto loose = playlists["Loose"][0];
    loose.sort(false);
    // No database track lies below Loose, so its files are listed, subfolders included, without
    // notes.txt. They are sorted first because the order of a directory listing isn't fixed.
    EXPECT_EQ(loose, juce::StringArray(on("Loose/c.flac"), on("Loose/deeper/d.AIFF"))) << "files of the folder";
    EXPECT_EQ(playlists.count("Away"), 0u);
    EXPECT_EQ(playlists.count("Broken"), 0u);
    // Two called "Warm up", plus "Set" and "Loose". Playlists without tracks and the broken XML
    // are dropped without an error.
    EXPECT_EQ(result.playlists.size(), 4u);

    EXPECT_EQ(VirtualDjImporter::findDatabases(), juce::Array<juce::File>({vdj.getChildFile("database.xml")}));
}

// Walks through the home folder choices in stages, so each check depends on the folders created
// just before it.
TEST(VirtualDjReader, FindsHomeFolderAndDatabases)
{
    testkit::expectPrivateHome();
    // With neither folder present the answer is an empty File. A leftover VirtualDJ folder in this
    // home would break the check.
    EXPECT_EQ(VirtualDjImporter::findHomeFolder(), juce::File());
    const auto appData =
        juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).getChildFile("VirtualDJ");
    ASSERT_TRUE(appData.createDirectory());
    EXPECT_EQ(VirtualDjImporter::findHomeFolder(), appData);
    const auto documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getChildFile("VirtualDJ");
    ASSERT_TRUE(write(documents.getChildFile("database.xml"), "<VirtualDJ_Database/>"));
    // The Documents folder with its database now wins, although the application data folder still
    // exists.
    EXPECT_EQ(VirtualDjImporter::findHomeFolder(), documents);

    FakeDrive drive;
    ASSERT_TRUE(write(drive.root.getChildFile("VirtualDJ/database.xml"), "<VirtualDJ_Database/>"));
    // The home database comes before that of the drive. The application data folder has no
    // database.xml and adds nothing.
    EXPECT_EQ(VirtualDjImporter::findDatabases(),
              juce::Array<juce::File>(
                  {documents.getChildFile("database.xml"), drive.root.getChildFile("VirtualDJ/database.xml")}));
    appData.deleteRecursively();
    documents.deleteRecursively();
}

TEST(ImportText, WalksFolderLinkLoopsOnce)
{
    testkit::TempFolder folder;
    ASSERT_TRUE(write(folder.file("music/a.MP3"), "a"));
    ASSERT_TRUE(write(folder.file("music/sub/b.flac"), "b"));
    // Makes music/sub/loop point back at music, so a walk that follows links blindly would go
    // round and round.
    ASSERT_TRUE(folder.file("music").createSymbolicLink(folder.file("music/sub/loop"), true));
    const auto found = importText::filesWithExtensions(folder.file("music"), true, {"mp3", "flac"});
    // a.MP3 and b.flac, each found once. Entering the link again would list them a second time
    // under a longer path.
    EXPECT_EQ(found.size(), 2);
}
} // namespace
} // namespace zorvan
