/*
 * Checks how the library stores crates, imported tracks and smart crates, and how it moves or
 * removes a track across the tables that refer to its path. The fixture opens a library and
 * records what onCrateTracks delivers; the callback is expected on the message thread, here the
 * test's own, so messages must be pumped before the record is read. Changes go in through
 * TrackLibrary or as raw SQL, and many results are read back through sqlite, as stored and not
 * just as the library reports them. The last case calls a library that was never opened.
 */
#include "engine/library/export/DrivesTesting.h"
#include "tests/support/LibraryTestSupport.h"

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own dispatch step on this platform (defined in juce_events).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

using namespace zorvan;
using namespace zorvan::librarytest;

namespace
{
// Dispatches pending messages until the time is up. Passing true makes the dispatch return false
// on an empty queue instead of waiting, and the short sleep then keeps the loop from spinning. It
// runs for the full time even if the awaited message came early.
void pumpMessagesFor(int milliseconds)
{
    juce::MessageManager::getInstance();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

class Crates : public OpenLibrary
{
protected:
    void SetUp() override
    {
        OpenLibrary::SetUp();
        // The thread that creates the message manager becomes the message thread, so this has to
        // happen on the test's thread before the library has anything to announce.
        juce::MessageManager::getInstance();
        // Each call adds one entry with its paths joined by commas, so two announcements can be
        // told from one that lists two paths.
        library.onCrateTracks = [this](const juce::StringArray& paths)
        {
            EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
            announced.add(paths.joinIntoString(","));
        };
    }

    // "path:position" of the crate's rows in position order, as sqlite3 sees them.
    juce::String rowsOf(int crateId)
    {
        // The inner query fixes the order before group_concat joins the rows; equal positions fall
        // back to path order. A crate without rows gives NULL, which reads as an empty string, as
        // the step that empties the crate expects.
        return sqlite(databaseFile, "SELECT group_concat(path || ':' || position, ' ') FROM (SELECT path, position "
                                    "FROM crate_tracks WHERE crate_id = " +
                                        juce::String(crateId) + " ORDER BY position, path);");
    }

    // Name and source together pick a crate, since one name may exist under several sources.
    // Returns 0 when none matches.
    int crateNamed(const juce::String& name, const juce::String& source)
    {
        for (const auto& crate : library.listCrates())
            if (crate.name == name && crate.source == source)
                return crate.id;
        return 0;
    }

    // Hands over what has arrived since the last call and clears the record, so each step is
    // compared with its own announcements.
    juce::StringArray announcedAfterPumping()
    {
        pumpMessagesFor(50);
        auto copy = announced;
        announced.clear();
        return copy;
    }

    juce::StringArray announced;
};

// Each step runs on the crate the previous steps left, and the rows are read by sqlite3.
struct CrateStep
{
    const char* what;
    // Gets the id of the crate under test, or 0 in the first step, before that crate exists.
    std::function<bool(TrackLibrary&, int crateId)> run;
    bool result;
    const char* rows;      // the crate's rows afterwards
    const char* announced; // what reached onCrateTracks, lists separated by ";"
};

// The order of the steps matters, as each expected row list builds on the one before. Positions
// are not closed up after a removal: once /x is gone, /y keeps 3 beside /z at 0. An added path
// goes one past the highest position, not to the number of rows: with /x at 2 and /y at 3, /z gets
// 4.
const CrateStep crateSteps[] = {
    {"store a list",
     [](TrackLibrary& l, int) {
         return l.storeCrate("Set", "zorvan", {"/a", "/b", "/c"});
     },
     true, "/a:0 /b:1 /c:2", "/a,/b,/c"},
    {"store again replaces the list in its new order",
     [](TrackLibrary& l, int) {
         // /c was in the crate already and is announced all the same: storing passes on the whole
         // list, not just the new paths.
         return l.storeCrate("Set", "zorvan", {"/c", "/d"});
     },
     true, "/c:0 /d:1", "/c,/d"},
    {"a path listed twice ends at its last place",
     [](TrackLibrary& l, int) {
         // The second mention puts /x at 2, so place 0 stays unused. The announcement still
         // carries the list as given, with /x twice.
         return l.storeCrate("Set", "zorvan", {"/x", "/y", "/x"});
     },
     true, "/y:1 /x:2", "/x,/y,/x"},
    {"adding a path already there moves it to the end",
     [](TrackLibrary& l, int id) { return l.addTrackToCrate(id, "/y"); }, true, "/x:2 /y:3", "/y"},
    {"adding a new path appends it", [](TrackLibrary& l, int id) { return l.addTrackToCrate(id, "/z"); }, true,
     "/x:2 /y:3 /z:4", "/z"},
    {"reordering: listed paths get 0, 1 ...; others keep theirs; unknown ones change nothing",
     [](TrackLibrary& l, int id) {
         // The index in the list becomes the position, and the unknown /nope uses up 1, so /z gets
         // 0 and /x gets 2. /y is not listed and keeps 3.
         return l.setCrateOrder(id, {"/z", "/nope", "/x"});
     },
     true, "/z:0 /x:2 /y:3", ""},
    {"reordering crate 0 is refused", [](TrackLibrary& l, int) { return l.setCrateOrder(0, {"/x"}); }, false,
     "/z:0 /x:2 /y:3", ""},
    {"reordering with no paths is refused", [](TrackLibrary& l, int id) { return l.setCrateOrder(id, {}); }, false,
     "/z:0 /x:2 /y:3", ""},
    {"removing a track", [](TrackLibrary& l, int id) { return l.removeTrackFromCrate(id, "/x"); }, true, "/z:0 /y:3",
     ""},
    {"removing a track not there still succeeds",
     [](TrackLibrary& l, int id) { return l.removeTrackFromCrate(id, "/q"); }, true, "/z:0 /y:3", ""},
    {"adding to a crate that does not exist fails and announces nothing",
     [](TrackLibrary& l, int) { return l.addTrackToCrate(9999, "/w"); }, false, "/z:0 /y:3", ""},
    {"an empty list empties the crate and announces nothing",
     [](TrackLibrary& l, int) { return l.storeCrate("Set", "zorvan", {}); }, true, "", ""},
    {"adding to an empty crate gives position 0",
     [](TrackLibrary& l, int id) { return l.addTrackToCrate(id, "/first"); }, true, "/first:0", "/first"},
};
} // namespace

TEST_F(Crates, EachStepLeavesTheCrateAsExpected)
{
    int crateId = 0;
    for (const auto& step : crateSteps)
    {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.run(library, crateId), step.result);
        // Looked up once, after the first step has created the crate by name and source. Later
        // steps reuse this id, so a store that made a new crate instead of refilling this one
        // would show up in their rows.
        if (crateId == 0)
            crateId = crateNamed("Set", "zorvan");
        ASSERT_GT(crateId, 0);
        EXPECT_EQ(rowsOf(crateId), step.rows);
        EXPECT_EQ(announcedAfterPumping().joinIntoString(";"), step.announced);
    }
    EXPECT_EQ(crateNamed("Set", "zorvan"), crateId) << "storing again keeps the crate's id";
}

