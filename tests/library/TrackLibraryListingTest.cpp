/*
 * Checks what listTracks returns for libraries whose rows were written with plain SQL rather than
 * through the class. The first test fills a database in an older layout, opens it so that the
 * migration runs, and compares the whole library and one crate with fixed text. It then changes
 * rows from outside while the library is open and lists again. The second test pins the last
 * tie-break of the sort.
 */
#include "tests/support/LibraryTestSupport.h"

using namespace zorvan;
using namespace zorvan::librarytest;

namespace
{
// A library as the version before the listing index wrote it: every table the listing
// reads, the three indexes of that time, analyses with long beat lists (their key
// columns on overflow pages) and some with the waveform still in the track row.
constexpr const char* libraryWithoutListingIndex = R"sql(
CREATE TABLE tracks (id INTEGER PRIMARY KEY, path TEXT UNIQUE NOT NULL, file_size INTEGER NOT NULL,
    file_modified INTEGER NOT NULL, duration_seconds REAL, sample_rate REAL, channels INTEGER, bpm REAL,
    first_beat_seconds REAL, beat_confidence REAL, beat_positions BLOB, wave_resolution INTEGER,
    wave_peak_level REAL, wave_data BLOB, key_tonic INTEGER, key_minor INTEGER, key_confidence REAL,
    analysis_version INTEGER NOT NULL, analysed_at INTEGER NOT NULL, sequence INTEGER);
CREATE TABLE track_waveforms (path TEXT PRIMARY KEY, wave_data BLOB);
CREATE TABLE external_tracks (path TEXT PRIMARY KEY, source TEXT NOT NULL, title TEXT, artist TEXT, album TEXT,
    genre TEXT, key TEXT, bpm REAL, imported_at INTEGER NOT NULL, isrc TEXT, identify_tried_at INTEGER);
CREATE TABLE crates (id INTEGER PRIMARY KEY, name TEXT NOT NULL, source TEXT NOT NULL, UNIQUE (name, source));
CREATE TABLE crate_tracks (crate_id INTEGER NOT NULL REFERENCES crates(id) ON DELETE CASCADE, path TEXT NOT NULL,
    position INTEGER, PRIMARY KEY (crate_id, path));
CREATE INDEX idx_tracks_path ON tracks(path);
CREATE INDEX idx_external_isrc ON external_tracks(isrc) WHERE isrc IS NOT NULL AND isrc <> '';
INSERT INTO tracks (path, file_size, file_modified, duration_seconds, bpm, beat_positions, wave_resolution,
                    wave_data, key_tonic, key_minor, analysis_version, analysed_at) VALUES
    ('/music/House/Deep One.mp3', 1, 1, 301.25, 124.5, zeroblob(4800), 0, NULL, 9, 1, 5, 1),
    ('/music/House/no key.flac', 1, 1, 200.0, 0, zeroblob(4800), 0, NULL, NULL, NULL, 5, 1),
    ('/music/Loose/Intro.wav', 1, 1, 61.5, 98.25, zeroblob(4800), 10, zeroblob(280), 0, 0, 5, 1),
    ('/music/Loose/Odd Key.mp3', 1, 1, 180.0, 140.0, NULL, 0, NULL, 14, 0, 5, 1),
    ('/music/Mr. X/Bare', 1, 1, 10.0, 90.0, zeroblob(9000), 0, NULL, 11, 0, 4, 1),
    ('', 1, 1, 5.0, 70.0, NULL, 0, NULL, NULL, NULL, 5, 1);
INSERT INTO external_tracks (path, source, title, artist, album, genre, key, bpm, imported_at, isrc,
                             identify_tried_at) VALUES
    ('/music/House/Deep One.mp3', 'serato', 'Deep One', 'Kerri', 'Hall', 'House', '8A', 124.0, 1, 'GB1', 5),
    ('/music/House/no key.flac', 'rekordbox', '', 'kerri', NULL, NULL, NULL, NULL, 1, NULL, NULL),
    ('tidal:track:12345', 'tidal', NULL, 'Band', 'Live', '', 'Am', 0, 1, '', NULL),
    ('/music/Accents/e.mp3', 'files', 'été', 'Émile', '', '', '', 122.0, 1, NULL, NULL),
    ('/music/Accents/a.mp3', 'files', 'Ça', 'émile', '', '', '', 121.0, 1, NULL, NULL),
    ('/music/Zed.mp3', 'virtualdj', 'zulu', 'Zed', NULL, NULL, NULL, 100.0, 1, NULL, 9),
    (NULL, 'serato', 'Nowhere', 'Zz', NULL, NULL, NULL, NULL, 1, NULL, NULL);
INSERT INTO crates (id, name, source) VALUES (3, 'Warm-up', 'zorvan');
INSERT INTO crate_tracks (crate_id, path, position) VALUES (3, '/music/Loose/Intro.wav', 0),
    (3, '/gone/Ghost.mp3', 1), (3, '/music/House/Deep One.mp3', 2), (3, 'tidal:track:12345', 3);
)sql";

