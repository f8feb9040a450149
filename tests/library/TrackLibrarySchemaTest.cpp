/*
 * Checks how a library database is created, brought up to date, and refused when it cannot be
 * read. Two shared helpers carry much of the work: expectCurrentSchema inspects a file from
 * outside with SQL, and expectEverythingEmpty calls the operations of a library that has no
 * database open. The migration and damage tests are parameterised: a table entry creates the file
 * first, and only then does the library open it. A CapturedLog made before the open lets tests
 * check the logged lines as well.
 */
#include "engine/formats/StemCache.h"
#include "engine/foundation/DataFolders.h"
#include "tests/support/LibraryTestSupport.h"

using namespace zorvan;
using namespace zorvan::librarytest;

namespace
{
// One table of the expected schema. The columns are a comma-separated list without spaces, because
// they are compared as text.
struct TableColumns
{
    const char* table;
    const char* columns;
};

// Every table of a current database, its columns in declaration order (the added ones
// last, where a migration puts them).
const TableColumns currentSchema[] = {
    {"censor_regions", "path,start_seconds,end_seconds,mode,confirmed,word"},
    {"crate_tracks", "crate_id,path,position"},
    {"crates", "id,name,source"},
    {"cues", "path,slot,position_seconds,label,colour"},
    {"external_tracks", "path,source,title,artist,album,genre,key,bpm,imported_at,isrc,identify_tried_at"},
    {"grid_overrides", "path,bpm,first_beat_seconds,corrected_at"},
    {"loops", "path,start_seconds,end_seconds,beats,active"},
    {"lyrics", "path,source,lines,saved_at"},
    {"mix_points", "path,in_seconds,out_seconds,set_at"},
    {"play_transitions", "from_path,to_path,count,last_at"},
    {"smart_crates", "id,name,query"},
    {"track_waveforms", "path,wave_data"},
    {"tracks", "id,path,file_size,file_modified,duration_seconds,sample_rate,channels,bpm,first_beat_seconds,"
               "beat_confidence,beat_positions,wave_resolution,wave_peak_level,wave_data,key_tonic,key_minor,"
               "key_confidence,analysis_version,analysed_at,sequence"},
};

// Sorts case-sensitively and joins again, so two lists match when they hold the same names in
// whatever order. A duplicate or missing column still shows in the joined text.
juce::String sortedColumns(const juce::String& columns)
{
    auto names = juce::StringArray::fromTokens(columns, ",", {});
    names.sort(false);
    return names.joinIntoString(",");
}

// A migrated table has its added columns at the end, in the order they were added; a new
// one has them in declaration order.
void expectCurrentSchema(const juce::File& database, bool inDeclarationOrder)
{
    // Names are gathered in the order of currentSchema, which must therefore stay sorted by table
    // name. The query below returns byte order, where crate_tracks comes before crates because an
    // underscore sorts before an s.
    juce::StringArray tables;
    for (const auto& expected : currentSchema)
    {
        tables.add(expected.table);
        if (inDeclarationOrder)
            EXPECT_EQ(columnsOf(database, expected.table), expected.columns) << expected.table;
        else
            EXPECT_EQ(sortedColumns(columnsOf(database, expected.table)), sortedColumns(expected.columns))
                << expected.table;
    }
    EXPECT_EQ(sqlite(database, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                               "WHERE type = 'table' ORDER BY name);"),
              tables.joinIntoString(","));
    // The indexes SQLite makes itself for UNIQUE and PRIMARY KEY constraints have names starting
    // with sqlite_autoindex, so the pattern leaves only those created by name.
    EXPECT_EQ(sqlite(database, "SELECT group_concat(name || ':' || tbl_name, ',') FROM (SELECT name, tbl_name "
                               "FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name);"),
              "idx_external_isrc:external_tracks,idx_tracks_listing:tracks,idx_tracks_path:tracks,"
              "idx_transitions_from:play_transitions");
    // The ISRC index leaves out rows without one.
    EXPECT_TRUE(sqlite(database, "SELECT sql FROM sqlite_master WHERE name = 'idx_external_isrc';")
                    .containsIgnoreCase("WHERE isrc IS NOT NULL AND isrc <> ''"));
    EXPECT_EQ(sqlite(database, "PRAGMA integrity_check;"), "ok");
}

// Every operation of a closed library gives its empty result.
void expectEverythingEmpty(TrackLibrary& library)
{
    const juce::File track("/music/closed.mp3");
    EXPECT_FALSE(library.saveCues(track, {{0, 1.0, "a", 0xff00ff00}}));
    EXPECT_TRUE(library.loadCues(track).empty());

    // Five outputs start at 7.0 and must still add up to 35.0 after the failed loads. The flag
    // starts as true for the same reason: a load that cleared it would show.
    double start = 7.0, end = 7.0, beats = 7.0, bpm = 7.0, firstBeat = 7.0;
    bool active = true;
    EXPECT_FALSE(library.saveLoop(track, 1.0, 2.0, 4.0, true));
    EXPECT_FALSE(library.loadLoop(track, start, end, beats, active));
    EXPECT_FALSE(library.saveGridOverride(track, 120.0, 0.5));
    EXPECT_FALSE(library.loadGridOverride(track, bpm, firstBeat));
    EXPECT_FALSE(library.clearGridOverride(track));
    EXPECT_EQ(start + end + beats + bpm + firstBeat, 35.0) << "outputs must stay untouched";
    EXPECT_TRUE(active);

    EXPECT_FALSE(library.saveCensorRegions(track, {{1.0, 2.0, true, false, "word"}}));
    EXPECT_TRUE(library.loadCensorRegions(track).empty());
    EXPECT_FALSE(library.resolveCensorRegion(track, 1.0, true));
    EXPECT_FALSE(library.resolveAllCensorRegions(track, true));

    EXPECT_FALSE(library.saveMixPoints(track, {1.0, 2.0}));
    // An unset point reads as -1, which cannot be confused with a point at 0.0, the very start of
    // the track.
    const auto points = library.loadMixPoints(track);
    EXPECT_EQ(points.inSeconds, -1.0);
    EXPECT_EQ(points.outSeconds, -1.0);

    EXPECT_FALSE(library.saveLyrics(track, {TrackLibrary::Lyrics::downloaded, false, {{1.0, 2.0, "la"}}}));
    const auto lyrics = library.loadLyrics(track);
    EXPECT_EQ(lyrics.source, 0);
    EXPECT_FALSE(lyrics.found);
    EXPECT_TRUE(lyrics.lines.empty());

    EXPECT_EQ(library.getSequence(track.getFullPathName()), 0);
    EXPECT_EQ(library.assignSequence(track.getFullPathName()), 0);
    EXPECT_FALSE(library.recordTransition("/music/a.mp3", "/music/b.mp3"));
    EXPECT_TRUE(library.followerOf("/music/a.mp3").isEmpty());
    EXPECT_TRUE(library.nextInSequence(1).isEmpty());

    library.checkpoint();
    // The backup folder may already hold files, so the count is compared with its earlier value
    // rather than with zero.
    const auto backupsBefore = library.getBackupCount();
    EXPECT_FALSE(library.backupTo(juce::File(library.getBackupDirectory().getChildFile("library-x.db"))));
    EXPECT_EQ(library.takeRotatingBackup(10), juce::File());
    EXPECT_EQ(library.getBackupCount(), backupsBefore);
}

// A file that cannot be read gives an empty block, so a caller comparing two results must first
// make sure that the earlier one is not empty.
juce::MemoryBlock contentsOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return block;
}
} // namespace

