/*
 * Tests how streaming answers get into the local library: finding a local file for a streaming
 * track, filling gaps in local tracks from a provider, and importing playlists as crates. Most
 * tests fill a ScriptedProvider, call one library function, then compare its summary with the
 * database rows read through sqlite. The last test puts the MusicBrainz client and a fake HTTP
 * service in the provider's place.
 */
#include "engine/services/streaming/StreamingLibrary.h"
#include "engine/services/http/MusicBrainzProvider.h"
#include "engine/services/http/ServiceWait.h"
#include "tests/services/FakeService.h"
#include "tests/services/ScriptedProvider.h"
#include "tests/support/LibraryTestSupport.h"
#include "tests/support/LogCapture.h"

#include <cstdlib>

namespace zorvan
{
namespace
{
using librarytest::OpenLibrary;
using librarytest::sqlite;
using testkit::providerTrack;
using testkit::ScriptedProvider;

Page<StreamingTrack> pageOf(std::vector<StreamingTrack> items)
{
    Page<StreamingTrack> page;
    page.items = std::move(items);
    return page;
}

// A page with an error means the service could not answer. The walk counts that apart from an
// empty page, which means the track is not known.
Page<StreamingTrack> failedPage(const juce::String& error)
{
    Page<StreamingTrack> page;
    page.error = error;
    return page;
}

TrackLibrary::LibraryTrack localTrack(const juce::String& path, const juce::String& artist, const juce::String& title,
                                      const juce::String& album = {}, const juce::String& isrc = {})
{
    TrackLibrary::LibraryTrack local;
    local.path = path;
    local.artist = artist;
    local.title = title;
    local.album = album;
    local.isrc = isrc;
    return local;
}

// Zero counts are left out of the text except for the first two numbers, and a message replaces
// the counts altogether.
TEST(RepairSummary, DescribesWhatHappened)
{
    RepairSummary full;
    // The looked-at tracks split into 6 identified, 2 not found, 1 too unlike and 1 not asked,
    // which makes 10. The 4 skipped come on top, and the counts in brackets are parts of the
    // number before them.
    full.lookedAt = 10, full.identified = 6, full.titleOnly = 2, full.filledIn = 5, full.filledWithCode = 3;
    full.notFound = 2, full.tooUnlike = 1, full.notAsked = 1, full.skipped = 4;
    EXPECT_EQ(full.describe(), "10 looked at, 6 identified (2 on the title alone), 5 filled in (3 with a code), "
                               "2 not in the database, 1 too unlike what came back, 1 could not be asked, 4 skipped");
    EXPECT_EQ(RepairSummary().describe(), "0 looked at, 0 identified");
    RepairSummary refused;
    refused.lookedAt = 3;
    refused.message = "no library open";
    EXPECT_EQ(refused.describe(), "no library open");
}

// The path comes from the track's URI and the source from the argument. They differ here on
// purpose, so that a mix-up of the two would show.
TEST(StreamingLibrary, ConvertsProviderTracks)
{
    auto source = providerTrack("42", "Artist", "Title", "Album", "USRC17607839");
    source.bpm = 128.0;
    source.key = "8A";
    const auto external = asExternalTrack(source, "tidal");
    EXPECT_EQ(external.path, "scripted:track:42");
    EXPECT_EQ(external.title, "Title");
    EXPECT_EQ(external.artist, "Artist");
    EXPECT_EQ(external.album, "Album");
    EXPECT_EQ(external.isrc, "USRC17607839");
    EXPECT_EQ(external.key, "8A");
    EXPECT_DOUBLE_EQ(external.bpm, 128.0);
    EXPECT_EQ(external.source, "tidal");
    EXPECT_EQ(external.genre, "");
}

// A matching code is tried before names, and an entry that is itself a streaming track is never
// the answer, however well it fits.
TEST(StreamingLibrary, FindsTheLocalFileBehindAStreamingTrack)
{
    // Titles whose likeness is exactly 87 and 88 against the streaming title: 20 and 22
    // shared bigrams of 23 + 23 and 25 + 25.
    const std::vector<TrackLibrary::LibraryTrack> locals = {
        localTrack("scripted:track:1", "Daft Punk", "One More Time", {}, "gbduw0000053"),
        localTrack("/music/a.mp3", "Someone Else", "Other", {}, ""),
        localTrack("/music/b.mp3", "Daft Punk", "One More Time (Live)", {}, ""),
        localTrack("/music/c.mp3", "Daft Punk", "One More Time", {}, ""),
        localTrack("/music/d.mp3", "Other Act", "Unrelated", {}, "GBDUW0000053"),
        localTrack("/music/e.mp3", "Band", "zbcdefghij9lmnopqrstuvwx"),
        localTrack("/music/f.mp3", "Band", "0bcdefghij9lmnopqrstuvwxyz"),
    };
    // The code matches regardless of case and wins over better names: d.mp3 has another artist and
    // title, while b.mp3 and c.mp3 match by name.
    const auto byCode = providerTrack("1", "Daft Punk", "One More Time", {}, "GbDuW0000053");
    EXPECT_EQ(findLocalCounterpart(locals, byCode), "/music/d.mp3");

    // Without a code the names decide. "(Live)" does not lower the score of b.mp3, so it ties with
    // c.mp3 and comes first in the list.
    const auto byName = providerTrack("1", "Daft Punk", "One More Time");
    EXPECT_EQ(findLocalCounterpart(locals, byName), "/music/b.mp3"); // the earlier of two perfect scores

    // These two checks fix the limit. Here the score is 2 * 20 / 46, about 87 in 100, and is
    // refused; the next is 2 * 22 / 50, exactly 88, and is accepted.
    EXPECT_EQ(findLocalCounterpart(locals, providerTrack("2", "Band", "abcdefghijklmnopqrstuvwx")), "");
    EXPECT_EQ(findLocalCounterpart(locals, providerTrack("2", "Band", "abcdefghijklmnopqrstuvwxyz")), "/music/f.mp3");
    EXPECT_EQ(findLocalCounterpart({}, byName), "");
    // The one entry is the streaming track itself, so a perfect match still gives no local file.
    EXPECT_EQ(findLocalCounterpart({locals[0]}, byName), "");
}

// Adds a scripted provider to an open library, with helpers that store rows, read them back from
// the database and build track lists in a chosen order.
class StreamingLibraryTest : public OpenLibrary
{
protected:
    void store(const juce::String& path, const juce::String& artist, const juce::String& title,
               const juce::String& album = {}, const juce::String& isrc = {})
    {
        TrackLibrary::ExternalTrack external;
        external.path = path;
        external.artist = artist;
        external.title = title;
        external.album = album;
        external.isrc = isrc;
        external.source = "files";
        ASSERT_TRUE(library.storeExternalTrack(external));
    }