// Joins thirteen fields in the order the expected strings below use, so adding or moving a field
// here means changing those strings too. An empty field leaves two bars together, and a whole
// number prints without a fraction, so 70.0 reads as 70.
juce::String rowText(const TrackLibrary::LibraryTrack& t)
{
    return juce::StringArray{t.path,
                             t.title,
                             t.artist,
                             t.album,
                             t.genre,
                             t.key,
                             t.source,
                             juce::String(t.bpm),
                             juce::String(t.analysedBpm),
                             juce::String(t.durationSeconds),
                             t.camelotKey,
                             t.isrc,
                             t.identifyTried ? "tried" : "-"}
        .joinIntoString("|");
}

// One line per row, so a failure shows the whole listing.
std::string rowsOf(const std::vector<TrackLibrary::LibraryTrack>& tracks)
{
    juce::StringArray rows;
    for (const auto& track : tracks)
        rows.add(rowText(track));
    return rows.joinIntoString("\n").toStdString();
}
} // namespace

// The rows the listing gave for this library before the listing index existed.
TEST(TrackLibraryListing, ALibraryWrittenBeforeTheListingIndexListsExactlyAsBefore)
{
    testkit::TempFolder folder;
    const auto file = folder.file("library.db");
    // The text goes through fromUTF8 because juce::String takes a plain char pointer as ASCII,
    // which would spoil the accented names.
    sqlite(file, juce::String::fromUTF8(libraryWithoutListingIndex));

    CapturedLog log;
    TrackLibrary library;
    ASSERT_TRUE(library.open(file));

    // Six tracks and seven imports give eleven rows, since two paths are in both tables and merge.
    // Order is artist, then title, so rows without an artist lead. A missing title falls back to
    // the file name without its extension, or to the path itself for the tidal entry. An analysed
    // key of tonic 9, minor 1 gives 8A, 0 and 0 give 8B, 11 and 0 give 1B, while tonic 14 is out
    // of range and gives nothing. The imported key Am yields no Camelot key.
    const char* wholeLibrary = "||||||analysed|0|70|5|||-\n"
                               "/music/Mr. X/Bare|Bare|||||analysed|0|90|10|1B||-\n"
                               "/music/Loose/Intro.wav|Intro|||||analysed|0|98.25|61.5|8B||-\n"
                               "/music/Loose/Odd Key.mp3|Odd Key|||||analysed|0|140|180|||-\n"
                               "tidal:track:12345|tidal:track:12345|Band|Live||Am|tidal|0|0|0|||-\n"
                               "/music/House/Deep One.mp3|Deep One|Kerri|Hall|House|8A|serato|124|124.5|301.25|8A|"
                               "GB1|tried\n"
                               "/music/House/no key.flac|no key|kerri||||rekordbox|0|0|200|||-\n"
                               "/music/Zed.mp3|zulu|Zed||||virtualdj|100|0|0|||tried\n"
                               "|Nowhere|Zz||||serato|0|0|0|||-\n"
                               // The program and its tests run with a UTF-8 character type, in which
                               // case is ignored beyond ASCII too: the artists tie, the titles decide.
                               "/music/Accents/a.mp3|Ça|émile||||files|121|0|0|||-\n"
                               "/music/Accents/e.mp3|été|Émile||||files|122|0|0|||-";
    EXPECT_EQ(rowsOf(library.listTracks(-1)), juce::String::fromUTF8(wholeLibrary).toStdString());

    // A crate keeps its position order instead of being sorted. Ghost.mp3 is in neither table yet
    // still gets a row, with a title from its path and zeros for the numbers. Intro.wav has an
    // empty source here, where the whole listing says analysed.
    const char* crate = "/music/Loose/Intro.wav|Intro||||||0|98.25|61.5|8B||-\n"
                        "/gone/Ghost.mp3|Ghost||||||0|0|0|||-\n"
                        "/music/House/Deep One.mp3|Deep One|Kerri|Hall|House|8A|serato|124|124.5|301.25|8A|GB1|"
                        "tried\n"
                        "tidal:track:12345|tidal:track:12345|Band|Live||Am|tidal|0|0|0|||-";
    EXPECT_EQ(rowsOf(library.listTracks(3)), juce::String::fromUTF8(crate).toStdString());
    EXPECT_TRUE(log.linesStartingWith("library: listing").isEmpty());

    // The migration added the listing index, and SQLite keeps it current when a version
    // that knows nothing of it writes analyses (as sqlite3 does here).
    EXPECT_EQ(sqlite(file, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_tracks_listing';"), "1");
    sqlite(file, "INSERT INTO tracks (path, file_size, file_modified, bpm, key_tonic, key_minor, analysis_version, "
                 "analysed_at) VALUES ('/music/Late.mp3', 1, 1, 77.5, 2, 1, 5, 1);"
                 "UPDATE tracks SET bpm = 125.0 WHERE path = '/music/House/Deep One.mp3';");
    const auto relisted = library.listTracks(-1);
    // Late.mp3 is the twelfth row. It has no artist and its title falls between Intro and Odd Key,
    // so it lands at index 3 and moves Deep One from index 5 to 6.
    ASSERT_EQ(relisted.size(), 12u);
    // Tonic 2 with minor set gives 7A, and the duration left NULL reads as 0.
    EXPECT_EQ(rowText(relisted[3]), "/music/Late.mp3|Late|||||analysed|0|77.5|0|7A||-");
    EXPECT_EQ(relisted[6].path, "/music/House/Deep One.mp3");
    // A listing served from a stale copy would still show 124.5.
    EXPECT_EQ(relisted[6].analysedBpm, 125.0);
    library.close();
    // The integrity check also compares the indexes with their tables, so it would catch an entry
    // the outside writes had missed.
    EXPECT_EQ(sqlite(file, "PRAGMA integrity_check;"), "ok");
}

// None of the three tracks has an artist, and their titles, taken from the file names, differ at
// most in case, so only the path is left to decide. They are inserted as c, a, b so that insertion
// order cannot pass by chance, and a case-sensitive title sort would give a, c, b.
TEST(TrackLibraryListing, RowsEqualInArtistAndTitleComeInPathOrder)
{
    testkit::TempFolder folder;
    const auto file = folder.file("library.db");
    TrackLibrary library;
    // The first open only creates the tables, so that rows can be inserted from outside before the
    // second one.
    ASSERT_TRUE(library.open(file));
    library.close();
    sqlite(file, "INSERT INTO tracks (path, file_size, file_modified, analysis_version, analysed_at) VALUES "
                 "('/music/c/Intro.mp3', 1, 1, 5, 1), ('/music/a/Intro.mp3', 1, 1, 5, 1), "
                 "('/music/b/intro.flac', 1, 1, 5, 1);");
    ASSERT_TRUE(library.open(file));
    std::vector<juce::String> paths;
    for (const auto& track : library.listTracks(-1))
        paths.push_back(track.path);
    EXPECT_EQ(paths, (std::vector<juce::String>{"/music/a/Intro.mp3", "/music/b/intro.flac", "/music/c/Intro.mp3"}));
}