TEST(TrackLibrarySchema, DefaultFileIsInTheDataFolderAndStemsSitBesideIt)
{
    testkit::expectPrivateHome();
    const auto file = TrackLibrary::getDefaultDatabaseFile();
    EXPECT_EQ(file, dataDirectory().getChildFile("library.db"));
    EXPECT_FALSE(file.exists()) << "naming the file creates nothing";

    EXPECT_EQ(StemCache::directory(), file.getParentDirectory().getChildFile("stems"));
    EXPECT_TRUE(StemCache::directory().isDirectory());
    // Linux file names are case-sensitive: two tracks differing only in case are two
    // different files and must not share a stem file.
    EXPECT_NE(StemCache::fileFor(juce::File("/music/Track.mp3")), StemCache::fileFor(juce::File("/music/track.mp3")));
    EXPECT_EQ(StemCache::fileFor(juce::File("/music/Track.mp3")).getParentDirectory(), StemCache::directory());
}

TEST(TrackLibrarySchema, NewDatabaseInAMissingFolderGetsTheFullSchemaInWalMode)
{
    testkit::TempFolder folder;
    // None of the three parent folders exists, and SQLite does not create folders, so open has to
    // make them first.
    const auto file = folder.file("not/yet/there/library.db");
    CapturedLog log;
    TrackLibrary library;
    ASSERT_TRUE(library.open(file));
    EXPECT_EQ(library.getDatabaseFile(), file);
    EXPECT_TRUE(file.existsAsFile());
    library.close();
    EXPECT_EQ(library.getDatabaseFile(), file) << "close keeps the file name";

    expectCurrentSchema(file, true);
    // WAL mode is stored in the database file, so a new connection still reports it after the
    // library has closed.
    EXPECT_EQ(sqlite(file, "PRAGMA journal_mode;"), "wal");
    // A new database gets the added columns the same way an old one does; the key
    // columns are already in the creation statement.
    EXPECT_EQ(log.linesStartingWith("library: adding column"),
              juce::StringArray("library: adding column tracks.sequence", "library: adding column external_tracks.isrc",
                                "library: adding column external_tracks.identify_tried_at",
                                "library: adding column censor_regions.confirmed",
                                "library: adding column censor_regions.word"));
}