TEST_F(Crates, CratesAreKeptApartBySourceAndListedWithTheirCounts)
{
    ASSERT_TRUE(library.storeCrate("House", "serato", {"/a", "/b"}));
    ASSERT_TRUE(library.storeCrate("House", "rekordbox", {"/a"}));
    ASSERT_TRUE(library.storeCrate("Empty", "serato", {}));
    const auto crates = library.listCrates();
    ASSERT_EQ(crates.size(), 3u);
    // Crates come ordered by source, then by name: rekordbox before serato, and Empty before House
    // within serato. A crate without tracks is listed too, with count 0.
    EXPECT_EQ(crates[0].name + "/" + crates[0].source + "/" + juce::String(crates[0].trackCount), "House/rekordbox/1");
    EXPECT_EQ(crates[1].name + "/" + crates[1].source + "/" + juce::String(crates[1].trackCount), "Empty/serato/0");
    EXPECT_EQ(crates[2].name + "/" + crates[2].source + "/" + juce::String(crates[2].trackCount), "House/serato/2");
    EXPECT_EQ(library.getCrateCount(), 3);

    EXPECT_TRUE(library.deleteCrate(crates[2].id));
    // The rows are read directly, because listCrates could not show any that outlived their crate.
    // The rekordbox crate of the same name has to stay, so the count falls from 3 to 2.
    EXPECT_EQ(
        sqlite(databaseFile, "SELECT count(*) FROM crate_tracks WHERE crate_id = " + juce::String(crates[2].id) + ";"),
        "0");
    EXPECT_EQ(library.getCrateCount(), 2);
}

