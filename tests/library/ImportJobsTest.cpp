/*
 * Runs the import jobs against a real library database and checks three results of each: the
 * summary text, the lines logged and the rows read back through SQL. Each test writes another
 * program's files into the Music or Documents folder, a temporary folder or a fake drive, calls
 * the job, then queries the database file. The rekordbox tests also cover batching, with generated
 * collections whose tracks have one cue and one loop each, so a half-written track shows up as
 * unequal row counts.
 */
#include "engine/library/import/ImportJobs.h"
#include "tests/library/ImportFixtures.h"
#include "tests/support/LibraryTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zorvan
{
namespace
{
using namespace seratoChunks;
using importtest::FakeDrive;

TEST(ImportSummaries, DescribeThemselves)
{
    // The values are libraries, tracks, crates, missing files and a message. A message that is not
    // empty replaces the counts altogether, as in the last case, and the missing files are
    // mentioned when there are some.
    const std::pair<ImportSummary, const char*> imports[] = {
        {{2, 120, 8, 3, {}}, "120 tracks, 8 crates from 2 libraries (3 files missing from disk)"},
        {{1, 1, 0, 0, {}}, "1 tracks, 0 crates from 1 library"},
        {{1, 0, 1, 1, {}}, "0 tracks, 1 crates from 1 library (1 files missing from disk)"},
        {{0, 0, 0, 0, {}}, "0 tracks, 0 crates from 0 libraries"},
        {{1, 5, 0, 2, "no Serato library found on any drive"}, "no Serato library found on any drive"},
    };
    for (const auto& [summary, text] : imports)
        EXPECT_EQ(summary.describe(), text);

    // The values are looked at, changed, unchanged, hand-edited and stream-only. With nothing
    // changed the text drops the other counts: the case with 3 edited and 5 streaming names still
    // says that none needed changing.
    const std::pair<ReparseSummary, const char*> reparses[] = {
        {{40, 12, 20, 3, 5}, "12 of 40 names read better, 3 left as edited, 5 that only stream"},
        {{10, 2, 8, 0, 0}, "2 of 10 names read better"},
        {{10, 1, 8, 0, 4}, "1 of 10 names read better, 4 that only stream"},
        {{7, 0, 2, 3, 5}, "7 names read again, none needed changing"},
        {{0, 0, 0, 0, 0}, "0 names read again, none needed changing"},
    };
    for (const auto& [summary, text] : reparses)
        EXPECT_EQ(summary.describe(), text);
}

class ImportJobs : public librarytest::OpenLibrary
{
protected:
    // The importers search these two folders, so a Serato folder left by one test would break the
    // next test that expects to find no library.
    void TearDown() override
    {
        OpenLibrary::TearDown();
        // Tests of one program share the private HOME.
        for (const auto location : {juce::File::userMusicDirectory, juce::File::userDocumentsDirectory})
            juce::File::getSpecialLocation(location).deleteRecursively();
    }

    juce::File music() const { return juce::File::getSpecialLocation(juce::File::userMusicDirectory); }

    juce::String sql(const juce::String& statement) { return librarytest::sqlite(databaseFile, statement); }

    librarytest::CapturedLog log;
};

// One readable library and one folder without a database are imported together: the second must
// cost a log line, not the whole import.
TEST_F(ImportJobs, SeratoLibrariesSkipAnUnreadableFolder)
{
    EXPECT_EQ(importSeratoLibraries(library).describe(), "no Serato library found on any drive");

    ASSERT_TRUE(write(music().getChildFile("a.mp3"), "a"));
    // The database names two tracks but a.mp3 alone exists on disk. The other is still stored and
    // is counted as missing too, hence 2 tracks with 1 file missing.
    ASSERT_TRUE(write(music().getChildFile("_Serato_/database V2"),
                      text("vrsn", "2.0") +
                          chunk("otrk", text("pfil", "a.mp3") + text("tsng", "Song") + text("tart", "Artist") +
                                            text("tbpm", "124") + text("tkey", "8A")) +
                          chunk("otrk", text("pfil", "gone.mp3"))));
    // The crate lists its tracks in the opposite order to the database, so the query below can
    // tell crate order from database order.
    ASSERT_TRUE(write(music().getChildFile("_Serato_/Subcrates/Set.crate"),
                      chunk("otrk", text("ptrk", "gone.mp3")) + chunk("otrk", text("ptrk", "a.mp3"))));
    FakeDrive drive;
    // The folder exists on the drive but stays empty, which is what makes it unreadable as a
    // library.
    const auto unreadable = drive.root.getChildFile("_Serato_");
    ASSERT_TRUE(unreadable.createDirectory());

    const auto summary = importSeratoLibraries(library);
    EXPECT_EQ(summary.describe(), "2 tracks, 1 crates from 1 library (1 files missing from disk)");
    EXPECT_EQ(log.linesStartingWith("import: "),
              juce::StringArray("import: " + unreadable.getFullPathName() + ": no 'database V2' in " +
                                unreadable.getFullPathName()));
    EXPECT_EQ(sql("SELECT title, artist, key, bpm, source FROM external_tracks WHERE path = '" +
                  music().getChildFile("a.mp3").getFullPathName() + "';"),
              "Song|Artist|8A|124.0|serato");
    // The inner SELECT sorts by position before group_concat joins the paths, as group_concat
    // promises no order of its own.
    EXPECT_EQ(sql("SELECT name || '/' || source || ':' || (SELECT group_concat(path, ',') FROM (SELECT path FROM "
                  "crate_tracks WHERE crate_id = crates.id ORDER BY position)) FROM crates;"),
              "Set/serato:" + music().getChildFile("gone.mp3").getFullPathName() + "," +
                  music().getChildFile("a.mp3").getFullPathName());

    // Only the unreadable folder left.
    ASSERT_TRUE(music().getChildFile("_Serato_").deleteRecursively());
    // A folder that was found but could not be read gets another message than no folder at all,
    // which the first call of this test checked.
    EXPECT_EQ(importSeratoLibraries(library).describe(), "found a Serato folder but could not read it");
}

// With the database closed no row can be stored, so tracks and crates must stay at zero although
// the files themselves parse well.
TEST_F(ImportJobs, ClosedDatabaseCountsNothingButTheMissingFiles)
{
    ASSERT_TRUE(write(music().getChildFile("_Serato_/database V2"),
                      chunk("otrk", text("pfil", "gone.mp3")) + chunk("otrk", text("pfil", "gone too.mp3"))));
    ASSERT_TRUE(write(music().getChildFile("_Serato_/Subcrates/Set.crate"), chunk("otrk", text("ptrk", "gone.mp3"))));
    library.close();
    // The crate names gone.mp3 again, but a missing file counts once: two paths, not three
    // entries.
    EXPECT_EQ(importSeratoLibraries(library).describe(),
              "0 tracks, 0 crates from 1 library (2 files missing from disk)");

    testkit::TempFolder folder;
    ASSERT_TRUE(write(folder.file("x.xml"), "<DJ_PLAYLISTS><COLLECTION><TRACK Location=\"file:///a.mp3\"/>"
                                            "</COLLECTION></DJ_PLAYLISTS>"));
    // The rekordbox import reports the same situation as a message instead of zero counts.
    EXPECT_EQ(importRekordboxXml(library, folder.file("x.xml")).describe(), "nothing in x.xml could be imported");
}

// Covers how position marks are sorted into cues and the single loop a track can have, and what
// happens to marks that fit neither.
TEST_F(ImportJobs, RekordboxMarkersBecomeOneLoopAndHotCues)
{
    testkit::TempFolder folder;
    const auto kept = folder.file("kept.mp3");
    ASSERT_TRUE(write(kept, "k"));
    // Cues set before the import stay when the import brings none the deck can use.
    ASSERT_TRUE(library.saveCues(kept, {{5, 1.5, "mine", 0xff00ff00}}));
    // Spaces are percent-encoded as in a URL. The decoded path must equal that of the kept file,
    // or the cue saved above would not belong to the imported track.
    const auto location = "file://localhost" + kept.getFullPathName().replace(" ", "%20");
    // In the first track, the mark at 1.0 becomes the cue in slot 0, and the loop at 10 with Num
    // -1 becomes the stored loop. The loop with Num 2 becomes a cue in slot 2 at its start, 20.
    // The second loop with Num -1 and the cue with Num 8 are dropped.
    ASSERT_TRUE(write(folder.file("My Collection.xml"), R"(<DJ_PLAYLISTS Version="1.0.0"><COLLECTION>
<TRACK TrackID="1" Name="Win" Artist="A" AverageBpm="128" Location="file://localhost/C:/Music/a.mp3">
  <POSITION_MARK Type="0" Num="0" Start="1.0" Name="Start" Red="255" Green="0" Blue="0"/>
  <POSITION_MARK Type="4" Num="-1" Start="10" End="12"/>
  <POSITION_MARK Type="4" Num="2" Start="20" End="24" Name="Hot loop"/>
  <POSITION_MARK Type="4" Num="-1" Start="30" End="34"/>
  <POSITION_MARK Type="0" Num="8" Start="40"/>
</TRACK>
<TRACK TrackID="2" Name="Kept" Location=")" + location.toStdString() +
                                                            R"(">
  <POSITION_MARK Type="0" Num="9" Start="3"/>
</TRACK>
<TRACK TrackID="3" Name="No location"/>
</COLLECTION><PLAYLISTS><NODE Type="0" Name="ROOT"><NODE Type="1" Name="Set"><TRACK Key="2"/><TRACK Key="1"/>
</NODE></NODE></PLAYLISTS></DJ_PLAYLISTS>)"));

    const auto summary = importRekordboxXml(library, folder.file("My Collection.xml"));
    // The missing file is the one on C:. The entry without a location is neither a track nor a
    // missing file; it shows up in the log line checked next.
    EXPECT_EQ(summary.describe(), "2 tracks, 1 crates from 1 library (1 files missing from disk)");
    EXPECT_EQ(log.linesStartingWith("rekordbox: "),
              juce::StringArray("rekordbox: 1 entries had a location we could not read"));

    // The track from another system keeps its cues and loop under the same text as its row.
    EXPECT_EQ(sql("SELECT path, source FROM external_tracks WHERE title = 'Win';"), "C:/Music/a.mp3|rekordbox");
    // Red 255 with full opacity is 0xffff0000, or 4294901760. The mark for slot 2 has no colour
    // attributes and is stored with colour 0.
    EXPECT_EQ(sql("SELECT group_concat(slot || '@' || position_seconds || ':' || label || ':' || colour, ' ') "
                  "FROM (SELECT * FROM cues WHERE path = 'C:/Music/a.mp3' ORDER BY slot);"),
              "0@1.0:Start:4294901760 2@20.0:Hot loop:0");
    EXPECT_EQ(sql("SELECT path, start_seconds, end_seconds, beats, active FROM loops;"),
              "C:/Music/a.mp3|10.0|12.0|0.0|0");
    // Guards against the cues being saved under a longer form of the path, such as one with a
    // folder put in front of C:, where the track's row would not match them.
    EXPECT_EQ(sql("SELECT count(*) FROM cues WHERE path LIKE '%C:/%' AND path <> 'C:/Music/a.mp3';"), "0");
    const auto cues = library.loadCues(kept);
    // The only mark of this track has Num 9, which gives no usable cue, so the import must not
    // clear the saved one.
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_EQ(cues[0].label, "mine");

    testkit::TempFolder other;
    EXPECT_EQ(importRekordboxXml(library, other.file("none.xml")).describe(),
              "no such file: " + other.file("none.xml").getFullPathName());
    // The entity refers to itself. The import must end with an error instead of expanding it
    // forever.
    ASSERT_TRUE(write(other.file("bad.xml"), "<!DOCTYPE x [<!ENTITY a \"&a;\">]><DJ_PLAYLISTS/>"));
    EXPECT_EQ(importRekordboxXml(library, other.file("bad.xml")).describe(), "could not parse bad.xml as XML");
}

// A rekordbox collection of `count` tracks "/dj/Track N.mp3", each with a hot cue in
// slot 1 and a memory loop, and one playlist of every track.
std::string rekordboxCollection(int count)
{
    std::ostringstream xml;
    xml << "<DJ_PLAYLISTS Version=\"1.0.0\"><COLLECTION>";
    // Each cue starts at its track's own number, so a cue stored with the wrong track is visible:
    // Track 600 must have its cue at 600.0.
    for (int i = 0; i < count; ++i)
        xml << "<TRACK TrackID=\"" << i << "\" Name=\"Track " << i << "\" Artist=\"A\" AverageBpm=\"128\" "
            << "Location=\"file:///dj/Track%20" << i << ".mp3\">"
            << "<POSITION_MARK Type=\"0\" Num=\"1\" Start=\"" << i << "\" Name=\"Drop\"/>"
            << "<POSITION_MARK Type=\"4\" Num=\"-1\" Start=\"64\" End=\"72\"/></TRACK>";
    xml << "</COLLECTION><PLAYLISTS><NODE Type=\"0\" Name=\"ROOT\"><NODE Type=\"1\" Name=\"All\">";
    for (int i = 0; i < count; ++i)
        xml << "<TRACK Key=\"" << i << "\"/>";
    xml << "</NODE></NODE></PLAYLISTS></DJ_PLAYLISTS>";
    return xml.str();
}

// Tracks stored whole: as many loops and cues as imported rows, and no row without both.
void expectWholeTracks(const juce::File& database, int tracks)
{
    EXPECT_EQ(librarytest::sqlite(database, "SELECT (SELECT count(*) FROM external_tracks) || ' ' || "
                                            "(SELECT count(*) FROM loops) || ' ' || (SELECT count(*) FROM cues);"),
              juce::String(tracks) + " " + juce::String(tracks) + " " + juce::String(tracks));
    // Equal totals are not enough: one track with two cues and another with none would still add
    // up. This query looks for such tracks one by one.
    EXPECT_EQ(librarytest::sqlite(database, "SELECT count(*) FROM external_tracks e WHERE NOT EXISTS (SELECT 1 FROM "
                                            "loops l WHERE l.path = e.path) OR NOT EXISTS (SELECT 1 FROM cues c "
                                            "WHERE c.path = e.path AND c.slot = 1);"),
              "0");
}

TEST_F(ImportJobs, ManyTracksAreStoredInBatchesEachWithItsMarkers)
{
    // Two full batches and a rest of seven, so the test fails if the last, partly filled batch is
    // never written.
    const int count = 2 * (int)ImportBatch::tracksPerBatch + 7;
    testkit::TempFolder folder;
    ASSERT_TRUE(write(folder.file("big.xml"), rekordboxCollection(count)));

    const auto summary = importRekordboxXml(library, folder.file("big.xml"));
    EXPECT_EQ(summary.describe(), juce::String(count) + " tracks, 1 crates from 1 library (" + juce::String(count) +
                                      " files missing from disk)");
    expectWholeTracks(databaseFile, count);
    EXPECT_EQ(sql("SELECT title, artist, bpm, source FROM external_tracks WHERE path = '/dj/Track " +
                  juce::String(count - 1) + ".mp3';"),
              "Track " + juce::String(count - 1) + "|A|128.0|rekordbox");
    EXPECT_EQ(sql("SELECT slot || '@' || position_seconds || ':' || label FROM cues WHERE path = '/dj/Track 600.mp3';"),
              "1@600.0:Drop");
    // Positions must run on from 0 to count - 1 and not start again with each batch.
    EXPECT_EQ(sql("SELECT count(*) || ' ' || max(position) FROM crate_tracks;"),
              juce::String(count) + " " + juce::String(count - 1));

    // Imported again, every row is replaced, none added.
    EXPECT_EQ(importRekordboxXml(library, folder.file("big.xml")).tracks, count);
    // The same totals after the second import show that cues and loops were replaced as well, not
    // added a second time.
    expectWholeTracks(databaseFile, count);
}

TEST_F(ImportJobs, AStoppedImportKeepsWholeBatchesOnly)
{
    const int count = 3 * (int)ImportBatch::tracksPerBatch;
    testkit::TempFolder folder;
    ASSERT_TRUE(write(folder.file("big.xml"), rekordboxCollection(count)));

    // The screen goes away once the first batch is in.
    int asked = 0;
    // The first question is answered no whatever the library holds, so the import gets started.
    // Later answers turn to yes once the library counts any track, which stops the import after
    // one batch.
    const auto summary = importRekordboxXml(library, folder.file("big.xml"),
                                            [&] { return ++asked > 1 && library.getExternalTrackCount() > 0; });
    EXPECT_EQ(summary.tracks, (int)ImportBatch::tracksPerBatch);
    // The playlist must not be stored after a stop, since it would name tracks that never got in.
    EXPECT_EQ(summary.crates, 0);
    expectWholeTracks(databaseFile, (int)ImportBatch::tracksPerBatch);
    EXPECT_EQ(sql("SELECT count(*) FROM crates;"), "0");
    // Written in path order: the batch that stayed holds the first paths.
    juce::StringArray paths;
    for (int i = 0; i < count; ++i)
        paths.add("/dj/Track " + juce::String(i) + ".mp3");
    // Paths are compared as text, so "Track 10.mp3" comes before "Track 2.mp3". The expected list
    // needs the same order for its entry at tracksPerBatch - 1 to be the last path stored.
    paths.sort(false);
    EXPECT_EQ(sql("SELECT max(path) FROM external_tracks;"), paths[(int)ImportBatch::tracksPerBatch - 1]);
}

// A write that fails inside a batch: a statement the database refuses takes back that
// track alone; an error after which SQLite abandons the transaction (a full disk, an I/O
// error) takes back its whole batch. Either way no track is left half-written, the rest
// is stored and the summary counts only what stayed.
TEST_F(ImportJobs, AFailureMidBatchLeavesNoHalfWrittenTrack)
{
    const int perBatch = (int)ImportBatch::tracksPerBatch;
    // A whole multiple of the batch size, so each batch is full and a rollback costs exactly
    // perBatch tracks, whichever batch holds the refused one.
    const int count = 3 * perBatch;
    const int failing = perBatch + 17; // inside the second batch
    struct Case
    {
        const char* raise;
        int lost;
    };
    // RAISE(ABORT) undoes the one statement and leaves the transaction open, while RAISE(ROLLBACK)
    // ends the transaction and takes back what was written in it.
    const Case cases[] = {{"ABORT", 1}, {"ROLLBACK", perBatch}};
    testkit::TempFolder folder;
    ASSERT_TRUE(write(folder.file("big.xml"), rekordboxCollection(count)));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.raise);
        // The rows of the previous case go first, or they would hide a loss. The old trigger is
        // dropped so that one kind of failure is active at a time. It fires on the cue, so any row
        // already written for that track has to be taken back.
        sql("DELETE FROM cues; DELETE FROM loops; DELETE FROM external_tracks; DROP TRIGGER IF EXISTS refuse;"
            "CREATE TRIGGER refuse BEFORE INSERT ON cues WHEN NEW.path = '/dj/Track " +
            juce::String(failing) + ".mp3' BEGIN SELECT RAISE(" + c.raise + ", 'refused'); END;");
        log.clear();

        const auto summary = importRekordboxXml(library, folder.file("big.xml"));
        EXPECT_EQ(summary.tracks, count - c.lost);
        EXPECT_EQ(summary.crates, 1);
        expectWholeTracks(databaseFile, count - c.lost);
        EXPECT_EQ(
            sql("SELECT count(*) FROM external_tracks WHERE path = '/dj/Track " + juce::String(failing) + ".mp3';"),
            "0");
        // One line in both cases: the statements that follow a rollback must not log errors of
        // their own.
        EXPECT_EQ(log.linesStartingWith("library: SQL error - "), juce::StringArray("library: SQL error - refused"));
    }
}

// Two databases are read in one import: one at home with cues and loops, and one on a drive whose
// paths come from another computer.
TEST_F(ImportJobs, VirtualDjDatabasesAtHomeAndOnADrive)
{
    EXPECT_EQ(importVirtualDjLibraries(library).describe(), "no VirtualDJ database found on any drive");

    const auto home = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getChildFile("VirtualDJ");
    FakeDrive drive;
    ASSERT_TRUE(write(drive.root.getChildFile("Music/a.mp3"), "a"));
    // Bpm holds seconds per beat here, so 0.5 is stored as 60 / 0.5 = 120. Of the two loops the
    // first is kept, from 10 to 10 + 2. Hot cues count from 1, so Num 4 goes to slot 3, and Num 9
    // gives no cue. The song with an empty path is skipped and logged.
    ASSERT_TRUE(write(home.getChildFile("database.xml"), R"(<VirtualDJ_Database Version="8">
<Song FilePath="/nowhere/b.mp3"><Tags Title="B" Author="Someone" Bpm="0.5"/>
  <Poi Type="loop" Pos="10" Seconds="2" Num="1"/>
  <Poi Type="loop" Pos="20" Seconds="2" Num="2"/>
  <Poi Type="hotcue" Pos="5" Num="4" Name="Four" Color="#00FF00"/>
  <Poi Type="hotcue" Pos="6" Num="9"/>
</Song>
<Song FilePath=""/>
</VirtualDJ_Database>)"));
    // E: is the letter the drive had on another computer. The file is found again by looking for
    // Music/a.mp3 under the drive's own root.
    ASSERT_TRUE(write(drive.root.getChildFile("VirtualDJ/database.xml"),
                      R"(<VirtualDJ_Database><Song FilePath="E:\Music\a.mp3"/></VirtualDJ_Database>)"));
    ASSERT_TRUE(write(drive.root.getChildFile("VirtualDJ/Playlists/Set.m3u"), "E:\\Music\\a.mp3\n"));

    const auto summary = importVirtualDjLibraries(library);
    EXPECT_EQ(summary.describe(), "2 tracks, 1 crates from 2 libraries (1 files missing from disk)");
    // The two paths found again are the same file, named once by the database and once by the
    // playlist.
    EXPECT_EQ(log.linesStartingWith("virtualdj: "),
              juce::StringArray("virtualdj: 1 entries had no readable path",
                                "virtualdj: 2 paths found again under " + drive.root.getFullPathName()));

    // The song's path is expected below the folder that holds VirtualDJ, although no such file
    // exists there either; b.mp3 is the one missing file.
    const auto b = home.getParentDirectory().getChildFile("nowhere/b.mp3").getFullPathName();
    EXPECT_EQ(sql("SELECT title, artist, bpm, source FROM external_tracks WHERE path = '" + b + "';"),
              "B|Someone|120.0|virtualdj");
    EXPECT_EQ(sql("SELECT start_seconds || '-' || end_seconds FROM loops WHERE path = '" + b + "';"), "10.0-12.0");
    // The colour #00FF00 with full opacity is 0xff00ff00, or 4278255360.
    EXPECT_EQ(sql("SELECT group_concat(slot || ':' || label || ':' || colour) FROM cues WHERE path = '" + b + "';"),
              "3:Four:4278255360");
    EXPECT_EQ(sql("SELECT name || ':' || source FROM crates;"), "Set:virtualdj");
}

// The folder holds audio files with mixed-case extensions, a text file, a directory with an audio
// name and a link back to the top, so each way of miscounting changes the totals.
TEST_F(ImportJobs, FolderImport)
{
    testkit::TempFolder folder;
    const auto top = folder.file("music");
    ASSERT_TRUE(write(top.getChildFile("Artist - Title.MP3"), "a"));
    ASSERT_TRUE(write(top.getChildFile("loose.wav"), "b"));
    ASSERT_TRUE(write(top.getChildFile("notes.txt"), "n"));
    ASSERT_TRUE(write(top.getChildFile("sub/deep.Flac"), "c"));
    ASSERT_TRUE(top.getChildFile("sub/folder.mp3").createDirectory());
    ASSERT_TRUE(top.createSymbolicLink(top.getChildFile("sub/back"), true));

    // Without subfolders the MP3 and the WAV count; with them the Flac in sub is added. The text
    // file and the directory named folder.mp3 count in neither case.
    const auto flat = importFolder(library, top, false);
    EXPECT_EQ(flat.describe(), "2 tracks, 0 crates from 1 library");
    const auto deep = importFolder(library, top, true); // ends although a link leads back up
    EXPECT_EQ(deep.libraries, 1);
    EXPECT_EQ(deep.tracks, 3);
    EXPECT_EQ(deep.crates, 0);
    EXPECT_EQ(deep.missingFiles, 0);
    // The name is split at " - " into artist and title. The album stays empty and the tempo 0, as
    // a file name gives neither.
    EXPECT_EQ(sql("SELECT artist || '|' || title || '|' || source || '|' || album || '|' || bpm FROM external_tracks "
                  "WHERE path = '" +
                  top.getChildFile("Artist - Title.MP3").getFullPathName() + "';"),
              "Artist|Title|files||0.0");
    EXPECT_EQ(sql("SELECT count(*) FROM crates;"), "0");

    ASSERT_TRUE(folder.file("empty").createDirectory());
    // An empty folder is a successful import of one library with no tracks, unlike a folder that
    // does not exist, which gives a message.
    EXPECT_EQ(importFolder(library, folder.file("empty"), true).describe(), "0 tracks, 0 crates from 1 library");
    EXPECT_EQ(importFolder(library, folder.file("none"), true).describe(),
              "not a folder: " + folder.file("none").getFullPathName());
}

TEST_F(ImportJobs, ReparseLeavesHandEditedNamesAndCheckpoints)
{
    struct Case
    {
        const char* path;
        const char* artist; // as stored and listed
        const char* title;
        const char* artistAfter;
        const char* titleAfter;
    };
    // A name counts as untouched when it equals the plain split at the first " - ". "01" with
    // "Artist - Title" does, so it may be improved. The second row has the whole name as its
    // title, which that split would not give, so it is left alone.
    const Case cases[] = {
        {"/m/01 - Artist - Title.mp3", "01", "Artist - Title", "Artist", "Title"},            // changed
        {"/m/02 - Artist - Title.mp3", "", "02 - Artist - Title", "", "02 - Artist - Title"}, // hand-edited
        {"/m/Artist - Title.mp3", "Artist", "Title", "Artist", "Title"},                      // unchanged
        {"/m/Someone - Song.mp3", "Someone Else", "Song", "Someone Else", "Song"},            // hand-edited
        {"/m/.mp3", "", "", "", ""},                                                          // no name
    };
    std::vector<TrackLibrary::LibraryTrack> tracks;
    for (const auto& c : cases)
    {
        TrackLibrary::ExternalTrack row;
        row.path = c.path;
        row.artist = c.artist;
        row.title = c.title;
        row.source = "files";
        ASSERT_TRUE(library.storeExternalTrack(row));
        TrackLibrary::LibraryTrack listed;
        listed.path = c.path;
        listed.artist = c.artist;
        listed.title = c.title;
        tracks.push_back(listed);
    }
    TrackLibrary::LibraryTrack streamed;
    streamed.path = "tidal:track:12345";
    tracks.push_back(streamed);
    TrackLibrary::LibraryTrack unknown; // the plain split, but no imported row to change
    unknown.path = "/m/03 - Artist - Title.mp3";
    unknown.artist = "03";
    unknown.title = "Artist - Title";
    tracks.push_back(unknown);

    const auto wal = juce::File(databaseFile.getFullPathName() + "-wal");
    // The log must hold something beforehand, or finding it empty afterwards would prove nothing.
    ASSERT_GT(wal.getSize(), 0);
    const auto summary = reparseFilenames(library, tracks);
    // The outcomes need not add up to the number looked at: 1 changed, 1 unchanged and 2 edited
    // make four of six. The entry without a name and the one without a row change nothing in the
    // database.
    EXPECT_EQ(summary.lookedAt, 6);
    EXPECT_EQ(summary.changed, 1);
    EXPECT_EQ(summary.unchanged, 1);
    EXPECT_EQ(summary.handEdited, 2);
    EXPECT_EQ(summary.streamOnly, 1);
    EXPECT_EQ(summary.describe(), "1 of 6 names read better, 2 left as edited, 1 that only stream");
    // Needs a checkpoint that truncates the log, as SQLite's passive mode copies the pages but
    // leaves the file at its length.
    EXPECT_EQ(wal.getSize(), 0) << "checkpointed";
    for (const auto& c : cases)
        EXPECT_EQ(
            sql("SELECT artist || '|' || title FROM external_tracks WHERE path = '" + juce::String(c.path) + "';"),
            juce::String(c.artistAfter) + "|" + c.titleAfter)
            << c.path;

    // Writes a cue to fill the log again after the first checkpoint emptied it.
    ASSERT_TRUE(library.saveCues(juce::File("/m/x.mp3"), {{1, 1.0, "x", 0}}));
    ASSERT_GT(wal.getSize(), 0);
    EXPECT_EQ(reparseFilenames(library, {}).describe(), "0 names read again, none needed changing");
    EXPECT_EQ(wal.getSize(), 0) << "the checkpoint runs for an empty list too";
}
} // namespace
} // namespace zorvan