TEST(TrackLibrarySchema, ClosedLibraryAnswersEveryOperationWithItsEmptyResultAndNoLogLine)
{
    testkit::expectPrivateHome();
    CapturedLog log;
    TrackLibrary library;
    expectEverythingEmpty(library);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().joinIntoString("\n");
}

// One older database: the SQL that builds it and the columns the library must add. A new case
// needs a unique name, since the test name is made from it. If it creates tracks, or
// censor_regions with external_tracks, it must insert the same values as the cases below, because
// the test compares them with fixed text.
struct OldLayout
{
    const char* name;
    const char* creation; // run through sqlite3 before the library opens the file
    // Written as table.column in the order the library logs them, since the order is compared too.
    // Tables the old file lacks appear as well, because they are created without these columns and
    // then extended.
    std::vector<const char*> addedColumns;
};

// Databases as earlier versions left them, each with a row that must survive.
const OldLayout oldLayouts[] = {
    {"tracks before play order and keys",
     "CREATE TABLE tracks (id INTEGER PRIMARY KEY, path TEXT UNIQUE NOT NULL, file_size INTEGER NOT NULL, "
     "file_modified INTEGER NOT NULL, duration_seconds REAL, sample_rate REAL, channels INTEGER, bpm REAL, "
     "first_beat_seconds REAL, beat_confidence REAL, beat_positions BLOB, wave_resolution INTEGER, "
     "wave_peak_level REAL, wave_data BLOB, analysis_version INTEGER NOT NULL, analysed_at INTEGER NOT NULL);"
     "INSERT INTO tracks (path, file_size, file_modified, bpm, wave_data, analysis_version, analysed_at) "
     "VALUES ('/music/old.mp3', 10, 20, 128.0, x'00010203', 4, 30);",
     {"tracks.sequence", "tracks.key_tonic", "tracks.key_minor", "tracks.key_confidence", "external_tracks.isrc",
      "external_tracks.identify_tried_at", "censor_regions.confirmed", "censor_regions.word"}},
    {"tracks with keys but no play order",
     "CREATE TABLE tracks (id INTEGER PRIMARY KEY, path TEXT UNIQUE NOT NULL, file_size INTEGER NOT NULL, "
     "file_modified INTEGER NOT NULL, duration_seconds REAL, sample_rate REAL, channels INTEGER, bpm REAL, "
     "first_beat_seconds REAL, beat_confidence REAL, beat_positions BLOB, wave_resolution INTEGER, "
     "wave_peak_level REAL, wave_data BLOB, key_tonic INTEGER, key_minor INTEGER, key_confidence REAL, "
     "analysis_version INTEGER NOT NULL, analysed_at INTEGER NOT NULL);"
     "INSERT INTO tracks (path, file_size, file_modified, key_tonic, analysis_version, analysed_at) "
     "VALUES ('/music/old.mp3', 10, 20, 9, 5, 30);",
     {"tracks.sequence", "external_tracks.isrc", "external_tracks.identify_tried_at", "censor_regions.confirmed",
      "censor_regions.word"}},
    {"imports and censor regions before ISRC and proposals",
     "CREATE TABLE external_tracks (path TEXT PRIMARY KEY, source TEXT NOT NULL, title TEXT, artist TEXT, "
     "album TEXT, genre TEXT, key TEXT, bpm REAL, imported_at INTEGER NOT NULL);"
     "INSERT INTO external_tracks VALUES ('/music/old.mp3', 'serato', 'Old', 'Band', '', '', '8A', 126, 40);"
     "CREATE TABLE censor_regions (path TEXT NOT NULL, start_seconds REAL NOT NULL, end_seconds REAL NOT NULL, "
     "mode INTEGER NOT NULL DEFAULT 1, PRIMARY KEY (path, start_seconds));"
     "INSERT INTO censor_regions VALUES ('/music/old.mp3', 1.5, 2.25, 0);",
     {"tracks.sequence", "external_tracks.isrc", "external_tracks.identify_tried_at", "censor_regions.confirmed",
      "censor_regions.word"}},
};