TEST_F(Crates, ImportedTracksKeepAStoredIsrcAndTheIdentificationTime)
{
    TrackLibrary::ExternalTrack track{"/m/a.mp3", "Title", "Artist", "Album", "House", "8A", "rekordbox", 124.0, "GB1"};
    ASSERT_TRUE(library.storeExternalTrack(track));
    ASSERT_TRUE(library.markIdentifyTried("/m/a.mp3"));
    // A second import of the same path overwrites even with empty values: album, genre and key
    // become blank and bpm becomes 0. The empty isrc is the exception and leaves GB1 in place, and
    // the time set by markIdentifyTried stays as well. Deleting and inserting the row anew would
    // lose both.
    track = {"/m/a.mp3", "New", "Other", "", "", "", "serato", 0.0, ""};
    ASSERT_TRUE(library.storeExternalTrack(track));
    EXPECT_EQ(sqlite(databaseFile, "SELECT title, artist, album, genre, key, source, bpm, isrc, "
                                   "identify_tried_at IS NOT NULL FROM external_tracks;"),
              "New|Other||||serato|0.0|GB1|1");
    // An isrc that is not empty does replace the stored one, and the three imports still share a
    // single row.
    track.isrc = "US2";
    ASSERT_TRUE(library.storeExternalTrack(track));
    EXPECT_EQ(sqlite(databaseFile, "SELECT isrc FROM external_tracks;"), "US2");
    EXPECT_EQ(library.getExternalTrackCount(), 1);
}

TEST_F(Crates, SmartCratesAreSavedByNameAndListedByName)
{
    ASSERT_TRUE(library.saveSmartCrate("Warm", "bpm < 118"));
    ASSERT_TRUE(library.saveSmartCrate("Peak", "bpm > 126"));
    // Saving Warm again replaces its query, so two smart crates remain, not three. Peak is listed
    // first although it was saved after Warm.
    ASSERT_TRUE(library.saveSmartCrate("Warm", "bpm < 120"));
    const auto crates = library.listSmartCrates();
    ASSERT_EQ(crates.size(), 2u);
    EXPECT_EQ(crates[0].name + "=" + crates[0].query, "Peak=bpm > 126");
    EXPECT_EQ(crates[1].name + "=" + crates[1].query, "Warm=bpm < 120");
    EXPECT_TRUE(library.deleteSmartCrate(crates[0].id));
    EXPECT_EQ(library.listSmartCrates().size(), 1u);
}

TEST_F(Crates, CrateDrivesAreTheRootsOfTracksOnDrivesAndDriveLetters)
{
    // With a fixed user name, the stick below /media/dj counts as a drive whoever runs the test.
    drivesTesting::setUserName("dj");
    ASSERT_TRUE(library.storeCrate("Gig", "zorvan",
                                   {"/media/dj/USB STICK/Music/a.mp3", "/media/dj/USB STICK/Music/b.mp3",
                                    "/mnt/backup/c.mp3", "d:\\Music\\d.mp3", "/home/dj/Music/e.mp3"}));
    ASSERT_TRUE(library.storeCrate("Home", "zorvan", {"/home/dj/Music/e.mp3", "tidal:track:1"}));
    const auto drives = library.listCrateDrives();
    // Comes before the checks, because a failing ASSERT returns at once and would leave the name
    // set for later cases.
    drivesTesting::reset();
    // The second crate has no track on a drive, so it gets no entry at all rather than an empty
    // one.
    ASSERT_EQ(drives.size(), 1u);
    juce::StringArray roots;
    for (const auto& root : drives.begin()->second)
        roots.add(root);
    // Two files on the stick give one root, and the lower-case d: comes back as D:. The track
    // below /home adds none.
    EXPECT_EQ(roots.joinIntoString(","), "/media/dj/USB STICK,/mnt/backup,D:\\");
}