    // The library's own row of a path: title|artist|album|isrc|tried.
    juce::String row(const juce::String& path)
    {
        // The path is pasted into the SQL as it is, so names used with this helper must not hold a
        // single quote. The last column prints 1 once an identify attempt was recorded and 0
        // before.
        return sqlite(databaseFile, "SELECT title, artist, album, isrc, identify_tried_at IS NOT NULL FROM "
                                    "external_tracks WHERE path = '" +
                                        path + "';");
    }

    // The result follows the order of the paths given, not the library's own. Paths the library
    // does not list are left out without an error, which walkList below makes use of.
    std::vector<TrackLibrary::LibraryTrack> listed(const juce::StringArray& paths)
    {
        std::vector<TrackLibrary::LibraryTrack> found;
        for (const auto& path : paths)
            for (const auto& listedTrack : library.listTracks(-1))
                if (listedTrack.path == path)
                    found.push_back(listedTrack);
        return found;
    }

    ScriptedProvider provider;
};

// Covers each way a track can end in one walk, then walks again to see who is asked a second time.
// A clear answer, found or not, marks the row as tried; a service error does not. Filling in
// touches empty fields and leaves stored text as it was.
TEST_F(StreamingLibraryTest, IdentifiesOnlyWhatMatchesAndFillsOnlyWhatIsEmpty)
{
    // The walk asks for the title without "(Radio Edit)", so the answer is filed under the shorter
    // title while the row keeps the full one.
    store("/music/omt.mp3", "Daft Punk", "One More Time (Radio Edit)");
    store("/music/complete.mp3", "A", "B", "C", "USRC17607839");
    // With no artist stored, the walk splits this title at the dash and asks for Moby and
    // Porcelain.
    store("/music/Moby - Porcelain.mp3", "", "Moby - Porcelain");
    store("/music/Halo.mp3", "", "Halo");
    store("/music/Track 02.mp3", "", "Track 02");
    store("/music/Angel.mp3", "", "Angel");
    store("/music/hello.mp3", "Adele", "Hello");
    store("/music/failing.mp3", "Nobody", "Failing");
    store("/music/unknown.mp3", "Nobody", "Unknown Song");

    provider.identifyAnswers["One More Time"] =
        pageOf({providerTrack("1", "Daft Punk", "One More Time", "Discovery", "GBDUW0000053")});
    provider.identifyAnswers["Porcelain"] = pageOf({providerTrack("2", "Moby", "Porcelain", "Play", "USV290000001")});
    // Two answers fit the title and name the same artist once the accent is set aside, so the
    // title alone is enough. The third has another title, and its different artist does not count
    // against them.
    provider.identifyAnswers["Halo"] =
        pageOf({providerTrack("3", juce::String::fromUTF8("Beyoncé"), "Halo", "I Am", "USSM10804556"),
                providerTrack("4", "Beyonce", "Halo (Live)"), providerTrack("5", "Someone", "Hello Goodbye")});
    // The title fits but the answer names no artist, so it is not accepted.
    provider.identifyAnswers["Track 02"] = pageOf({providerTrack("6", "", "Track 02", "Some Album")});
    // Both titles fit but the artists differ, so the title alone cannot decide and nothing is
    // filled in.
    provider.identifyAnswers["Angel"] = pageOf({providerTrack("7", "Massive Attack", "Angel", "Mezzanine"),
                                                providerTrack("8", "Shaggy", "Angel", "Hot Shot")});
    // Here the row has an artist, and an equal title does not make up for a different one.
    provider.identifyAnswers["Hello"] = pageOf({providerTrack("9", "Lionel Richie", "Hello", "Can't Slow Down")});
    provider.identifyAnswers["Failing"] = failedPage("MusicBrainz is busy - try again in a minute");

    // The listing as the library screen would pass it, with a streaming entry first and
    // two tracks known only from their analysis (no imported row) last.
    const auto walkList = [this]
    {
        auto tracks = listed({"/music/omt.mp3", "/music/complete.mp3", "/music/Moby - Porcelain.mp3", "/music/Halo.mp3",
                              "/music/Track 02.mp3", "/music/Angel.mp3", "/music/hello.mp3", "/music/failing.mp3",
                              "/music/unknown.mp3", "/music/analysed only.mp3"});
        tracks.insert(tracks.begin(), localTrack("scripted:track:1", "X", "Y"));
        // In the first walk the library has no row for this path, so it is added by hand. By the
        // second walk the accepted answer has made one, listed already returns it, and adding it
        // again would put it in twice.
        if (tracks.back().path != "/music/analysed only.mp3")
            tracks.push_back(localTrack("/music/analysed only.mp3", "Daft Punk", "One More Time"));
        tracks.push_back(localTrack("/music/analysed unknown.mp3", "Nobody", "Nowhere"));
        return tracks;
    };
    const auto tracks = walkList();
    // One streaming entry, nine stored tracks and two known from analysis.
    ASSERT_EQ(tracks.size(), 12u);

    testkit::LogCapture log;
    std::vector<juce::String> progressLines;
    const auto summary = identifyLocalTracks(
        library, provider, tracks, {},
        [&](int position, int total, const juce::String& text)
        { progressLines.push_back(juce::String(position) + "/" + juce::String(total) + " " + text); },
        false);

    // The streaming entry and complete.mp3 are skipped, leaving 10. Identified are omt, Porcelain,
    // Halo and analysed only, and Halo is the one that gets no code. Unknown and analysed unknown
    // were not found; Track 02, Angel and hello were too unlike; failing could not be asked.
    EXPECT_EQ(summary.describe(), "10 looked at, 4 identified (1 on the title alone), 4 filled in (3 with a code), "
                                  "2 not in the database, 3 too unlike what came back, 1 could not be asked, "
                                  "2 skipped");
    ASSERT_EQ(progressLines.size(), 10u);
    // The position counts places in the whole list, skipped ones included. The first line is thus
    // 2 of 12, and 3 is missing because complete.mp3 lacks nothing.
    EXPECT_EQ(progressLines[0], "2/12 Daft Punk - One More Time");
    EXPECT_EQ(progressLines[1], "4/12 Moby - Porcelain");
    EXPECT_EQ(progressLines[2], "5/12 Halo");

    EXPECT_EQ(row("/music/omt.mp3"), "One More Time (Radio Edit)|Daft Punk|Discovery|GBDUW0000053|1");
    // Nothing was missing, so the provider was not asked and no attempt was recorded.
    EXPECT_EQ(row("/music/complete.mp3"), "B|A|C|USRC17607839|0");
    EXPECT_EQ(row("/music/Moby - Porcelain.mp3"), "Moby - Porcelain|Moby|Play|USV290000001|1");
    // On the title alone: the artist and album, never the code.
    EXPECT_EQ(row("/music/Halo.mp3"), juce::String::fromUTF8("Halo|Beyoncé|I Am||1"));
    EXPECT_EQ(row("/music/Track 02.mp3"), "Track 02||||1");
    EXPECT_EQ(row("/music/Angel.mp3"), "Angel||||1");
    EXPECT_EQ(row("/music/hello.mp3"), "Hello|Adele|||1");
    // The error leaves the row unmarked, which is what lets the second walk try it again.
    EXPECT_EQ(row("/music/failing.mp3"), "Failing|Nobody|||0");
    EXPECT_EQ(row("/music/unknown.mp3"), "Unknown Song|Nobody|||1");
    // Known only from its analysis: no row to mark, but the accepted answer makes one.
    EXPECT_EQ(sqlite(databaseFile, "SELECT source, album, identify_tried_at IS NULL FROM external_tracks "
                                   "WHERE path = '/music/analysed only.mp3';"),
              "tags|Discovery|1");
    EXPECT_EQ(sqlite(databaseFile, "SELECT count(*) FROM external_tracks WHERE path = '/music/analysed unknown.mp3';"),
              "0");

    EXPECT_TRUE(log.hasLine("identify: Adele - Hello  vs  Lionel Richie - Hello  scored 12")) << log.text();
    EXPECT_TRUE(log.hasLine("identify: Nobody - Failing  ->  MusicBrainz is busy - try again in a minute"));
    EXPECT_TRUE(log.hasLine(juce::String::fromUTF8(
        "identify: Halo  ->  Beyoncé - Halo  (title alone, and every answer agreed on the artist)")));
    // The walk ends with a checkpoint: the write-ahead log is empty.
    EXPECT_EQ(databaseFile.getSiblingFile("library.db-wal").getSize(), 0);

    // A second run asks again only where the service could not be asked, and about the
    // track that had no row to mark.
    provider.identified.clear();
    // The analysed-only track has no attempt recorded either, but its new row has all four fields,
    // so there is nothing to ask about.
    const auto again = identifyLocalTracks(library, provider, walkList(), {}, {}, false);
    EXPECT_EQ(again.lookedAt, 2);
    juce::StringArray askedTitles;
    for (const auto& asked : provider.identified)
        askedTitles.add(asked.second);
    EXPECT_EQ(askedTitles.joinIntoString(","), "Failing,Nowhere");

    // With retryTried every track that still lacks something is asked again.
    EXPECT_EQ(
        identifyLocalTracks(library, provider, listed({"/music/Angel.mp3", "/music/hello.mp3"}), {}, {}, true).lookedAt,
        2);
}

// The stop function is polled once before each track, so the walk ends between tracks and the
// summary keeps what was done.
TEST_F(StreamingLibraryTest, AStopEndsTheWalkBeforeTheNextTrack)
{
    provider.identifyAnswers["One"] = pageOf({});
    std::vector<TrackLibrary::LibraryTrack> tracks;
    for (const auto* title : {"One", "Two", "Three", "Four"})
        tracks.push_back(localTrack("/music/" + juce::String(title) + ".mp3", "Band", title));
    int polls = 0;
    // The first two polls return false and let One and Two through; the third returns true before
    // Three is asked.
    const auto summary = identifyLocalTracks(
        library, provider, tracks, [&polls] { return ++polls > 2; }, {}, false);
    EXPECT_EQ(summary.lookedAt, 2);
    EXPECT_EQ(summary.notFound, 2);
    EXPECT_EQ(provider.identified.size(), 2u);
}

// Either condition missing ends the call with a message in the summary, before the provider is
// asked about a single track.
TEST_F(StreamingLibraryTest, NothingIsWalkedWithoutALibraryOrAProvider)
{
    provider.configured = false;
    const std::vector<TrackLibrary::LibraryTrack> tracks = {localTrack("/music/a.mp3", "A", "B")};
    EXPECT_EQ(identifyLocalTracks(library, provider, tracks, {}, {}, false).describe(), "Scripted is not configured");

    TrackLibrary closed;
    provider.configured = true;
    EXPECT_EQ(identifyLocalTracks(closed, provider, tracks, {}, {}, false).describe(), "no library open");
    EXPECT_TRUE(provider.identified.empty());

    // An empty list is no refusal: the summary has no message and shows plain zeros.
    const auto empty = identifyLocalTracks(library, provider, {}, {}, {}, false);
    EXPECT_EQ(empty.describe(), "0 looked at, 0 identified");
}

// Follows nextCursor from page to page and writes one crate at the end. The last page repeats a
// track from the first, and the second holds an empty entry, to show how both are treated.
TEST_F(StreamingLibraryTest, ImportsAPlaylistPageByPage)
{
    Page<StreamingTrack> first, second, third;
    first.items = {providerTrack("1", "A", "One"), providerTrack("2", "B", "Two")};
    first.nextCursor = "c2";
    second.items = {providerTrack("3", "C", "Three"), StreamingTrack{}};
    second.nextCursor = "c3";
    third.items = {providerTrack("1", "A", "One again")};
    provider.playlistPages = {{"", first}, {"c2", second}, {"c3", third}};

    StreamingPlaylist playlist;
    playlist.uri = StreamingUri::parse("scripted:playlist:p1");
    playlist.name = "Warm-up";
    const auto summary = importStreamingPlaylist(library, provider, playlist);
    EXPECT_EQ(summary.error, "");
    EXPECT_EQ(summary.libraries, 1);
    // Five items arrive and the one without a URI is dropped, leaving 4. The repeated track counts
    // twice here but has one place in the crate, its last one, and its row takes the later title
    // "One again".
    EXPECT_EQ(summary.tracks, 4);
    EXPECT_EQ(summary.crates, 1);
    EXPECT_EQ(summary.describe(), "4 tracks, 1 crates from 1 library");
    EXPECT_EQ(sqlite(databaseFile, "SELECT c.name, c.source, t.path, t.position FROM crates c JOIN crate_tracks t "
                                   "ON t.crate_id = c.id ORDER BY t.position;"),
              "Warm-up|scripted|scripted:track:2|1\nWarm-up|scripted|scripted:track:3|2\n"
              "Warm-up|scripted|scripted:track:1|3");
    EXPECT_EQ(
        sqlite(databaseFile, "SELECT title, artist, source FROM external_tracks WHERE path = 'scripted:track:1';"),
        "One again|A|scripted");

    // A playlist without a name gets one made from the provider's display name.
    provider.name = "TIDAL";
    playlist.name = "";
    // This page still points to "c2", which the table no longer holds. The provider then returns a
    // page with no items and no next cursor, and the import ends there without an error.
    provider.playlistPages = {{"", first}};
    EXPECT_EQ(importStreamingPlaylist(library, provider, playlist).crates, 1);
    EXPECT_EQ(sqlite(databaseFile, "SELECT count(*) FROM crates WHERE name = 'TIDAL playlist';"), "1");
}

// A failure on the first page leaves nothing to store. A failure on a later page keeps the tracks
// already read, so the summary has both an error and a crate.
TEST_F(StreamingLibraryTest, APlaylistThatFailsOrIsEmptyMakesNoCrate)
{
    StreamingPlaylist playlist;
    playlist.uri = StreamingUri::parse("scripted:playlist:p1");
    playlist.name = "Broken";

    Page<StreamingTrack> failing;
    failing.error = "not signed in to TIDAL";
    provider.playlistPages = {{"", failing}};
    auto summary = importStreamingPlaylist(library, provider, playlist);
    EXPECT_EQ(summary.error, "not signed in to TIDAL");
    EXPECT_EQ(summary.crates, 0);

    Page<StreamingTrack> first;
    first.items = {providerTrack("1", "A", "One")};
    first.nextCursor = "c2";
    // The first page gives one track and the second fails, so the crate holds that one track.
    provider.playlistPages = {{"", first}, {"c2", failing}};
    summary = importStreamingPlaylist(library, provider, playlist);
    EXPECT_EQ(summary.error, "not signed in to TIDAL");
    EXPECT_EQ(summary.tracks, 1);
    EXPECT_EQ(summary.crates, 1);

    provider.playlistPages = {{"", Page<StreamingTrack>{}}};
    playlist.name = "Empty";
    EXPECT_EQ(importStreamingPlaylist(library, provider, playlist).error, "the playlist is empty");
    EXPECT_EQ(importStreamingPlaylist(library, provider, StreamingPlaylist{}).error, "not a playlist");
    // Four imports leave one crate, the partial one; the failed, empty and invalid playlists added
    // none.
    EXPECT_EQ(sqlite(databaseFile, "SELECT name FROM crates ORDER BY name;"), "Broken");
}

// Once end to end: the walk against the real MusicBrainz client, talking to the fake.
TEST_F(StreamingLibraryTest, IdentifiesThroughMusicBrainz)
{
    testkit::FakeService service;
    ASSERT_TRUE(service.isUp());
    // Set before the client is built, so the client finds the fake whether it reads the address
    // when it is constructed or at a request.
    setenv("ZORVAN_MUSICBRAINZ_URL", service.origin().toRawUTF8(), 1);
    serviceWaitTesting::recordWaits([](int) {});
    // The walk needs both routes. The search reply gives title, artist and album but no code; the
    // code comes from the second reply, for the single recording, whose path starts with the
    // prefix.
    service.setScenario(R"({"routes": [
        {"pathPrefix": "/ws/2/recording/", "responses": [)" +
                        testkit::reply(200, R"({"id": "mb-1", "title": "Porcelain", "isrcs": ["GBAAA9900001"]})") +
                        R"(]},
        {"path": "/ws/2/recording", "responses": [)" +
                        testkit::reply(200, R"({"recordings": [{"id": "mb-1", "score": 100, "title": "Porcelain",
                            "artist-credit": [{"name": "Moby"}], "releases": [{"title": "Play"}]}]})") +
                        "]}]}");
    store("/music/Moby - Porcelain.mp3", "", "Moby - Porcelain");
    MusicBrainzProvider musicBrainz;
    const auto summary =
        identifyLocalTracks(library, musicBrainz, listed({"/music/Moby - Porcelain.mp3"}), {}, {}, false);
    // Takes the callback out again, so that later tests in the same process do not inherit it.
    serviceWaitTesting::recordWaits({});
    EXPECT_EQ(summary.describe(), "1 looked at, 1 identified, 1 filled in (1 with a code)");
    EXPECT_EQ(row("/music/Moby - Porcelain.mp3"), "Moby - Porcelain|Moby|Play|GBAAA9900001|1");
    const auto requests = service.requests();
    // One search and one lookup of the recording found; the stop on a mismatch protects the index
    // below.
    ASSERT_EQ(requests.size(), 2u);
    // The title stored as one string reached the service split into title and artist.
    EXPECT_EQ(requests[0].query("query"), "recording:\"Porcelain\" AND artist:\"Moby\"");
}
} // namespace
} // namespace zorvan