class TrackLibraryMigration : public ::testing::TestWithParam<OldLayout>
{
};

TEST_P(TrackLibraryMigration, AddsEachMissingColumnOnceAndKeepsEveryRow)
{
    const auto& layout = GetParam();
    testkit::TempFolder folder;
    const auto file = folder.file("library.db");
    sqlite(file, layout.creation);
    // Has to be read before the library opens the file. Opening creates the remaining tables, and
    // the list could then no longer tell which ones held old rows.
    const auto tablesBeforeText =
        sqlite(file, "SELECT group_concat(name, ',') FROM sqlite_master WHERE type = 'table';");

    CapturedLog log;
    TrackLibrary library;
    ASSERT_TRUE(library.open(file));

    juce::StringArray expectedLines;
    for (const auto* column : layout.addedColumns)
        expectedLines.add(juce::String("library: adding column ") + column);
    EXPECT_EQ(log.linesStartingWith("library: adding column"), expectedLines);

    library.close();
    expectCurrentSchema(file, false);
    const auto tablesBefore = juce::StringArray::fromTokens(tablesBeforeText, ",", {});

    // Rows that existed read NULL in the new columns and keep their values.
    if (tablesBefore.contains("censor_regions"))
    {
        // The last two values are the IS NULL results, so a migration that filled in defaults
        // would fail here.
        EXPECT_EQ(sqlite(file, "SELECT path, start_seconds, end_seconds, mode, confirmed IS NULL, word IS NULL "
                               "FROM censor_regions;"),
                  "/music/old.mp3|1.5|2.25|0|1|1");
        // The layout with old censor regions creates external_tracks too, so both are checked in
        // this branch. The tempo was inserted as 126 and reads 126.0 because its column has REAL
        // affinity.
        EXPECT_EQ(sqlite(file, "SELECT title, artist, key, bpm, isrc IS NULL, identify_tried_at IS NULL "
                               "FROM external_tracks;"),
                  "Old|Band|8A|126.0|1|1");
        // Opened again to see how the library itself reads the NULLs, not just what the table
        // holds.
        ASSERT_TRUE(library.open(file));
        const auto regions = library.loadCensorRegions(juce::File("/music/old.mp3"));
        ASSERT_EQ(regions.size(), 1u);
        EXPECT_TRUE(regions[0].confirmed) << "a region from before proposals existed counts as confirmed";
        EXPECT_FALSE(regions[0].reverse);
        EXPECT_TRUE(regions[0].word.isEmpty());
        library.close();
    }
    if (tablesBefore.contains("tracks"))
    {
        // The final 1 says that sequence is NULL: migrating does not number old tracks.
        EXPECT_EQ(sqlite(file, "SELECT path, file_size, file_modified, sequence IS NULL FROM tracks;"),
                  "/music/old.mp3|10|20|1");
    }

    // A second open finds nothing left to add.
    log.clear();
    // The library is closed on either way to this point, and the log was emptied so that lines
    // from the first open do not count.
    ASSERT_TRUE(library.open(file));
    EXPECT_TRUE(log.linesStartingWith("library: adding column").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(OldLayouts, TrackLibraryMigration, ::testing::ValuesIn(oldLayouts),
                         [](const auto& info)
                         {
                             // GoogleTest accepts only ASCII letters, digits and underscores in
                             // these names, so "tracks before play order and keys" becomes
                             // tracks_before_play_order_and_keys. Digits are dropped here too, so
                             // two layouts whose names differ only in a digit would collide.
                             return juce::String(info.param.name)
                                 .replaceCharacters(" ", "_")
                                 .retainCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_")
                                 .toStdString();
                         });

TEST(TrackLibrarySchema, OpeningAnotherFileLeavesOnlyThatDatabaseOpen)
{
    // Both files get a cue for the same track in the same slot, so using the wrong database would
    // show as a non-empty list or the wrong label.
    testkit::TempFolder folder;
    const juce::File track("/music/a.mp3");
    TrackLibrary library;
    ASSERT_TRUE(library.open(folder.file("first.db")));
    ASSERT_TRUE(library.saveCues(track, {{1, 2.0, "first", 0}}));

    // There is no close in between, so open has to let go of the earlier database itself.
    ASSERT_TRUE(library.open(folder.file("second.db")));
    EXPECT_EQ(library.getDatabaseFile(), folder.file("second.db"));
    EXPECT_TRUE(library.loadCues(track).empty());
    ASSERT_TRUE(library.saveCues(track, {{1, 3.0, "second", 0}}));

    ASSERT_TRUE(library.open(folder.file("first.db")));
    ASSERT_EQ(library.loadCues(track).size(), 1u);
    EXPECT_EQ(library.loadCues(track)[0].label, "first");
}

// A way to produce a file the library must refuse. The function is handed a path where nothing
// exists yet and must leave a non-empty file there.
struct DamagedFile
{
    const char* name;
    std::function<void(const juce::File&)> make;
};

void writeGarbage(const juce::File& file)
{
    juce::MemoryBlock block(8192);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::Random random(42);
    random.fillBitsRandomly(block.getData(), block.getSize());
    file.replaceWithData(block.getData(), block.getSize());
}

// A real library with enough rows for several pages, cut to half its length.
void writeTruncatedLibrary(const juce::File& file)
{
    {
        TrackLibrary library;
        // The ASSERT macros need a function that returns void, and they leave only this helper.
        // The calling test goes on and has its own check that the file is not empty.
        ASSERT_TRUE(library.open(file));
        for (int i = 0; i < 400; ++i)
            ASSERT_TRUE(library.saveCues(juce::File("/music/track-" + juce::String(i) + ".mp3"),
                                         {{0, i * 1.0, "a fairly long cue label to fill pages", 0}}));
    } // closing the last connection moves the log into the file
    // More than 16384 bytes leaves over 8192 after halving, so the header survives and still
    // states the full page count while the later pages are gone.
    ASSERT_GT(file.getSize(), 16384);
    juce::MemoryBlock block;
    ASSERT_TRUE(file.loadFileAsData(block));
    file.replaceWithData(block.getData(), block.getSize() / 2);
}

// A valid header followed by nothing else.
void writeHeaderOnly(const juce::File& file)
{
    writeTruncatedLibrary(file);
    juce::MemoryBlock block;
    ASSERT_TRUE(file.loadFileAsData(block));
    // The SQLite header takes the first 100 bytes of the file, so the schema that would follow it
    // on the same page is cut off.
    file.replaceWithData(block.getData(), 100);
}

class TrackLibraryDamagedFile : public ::testing::TestWithParam<DamagedFile>
{
};

TEST_P(TrackLibraryDamagedFile, IsRefusedAndLeftExactlyAsItWas)
{
    testkit::TempFolder folder;
    const auto file = folder.file("library.db");
    GetParam().make(file);
    // Taken before the library touches the file, so whatever it writes, even while closing, shows
    // in the last comparison.
    const auto before = contentsOf(file);
    // Two empty blocks would compare equal, so an empty or unreadable file has to stop the test
    // here.
    ASSERT_GT(before.getSize(), 0u);

    CapturedLog log;
    TrackLibrary library;
    EXPECT_FALSE(library.open(file));
    // SQLite may report damage on opening the file or only at the first statement that reads it,
    // so either message will do. The check fails only when both are absent.
    EXPECT_FALSE(log.linesStartingWith("library: SQL error - ").isEmpty() &&
                 log.linesStartingWith("library: cannot open ").isEmpty())
        << log.lines().joinIntoString("\n");

    // A failed open must leave the library behaving as if closed. These calls include saves, so
    // they would also reveal a library that still writes to the damaged file.
    expectEverythingEmpty(library);
    library.close();
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_EQ(contentsOf(file), before) << "the damaged file must never be rewritten";
}

INSTANTIATE_TEST_SUITE_P(Files, TrackLibraryDamagedFile,
                         ::testing::Values(DamagedFile{"garbage", writeGarbage},
                                           DamagedFile{"truncated", writeTruncatedLibrary},
                                           DamagedFile{"header_only", writeHeaderOnly}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrackLibrarySchema, AFolderInPlaceOfTheFileCannotBeOpened)
{
    testkit::TempFolder folder;
    const auto file = folder.file("library.db");
    ASSERT_TRUE(file.createDirectory());
    CapturedLog log;
    TrackLibrary library;
    EXPECT_FALSE(library.open(file));
    const auto lines = log.linesStartingWith("library: cannot open " + file.getFullPathName() + " - ");
    ASSERT_EQ(lines.size(), 1) << log.lines().joinIntoString("\n");
    // A line longer than the prefix means that a reason follows the dash; its wording is not
    // compared.
    EXPECT_GT(lines[0].length(), ("library: cannot open " + file.getFullPathName() + " - ").length());
    expectEverythingEmpty(library);
    EXPECT_TRUE(file.isDirectory());
}