TEST_F(Crates, RelocatingMovesEveryRowOfTheTrackInOneGo)
{
    const juce::String from = "/old/Track.mp3", to = "/new/Track.mp3", other = "/other.mp3";
    addAnalysedTrack(from);
    addAnalysedTrack(to); // a stale analysis under the new path, replaced by the moved one
    // Together with the analysis added above, these rows give the old path an entry for each
    // column in kPathTables. Three places collide with the new path: its stale analysis, crate 2,
    // which holds both paths, and the transition from old to new, which would turn into one from
    // the track to itself.
    sqlite(databaseFile, R"sql(
UPDATE tracks SET bpm = 128 WHERE path = '/old/Track.mp3';
INSERT INTO track_waveforms VALUES ('/old/Track.mp3', x'01');
INSERT INTO external_tracks (path, source, title, imported_at) VALUES ('/old/Track.mp3', 'files', 'T', 1);
INSERT INTO crates (id, name, source) VALUES (1, 'A', 'zorvan'), (2, 'B', 'zorvan');
INSERT INTO crate_tracks VALUES (1, '/old/Track.mp3', 0), (2, '/old/Track.mp3', 5), (2, '/new/Track.mp3', 1);
INSERT INTO cues VALUES ('/old/Track.mp3', 0, 1.5, 'drop', 0);
INSERT INTO grid_overrides VALUES ('/old/Track.mp3', 128, 0.1, 1);
INSERT INTO loops VALUES ('/old/Track.mp3', 1, 2, 4, 1);
INSERT INTO censor_regions VALUES ('/old/Track.mp3', 10, 11, 1, 1, 'word');
INSERT INTO mix_points VALUES ('/old/Track.mp3', 5, 200, 1);
INSERT INTO lyrics VALUES ('/old/Track.mp3', 'downloaded', '[]', 1);
INSERT INTO play_transitions VALUES ('/old/Track.mp3', '/other.mp3', 3, 1), ('/other.mp3', '/old/Track.mp3', 2, 1),
    ('/old/Track.mp3', '/new/Track.mp3', 1, 1);
)sql");

    ASSERT_TRUE(library.relocateTrack(from, to));
    juce::StringArray left;
    // Going through the library's own table list means that a path column added there changes this
    // text and fails the comparison until it is covered here. Each entry reads old/new, so 0/1
    // means that one row now stands under the new path.
    for (const auto& place : TrackLibrary::kPathTables)
    {
        const auto table = juce::String(place.table), column = juce::String(place.column);
        left.add(table + "." + column + "=" +
                 sqlite(databaseFile, "SELECT count(*) FROM " + table + " WHERE " + column + " = '/old/Track.mp3';") +
                 "/" +
                 sqlite(databaseFile, "SELECT count(*) FROM " + table + " WHERE " + column + " = '/new/Track.mp3';"));
    }
    // crate_tracks ends at 2 because each crate holds one row, the two of crate 2 having become
    // one. The three transitions end as one from the new path and one to it, so the one between
    // old and new is dropped.
    EXPECT_EQ(left.joinIntoString(" "),
              "tracks.path=0/1 track_waveforms.path=0/1 external_tracks.path=0/1 crate_tracks.path=0/2 cues.path=0/1 "
              "grid_overrides.path=0/1 loops.path=0/1 censor_regions.path=0/1 mix_points.path=0/1 lyrics.path=0/1 "
              "play_transitions.from_path=0/1 play_transitions.to_path=0/1");
    // The bpm was set on the old path's row, so finding it here proves that the moved analysis won
    // over the stale one.
    EXPECT_EQ(sqlite(databaseFile, "SELECT bpm FROM tracks WHERE path = '/new/Track.mp3';"), "128.0");
    // Position 5 belonged to the old path's row; the new path's own row at 1 gave way to it.
    EXPECT_EQ(sqlite(databaseFile, "SELECT position FROM crate_tracks WHERE crate_id = 2 AND path = '/new/Track.mp3';"),
              "5");
    EXPECT_EQ(library.followerOf(to), other);
    const auto regions = library.loadCensorRegions(juce::File(to));
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].word, "word");

    // Refused are a move onto the same path, a path that no table knows, and an empty path.
    EXPECT_FALSE(library.relocateTrack(to, to));
    EXPECT_FALSE(library.relocateTrack("/never/seen.mp3", "/x.mp3"));
    EXPECT_FALSE(library.relocateTrack("", "/x.mp3"));
}

TEST_F(Crates, AFailedRelocationMovesNothing)
{
    addAnalysedTrack("/old/a.mp3");
    // The trigger rejects updates of loops, so the move fails at one table although others would
    // accept it. Inserts do not fire it, so the loop row can still be added afterwards.
    sqlite(databaseFile, "INSERT INTO cues VALUES ('/old/a.mp3', 0, 1.5, '', 0);"
                         "CREATE TRIGGER refuse BEFORE UPDATE ON loops BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                         "INSERT INTO loops VALUES ('/old/a.mp3', 1, 2, 4, 1);");
    CapturedLog log;
    EXPECT_FALSE(library.relocateTrack("/old/a.mp3", "/new/a.mp3"));
    // Three counts joined into one text: 1 track and 1 cue still under the old path, 0 tracks
    // under the new one. A move is all or nothing, so changes made before the refusal have to be
    // rolled back.
    EXPECT_EQ(sqlite(databaseFile, "SELECT (SELECT count(*) FROM tracks WHERE path = '/old/a.mp3') || "
                                   "(SELECT count(*) FROM cues WHERE path = '/old/a.mp3') || "
                                   "(SELECT count(*) FROM tracks WHERE path = '/new/a.mp3');"),
              "110");
}

TEST_F(Crates, RemovingTracksDeletesThemEverywhereAndCountsKnownPaths)
{
    addAnalysedTrack("/gone.mp3");
    sqlite(databaseFile, R"sql(
INSERT INTO external_tracks (path, source, imported_at) VALUES ('/gone.mp3', 'files', 1), ('/kept.mp3', 'files', 1);
INSERT INTO censor_regions VALUES ('/gone.mp3', 1, 2, 1, 1, NULL);
INSERT INTO mix_points VALUES ('/gone.mp3', 5, 200, 1);
INSERT INTO lyrics VALUES ('/gone.mp3', 'none', '[]', 1);
INSERT INTO play_transitions VALUES ('/kept.mp3', '/gone.mp3', 1, 1);
)sql");
    // The result counts known paths, not rows: /gone.mp3 stands in several tables and counts once,
    // while the two unknown paths add nothing.
    EXPECT_EQ(library.removeTracks({"/gone.mp3", "/never.mp3", "/neither.mp3"}), 1);
    juce::StringArray counts;
    for (const auto& place : TrackLibrary::kPathTables)
        counts.add(sqlite(databaseFile, "SELECT count(*) FROM " + juce::String(place.table) + " WHERE " + place.column +
                                            " = '/gone.mp3';"));
    // One digit for each entry of kPathTables, with both ends of a transition checked, so a new
    // entry there needs another 0 here.
    EXPECT_EQ(counts.joinIntoString(""), "000000000000");
    const auto paths = library.listAllPaths();
    // The transition from /kept.mp3 went because its other end was removed, but the kept track's
    // own row is untouched.
    EXPECT_EQ(paths, std::vector<juce::String>{"/kept.mp3"});
    EXPECT_EQ(library.removeTracks({}), 0);
}

TEST(CratesClosed, EveryOperationGivesItsEmptyResult)
{
    // open is not called, so each operation has to answer without a database: false for a change,
    // an empty list for a query, 0 for a count.
    TrackLibrary library;
    EXPECT_FALSE(library.storeExternalTrack({"/a"}));
    EXPECT_FALSE(library.storeCrate("A", "zorvan", {"/a"}));
    EXPECT_TRUE(library.listCrates().empty());
    EXPECT_TRUE(library.listCrateDrives().empty());
    EXPECT_TRUE(library.listSmartCrates().empty());
    EXPECT_FALSE(library.saveSmartCrate("A", "bpm > 1"));
    EXPECT_FALSE(library.setCrateOrder(1, {"/a"}));
    EXPECT_FALSE(library.addTrackToCrate(1, "/a"));
    EXPECT_FALSE(library.removeTrackFromCrate(1, "/a"));
    EXPECT_FALSE(library.deleteCrate(1));
    EXPECT_FALSE(library.deleteSmartCrate(1));
    EXPECT_EQ(library.getExternalTrackCount(), 0);
    EXPECT_EQ(library.getCrateCount(), 0);
    EXPECT_TRUE(library.listAllPaths().empty());
    EXPECT_FALSE(library.relocateTrack("/a", "/b"));
    EXPECT_EQ(library.removeTracks({"/a"}), 0);
}
